/*
 * Builds a picture larger than the window by saving magnified parts of the view one after another
 * and joining them. Capture walks the grid row by row: it applies the tile's window settings, has
 * the host save a PNG, reads it back and keeps the encoded bytes. StitchTilesToJpeg then decodes
 * the tiles one at a time into a single canvas and encodes that. The tile order made by the loops
 * is the order the stitcher relies on to place each tile. WindowRestore holds the original
 * settings and applies them when Capture returns.
 */
#include "Capture/TiledCapture.h"

#include "Capture/PictureFiles.h"
#include "Capture/TempPicture.h"
#include "Capture/ViewExtractor.h"
#include "Foundation/MonotonicClock.h"
#include "Shell/Logger.h"

#include "Platform/Imaging/ImageDecoder.h"
#include "Platform/Imaging/ImageEncoder.h"
#include "Platform/Imaging/PixelOperations.h"

#include <cstring>
#include <string>

namespace Korvane {

namespace Imaging = Platform::Imaging;

namespace {

constexpr float kJpegQuality = 0.85f;

std::string TileName(std::int32_t column, std::int32_t row) {
  return "tile (" + std::to_string(column) + "," + std::to_string(row) + ")";
}

// Puts the window settings back exactly once, on whatever road the capture leaves.
class WindowRestore {
 public:
  explicit WindowRestore(const API_3DWindowInfo& kept) : kept_(kept) {}
  ~WindowRestore() {
    try {
      (void)ViewExtractor::ApplyWindowInfo(kept_);  // a destructor has no one to answer; the apply logs
    } catch (...) {
      // Nothing may leave a destructor; the apply itself has logged what it could.
    }
  }
  WindowRestore(const WindowRestore&) = delete;
  WindowRestore& operator=(const WindowRestore&) = delete;

 private:
  // A copy, so the restore doesn't depend on the caller's record.
  API_3DWindowInfo kept_;
};

// Tile (column, row) of the view magnified n times: the zoom times n, the displacement
// moved by whole windows (x to the left for each column, y up for each row).
API_3DWindowInfo TileWindow(const API_3DWindowInfo& kept, std::int32_t n, std::int32_t column, std::int32_t row) {
  // Starts from the kept settings, never from the previous tile, so displacements don't add up
  // from tile to tile.
  API_3DWindowInfo tile = kept;
  tile.flag0 = 1;
  tile.flag6 = 1;
  tile.xRatio = kept.xRatio * n;
  tile.yRatio = kept.yRatio * n;
  // With n = 2, an 800 x 600 window and a kept displacement of (10, 0), tile (1,1) gets dx = 20 -
  // 800 = -780 and dy = 0 + 600 = 600. The kept displacement is scaled too, since it is magnified
  // along with the view.
  tile.dx = n * kept.dx - column * double(kept.hSize);
  tile.dy = n * kept.dy + row * double(kept.vSize);
  return tile;
}

}  // namespace

namespace TiledCapture {

GSErrCode Capture(const API_3DWindowInfo& window, std::int32_t n, std::vector<std::uint8_t>& jpeg,
                  std::int32_t& width, std::int32_t& height) {
  jpeg.clear();
  width = 0;
  height = 0;
  if (n < 2 || window.hSize <= 0 || window.vSize <= 0) return HostErr::GeneralError;
  // Written as a negated comparison so that a NaN ratio is refused along with zero and negative
  // ones.
  if (!(window.xRatio > 0.0) || !(window.yRatio > 0.0)) {
    LogWarn("TiledCapture: no usable zoom block; shipping the native capture");
    return HostErr::GeneralError;
  }
  // Made after the argument checks, which leave the window alone, and before the first tile is
  // applied. From here each return puts the settings back, including the one after a failed apply.
  const WindowRestore restore(window);
  const double started = MonotonicMs();
  std::vector<std::vector<std::uint8_t>> tiles;
  tiles.reserve(std::size_t(n) * std::size_t(n));
  for (std::int32_t row = 0; row < n; ++row) {
    for (std::int32_t column = 0; column < n; ++column) {
      if (const GSErrCode err = ViewExtractor::ApplyWindowInfo(TileWindow(window, n, column, row)); err != 0) {
        LogError("TiledCapture: " + TileName(column, row) + ": ApplyWindowInfo failed, err=" + std::to_string(err));
        return err;
      }
      GS::UniString path;
      GSErrCode err = ViewExtractor::TempPicturePath("", "png", path);
      // Deleted once read, and also when the host wrote it but answered an error.
      const TempPictureFile file(path);
      // If no path could be made, the save is skipped and the error passes on to the shared check
      // below; the guard then holds an empty path and deletes nothing.
      if (err == 0) err = ViewExtractor::SavePicture(path, HostPictureKind::Png);
      if (err != 0) {
        LogError("TiledCapture: " + TileName(column, row) + ": save failed, err=" + std::to_string(err));
        return err;
      }
      std::vector<std::uint8_t> bytes = ReadFileBytes(path.ToUtf8());
      if (bytes.empty()) {
        LogError("TiledCapture: " + TileName(column, row) + ": could not read the saved PNG back");
        return HostErr::GeneralError;
      }
      // Row by row from the top, so tile (column, row) lands at index row * n + column.
      tiles.push_back(std::move(bytes));
    }
  }
  if (!StitchTilesToJpeg(tiles, n, n, jpeg, width, height)) {
    LogError("TiledCapture: stitch failed (" + std::to_string(n) + "x" + std::to_string(n) +
             " tiles); shipping the native capture");
    jpeg.clear();
    return HostErr::GeneralError;
  }
  LogInfo("TiledCapture: stitched " + std::to_string(n) + "x" + std::to_string(n) + " tiles -> " +
          std::to_string(width) + "x" + std::to_string(height) + " (" + std::to_string(jpeg.size()) + " bytes) in " +
          std::to_string(static_cast<std::int64_t>(MonotonicMs() - started)) + " ms");
  return 0;
}

}  // namespace TiledCapture

// The encoded tiles stay with the caller and a single decoded tile is held at a time, so the
// canvas is the main memory cost.
bool StitchTilesToJpeg(const std::vector<std::vector<std::uint8_t>>& tiles, std::int32_t cols, std::int32_t rows,
                       std::vector<std::uint8_t>& jpeg, std::int32_t& width, std::int32_t& height) {
  jpeg.clear();
  width = 0;
  height = 0;
  // The signs are checked first, because a negative count cast to unsigned would become huge.
  if (cols < 1 || rows < 1 || std::uint64_t(cols) * std::uint64_t(rows) != tiles.size()) return false;
  Imaging::Bitmap canvas;
  std::int32_t tileWidth = 0;
  std::int32_t tileHeight = 0;
  for (std::size_t k = 0; k < tiles.size(); ++k) {
    Imaging::Bitmap decoded;
    Imaging::Bitmap bgr;
    if (tiles[k].empty() || !Imaging::DecodeFrame(tiles[k], decoded) || decoded.width < 1 || decoded.height < 1) {
      return false;
    }
    if (k == 0) {
      // The first tile fixes the tile size; the canvas is made once at its final size.
      tileWidth = decoded.width;
      tileHeight = decoded.height;
      const std::int64_t canvasWidth = std::int64_t(tileWidth) * cols;
      const std::int64_t canvasHeight = std::int64_t(tileHeight) * rows;
      // The size is worked out in 64 bits and a byte count of 0 is taken as a refusal, before
      // anything is allocated.
      const std::uint64_t bytes = Imaging::BitmapBytes(canvasWidth, canvasHeight, Imaging::PixelFormat::Bgr24);
      if (bytes == 0) return false;
      canvas.width = static_cast<std::int32_t>(canvasWidth);
      canvas.height = static_cast<std::int32_t>(canvasHeight);
      canvas.format = Imaging::PixelFormat::Bgr24;
      canvas.pixels.assign(bytes, 0);
    } else if (decoded.width != tileWidth || decoded.height != tileHeight) {
      return false;  // the window changed size between two saves
    }
    if (!Imaging::ConvertToBgr24(decoded, bgr)) return false;
    // Rows are taken as tightly packed at 3 bytes a pixel, in the canvas and in the converted tile
    // alike.
    const std::size_t stride = std::size_t(canvas.width) * 3;
    const std::size_t rowBytes = std::size_t(tileWidth) * 3;
    // Byte offset of the tile's top left pixel. With 3 columns of 100 x 50 tiles the stride is
    // 900, and k = 4 is row 1, column 1: 1 * 900 * 50 + 1 * 300 = 45300.
    const std::size_t origin = (k / std::size_t(cols)) * stride * std::size_t(tileHeight) + (k % std::size_t(cols)) * rowBytes;
    // Tile rows are adjacent in the tile but a whole canvas stride apart here, so they are copied
    // one by one.
    for (std::size_t y = 0; y < std::size_t(tileHeight); ++y) {
      std::memcpy(canvas.pixels.data() + origin + y * stride, bgr.pixels.data() + y * rowBytes, rowBytes);
    }
  }
  if (!Imaging::EncodeBgr24(canvas, Imaging::Container::Jpeg, kJpegQuality, jpeg) || jpeg.empty()) {
    jpeg.clear();
    return false;
  }
  // Set last, so every failure above leaves the sizes at 0.
  width = canvas.width;
  height = canvas.height;
  return true;
}

}  // namespace Korvane
