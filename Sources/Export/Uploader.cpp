/*
 * Carries out one HTTP exchange and sorts its end into an UploadResult. The sending methods all
 * lead to SendRequestWithin, which checks the address and header values, fills the request and
 * maps the answer or failure to an outcome. PostWithRetry adds at most one second attempt, with a
 * new token, after a 401; Put has neither token nor retry. The calls block their thread, and an
 * exchange that brings no answer is returned as a result, so callers look at the outcome.
 */
#include "Export/Uploader.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string_view>

#include "Shell/Logger.h"
#include "Shell/Version.h"

namespace Korvane {

namespace {

bool HasLineBreakOrNul(std::string_view text) {
  // The length is given because the set contains a NUL, at which a plain literal would end and
  // drop it from the search.
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

}  // namespace

// Tests for a response first, since the status means nothing without one. The search for "aspect"
// is case-sensitive, and a 400 without it counts as Other.
UploadOutcome Uploader::ClassifyStatus(std::int32_t status, const std::string& body, bool gotResponse) {
  if (!gotResponse) return UploadOutcome::Network;
  if (status >= 200 && status <= 299) return UploadOutcome::Ok;
  if (status == 401) return UploadOutcome::Auth;
  if (status == 403) return UploadOutcome::Forbidden;
  if (status == 400 && body.find("aspect") != std::string::npos) return UploadOutcome::AspectRatio;
  return UploadOutcome::Other;
}

bool Uploader::CrackUrl(const std::string& url, Platform::Http::UrlParts& parts) {
  return Platform::Http::SplitUrl(url, parts);
}

std::int32_t Uploader::TimeoutForBody(std::uint64_t bytes) {
  // 30 s plus one second for each 65536 bytes, at most 30 minutes: 6553600 bytes get 130 s. The
  // limit is applied before the cast, so a huge length cannot overflow the 32-bit result.
  const double ms = std::min(30000.0 + double(bytes) / 65536.0 * 1000.0, 1800000.0);
  return static_cast<std::int32_t>(ms);
}

Platform::Http::Timeouts Uploader::UploadTimeouts(std::uint64_t bodyBytes) {
  // The body's size changes just the send limit. An empty body gives 30000 ms there and 120000 ms
  // for the whole exchange.
  const std::int32_t send = TimeoutForBody(bodyBytes);
  // The whole exchange ends when every phase could have used up its own limit.
  return Platform::Http::Timeouts{15000, 15000, send, 60000, 15000 + 15000 + send + 60000};
}

UploadResult Uploader::SendRequest(const std::string& method, const std::string& url, const std::string& token,
                                   const std::string& contentType, const std::uint8_t* body, std::size_t length,
                                   const Progress& progress, std::stop_token stop) {
  return SendRequestWithin(method, url, token, contentType, body, length, progress, UploadTimeouts(length),
                           std::move(stop));
}

UploadResult Uploader::SendRequestWithin(const std::string& method, const std::string& url, const std::string& token,
                                         const std::string& contentType, const std::uint8_t* body,
                                         std::size_t length, const Progress& progress,
                                         const Platform::Http::Timeouts& timeouts, std::stop_token stop) {
  // Starts as Network with status 0, which is what the early returns below hand back.
  UploadResult result;
  Platform::Http::Request request;
  if (!CrackUrl(url, request.target)) {
    LogError("Uploader: failed to parse endpoint URL");
    return result;
  }
  // A line break in a header value would start a header of the sender's choosing.
  if (HasLineBreakOrNul(contentType) || HasLineBreakOrNul(token)) {
    LogError("Uploader: request not sent: a header value holds a line break");
    return result;
  }
  request.method = method;
  request.userAgent = UserAgentText();
  request.timeouts = timeouts;
  request.headers.push_back("Content-Type: " + contentType);
  // An empty token leaves the header out altogether, which is how Put sends none.
  if (!token.empty()) request.headers.push_back("Authorization: Bearer " + token);
  // Only the pointer is stored, so the caller must keep the bytes alive until this call returns.
  request.body = body;
  request.bodyLength = length;
  request.stop = std::move(stop);
  request.maxAnswerBytes = kMaxAnswerBytes;
  // All the slices go out within the send limit, counted from the first one.
  std::optional<std::chrono::steady_clock::time_point> sendEnd;
  // Without a progress function the slice settings are left at their defaults, and the send limit
  // is not checked here.
  if (progress) {
    request.sliceBytes = kSliceBytes;
    // The first slice fixes the end time and later ones are measured against it. With a limit of
    // 60000 ms, a slice due 61 s after the first is refused; a limit of 0 or less means no end.
    request.beforeSlice = [&sendEnd, sendMs = timeouts.sendMs](std::uint64_t, std::uint64_t) {
      const auto now = std::chrono::steady_clock::now();
      if (!sendEnd) sendEnd = now + std::chrono::milliseconds(sendMs);
      return sendMs <= 0 || now <= *sendEnd;
    };
    request.afterSlice = [&](std::uint64_t sent, std::uint64_t total) { progress(sent, total); };
  }

  Platform::Http::Response response = Platform::Http::Send(request);
  using Platform::Http::Failure;
  // Status and body are taken over only when there was no failure. The timeout, stop and cancel
  // cases just log and keep the Network outcome.
  switch (response.failure) {
    case Failure::None:
      result.httpStatus = response.status;
      result.body = std::move(response.body);
      result.outcome = ClassifyStatus(result.httpStatus, result.body, true);
      break;
    case Failure::TooLarge:
      LogError("Uploader: answer refused: " + response.detail);
      result.outcome = UploadOutcome::Other;
      // Status stays 0, so ServerMessageText can pass this sentence on to the user.
      result.body = "The server's answer was refused: " + response.detail + ".";
      break;
    case Failure::TimedOut:
      LogError(response.bodySent ? "Uploader: the answer did not come within the time limit"
                                 : "Uploader: body send exceeded its time limit");
      break;
    case Failure::Stopped:
      LogError("Uploader: body send exceeded its time limit");
      break;
    case Failure::Cancelled:
      LogInfo("Uploader: request stopped");
      break;
    default:
      break;
  }
  return result;
}

UploadResult Uploader::PostWithRetry(const std::string& url, const std::string& token, const std::string& contentType,
                                     const std::uint8_t* body, std::size_t length, const Refresh& refresh,
                                     std::stop_token stop) {
  UploadResult result = SendRequest("POST", url, token, contentType, body, length, {}, stop);
  // Any outcome but a 401 is final, and so is a 401 when the caller gave no refresh function.
  if (result.outcome != UploadOutcome::Auth || !refresh) return result;
  const std::string fresh = refresh(stop);
  // The same token would just be refused again, so the first answer is returned and the caller
  // still sees Auth.
  if (fresh.empty() || fresh == token || stop.stop_requested()) return result;
  LogInfo("Uploader: 401 received, retrying once with refreshed token");
  // The second answer is returned as it is, even if it is another 401.
  return SendRequest("POST", url, fresh, contentType, body, length, {}, std::move(stop));
}

UploadResult Uploader::PostJson(const std::string& url, const std::string& token, const std::string& body,
                                const Refresh& refresh, std::stop_token stop) {
  return PostWithRetry(url, token, "application/json", reinterpret_cast<const std::uint8_t*>(body.data()),
                       body.size(), refresh, std::move(stop));
}

UploadResult Uploader::Put(const std::string& url, const std::string& contentType, const std::uint8_t* body,
                           std::size_t length, const Progress& progress, std::stop_token stop) {
  return SendRequest("PUT", url, "", contentType, body, length, progress, std::move(stop));
}

}  // namespace Korvane
