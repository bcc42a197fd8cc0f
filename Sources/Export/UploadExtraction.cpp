/*
 * Sends a picture with an optional mask as one JSON body from a background job. The body is built
 * on the caller's thread, so an oversized picture is refused before any job exists. The job posts
 * through the client's token retry and returns a closure that hands the result to the completion.
 * A refusal, a failed start and a lost job reach the same completion, which the closures share
 * through one pointer.
 */
#include <chrono>
#include <cstdio>
#include <memory>
#include <utility>

#include "Export/Uploader.h"
#include "Foundation/Base64.h"
#include "Foundation/JsonWrite.h"
#include "Shell/BackgroundJobs.h"
#include "Shell/Logger.h"

namespace Korvane {

namespace {

// Standard Base64 of n bytes: four characters per started group of three.
std::uint64_t Base64Length(std::size_t bytes) { return (std::uint64_t(bytes) + 2) / 3 * 4; }

}  // namespace

std::string Uploader::Base64(const std::uint8_t* bytes, std::size_t length) { return Base64Encode(bytes, length); }

// Returns the escaped content without surrounding quotes; the body's fixed text supplies them.
std::string Uploader::JsonEscape(const std::string& text) {
  std::string out;
  WriteJsonStringContent(text, out);
  return out;
}

std::string Uploader::IsoTimestamp() {
  using namespace std::chrono;
  // The system clock counts in UTC, hence the Z at the end. Flooring to milliseconds first lets
  // the day and the time of day split exactly.
  const auto now = floor<milliseconds>(system_clock::now());
  const auto day = floor<days>(now);
  const year_month_day date{day};
  const hh_mm_ss<milliseconds> time{now - day};
  char text[40];
  // Four fixed zeros follow the milliseconds to make seven decimals: 7 ms is written as .0070000Z.
  // The text is 28 characters for a four-digit year, which fits the buffer.
  std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u.%03u0000Z", unsigned(int(date.year())),
                unsigned(date.month()), unsigned(date.day()), unsigned(time.hours().count()),
                unsigned(time.minutes().count()), unsigned(time.seconds().count()),
                unsigned(time.subseconds().count()));
  return text;
}

// Returns false with out left empty when a picture is over the cap. Image and mask are each
// measured on their own, not as a sum; 4 bytes, for example, count as 8 characters.
bool Uploader::BuildExtractionBody(const ExtractionUpload& upload, std::string& out) {
  out.clear();
  // The cap is checked on the encoded length before anything is encoded.
  if (Base64Length(upload.imageBytes.size()) > kMaxBase64Chars) return false;
  const std::string image = Base64(upload.imageBytes.data(), upload.imageBytes.size());

  // Stays an unquoted null when there is no mask, or when one is flagged but has no bytes.
  std::string mask = "null";
  if (upload.hasMask && !upload.maskBytes.empty()) {
    if (Base64Length(upload.maskBytes.size()) > kMaxBase64Chars) return false;
    mask = "\"data:" + upload.maskMime + ";base64," + Base64(upload.maskBytes.data(), upload.maskBytes.size()) + "\"";
  }
  // Taken from the text just built, so the flag in the metadata agrees with the mask member.
  const bool hasMask = mask != "null";

  // Reserves once, as growing a string of several megabytes would copy it repeatedly. Longer names
  // still fit, since the string can grow.
  out.reserve(image.size() + mask.size() + 512);
  out += "{\"viewport\":\"data:";
  out += upload.imageMime;
  out += ";base64,";
  out += image;
  out += "\",\"mask\":";
  out += mask;
  out += ",\"source\":\"ArchiCAD\",\"metadata\":{\"viewName\":\"";
  out += JsonEscape(upload.viewName.empty() ? std::string("Unnamed View") : upload.viewName);
  out += "\",\"displayStyle\":\"";
  out += JsonEscape(upload.displayStyle);
  out += "\",\"useCurrentViewSettings\":";
  out += upload.useCurrentViewSettings ? "true" : "false";
  out += ",\"hasMask\":";
  out += hasMask ? "true" : "false";
  out += ",\"pluginVersion\":\"";
  out += JsonEscape(upload.pluginVersion);
  out += "\",\"timestamp\":\"";
  out += IsoTimestamp();
  out += "\"}}";
  return true;
}

void Uploader::UploadExtraction(const std::string& url, const std::string& token, ExtractionUpload upload,
                                Completion completion, Refresh refresh) {
  // One copy for the answer and one for a job that ends without one.
  const auto done = std::make_shared<Completion>(std::move(completion));
  const auto finish = [done](UploadResult result) {
    // The caller may pass an empty completion, which is then skipped.
    if (*done) (*done)(std::move(result));
  };
  std::string body;
  if (!BuildExtractionBody(upload, body)) {
    LogError("Uploader: payload exceeds 10 MB base64 cap; aborting upload");
    // Runs the completion before this function returns, so the caller must be ready for it by
    // then. The same applies to a failed start below.
    finish(UploadResult{UploadOutcome::Other, 0, "payload exceeds 10 MB base64 cap"});
    return;
  }
  BackgroundJobs::Work work = [url, token, body = std::move(body), refresh = std::move(refresh),
                               finish](std::stop_token stop) -> BackgroundJobs::Result {
    UploadResult result = BackgroundPost(url, token, body, refresh, stop);
    return [finish, result = std::move(result)] { finish(result); };
  };
  std::string reason;
  // A lost job reports the default result: Network, with status 0.
  if (!BackgroundJobs::Instance().Start("extraction upload", std::move(work), reason,
                                        [finish] { finish(UploadResult{}); })) {
    finish(UploadResult{UploadOutcome::Other, 0, "the upload could not start: " + reason});
  }
}

// Blocks for the whole exchange, including a token wait and second post after a 401, so it belongs
// on the job's thread.
UploadResult Uploader::BackgroundPost(const std::string& url, const std::string& token, const std::string& body,
                                      const Refresh& refresh, std::stop_token stop) {
  LogInfo("Uploader: POST extractions-upload (background)");
  UploadResult result = PostJson(url, token, body, refresh, std::move(stop));
  LogInfo("Uploader: completed, httpStatus=" + std::to_string(result.httpStatus));
  return result;
}

}  // namespace Korvane
