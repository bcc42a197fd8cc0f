// The add-on's PNG writer against libpng at its default compression, on a 2048 x 2048 RGB
// picture shaped like a render: sky gradient, ground, flat-shaded boxes with dark edges
// and a little sensor-like noise in the shaded faces.

#include "Bench/Comparison.h"
#include "Capture/PngEncoder.h"

#include <benchmark/benchmark.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using namespace KorvaneBench;

constexpr std::int32_t kSide = 2048;

// x1 and y1 are exclusive. The top and side faces extend up and to the right by depth pixels, so a
// box covers x0 to x1 + depth and y0 - depth to y1.
struct Box {
  int x0, y0, x1, y1, depth;  // front face and the depth of the top and side faces
  std::uint8_t r, g, b;
};

const std::vector<std::uint8_t>& RenderLikePicture() {
  static const std::vector<std::uint8_t> pixels = [] {
    std::vector<std::uint8_t> rgb(std::size_t(kSide) * kSide * 3);
    // Drops pixels outside the picture and clamps each channel before narrowing it, so 260 would
    // be stored as 255 instead of wrapping to 4.
    auto set = [&](int x, int y, int r, int g, int b) {
      if (x < 0 || y < 0 || x >= kSide || y >= kSide) return;
      std::uint8_t* p = &rgb[(std::size_t(y) * kSide + std::size_t(x)) * 3];
      p[0] = static_cast<std::uint8_t>(std::clamp(r, 0, 255));
      p[1] = static_cast<std::uint8_t>(std::clamp(g, 0, 255));
      p[2] = static_cast<std::uint8_t>(std::clamp(b, 0, 255));
    };
    // Integer division puts this at row 1126, leaving 922 rows of ground. Both gradients divide by
    // these heights, so neither may be zero.
    const int horizon = kSide * 11 / 20;
    for (int y = 0; y < kSide; ++y) {
      for (int x = 0; x < kSide; ++x) {
        if (y < horizon) {
          set(x, y, 120 + y * 90 / horizon, 160 + y * 70 / horizon, 230 - y * 10 / horizon);  // sky
        } else {
          const int d = y - horizon;
          set(x, y, 96 + d * 40 / (kSide - horizon), 110 + d * 30 / (kSide - horizon), 80);  // ground
        }
      }
    }
    // A fixed seed, carried on from pixel to pixel and box to box, makes the grain identical in
    // every run.
    std::uint32_t noise = 12345;
    auto grain = [&] {
      noise = noise * 1664525u + 1013904223u;
      // Takes the top three bits, since the low bits of such a generator repeat after very short
      // periods.
      return int(noise >> 29) - 4;  // -4..3
    };
    // Painted in this order, so a later box covers an earlier one where they overlap, as the
    // fourth does the first.
    const Box boxes[] = {{200, 700, 760, 1500, 140, 200, 190, 175},  {820, 520, 1300, 1560, 180, 170, 170, 180},
                         {1350, 900, 1900, 1480, 120, 210, 200, 160}, {500, 1100, 900, 1700, 90, 150, 90, 70},
                         {1150, 1250, 1600, 1800, 100, 90, 110, 130}};
    for (const Box& box : boxes) {
      for (int y = box.y0; y < box.y1; ++y) {
        for (int x = box.x0; x < box.x1; ++x) {
          // The front face shades slightly from left to right with some grain.
          const int shade = (x - box.x0) * 18 / (box.x1 - box.x0);
          // One draw serves all three channels, so the grain changes brightness and not hue.
          const int g = grain();
          set(x, y, box.r - shade + g, box.g - shade + g, box.b - shade + g);
        }
        // Each step right is also a step up, which slants the side face; it is painted at 70% of
        // the box colour.
        for (int k = 0; k < box.depth; ++k) set(box.x1 + k, y - k, box.r * 7 / 10, box.g * 7 / 10, box.b * 7 / 10);
      }
      // Row k moves right by k and ends at x1 + k - 1, just where the side face begins, so the two
      // meet without a gap. Row 0 repaints the front's top row.
      for (int k = 0; k < box.depth; ++k) {
        for (int x = box.x0 + k; x < box.x1 + k; ++x) set(x, box.y0 - k, box.r * 11 / 10, box.g * 11 / 10, box.b * 11 / 10);
      }
      // Dark outlines two pixels wide.
      for (int x = box.x0; x < box.x1 + box.depth; ++x) {
        for (int w = 0; w < 2; ++w) {
          set(x, box.y1 - 1 - w, 30, 30, 30);
          set(x, box.y0 - box.depth + w, 30, 30, 30);
        }
      }
      // Together with the rows above, this frames the whole extent of the box, not its slanted
      // edges. The first box gets columns 200, 201, 898 and 899.
      for (int y = box.y0 - box.depth; y < box.y1; ++y) {
        for (int w = 0; w < 2; ++w) {
          set(box.x0 + w, y, 30, 30, 30);
          set(box.x1 + box.depth - 1 - w, y, 30, 30, 30);
        }
      }
    }
    return rgb;
  }();
  return pixels;
}

// libpng delivers the file in pieces, so each is appended to the vector registered as the io
// pointer.
void AppendToVector(png_structp png, png_bytep data, std::size_t count) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + count);
}

// With a null flush function libpng would fall back to its own, which treats the io pointer as a C
// stream.
void NoFlush(png_structp) {}

// libpng with every setting at its default (zlib level 6, adaptive filters).
std::vector<std::uint8_t> LibpngEncode(const std::vector<std::uint8_t>& rgb) {
  std::vector<std::uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports a fatal error by jumping back here, so this must be set before the calls that
  // follow.
  if (setjmp(png_jmpbuf(png))) std::abort();
  png_set_write_fn(png, &out, AppendToVector, NoFlush);
  png_set_IHDR(png, info, kSide, kSide, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < kSide; ++y) png_write_row(png, rgb.data() + std::size_t(y) * kSide * 3);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// Encoded once and remembered; BM_EncodePng asks for it after its loop, outside the timing.
std::size_t LibpngSize() {
  static const std::size_t size = LibpngEncode(RenderLikePicture()).size();
  return size;
}

void BM_EncodePng(benchmark::State& state) {
  const std::vector<std::uint8_t>& rgb = RenderLikePicture();
  std::vector<std::uint8_t> out;
  for (auto _ : state) {
    if (!Korvane::EncodeRgbPng(rgb, kSide, kSide, out)) state.SkipWithError("the picture was not encoded");
    benchmark::DoNotOptimize(out.data());
  }
  // Throughput counts the raw picture, 12,582,912 bytes an iteration, not the compressed output.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * rgb.size()));
  state.counters["png_bytes"] = double(out.size());
  // Below 1 means a smaller file than libpng's, so a gain in speed can be weighed against size.
  state.counters["size_vs_libpng"] = double(out.size()) / double(LibpngSize());
}

void BM_LibpngEncode(benchmark::State& state) {
  const std::vector<std::uint8_t>& rgb = RenderLikePicture();
  std::vector<std::uint8_t> out;
  for (auto _ : state) {
    out = LibpngEncode(rgb);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * rgb.size()));
  state.counters["png_bytes"] = double(out.size());
  state.counters["size_vs_libpng"] = 1.0;
}

BENCHMARK(BM_EncodePng)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LibpngEncode)->Unit(benchmark::kMillisecond)->UseRealTime();

// Time ratio, so lower is better: 40 ms against 50 ms gives 0.80x and meets the goal.
const bool kPngPair = RegisterComparison({"BM_EncodePng", "BM_LibpngEncode", "PNG encode 2048x2048 RGB", "time", 1.0});

}  // namespace
