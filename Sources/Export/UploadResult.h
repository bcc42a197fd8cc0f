#pragma once
// The outcome of one HTTP exchange of the add-on's client, sorted into the classes its
// callers react to.

#include <cstdint>
#include <string>

namespace Korvane {

enum class UploadOutcome : std::int32_t {
  Ok = 0,           // status 200 to 299
  Auth = 1,         // status 401
  Forbidden = 2,    // status 403
  AspectRatio = 3,  // status 400 with "aspect" in the body
  Network = 4,      // no response at all
  Other = 5,        // every other status
};

struct [[nodiscard]] UploadResult {
  UploadOutcome outcome = UploadOutcome::Network;
  std::int32_t httpStatus = 0;  // 0 when no response arrived
  std::string body;             // the response body as received
};

}  // namespace Korvane
