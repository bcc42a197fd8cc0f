#pragma once
// Strict Base64 (RFC 4648, padded) and base64url (unpadded, canonical only).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Korvane {

std::string Base64Encode(const void* bytes, std::size_t count);
std::string Base64Encode(std::string_view bytes);
// Appends the decoded bytes; false for any text that is not strict padded Base64
// (the appended bytes are then meaningless).
[[nodiscard]] bool Base64Decode(std::string_view text, std::vector<std::uint8_t>& out);

std::string Base64UrlEncode(const void* bytes, std::size_t count);
std::string Base64UrlEncode(std::string_view bytes);
// The vector holds exactly the decoded bytes, or is empty with false.
[[nodiscard]] bool Base64UrlDecode(std::string_view text, std::vector<std::uint8_t>& out);

}  // namespace Korvane
