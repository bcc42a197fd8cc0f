/*
 * Reads and writes PNG pictures in memory through libpng. Decoding pulls bytes from a cursor over
 * the input, converts the rows to one of three formats, then puts the whole frame or a clip of it
 * into the output bitmap; encoding appends to the caller's vector. Errors raised by libpng or by
 * the callbacks jump through OnError to the setjmp point of the running function, which frees the
 * libpng structs and returns false. That point must therefore be set before the header and row
 * calls.
 */
#include <png.h>

#include <csetjmp>
#include <cstring>

#include "Platform/Imaging/CodecBackends.h"

namespace Platform::Imaging::Backend {

namespace {

// Read cursor over the caller's bytes, which it does not own; position never exceeds size.
struct PngInput {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::size_t position = 0;
};

void ReadInput(png_structp png, png_bytep target, std::size_t count) {
  auto* input = static_cast<PngInput*>(png_get_io_ptr(png));
  // Comparing with what is left cannot wrap. With size 100 and position 90, a request for 16
  // exceeds the remaining 10 and is refused before any copy.
  if (count > input->size - input->position) png_error(png, "read past the end of the picture");
  std::memcpy(target, input->data + input->position, count);
  input->position += count;
}

void WriteOutput(png_structp png, png_bytep data, std::size_t count) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  const std::size_t used = out->size();
  // Growing first and copying after keeps what the vector already held; a failed resize leaves
  // through png_error.
  if (!TryResize(*out, used + count)) png_error(png, "out of memory");
  std::memcpy(out->data() + used, data, count);
}

void FlushOutput(png_structp) {}

// libpng requires that its error handler does not return, so the jump is mandatory. The message is
// dropped and callers see only false.
[[noreturn]] void OnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnWarning(png_structp, png_const_charp) {}

// Normalises every PNG to 8-bit Gray8, Bgr24 or Bgra32 rows.
void SetReadTransforms(png_structp png, png_infop info) {
  const png_byte colourType = png_get_color_type(png, info);
  const png_byte bitDepth = png_get_bit_depth(png, info);
  if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colourType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (bitDepth == 16) png_set_scale_16(png);
  // Palette types carry the colour bit, so they do not count as grey. A 4-bit grey picture with a
  // tRNS chunk is expanded to 8 bits, gains alpha and ends up with four channels; without the
  // chunk it keeps one.
  const bool grey = (colourType & PNG_COLOR_MASK_COLOR) == 0;
  const bool alpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS);
  if (grey && alpha) png_set_gray_to_rgb(png);  // no grey-with-alpha format: widen to BGRA
  png_set_bgr(png);
}

}  // namespace

bool PngReadSize(std::span<const std::uint8_t> bytes, std::int32_t& width, std::int32_t& height) {
  PngInput input{bytes.data(), bytes.size(), 0};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  // The limit of 2^31 - 1 lets through every size the format allows and keeps both int32 casts
  // below in range.
  png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  png_set_read_fn(png, &input, ReadInput);
  png_read_info(png, info);
  width = static_cast<std::int32_t>(png_get_image_width(png, info));
  height = static_cast<std::int32_t>(png_get_image_height(png, info));
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

bool PngDecode(const DecodeRequest& request, Bitmap& out, std::vector<std::uint8_t>& scratch) {
  PngInput input{request.bytes.data(), request.bytes.size(), 0};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  // libpng refuses larger frames while reading the header.
  png_set_user_limits(png, static_cast<png_uint_32>(request.maxSide), static_cast<png_uint_32>(request.maxSide));
  png_set_read_fn(png, &input, ReadInput);
  png_read_info(png, info);
  SetReadTransforms(png, info);
  const int passes = png_set_interlace_handling(png);
  // Must follow the transforms and the interlace setup: only after this call do the channel count
  // and row size describe the converted rows.
  png_read_update_info(png, info);

  const std::uint32_t frameWidth = png_get_image_width(png, info);
  const std::uint32_t frameHeight = png_get_image_height(png, info);
  const png_byte channels = png_get_channels(png, info);
  const PixelFormat format = channels == 1 ? PixelFormat::Gray8 : channels == 3 ? PixelFormat::Bgr24 : PixelFormat::Bgra32;
  const std::size_t rowBytes = png_get_rowbytes(png, info);
  // A channel count of 2 falls into Bgra32 above but is stopped here. Rows must be tightly packed
  // 8-bit samples: 10 pixels of 3 channels make 30 bytes.
  if ((channels != 1 && channels != 3 && channels != 4) || rowBytes != std::size_t(frameWidth) * channels) {
    png_error(png, "unexpected row layout");
  }

  const PixelRect whole{0, 0, static_cast<std::int32_t>(frameWidth), static_cast<std::int32_t>(frameHeight)};
  const PixelRect& clip = request.clip != nullptr ? *request.clip : whole;
  // Checked before the clip's values become unsigned offsets into the rows.
  if (!ClipFits(clip, frameWidth, frameHeight, format)) png_error(png, "clip outside the frame");
  const std::size_t clipRowBytes = std::size_t(clip.width) * channels;
  if (!TryResize(out.pixels, clipRowBytes * std::size_t(clip.height))) png_error(png, "out of memory");
  out.width = clip.width;
  out.height = clip.height;
  out.format = format;

  if (request.clip == nullptr) {
    // Whole frame: every pass writes straight into the output rows.
    for (int pass = 0; pass < passes; ++pass) {
      for (std::uint32_t y = 0; y < frameHeight; ++y) png_read_row(png, out.pixels.data() + y * rowBytes, nullptr);
    }
  } else if (passes == 1) {
    // One source row at a time; rows below the clip are never read.
    if (!TryResize(scratch, rowBytes)) png_error(png, "out of memory");
    // With y 100 and height 50, rows 0 to 149 are decoded and the last 50 copied. The rows above
    // the clip cannot be skipped, because the compressed stream is sequential.
    const std::uint32_t lastRow = std::uint32_t(clip.y) + std::uint32_t(clip.height);
    for (std::uint32_t y = 0; y < lastRow; ++y) {
      png_read_row(png, scratch.data(), nullptr);
      if (y >= std::uint32_t(clip.y)) {
        std::memcpy(out.pixels.data() + (y - std::uint32_t(clip.y)) * clipRowBytes,
                    scratch.data() + std::size_t(clip.x) * channels, clipRowBytes);
      }
    }
  } else {
    // Interlaced pictures only come together after the last pass.
    if (BitmapBytes(frameWidth, frameHeight, format) == 0) png_error(png, "frame too large");
    if (!TryResize(scratch, rowBytes * frameHeight)) png_error(png, "out of memory");
    for (int pass = 0; pass < passes; ++pass) {
      // Each pass fills in only its own pixels, so the rows must keep what earlier passes left; a
      // single reused row would lose it.
      for (std::uint32_t y = 0; y < frameHeight; ++y) png_read_row(png, scratch.data() + y * rowBytes, nullptr);
    }
    for (std::int32_t i = 0; i < clip.height; ++i) {
      std::memcpy(out.pixels.data() + std::size_t(i) * clipRowBytes,
                  scratch.data() + (std::size_t(clip.y) + std::size_t(i)) * rowBytes + std::size_t(clip.x) * channels,
                  clipRowBytes);
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

// The caller must pass tightly packed Bgr24 pixels, width x 3 bytes a row. On failure the vector
// may keep part of a picture.
bool PngEncodeBgr24(const Bitmap& image, std::vector<std::uint8_t>& out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &out, WriteOutput, FlushOutput);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Set after the header and before the first row, so that libpng swaps blue and red while
  // writing; PNG stores RGB.
  png_set_bgr(png);
  const std::size_t stride = std::size_t(image.width) * 3;
  for (std::int32_t y = 0; y < image.height; ++y) png_write_row(png, image.pixels.data() + std::size_t(y) * stride);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace Platform::Imaging::Backend
