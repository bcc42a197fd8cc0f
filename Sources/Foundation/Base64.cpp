/*
 * Encodes bytes as Base64 text and decodes it back, in the standard alphabet with padding and in
 * the URL alphabet without. Both encoders share EncodeWith, and the lookup tables for either
 * direction are built at compile time from the two alphabets. The decoders keep different
 * contracts: Base64Decode works by groups of four and appends to the vector, while Base64UrlDecode
 * clears it first and streams the bits.
 */
#include "Foundation/Base64.h"

#include <array>
#include <cstring>

namespace Korvane {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrlAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr std::int8_t kInvalid = -1;

using DecodeTable = std::array<std::int8_t, 256>;

constexpr DecodeTable MakeDecodeTable(const char* alphabet) {
  DecodeTable table{};
  // A zeroed entry would read as 'A', whose value is 0, so every byte outside the alphabet has to
  // be marked first.
  for (auto& entry : table) entry = kInvalid;
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
  return table;
}

constexpr DecodeTable kDecode = MakeDecodeTable(kAlphabet);
constexpr DecodeTable kUrlDecode = MakeDecodeTable(kUrlAlphabet);

// Two output characters for each 12-bit value, so three bytes take two lookups.
struct PairTable {
  char pairs[4096][2];
  constexpr explicit PairTable(const char* alphabet) : pairs() {
    for (int v = 0; v < 4096; ++v) {
      pairs[v][0] = alphabet[v >> 6];
      pairs[v][1] = alphabet[v & 63];
    }
  }
};

constexpr PairTable kPairs(kAlphabet);
constexpr PairTable kUrlPairs(kUrlAlphabet);

// Every group of three bytes gives four characters; one or two bytes left over give two or
// three, followed by padding when asked.
std::string EncodeWith(const char* alphabet, const PairTable& table, const std::uint8_t* in, std::size_t count, bool pad) {
  std::string out;
  // Sized for the padded form; the resize at the end cuts off what an unpadded tail leaves. Four
  // bytes reserve 8 characters, of which 6 stay without padding.
  out.resize((count + 2) / 3 * 4);
  char* o = out.data();
  std::size_t i = 0;
  for (; i + 3 <= count; i += 3) {
    const std::uint32_t v = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) | in[i + 2];
    // The bytes of "Man" make 0x4D616E: the upper half 0x4D6 gives "TW" and the lower half 0x16E
    // gives "Fu".
    std::memcpy(o, table.pairs[v >> 12], 2);
    std::memcpy(o + 2, table.pairs[v & 0xFFF], 2);
    o += 4;
  }
  const std::size_t left = count - i;
  if (left == 1) {
    // The missing low bits count as zero: a lone 'M' (0x4D) gives the values 19 and 16, so "TQ",
    // then "==" when padded.
    const std::uint32_t v = std::uint32_t{in[i]} << 16;
    *o++ = alphabet[v >> 18];
    *o++ = alphabet[(v >> 12) & 63];
    if (pad) *o++ = '=', *o++ = '=';
  } else if (left == 2) {
    const std::uint32_t v = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8);
    *o++ = alphabet[v >> 18];
    *o++ = alphabet[(v >> 12) & 63];
    *o++ = alphabet[(v >> 6) & 63];
    if (pad) *o++ = '=';
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
  return out;
}

}  // namespace

std::string Base64Encode(const void* bytes, std::size_t count) {
  return EncodeWith(kAlphabet, kPairs, static_cast<const std::uint8_t*>(bytes), count, true);
}

std::string Base64Encode(std::string_view bytes) { return Base64Encode(bytes.data(), bytes.size()); }

bool Base64Decode(std::string_view text, std::vector<std::uint8_t>& out) {
  if (text.size() % 4 != 0) return false;
  out.reserve(out.size() + text.size() / 4 * 3);
  for (std::size_t g = 0; g < text.size(); g += 4) {
    const bool last = g + 4 == text.size();
    std::size_t padding = 0;
    // A '=' in the third place counts as padding only when the fourth is one too, so "TQ=A" keeps
    // padding 0 and is refused in the loop.
    if (last && text[g + 3] == '=') padding = text[g + 2] == '=' ? 2 : 1;
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 4 - padding; ++k) {
      // '=' anywhere but the padding places of the last group falls here and refuses
      const std::int8_t d = kDecode[static_cast<unsigned char>(text[g + k])];
      if (d == kInvalid) return false;
      v |= static_cast<std::uint32_t>(d) << (18 - 6 * k);
    }
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    if (padding < 2) out.push_back(static_cast<std::uint8_t>(v >> 8));
    if (padding < 1) out.push_back(static_cast<std::uint8_t>(v));
  }
  return true;
}

std::string Base64UrlEncode(const void* bytes, std::size_t count) {
  return EncodeWith(kUrlAlphabet, kUrlPairs, static_cast<const std::uint8_t*>(bytes), count, false);
}

std::string Base64UrlEncode(std::string_view bytes) { return Base64UrlEncode(bytes.data(), bytes.size()); }

bool Base64UrlDecode(std::string_view text, std::vector<std::uint8_t>& out) {
  out.clear();
  // One character beyond whole groups carries 6 bits, too few for a byte.
  if (text.size() % 4 == 1) return false;
  out.reserve(text.size() / 4 * 3 + 2);
  std::uint32_t bits = 0;
  int bitCount = 0;
  for (const char c : text) {
    const std::int8_t d = kUrlDecode[static_cast<unsigned char>(c)];
    if (d == kInvalid) {
      out.clear();
      return false;
    }
    // At most 6 bits wait here from earlier characters, so bits never holds more than 12.
    bits = (bits << 6) | static_cast<std::uint32_t>(d);
    bitCount += 6;
    if (bitCount >= 8) {
      bitCount -= 8;
      out.push_back(static_cast<std::uint8_t>(bits >> bitCount));
      // Dropping the bits already written leaves only the tail for the check after the loop: "TQ"
      // ends with 0000 and gives 0x4D, "TR" ends with 0001 and is refused.
      bits &= (1u << bitCount) - 1;
    }
  }
  // Only the canonical encoding: the bits left after the last byte are zero.
  if (bits != 0) {
    out.clear();
    return false;
  }
  return true;
}

}  // namespace Korvane
