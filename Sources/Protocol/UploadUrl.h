#pragma once
// Checks of the upload address and the model id that an export_model command names. Pure
// functions; any thread.

#include <cstdint>
#include <string>

namespace Korvane::CadV2 {

// The parts of an accepted upload address.
struct UploadUrlParts {
  std::string scheme;  // lower case: "https" or "http"
  std::string host;    // lower case; a bracketed literal keeps its brackets
  std::int32_t port = 0;
  bool portGiven = false;
};

// Empties both outputs, then checks the address rule by rule; false with the first rule's
// message (each begins with "uploadUrl"). On success the parts are filled.
[[nodiscard]] bool CheckUploadUrl(const std::string& url, UploadUrlParts& parts, std::string& error);

// 36 characters 8-4-4-4-12 of 0-9 and a-f, version digit '4', variant digit 8, 9, a or b.
bool IsLowercaseUuidV4(const std::string& text);

// "[", then only digits, hex letters of either case, ':' and '.', then "]"; 4 characters at least.
bool IsBracketedHostLiteral(const std::string& host);

}  // namespace Korvane::CadV2
