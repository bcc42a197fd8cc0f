#pragma once
// The add-on's HTTP client for the backend. Each call sends one request synchronously on
// the calling thread, so callers run it off the main thread; it keeps no state between
// requests and takes no lock. Every exchange keeps a deadline for the whole of it, reads
// at most kMaxAnswerBytes of an answer, ends soon after its stop token asks it to, and ends
// in an UploadResult, never in an exception. The token and the bodies are never logged.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>

#include "Export/ExtractionUpload.h"
#include "Export/UploadResult.h"
#include "Platform/Http/HttpExchange.h"

namespace Korvane {

class Uploader {
 public:
  using Progress = std::function<void(std::uint64_t sent, std::uint64_t total)>;
  // Yields the current sign-in token after a 401; gives up soon when the token asks it to.
  using Refresh = std::function<std::string(std::stop_token)>;
  using Completion = std::function<void(UploadResult)>;

  // A body with a progress callback goes out in slices of this size.
  static constexpr std::size_t kSliceBytes = 262144;
  // Each Base64 text of an extraction body is capped at 10 MiB.
  static constexpr std::size_t kMaxBase64Chars = 10485760;
  // No answer the add-on reads comes near this; a longer one is refused unread (outcome
  // Other, the body naming its size).
  static constexpr std::uint64_t kMaxAnswerBytes = 1048576;

  // One request: Content-Type always, "Authorization: Bearer" only with a token. With a
  // progress callback the body goes out in slices, all of them within the send limit. A stop
  // request ends it as Network.
  static UploadResult SendRequest(const std::string& method, const std::string& url, const std::string& token,
                                  const std::string& contentType, const std::uint8_t* body, std::size_t length,
                                  const Progress& progress, std::stop_token stop = {});
  // SendRequest with the given limits in place of the standard ones (UploadTimeouts).
  static UploadResult SendRequestWithin(const std::string& method, const std::string& url, const std::string& token,
                                        const std::string& contentType, const std::uint8_t* body,
                                        std::size_t length, const Progress& progress,
                                        const Platform::Http::Timeouts& timeouts, std::stop_token stop = {});
  // A POST; after a 401 it is repeated once when refresh yields a new, non-empty token.
  static UploadResult PostWithRetry(const std::string& url, const std::string& token, const std::string& contentType,
                                    const std::uint8_t* body, std::size_t length, const Refresh& refresh,
                                    std::stop_token stop = {});
  static UploadResult PostJson(const std::string& url, const std::string& token, const std::string& body,
                               const Refresh& refresh, std::stop_token stop = {});
  // A PUT without a token.
  static UploadResult Put(const std::string& url, const std::string& contentType, const std::uint8_t* body,
                          std::size_t length, const Progress& progress, std::stop_token stop = {});

  // Main thread; returns at once. The completion is called once, on the main thread: at
  // once when the body is refused or the upload cannot start, else with the answer, after
  // the upload ran as a background job (BackgroundJobs). A job stopped at shut-down calls it
  // no more.
  static void UploadExtraction(const std::string& url, const std::string& token, ExtractionUpload upload,
                               Completion completion, Refresh refresh);
  // The upload job's work: one PostJson; the answer goes to the completion.
  static UploadResult BackgroundPost(const std::string& url, const std::string& token, const std::string& body,
                                     const Refresh& refresh, std::stop_token stop);
  // The extraction's JSON body; false when a Base64 text would pass kMaxBase64Chars.
  [[nodiscard]] static bool BuildExtractionBody(const ExtractionUpload& upload, std::string& out);

  static UploadOutcome ClassifyStatus(std::int32_t status, const std::string& body, bool gotResponse);
  // host, path with query ("/" when both are empty), port (the scheme's default when none
  // is written), https; false when the address cannot be split or has no host.
  [[nodiscard]] static bool CrackUrl(const std::string& url, Platform::Http::UrlParts& parts);
  // 30 s plus 1 s per 64 KiB, at most 30 minutes.
  static std::int32_t TimeoutForBody(std::uint64_t bytes);
  // Resolve 15 s, connect 15 s, send TimeoutForBody, receive 60 s; the whole exchange
  // within their sum.
  static Platform::Http::Timeouts UploadTimeouts(std::uint64_t bodyBytes);

  static std::string Base64(const std::uint8_t* bytes, std::size_t length);
  // JSON string content; other bytes below 0x20 as \u00xx with lower-case hex digits.
  static std::string JsonEscape(const std::string& text);
  // The current UTC time as "YYYY-MM-DDThh:mm:ss.mmm0000Z".
  static std::string IsoTimestamp();
};

}  // namespace Korvane
