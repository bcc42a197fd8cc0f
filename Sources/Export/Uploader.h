#pragma once
// The add-on's HTTP client for the backend. Each call sends one request synchronously on
// the calling thread, so callers run it off the main thread; it keeps no state between
// requests and takes no lock. Every exchange ends in an UploadResult, never in an
// exception. The token and the bodies are never logged.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "Export/ExtractionUpload.h"
#include "Export/UploadResult.h"
#include "Platform/Http/HttpExchange.h"

namespace Korvane {

class Uploader {
 public:
  using Progress = std::function<void(std::uint64_t sent, std::uint64_t total)>;
  using Refresh = std::function<std::string()>;
  using Completion = std::function<void(UploadResult)>;

  // A body with a progress callback goes out in slices of this size.
  static constexpr std::size_t kSliceBytes = 262144;
  // Each Base64 text of an extraction body is capped at 10 MiB.
  static constexpr std::size_t kMaxBase64Chars = 10485760;

  // One request: Content-Type always, "Authorization: Bearer" only with a token. With a
  // progress callback the body goes out in slices under a send deadline.
  static UploadResult SendRequest(const std::string& method, const std::string& url, const std::string& token,
                                  const std::string& contentType, const std::uint8_t* body, std::size_t length,
                                  const Progress& progress);
  // SendRequest with the given limits in place of the standard ones (UploadTimeouts).
  static UploadResult SendRequestWithin(const std::string& method, const std::string& url, const std::string& token,
                                        const std::string& contentType, const std::uint8_t* body,
                                        std::size_t length, const Progress& progress,
                                        const Platform::Http::Timeouts& timeouts);
  // A POST; after a 401 it is repeated once when refresh yields a new, non-empty token.
  static UploadResult PostWithRetry(const std::string& url, const std::string& token, const std::string& contentType,
                                    const std::uint8_t* body, std::size_t length, const Refresh& refresh);
  static UploadResult PostJson(const std::string& url, const std::string& token, const std::string& body,
                               const Refresh& refresh);
  // A PUT without a token.
  static UploadResult Put(const std::string& url, const std::string& contentType, const std::uint8_t* body,
                          std::size_t length, const Progress& progress);

  // Returns at once. The completion is called exactly once: on this thread when the body is
  // refused, else on the upload thread, which this call starts (a thread that cannot be
  // started raises std::system_error here).
  static void UploadExtraction(const std::string& url, const std::string& token, ExtractionUpload upload,
                               Completion completion, Refresh refresh);
  // The upload thread's work: one PostJson and the completion.
  static void BackgroundPost(const std::string& url, const std::string& token, const std::string& body,
                             const Completion& completion, const Refresh& refresh);
  // The extraction's JSON body; false when a Base64 text would pass kMaxBase64Chars.
  static bool BuildExtractionBody(const ExtractionUpload& upload, std::string& out);

  static UploadOutcome ClassifyStatus(std::int32_t status, const std::string& body, bool gotResponse);
  // host, path with query ("/" when both are empty), port (the scheme's default when none
  // is written), https; false when the address cannot be split or has no host.
  static bool CrackUrl(const std::string& url, Platform::Http::UrlParts& parts);
  // 30 s plus 1 s per 64 KiB, at most 30 minutes.
  static std::int32_t TimeoutForBody(std::uint64_t bytes);
  // Resolve 15 s, connect 15 s, send TimeoutForBody, receive 60 s.
  static Platform::Http::Timeouts UploadTimeouts(std::uint64_t bodyBytes);

  static std::string Base64(const std::uint8_t* bytes, std::size_t length);
  // JSON string content; other bytes below 0x20 as \u00xx with lower-case hex digits.
  static std::string JsonEscape(const std::string& text);
  // The current UTC time as "YYYY-MM-DDThh:mm:ss.mmm0000Z".
  static std::string IsoTimestamp();
};

}  // namespace Korvane
