#pragma once
// One synchronous HTTP or HTTPS request on the calling thread, and the split of an address
// into what a request needs. Backed by libcurl in this port: each exchange opens its own
// handle and closes it before returning, so any thread may call; nothing is shared but
// libcurl's one-time global set-up and the name lookups that ran past their exchange's
// limits (NameLookup.h). Certificates are verified against the system's trust
// store (on Linux the file SSL_CERT_FILE names, when it is set); redirects are not followed;
// the system's proxy settings (the proxy environment variables) apply unless a request
// declines them.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace Platform::Http {

struct UrlParts {
  std::string host;          // an IP literal keeps its brackets
  std::string pathAndQuery;  // "/" when the address has neither; never a fragment
  std::int32_t port = 0;     // the scheme's default when the address names none
  bool https = false;
};

// Splits an http or https address; false for any other scheme, a malformed address
// (spaces and control characters included) or an empty host.
bool SplitUrl(std::string_view url, UrlParts& parts);

// Milliseconds; 0 means no limit. Resolving and connecting share one limit (their sum).
// The send and receive limits bound a stall: no body byte taken for sendMs while the body
// goes out, no response byte for receiveMs once it is out. totalMs bounds the whole
// exchange, from the start to the answer's last byte.
struct Timeouts {
  std::int32_t resolveMs = 0;
  std::int32_t connectMs = 0;
  std::int32_t sendMs = 0;
  std::int32_t receiveMs = 0;
  std::int32_t totalMs = 0;
};

// The most of an answer's body an exchange reads unless told otherwise.
inline constexpr std::uint64_t kDefaultMaxAnswerBytes = 1048576;

struct Request {
  std::string method;  // "POST", "PUT", ...
  UrlParts target;
  std::vector<std::string> headers;  // "Name: value"; a request holding CR, LF or NUL is refused
  std::string userAgent;
  const std::uint8_t* body = nullptr;  // the caller keeps it alive during Send
  std::uint64_t bodyLength = 0;
  Timeouts timeouts;
  // With sliceBytes > 0 the body goes out in slices of at most that many bytes: before each
  // slice beforeSlice(bytes already handed over, total) may stop the send by answering
  // false, and afterSlice(bytes handed over, total) follows each slice. Both may be empty.
  std::size_t sliceBytes = 0;
  std::function<bool(std::uint64_t sent, std::uint64_t total)> beforeSlice;
  std::function<void(std::uint64_t sent, std::uint64_t total)> afterSlice;
  // A stop request ends the exchange within about a second (Failure::Cancelled).
  std::stop_token stop;
  // A longer answer body is refused without being read (Failure::TooLarge).
  std::uint64_t maxAnswerBytes = kDefaultMaxAnswerBytes;
  // False: the exchange ends with the answer's headers; its body is never read.
  bool readAnswerBody = true;
  // True: straight to the server, whatever proxy the system's settings name.
  bool noProxy = false;
};

enum class Failure : std::int32_t {
  None = 0,
  Refused,    // the request itself was unusable (header with a line break, no method, ...)
  Stopped,    // beforeSlice stopped the send
  TimedOut,   // a limit of Timeouts passed
  Transport,  // resolving, connecting, TLS, sending or receiving failed
  Cancelled,  // the request's stop token asked the exchange to stop
  TooLarge,   // the answer's body is longer than maxAnswerBytes
};

struct Response {
  // A whole answer arrived within every limit; a success only counts after the whole body.
  bool received = false;
  std::int32_t status = 0;   // its status; 0 without a whole answer
  std::string body;          // its body (empty when not read)
  bool bodySent = false;     // the request's whole body was handed over
  Failure failure = Failure::None;
  std::string detail;        // the reason of a failure in words, for diagnostics
};

Response Send(const Request& request);

}  // namespace Platform::Http
