#include "Platform/Http/HttpExchange.h"

#include "Platform/Http/NameLookup.h"
#include "Platform/OS/Environment.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Platform::Http {

namespace {

using Clock = std::chrono::steady_clock;

constexpr long kMinUploadBuffer = 16 * 1024;        // libcurl's bounds for its upload buffer
constexpr long kMaxUploadBuffer = 2 * 1024 * 1024;

void GlobalInitOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// libcurl hands every connection's TLS secrets to the file that SSLKEYLOGFILE names, a
// debugging aid of its own that the host's environment can switch on. This client's traffic
// carries the sign-in token, so its connections keep their secrets to themselves.
CURLcode WithoutKeyLog(CURL*, void* sslContext, void*) {
  SSL_CTX_set_keylog_callback(static_cast<SSL_CTX*>(sslContext), nullptr);
  return CURLE_OK;
}

bool HasLineBreakOrNul(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool IsMethodToken(std::string_view method) {
  if (method.empty()) return false;
  for (const char c : method) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
      return false;
  }
  return true;
}

long ElapsedMs(Clock::time_point since, Clock::time_point now) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(now - since).count());
}

// Everything libcurl's callbacks see of one exchange.
struct Exchange {
  const Request* request = nullptr;
  CURL* curl = nullptr;
  std::string body;
  bool sending = false;  // the connection is up and the request is going out
  bool bodySent = false;
  bool stopped = false;
  bool cancelled = false;
  bool sendTimedOut = false;
  bool receiveTimedOut = false;
  bool headersOnly = false;       // ended on purpose at the answer's headers
  bool tooLarge = false;
  std::uint64_t announcedBytes = 0;  // the too large answer's Content-Length, when it had one
  curl_off_t lastUploaded = -1;
  Clock::time_point lastSendProgress;
  Clock::time_point lastReceived;
  std::uint64_t handedOver = 0;  // body bytes given to libcurl
  std::uint64_t sliceEnd = 0;
};

int OnConnected(void* data, char*, char*, int, int) {
  auto* exchange = static_cast<Exchange*>(data);
  exchange->sending = true;
  exchange->lastSendProgress = Clock::now();
  return CURL_PREREQFUNC_OK;
}

// Any count other than the one given ends the transfer.
constexpr std::size_t kEndTransfer = 0;

std::size_t OnBodyBytes(char* bytes, std::size_t size, std::size_t count, void* data) {
  auto* exchange = static_cast<Exchange*>(data);
  const std::size_t n = size * count;
  if (exchange->body.size() + n > exchange->request->maxAnswerBytes) {
    exchange->tooLarge = true;
    return kEndTransfer;
  }
  exchange->body.append(bytes, n);
  exchange->lastReceived = Clock::now();
  return n;
}

// At the blank line that closes the final answer's headers, an answer that is not to be
// read, or that announces more than may be read, ends the transfer before its body.
std::size_t OnHeaderLine(char* line, std::size_t size, std::size_t count, void* data) {
  auto* exchange = static_cast<Exchange*>(data);
  exchange->lastReceived = Clock::now();
  const std::size_t n = size * count;
  const bool blank = (n == 2 && line[0] == '\r' && line[1] == '\n') || (n == 1 && line[0] == '\n');
  long status = 0;
  if (!blank || curl_easy_getinfo(exchange->curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status < 200) {
    return n;  // an interim answer (1xx) has headers of its own
  }
  if (!exchange->request->readAnswerBody) {
    exchange->headersOnly = true;
    return kEndTransfer;
  }
  curl_off_t announced = -1;
  if (curl_easy_getinfo(exchange->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK &&
      announced > 0 && std::uint64_t(announced) > exchange->request->maxAnswerBytes) {
    exchange->tooLarge = true;
    exchange->announcedBytes = std::uint64_t(announced);
    return kEndTransfer;
  }
  return n;
}

// Hands out the body slice by slice; a new slice starts only when beforeSlice agrees.
std::size_t OnReadBody(char* buffer, std::size_t size, std::size_t count, void* data) {
  auto* exchange = static_cast<Exchange*>(data);
  const Request& request = *exchange->request;
  const std::uint64_t total = request.bodyLength;
  if (exchange->handedOver >= total) return 0;
  if (exchange->handedOver == exchange->sliceEnd) {
    if (request.beforeSlice && !request.beforeSlice(exchange->handedOver, total)) {
      exchange->stopped = true;
      return CURL_READFUNC_ABORT;
    }
    exchange->sliceEnd = std::min<std::uint64_t>(total, exchange->handedOver + request.sliceBytes);
  }
  const std::uint64_t n = std::min<std::uint64_t>(std::uint64_t(size) * count, exchange->sliceEnd - exchange->handedOver);
  std::memcpy(buffer, request.body + exchange->handedOver, static_cast<std::size_t>(n));
  exchange->handedOver += n;
  if (exchange->handedOver == exchange->sliceEnd && request.afterSlice) request.afterSlice(exchange->handedOver, total);
  return static_cast<std::size_t>(n);
}

// The send and receive limits: a stall of the body going out, then of the answer.
// Also where a stop request is noticed: libcurl calls this at least about once a second,
// in every phase of the exchange.
int OnTransferInfo(void* data, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded) {
  auto* exchange = static_cast<Exchange*>(data);
  if (exchange->request->stop.stop_requested()) {
    exchange->cancelled = true;
    return 1;
  }
  if (!exchange->sending) return 0;
  const Timeouts& limits = exchange->request->timeouts;
  const Clock::time_point now = Clock::now();
  if (!exchange->bodySent) {
    if (uploaded != exchange->lastUploaded) {
      exchange->lastUploaded = uploaded;
      exchange->lastSendProgress = now;
    }
    if (std::uint64_t(uploaded) >= exchange->request->bodyLength) {
      exchange->bodySent = true;
      exchange->lastReceived = std::max(exchange->lastReceived, now);
      return 0;
    }
    if (limits.sendMs > 0 && ElapsedMs(exchange->lastSendProgress, now) > limits.sendMs) {
      exchange->sendTimedOut = true;
      return 1;
    }
    return 0;
  }
  if (limits.receiveMs > 0 && ElapsedMs(exchange->lastReceived, now) > limits.receiveMs) {
    exchange->receiveTimedOut = true;
    return 1;
  }
  return 0;
}

// Names libcurl answers without a lookup: address literals, and localhost with the names
// under it, which it takes as this machine's loopback addresses whatever the hosts file says.
bool NeedsNoLookup(const std::string& host) {
  in_addr address{};
  std::string lower(host);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  const std::string_view name(lower);
  return (!name.empty() && name.front() == '[') || ::inet_pton(AF_INET, host.c_str(), &address) == 1 ||
         name == "localhost" || (name.size() > 10 && name.substr(name.size() - 10) == ".localhost");
}

bool HasValue(const char* name) {
  const char* value = Platform::OS::GetEnv(name);
  return value != nullptr && *value != '\0';
}

// Whether the exchange surely goes straight to the server: no proxy variable that libcurl
// reads for this scheme is set.
bool GoesDirect(const Request& request) {
  if (request.noProxy) return true;
  const bool schemeProxy = request.target.https ? HasValue("https_proxy") || HasValue("HTTPS_PROXY") : HasValue("http_proxy");
  return !schemeProxy && !HasValue("all_proxy") && !HasValue("ALL_PROXY");
}

// The names libcurl is to take as resolved: "host:port:address,address" (IPv6 in brackets).
std::string ResolvedEntry(const Request& request, const std::vector<std::string>& addresses) {
  std::string entry = request.target.host + ":" + std::to_string(request.target.port) + ":";
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    if (i > 0) entry += ",";
    const bool v6 = addresses[i].find(':') != std::string::npos;
    entry += v6 ? "[" + addresses[i] + "]" : addresses[i];
  }
  return entry;
}

// What is left of a limit once `spentMs` went by; 0 stays no limit, a spent one keeps 1 ms.
long LeftOf(long limitMs, long spentMs) { return limitMs <= 0 ? 0 : std::max(1L, limitMs - spentMs); }

std::string TooLargeDetail(const Exchange& exchange) {
  const std::string most = std::to_string(exchange.request->maxAnswerBytes);
  if (exchange.announcedBytes > 0) {
    return "the answer announces " + std::to_string(exchange.announcedBytes) + " bytes, more than the " + most +
           " allowed";
  }
  return "the answer runs past the " + most + " bytes allowed";
}

Failure FailureOf(const Exchange& exchange, CURLcode result) {
  if (exchange.cancelled) return Failure::Cancelled;
  if (exchange.tooLarge) return Failure::TooLarge;
  if (exchange.stopped) return Failure::Stopped;
  if (exchange.sendTimedOut || exchange.receiveTimedOut || result == CURLE_OPERATION_TIMEDOUT) return Failure::TimedOut;
  return Failure::Transport;
}

// libcurl's own sockets would be inherited by any program the host starts while an
// exchange runs, and would keep the connection open in it.
curl_socket_t OpenSocket(void*, curlsocktype, curl_sockaddr* address) {
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

struct HandleFree {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

Response Send(const Request& request) {
  Response response;
  bool usable = IsMethodToken(request.method) && !request.target.host.empty() && request.target.port > 0 &&
                !request.target.pathAndQuery.empty() && request.target.pathAndQuery[0] == '/' &&
                !HasLineBreakOrNul(request.userAgent) && !HasLineBreakOrNul(request.target.host) &&
                !HasLineBreakOrNul(request.target.pathAndQuery) && (request.body != nullptr || request.bodyLength == 0);
  for (const std::string& header : request.headers) usable = usable && !HasLineBreakOrNul(header);
  if (!usable) {
    response.failure = Failure::Refused;
    response.detail = "request refused before sending";
    return response;
  }
  if (request.stop.stop_requested()) {
    response.failure = Failure::Cancelled;
    response.detail = "stopped before sending";
    return response;
  }

  // The system's lookup of a name cannot be interrupted and libcurl waits for it past every
  // limit, so a name is looked up here, where giving up on it does not mean waiting.
  const Clock::time_point start = Clock::now();
  const long connectMs = long(std::max(0, request.timeouts.resolveMs)) + long(std::max(0, request.timeouts.connectMs));
  const long totalMs = std::max(0, request.timeouts.totalMs);
  std::unique_ptr<curl_slist, ListFree> resolved;
  if (!NeedsNoLookup(request.target.host) && GoesDirect(request)) {
    std::optional<Clock::time_point> deadline;
    if (connectMs > 0) deadline = start + std::chrono::milliseconds(connectMs);
    if (totalMs > 0 && (!deadline || start + std::chrono::milliseconds(totalMs) < *deadline)) {
      deadline = start + std::chrono::milliseconds(totalMs);
    }
    std::vector<std::string> addresses;
    switch (LookUpHost(request.target.host, deadline, request.stop, addresses)) {
      case LookupOutcome::Found:
        resolved.reset(curl_slist_append(nullptr, ResolvedEntry(request, addresses).c_str()));
        break;
      case LookupOutcome::NotFound:
        response.failure = Failure::Transport;
        response.detail = "Could not resolve host: " + request.target.host;
        return response;
      case LookupOutcome::TimedOut:
        response.failure = Failure::TimedOut;
        response.detail = "resolving the host timed out";
        return response;
      case LookupOutcome::Cancelled:
        response.failure = Failure::Cancelled;
        response.detail = "stopped on request";
        return response;
      case LookupOutcome::NoThread:
        break;  // libcurl looks the name up itself
    }
  }
  const long spentMs = ElapsedMs(start, Clock::now());

  GlobalInitOnce();
  const std::unique_ptr<CURL, HandleFree> handle(curl_easy_init());
  if (!handle) {
    response.failure = Failure::Transport;
    response.detail = "no transfer handle";
    return response;
  }
  CURL* curl = handle.get();

  // No "Expect: 100-continue" round trip and no Accept header of libcurl's own.
  std::unique_ptr<curl_slist, ListFree> headers;
  curl_slist* list = nullptr;
  for (const std::string& header : request.headers) list = curl_slist_append(list, header.c_str());
  list = curl_slist_append(list, "Expect:");
  list = curl_slist_append(list, "Accept:");
  headers.reset(list);

  const std::string url = std::string(request.target.https ? "https://" : "http://") + request.target.host + ":" +
                          std::to_string(request.target.port) + request.target.pathAndQuery;
  Exchange exchange;
  exchange.request = &request;
  exchange.curl = curl;
  char errorText[CURL_ERROR_SIZE] = {};

  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, request.userAgent.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
  if (connectMs > 0) curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, LeftOf(connectMs, spentMs));
  if (totalMs > 0) curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, LeftOf(totalMs, spentMs));
  if (resolved) curl_easy_setopt(curl, CURLOPT_RESOLVE, resolved.get());
  // An empty proxy name turns off any proxy the environment names.
  if (request.noProxy) curl_easy_setopt(curl, CURLOPT_PROXY, "");
  // A proxy's answer to CONNECT is no answer of the server's.
  curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, WithoutKeyLog);
#if defined(__linux__)
  // Linux has no one trust store: SSL_CERT_FILE, when set, names the certificates to trust
  // in place of the system's bundle, as it does for OpenSSL's own programs.
  if (const char* trusted = Platform::OS::GetEnv("SSL_CERT_FILE"); trusted != nullptr && *trusted != '\0') {
    curl_easy_setopt(curl, CURLOPT_CAINFO, trusted);
  }
#endif

  curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, OpenSocket);
  curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, OnConnected);
  curl_easy_setopt(curl, CURLOPT_PREREQDATA, &exchange);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnTransferInfo);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &exchange);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBodyBytes);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &exchange);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeaderLine);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &exchange);

  // The body goes as a request body whatever the method, with its length announced.
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.bodyLength));
  if (request.sliceBytes == 0) {
    static const char kNoBody[] = "";
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS,
                     request.body != nullptr ? reinterpret_cast<const char*>(request.body) : kNoBody);
  } else {
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, OnReadBody);
    curl_easy_setopt(curl, CURLOPT_READDATA, &exchange);
    const long buffer = std::clamp(long(std::min<std::size_t>(request.sliceBytes, std::size_t(kMaxUploadBuffer))),
                                   kMinUploadBuffer, kMaxUploadBuffer);
    curl_easy_setopt(curl, CURLOPT_UPLOAD_BUFFERSIZE, buffer);
  }

  const CURLcode result = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_off_t uploaded = 0;
  curl_easy_getinfo(curl, CURLINFO_SIZE_UPLOAD_T, &uploaded);
  response.bodySent = uploaded >= 0 && std::uint64_t(uploaded) >= request.bodyLength;
  // An answer counts only when it came whole within every limit. A status that came while
  // the body was still refused or stalled is no answer to it either, and neither is a
  // success that came before the whole body went out: it acknowledges bytes the server never
  // got. A refusal (300 and up) is an answer whenever it came.
  const bool ended = result == CURLE_OK || (exchange.headersOnly && result == CURLE_WRITE_ERROR);
  const bool answersTheBody = response.bodySent || status >= 300;
  response.received = ended && status > 0 && answersTheBody && !exchange.stopped && !exchange.sendTimedOut &&
                      !exchange.cancelled;
  if (response.received) {
    response.status = static_cast<std::int32_t>(status);
    response.body = std::move(exchange.body);
    return response;
  }
  response.failure = FailureOf(exchange, result);
  if (response.failure == Failure::TooLarge) {
    response.detail = TooLargeDetail(exchange);
  } else if (response.failure == Failure::Cancelled) {
    response.detail = "stopped on request";
  } else if (ended && status > 0 && !answersTheBody) {
    response.detail = "the server answered before the whole body was sent";
  } else if (result != CURLE_OK) {
    response.detail = errorText[0] != '\0' ? errorText : curl_easy_strerror(result);
  } else {
    response.detail = "no status line";
  }
  return response;
}

}  // namespace Platform::Http
