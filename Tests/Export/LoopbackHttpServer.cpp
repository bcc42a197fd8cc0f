/*
 * Plays the server's side of an HTTP exchange on one background thread: Run accepts a connection,
 * Serve reads the request's head and asks the handler for a Reply, and Answer writes it out
 * through SendAll. Waits on sockets last at most 50 ms at a time, so the thread soon notices the
 * stop flag and its deadlines. Tests read the request list and the byte count from other threads,
 * hence the mutex around the one and the atomic for the other.
 */
#include "LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <sstream>
#include <vector>

namespace Korvane::Testing {

namespace {

using Clock = std::chrono::steady_clock;

std::string Lower(std::string text) {
  // The cast matters: tolower is undefined for negative values, which a plain char above 127 can
  // be.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Port 0 lets the system choose a free port, so tests running side by side do not collide. The
// caller owns the descriptor and decides whether it ever listens; -1 means failure.
int BoundLoopbackSocket() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int PortOf(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  return ntohs(address.sin_port);
}

// Waits up to `ms` for the socket to be readable; false on time-out or error.
bool WaitReadable(int fd, int ms) {
  pollfd entry{fd, POLLIN, 0};
  return ::poll(&entry, 1, ms) > 0;
}

const char* Reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    // Other codes, such as the 201 some tests use, get a filler phrase; clients go by the number.
    default: return "Status";
  }
}

}  // namespace

// A missing header and one with an empty value look the same here; Count tells them apart.
std::string ReceivedRequest::Header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (Lower(key) == Lower(name)) return value;
  }
  return {};
}

int ReceivedRequest::Count(const std::string& name) const {
  return int(std::count_if(headers.begin(), headers.end(), [&](const auto& h) { return Lower(h.first) == Lower(name); }));
}

LoopbackHttpServer::LoopbackHttpServer(std::function<Reply(const ReceivedRequest&)> handler)
    : handler_(std::move(handler)) {
  listener_ = BoundLoopbackSocket();
  // On failure the port stays 0 and no thread starts, which the destructor allows for. Otherwise
  // the thread comes last, once the listener and port it relies on are set.
  if (listener_ < 0 || ::listen(listener_, 8) != 0) return;
  port_ = PortOf(listener_);
  thread_ = std::thread([this] { Run(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
  stop_ = true;
  // Joined before the listener is closed, because Run may still be polling it.
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) ::close(listener_);
}

std::string LoopbackHttpServer::Url(const std::string& pathAndQuery) const {
  return "http://127.0.0.1:" + std::to_string(port_) + pathAndQuery;
}

std::vector<ReceivedRequest> LoopbackHttpServer::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Returns a copy made under the lock, so the caller can go through it while the thread adds
  // more.
  return requests_;
}

void LoopbackHttpServer::Run() {
  const Clock::time_point end = Clock::now() + kLifetime;
  int served = 0;
  // The lifetime is checked between connections only; one accepted just before it ends still has
  // its own kConnectionLimit.
  while (!stop_ && served < kMaxRequests && Clock::now() < end) {
    if (!WaitReadable(listener_, 50)) continue;
    const int connection = ::accept(listener_, nullptr, nullptr);
    if (connection < 0) continue;
    ++served;
    Serve(connection);
    ::close(connection);
  }
}

void LoopbackHttpServer::Serve(int connection) {
  const Clock::time_point end = Clock::now() + kConnectionLimit;
  // Appends one read of at most `most` bytes. False means a stop, the deadline, an error or the
  // client's closing, so callers simply give up on it.
  auto receive = [&](std::string& into, std::size_t most) {
    while (!stop_ && Clock::now() < end) {
      if (!WaitReadable(connection, 50)) continue;
      char buffer[65536];
      const ssize_t n = ::recv(connection, buffer, std::min(sizeof buffer, most), 0);
      if (n <= 0) return false;
      into.append(buffer, std::size_t(n));
      return true;
    }
    return false;
  };

  std::string data;
  std::size_t headEnd = std::string::npos;
  while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
    // A head that has not ended after more than 64 KiB is dropped, and the request is not
    // recorded.
    if (data.size() > 65536 || !receive(data, 65536)) return;
  }
  ReceivedRequest request;
  request.origin = Url();
  std::istringstream head(data.substr(0, headEnd));
  std::string line;
  std::getline(head, line);
  std::istringstream requestLine(line);
  requestLine >> request.method >> request.target;
  while (std::getline(head, line)) {
    // Lines are split at the line feed, which leaves the carriage return on all but the last; that
    // one lost its line ending when the head was cut out.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    request.headers.emplace_back(line.substr(0, colon), value);
  }
  // Called without holding the mutex, so a handler may call Requests() without a deadlock.
  const Reply reply = handler_(request);
  if (reply.answerFirst) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Recorded before answering, so a client that has its answer finds the request listed, here
      // with an empty body.
      requests_.push_back(request);
    }
    Answer(connection, reply, end);
    return;
  }
  if (reply.readNoBody) {
    // Hold the connection without reading until the client gives up.
    while (!stop_ && Clock::now() < end) {
      // Asks only for the peer's closing. Polling for readable data would return at once each
      // time, as the unread body keeps waiting.
      pollfd entry{connection, POLLRDHUP, 0};
      if (::poll(&entry, 1, 50) > 0 && (entry.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) break;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(request);
    return;
  }

  const std::string lengthText = request.Header("Content-Length");
  const std::size_t length = lengthText.empty() ? 0 : std::stoull(lengthText);
  // Part of the body may have arrived along with the head. With a length of 10 and 4 bytes already
  // here, the loop below asks for 6 more.
  request.body = data.substr(headEnd + 4);
  bool whole = true;
  while (request.body.size() < length) {
    if (reply.bodyReadPauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(reply.bodyReadPauseMs));
    if (!receive(request.body, length - request.body.size())) {
      whole = false;
      break;
    }
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A body cut short is recorded too, so tests can count uploads that were stopped midway.
    requests_.push_back(request);
  }
  if (!whole) return;
  if (reply.silent) {
    std::string ignored;
    while (receive(ignored, 1024)) ignored.clear();
    return;
  }
  if (reply.beforeAnswer) reply.beforeAnswer();
  Answer(connection, reply, end);
}

// Waits for room in the socket, so that a client that stops reading (or a stopping server)
// never leaves the thread blocked.
bool LoopbackHttpServer::SendAll(int connection, std::string_view bytes, Clock::time_point end) {
  while (!bytes.empty()) {
    if (stop_ || Clock::now() >= end) return false;
    pollfd entry{connection, POLLOUT, 0};
    if (::poll(&entry, 1, 50) <= 0) continue;
    if ((entry.revents & (POLLERR | POLLHUP)) != 0) return false;
    // MSG_NOSIGNAL keeps a closed connection from killing the test process with SIGPIPE.
    // MSG_DONTWAIT is needed because poll promises some room, not enough for all the bytes; what
    // did not fit goes in the next round.
    const ssize_t n = ::send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n <= 0) return false;
    answerBytesSent_ += std::uint64_t(n);
    bytes.remove_prefix(std::size_t(n));
  }
  return true;
}

void LoopbackHttpServer::Answer(int connection, const Reply& reply, Clock::time_point end) {
  const bool lazy = reply.lazyBodyBytes > 0;
  const std::uint64_t length = lazy ? reply.lazyBodyBytes : reply.body.size();
  std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + Reason(reply.status) + "\r\n";
  for (const std::string& header : reply.extraHeaders) head += header + "\r\n";
  if (reply.chunked) {
    head += "Transfer-Encoding: chunked\r\n";
  } else if (reply.status != 204) {
    head += "Content-Length: " + std::to_string(length) + "\r\n";
  }
  head += "Connection: close\r\n\r\n";
  if (reply.tricklePauseMs > 0) {
    const std::string whole = head + (reply.status != 204 ? reply.body : std::string());
    // The status line goes out whole: for "HTTP/1.1 200 OK" that is 17 bytes with its line ending,
    // and byte 17 is the first one sent after a pause.
    const std::size_t statusLine = whole.find("\r\n") + 2;
    if (!SendAll(connection, std::string_view(whole).substr(0, statusLine), end)) return;
    for (std::size_t i = statusLine; i < whole.size(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(reply.tricklePauseMs));
      if (!SendAll(connection, std::string_view(whole).substr(i, 1), end)) return;
    }
    return;
  }
  if (!SendAll(connection, head, end) || reply.status == 204) return;
  if (!lazy) {
    SendAll(connection, reply.body, end);
    return;
  }
  // One 64 KiB piece is sent again and again, so a huge body costs little memory. For 70000 bytes
  // in chunks, the sizes written are 10000 and 1170 in hexadecimal, for 65536 and 4464 bytes.
  const std::string piece(65536, 'x');
  for (std::uint64_t left = length; left > 0;) {
    const std::size_t n = std::size_t(std::min<std::uint64_t>(left, piece.size()));
    if (reply.chunked) {
      char size[32];
      std::snprintf(size, sizeof size, "%zx\r\n", n);
      if (!SendAll(connection, size, end)) return;
    }
    if (!SendAll(connection, std::string_view(piece).substr(0, n), end)) return;
    if (reply.chunked && !SendAll(connection, "\r\n", end)) return;
    left -= n;
  }
  // The zero-sized chunk marks the end of the body; when an earlier send failed it is left out,
  // and the client sees a body cut short.
  if (reply.chunked) SendAll(connection, "0\r\n\r\n", end);
}

int ClosedLoopbackPort() {
  // The socket stays bound, and never listens, until the process ends: a connection to its
  // port is refused, and no test running beside this one can be handed the port meanwhile.
  struct Held {
    std::mutex lock;
    std::vector<int> sockets;
    ~Held() {
      for (const int fd : sockets) ::close(fd);
    }
  };
  static Held held;
  const int fd = BoundLoopbackSocket();
  // Port 0 tells the caller that no socket could be had.
  if (fd < 0) return 0;
  const std::lock_guard<std::mutex> guard(held.lock);
  held.sockets.push_back(fd);
  return PortOf(fd);
}

}  // namespace Korvane::Testing
