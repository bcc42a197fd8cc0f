/*
 * Reads sizes, decodes and encodes JPEG data through libjpeg-turbo, with its fatal errors turned
 * into a false result. Each entry point installs the error manager and calls setjmp before it
 * creates the codec; a library error or a call to Fail then jumps back there, where the codec is
 * destroyed. Pixel and output vectors belong to the caller, so the jump skips no destructor of
 * theirs, but they may hold partial data that the caller has to clear. Encoded bytes reach the
 * caller's vector through the three destination callbacks.
 */
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first

#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "Platform/Imaging/CodecBackends.h"

namespace Platform::Imaging::Backend {

namespace {

// Decoding a progressive or multi-scan frame needs whole-image coefficient buffers; beyond
// this libjpeg-turbo gives up instead of asking the system for more.
constexpr long kMaxDecoderMemory = 0x40000000;

// base must stay the first member: OnError gets a pointer to it and casts that to the whole
// ErrorManager.
struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

[[noreturn]] void OnError(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1); }
void OnMessage(j_common_ptr, int) {}
void OnOutput(j_common_ptr) {}

void InstallErrorManager(ErrorManager& errors) {
  // Fills in all the handlers, so it has to run before the three replacements.
  jpeg_std_error(&errors.base);
  errors.base.error_exit = OnError;
  errors.base.emit_message = OnMessage;
  errors.base.output_message = OnOutput;
}

// Raises this code's own failures by the library's route, so that both kinds share one clean-up
// path.
[[noreturn]] void Fail(j_common_ptr cinfo, int code) {
  cinfo->err->msg_code = code;
  cinfo->err->error_exit(cinfo);
  std::abort();  // error_exit never returns
}

// A destination that grows a byte vector (doubling), so nothing outlives the call on errors.
struct VectorDestination {
  jpeg_destination_mgr base;
  std::vector<std::uint8_t>* out;
};

void InitDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<VectorDestination*>(cinfo->dest);
  // TryResize reports a failed allocation as false, since a C++ exception must not pass through
  // the library's C frames.
  if (!TryResize(*dest->out, 65536)) Fail(reinterpret_cast<j_common_ptr>(cinfo), JERR_OUT_OF_MEMORY);
  dest->base.next_output_byte = dest->out->data();
  dest->base.free_in_buffer = dest->out->size();
}

boolean EmptyDestination(j_compress_ptr cinfo) {
  // Called with the whole buffer full.
  auto* dest = reinterpret_cast<VectorDestination*>(cinfo->dest);
  // libjpeg does not keep free_in_buffer up to date for this call, so the full size counts as
  // used: 65536 bytes become 131072, and writing resumes at offset 65536.
  const std::size_t used = dest->out->size();
  if (!TryResize(*dest->out, used * 2)) Fail(reinterpret_cast<j_common_ptr>(cinfo), JERR_OUT_OF_MEMORY);
  dest->base.next_output_byte = dest->out->data() + used;
  dest->base.free_in_buffer = dest->out->size() - used;
  return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<VectorDestination*>(cinfo->dest);
  // Cuts off the unused tail: 131072 bytes with 31072 free leave 100000.
  dest->out->resize(dest->out->size() - dest->base.free_in_buffer);
}

}  // namespace

bool JpegReadSize(std::span<const std::uint8_t> bytes, std::int32_t& width, std::int32_t& height) {
  jpeg_decompress_struct cinfo;
  ErrorManager errors;
  cinfo.err = &errors.base;
  InstallErrorManager(errors);
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&cinfo, TRUE);
  width = static_cast<std::int32_t>(cinfo.image_width);
  height = static_cast<std::int32_t>(cinfo.image_height);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

bool JpegDecode(const DecodeRequest& request, Bitmap& out) {
  jpeg_decompress_struct cinfo;
  ErrorManager errors;
  cinfo.err = &errors.base;
  InstallErrorManager(errors);
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  // Set after creation, because creation is what makes the memory manager.
  cinfo.mem->max_memory_to_use = kMaxDecoderMemory;
  jpeg_mem_src(&cinfo, request.bytes.data(), static_cast<unsigned long>(request.bytes.size()));
  jpeg_read_header(&cinfo, TRUE);

  // Grey stays grey; YCbCr and RGB frames come out as BGR. CMYK and YCCK frames need a
  // colour conversion libjpeg does not offer and are refused.
  PixelFormat format = PixelFormat::Bgr24;
  if (cinfo.jpeg_color_space == JCS_GRAYSCALE) {
    cinfo.out_color_space = JCS_GRAYSCALE;
    format = PixelFormat::Gray8;
  } else if (cinfo.jpeg_color_space == JCS_YCbCr || cinfo.jpeg_color_space == JCS_RGB) {
    cinfo.out_color_space = JCS_EXT_BGR;
  } else {
    Fail(reinterpret_cast<j_common_ptr>(&cinfo), JERR_CONVERSION_NOTIMPL);
  }
  // The side and clip checks come before jpeg_start_decompress, which may allocate whole-image
  // buffers for a progressive frame.
  if (cinfo.image_width > JDIMENSION(request.maxSide) || cinfo.image_height > JDIMENSION(request.maxSide)) {
    Fail(reinterpret_cast<j_common_ptr>(&cinfo), JERR_IMAGE_TOO_BIG);
  }
  const PixelRect whole{0, 0, static_cast<std::int32_t>(cinfo.image_width), static_cast<std::int32_t>(cinfo.image_height)};
  const PixelRect& clip = request.clip != nullptr ? *request.clip : whole;
  if (!ClipFits(clip, cinfo.image_width, cinfo.image_height, format)) {
    Fail(reinterpret_cast<j_common_ptr>(&cinfo), JERR_BAD_CROP_SPEC);
  }

  jpeg_start_decompress(&cinfo);
  const std::size_t channels = BytesPerPixel(format);
  const std::size_t clipRowBytes = std::size_t(clip.width) * channels;
  if (!TryResize(out.pixels, clipRowBytes * std::size_t(clip.height))) {
    Fail(reinterpret_cast<j_common_ptr>(&cinfo), JERR_OUT_OF_MEMORY);
  }
  out.width = clip.width;
  out.height = clip.height;
  out.format = format;

  // One source row from the decoder's own pool (freed with the decoder).
  JSAMPARRAY row = cinfo.mem->alloc_sarray(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                           cinfo.output_width * cinfo.output_components, 1);
  if (clip.y > 0) jpeg_skip_scanlines(&cinfo, JDIMENSION(clip.y));
  for (std::int32_t i = 0; i < clip.height; ++i) {
    if (jpeg_read_scanlines(&cinfo, row, 1) != 1) Fail(reinterpret_cast<j_common_ptr>(&cinfo), JERR_INPUT_EOF);
    // With clip.x 10 and clip.width 4 in BGR, 12 bytes are copied from offset 30 of the row.
    std::memcpy(out.pixels.data() + std::size_t(i) * clipRowBytes, row[0] + std::size_t(clip.x) * channels, clipRowBytes);
  }
  // Rows below the clip are not decoded.
  if (cinfo.output_scanline < cinfo.output_height) {
    jpeg_abort_decompress(&cinfo);
  } else {
    jpeg_finish_decompress(&cinfo);
  }
  jpeg_destroy_decompress(&cinfo);
  return true;
}

// Rows are read here without a size check, so image.pixels must already hold width * 3 * height
// bytes.
bool JpegEncodeBgr24(const Bitmap& image, int quality, std::vector<std::uint8_t>& out) {
  jpeg_compress_struct cinfo;
  ErrorManager errors;
  VectorDestination destination{};
  cinfo.err = &errors.base;
  InstallErrorManager(errors);
  if (setjmp(errors.jump)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  destination.out = &out;
  destination.base.init_destination = InitDestination;
  destination.base.empty_output_buffer = EmptyDestination;
  destination.base.term_destination = TermDestination;
  cinfo.dest = &destination.base;

  cinfo.image_width = JDIMENSION(image.width);
  cinfo.image_height = JDIMENSION(image.height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_EXT_BGR;
  // Reads in_color_space and resets the quantisation tables, so it belongs after the colour space
  // is set and before jpeg_set_quality.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  const std::size_t stride = std::size_t(image.width) * 3;
  while (cinfo.next_scanline < cinfo.image_height) {
    // The library's row type is not const, but compression only reads the row. Each write moves
    // next_scanline on, which ends the loop.
    JSAMPROW row = const_cast<JSAMPROW>(image.pixels.data() + std::size_t(cinfo.next_scanline) * stride);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  // Writes the remaining data and calls TermDestination, which gives out its final size.
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

}  // namespace Platform::Imaging::Backend
