/*
 * Wraps zlib, libpng, libjpeg and the pngfix program as functions over byte vectors, and adds a
 * hand-written deflate token reader and a noise generator. PNG data moves through callbacks that
 * copy from or append to a vector, while PngRowFilters walks the chunks itself and hands the IDAT
 * to ZlibInflate. Errors from libpng, and from libjpeg when decoding, come back by longjmp to a
 * setjmp in the calling function, which frees the library structures and returns an empty result.
 * FixedBlockTokens rests on BitReader and ReadFixedLiteral alone, so it can show how data was
 * matched, not just what it inflates to.
 */
#include "ReferenceCodecs.h"

#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <jpeglib.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace Korvane::Testing {

// A truncated stream also ends the loop: with no input left inflate makes no progress and returns
// Z_BUF_ERROR. On failure out keeps what was inflated before the error.
bool ZlibInflate(const Bytes& stream, Bytes& out) {
  out.clear();
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = const_cast<Bytef*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  std::uint8_t buffer[65536];
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = buffer;
    z.avail_out = sizeof buffer;
    rc = inflate(&z, Z_NO_FLUSH);
    // avail_out is the space left unused, so a round that leaves 65436 of the 65536 bytes appends
    // 100.
    out.insert(out.end(), buffer, buffer + (sizeof buffer - z.avail_out));
  }
  // zlib reports Z_STREAM_END only once the Adler-32 trailer has matched.
  const bool ok = rc == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  return ok;
}

std::uint32_t ZlibCrc32(const Bytes& data) {
  // The inner call with a null buffer yields zlib's starting value, and the outer one runs it over
  // the data.
  return static_cast<std::uint32_t>(crc32(crc32(0, nullptr, 0), data.data(), static_cast<uInt>(data.size())));
}

std::uint32_t ZlibAdler32(const Bytes& data) {
  // Adler-32 starts from 1 rather than 0, so empty data gives 1.
  return static_cast<std::uint32_t>(adler32(adler32(0, nullptr, 0), data.data(), static_cast<uInt>(data.size())));
}

namespace {

// Read cursor that libpng carries as its io pointer. It borrows the vector, and position stays
// within its size, which keeps the subtraction in ReadBytes from wrapping.
struct Reader {
  const Bytes* bytes;
  std::size_t position;
};

void ReadBytes(png_structp png, png_bytep out, std::size_t count) {
  auto* r = static_cast<Reader*>(png_get_io_ptr(png));
  // png_error does not return: it jumps to the setjmp in LibpngDecode, so the copy below is never
  // reached on short input.
  if (count > r->bytes->size() - r->position) png_error(png, "short");
  std::memcpy(out, r->bytes->data() + r->position, count);
  r->position += count;
}

void WriteBytes(png_structp png, png_bytep data, std::size_t count) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + count);
}

// A null flush callback would make libpng fall back to its stdio flush, which takes the io pointer
// for a FILE.
void NoFlush(png_structp) {}

// Big-endian, as PNG stores its lengths: 00 00 01 02 gives 258. The caller must make sure that at
// + 3 is inside the vector.
std::uint32_t Be32(const Bytes& b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

}  // namespace

DecodedPng LibpngDecode(const Bytes& png) {
  DecodedPng result;
  Reader reader{&png, 0};
  png_structp read = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(read);
  Bytes& pixels = result.pixels;
  // Built before setjmp, like result, so that a jump back does not skip its destructor.
  std::vector<png_bytep> rows;
  if (setjmp(png_jmpbuf(read))) {
    png_destroy_read_struct(&read, &info, nullptr);
    return DecodedPng{};
  }
  png_set_read_fn(read, &reader, ReadBytes);
  png_read_info(read, info);
  result.width = png_get_image_width(read, info);
  result.height = png_get_image_height(read, info);
  result.colourType = png_get_color_type(read, info);
  result.channels = png_get_channels(read, info);
  const std::size_t rowBytes = png_get_rowbytes(read, info);
  pixels.resize(rowBytes * result.height);
  rows.resize(result.height);
  // The pointers are taken after pixels has its final size, since a resize could move the buffer.
  // Having all rows at once lets png_read_image fill interlaced pictures too.
  for (std::uint32_t y = 0; y < result.height; ++y) rows[y] = pixels.data() + y * rowBytes;
  png_read_image(read, rows.data());
  png_read_end(read, info);  // checks the IDAT stream's end and the chunks after it
  png_destroy_read_struct(&read, &info, nullptr);
  result.ok = true;
  return result;
}

// The fixed step of rowBytes + 1 fits non-interlaced pictures only, because the rows of Adam7
// passes differ in length.
bool PngRowFilters(const Bytes& png, std::uint32_t rowBytes, std::vector<int>& filters) {
  filters.clear();
  Bytes idat;
  int idatCount = 0;
  // 8 skips the signature, and 12 covers a chunk's length, type and CRC fields. A 13-byte IHDR at
  // 8 puts the next chunk at 8 + 12 + 13 = 33.
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::uint32_t length = Be32(png, at);
    const std::string type(png.begin() + static_cast<long>(at) + 4, png.begin() + static_cast<long>(at) + 8);
    if (type == "IDAT") {
      idat.insert(idat.end(), png.begin() + static_cast<long>(at) + 8, png.begin() + static_cast<long>(at + 8 + length));
      ++idatCount;
    }
    at += 12 + length;
  }
  Bytes filtered;
  if (idatCount != 1 || !ZlibInflate(idat, filtered) || filtered.size() % (rowBytes + 1) != 0) return false;
  // Each row is one filter byte and then rowBytes of data: with rowBytes 12 and three rows, the 39
  // bytes have filters at 0, 13 and 26.
  for (std::size_t at = 0; at < filtered.size(); at += rowBytes + 1) filters.push_back(filtered[at]);
  return true;
}

bool PngfixAccepts(const Bytes& png, std::string& report) {
  const std::string program = KORVANE_PNGFIX;
  // CMake's find_program leaves a value ending in NOTFOUND when its search fails.
  if (program.empty() || program.find("NOTFOUND") != std::string::npos) {
    report = "pngfix not installed";
    return true;
  }
  const auto dir = std::filesystem::temp_directory_path();
  // The process id keeps test processes that run at the same time off each other's files.
  const auto file = dir / ("korvane_pngfix_" + std::to_string(::getpid()) + ".png");
  const auto log = dir / ("korvane_pngfix_" + std::to_string(::getpid()) + ".txt");
  {
    // The inner scope closes the stream, so the bytes are on disk before pngfix opens the file.
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  }
  // The quotes keep a path with spaces as one argument, and 2>&1 puts error output into the report
  // as well.
  const std::string command = program + " '" + file.string() + "' > '" + log.string() + "' 2>&1";
  const int status = std::system(command.c_str());
  std::ifstream in(log);
  report.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  std::filesystem::remove(file);
  std::filesystem::remove(log);
  return status == 0;
}

Bytes LibpngEncode(const Bytes& samples, std::uint32_t width, std::uint32_t height, int colourType, int bitDepth,
                   bool interlaced, const Bytes& palette, const Bytes& transparency) {
  Bytes out;
  png_structp write = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(write);
  std::vector<png_color> colours;
  // Bytes already written to out are dropped here; an empty vector is the sign of failure.
  if (setjmp(png_jmpbuf(write))) {
    png_destroy_write_struct(&write, &info);
    return {};
  }
  png_set_write_fn(write, &out, WriteBytes, NoFlush);
  png_set_IHDR(write, info, width, height, bitDepth, colourType,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (colourType == PNG_COLOR_TYPE_PALETTE) {
    // Only whole triples count: 7 bytes give two colours and the last byte is ignored.
    for (std::size_t i = 0; i + 2 < palette.size(); i += 3) colours.push_back({palette[i], palette[i + 1], palette[i + 2]});
    png_set_PLTE(write, info, colours.data(), static_cast<int>(colours.size()));
  }
  if (!transparency.empty()) {
    // Only the alpha list is passed, one byte per palette entry from the first. It must be set
    // before png_write_info, which writes the chunk.
    png_set_tRNS(write, info, transparency.data(), static_cast<int>(transparency.size()), nullptr);
  }
  png_write_info(write, info);
  png_set_swap(write);  // 16-bit samples are given little-endian
  // The stride comes from the buffer, so samples must hold height rows of equal size. A zero
  // height does not get this far, as libpng rejects it in png_set_IHDR.
  const std::size_t rowBytes = samples.size() / height;
  // Seven passes for Adam7, otherwise one. Each pass is given all the full rows, and libpng picks
  // out the pixels it needs.
  const int passes = png_set_interlace_handling(write);
  for (int pass = 0; pass < passes; ++pass) {
    for (std::uint32_t y = 0; y < height; ++y) png_write_row(write, samples.data() + y * rowBytes);
  }
  png_write_end(write, nullptr);
  png_destroy_write_struct(&write, &info);
  return out;
}

Bytes LibjpegEncode(const Bytes& samples, int width, int height, int channels, int quality, bool progressive) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr errors;
  // The stock error_exit ends the process, so the arguments must be ones that libjpeg accepts.
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // Given a null buffer, libjpeg allocates the output and leaves it to the caller to free. buffer
  // and size are final only after jpeg_finish_compress.
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = JDIMENSION(width);
  cinfo.image_height = JDIMENSION(height);
  cinfo.input_components = channels;
  cinfo.in_color_space = channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
  // The defaults depend on in_color_space, so that is set first. They also clear the scan script,
  // so progressive mode has to be requested afterwards.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  if (progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(samples.data() + std::size_t(cinfo.next_scanline) * width * channels);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  Bytes out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

namespace {

// base must stay the first member: libjpeg knows only its address, and JumpOut casts that back to
// the whole struct.
struct JpegErrors {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

[[noreturn]] void JumpOut(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1); }

}  // namespace

// ok means that no fatal error occurred. libjpeg's warnings do not go through JumpOut, so a
// picture with recoverable damage can still decode.
DecodedJpeg LibjpegDecode(const Bytes& jpeg) {
  DecodedJpeg result;
  jpeg_decompress_struct cinfo;
  JpegErrors errors;
  cinfo.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = JumpOut;
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return DecodedJpeg{};
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&cinfo, TRUE);
  // Must follow jpeg_read_header, which picks a default, and precede jpeg_start_decompress. It
  // makes grey files come out as three bytes per pixel too.
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  result.width = static_cast<int>(cinfo.output_width);
  result.height = static_cast<int>(cinfo.output_height);
  result.rgb.resize(std::size_t(result.width) * std::size_t(result.height) * 3);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = result.rgb.data() + std::size_t(cinfo.output_scanline) * std::size_t(result.width) * 3;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  result.ok = true;
  return result;
}

namespace {

class BitReader {
 public:
  explicit BitReader(const Bytes& bytes) : bytes_(bytes) {}
  // Takes bits from the low end of each byte, the first one read becoming bit 0 of value. A count
  // of 0 succeeds with 0 even at the end of the data.
  bool Bits(int count, std::uint32_t& value) {
    value = 0;
    for (int i = 0; i < count; ++i) {
      if (position_ >= bytes_.size() * 8) return false;
      value |= std::uint32_t((bytes_[position_ / 8] >> (position_ % 8)) & 1) << i;
      ++position_;
    }
    return true;
  }
  // Huffman codes are packed most significant bit first.
  bool Code(int count, std::uint32_t& value) {
    // Bits 1, 1, 0 in reading order give 6 here, where Bits would give 3.
    value = 0;
    for (int i = 0; i < count; ++i) {
      std::uint32_t bit = 0;
      if (!Bits(1, bit)) return false;
      value = (value << 1) | bit;
    }
    return true;
  }
  // A partly read byte counts as used: 10 bits make 2 bytes.
  std::size_t BytesUsed() const { return (position_ + 7) / 8; }

 private:
  const Bytes& bytes_;
  std::size_t position_ = 0;
};

// Tries the 7-bit codes first, then adds an eighth and a ninth bit as needed. Literal 65 has the
// code 0x71: its first seven bits are 0x38, above 0x17, and the eighth completes 0x71, so 0x71 -
// 0x30 = 65.
bool ReadFixedLiteral(BitReader& in, int& symbol) {
  std::uint32_t code = 0;
  if (!in.Code(7, code)) return false;
  if (code <= 0x17) {
    symbol = 256 + int(code);
    return true;
  }
  std::uint32_t bit = 0;
  if (!in.Code(1, bit)) return false;
  code = (code << 1) | bit;
  if (code >= 0x30 && code <= 0xBF) {
    symbol = int(code) - 0x30;
    return true;
  }
  if (code >= 0xC0 && code <= 0xC7) {
    symbol = 280 + int(code) - 0xC0;
    return true;
  }
  if (!in.Code(1, bit)) return false;
  code = (code << 1) | bit;
  if (code >= 0x190 && code <= 0x1FF) {
    symbol = 144 + int(code) - 0x190;
    return true;
  }
  return false;
}

}  // namespace

// Matches are recorded, not expanded. On failure tokens keeps those read so far.
bool FixedBlockTokens(const Bytes& deflate, std::vector<DeflateToken>& tokens) {
  static const int kLengthBase[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                    31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
  static const int kLengthExtra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
  static const int kDistanceBase[] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                      193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
  static const int kDistanceExtra[] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
  tokens.clear();
  BitReader in(deflate);
  std::uint32_t final = 0;
  std::uint32_t type = 0;
  if (!in.Bits(1, final) || !in.Bits(2, type) || final != 1 || type != 1) return false;
  for (;;) {
    int symbol = 0;
    if (!ReadFixedLiteral(in, symbol)) return false;
    if (symbol < 256) {
      tokens.push_back({symbol, 0});
      continue;
    }
    if (symbol == 256) break;
    // Symbols 286 and 287 have codes but no entry in the length tables.
    if (symbol > 285) return false;
    std::uint32_t extra = 0;
    const int j = symbol - 257;
    if (!in.Bits(kLengthExtra[j], extra)) return false;
    // Symbol 266 gives j = 9, base 13 and one extra bit, so the length is 13 or 14.
    const int length = kLengthBase[j] + int(extra);
    std::uint32_t code = 0;
    // Distance codes are Huffman codes, hence Code, while the extra bits are plain numbers read
    // with Bits. Five bits reach 31, but the tables end at 29.
    if (!in.Code(5, code) || code > 29) return false;
    if (!in.Bits(kDistanceExtra[code], extra)) return false;
    tokens.push_back({length, kDistanceBase[code] + int(extra)});
  }
  return in.BytesUsed() == deflate.size();
}

Bytes NoiseBytes(std::size_t count, std::uint32_t seed) {
  Bytes out(count);
  // The + 1 starts seed 0 from state 1, as a zero state would stay zero through the shifts below.
  // That seed's first byte is 0x84.
  std::uint32_t state = seed * 2654435761u + 1;
  for (auto& b : out) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    b = static_cast<std::uint8_t>(state >> 11);
  }
  return out;
}

}  // namespace Korvane::Testing
