#pragma once
// A small HTTP/1.1 server for the client's tests, on 127.0.0.1 only, at a port the system
// picks. One thread serves one connection at a time and answers each request as the test's
// handler says, then closes the connection. It is bounded: it serves at most kMaxRequests
// connections, lives at most kLifetime, gives up on a silent connection after
// kConnectionLimit, and stops when destroyed.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace Korvane::Testing {

struct ReceivedRequest {
  std::string origin;  // the server's own "http://127.0.0.1:" + port
  std::string method;
  std::string target;  // the request line's path and query
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first header of that name (any letter case), or empty; Count says how many there are.
  std::string Header(const std::string& name) const;
  int Count(const std::string& name) const;
};

struct Reply {
  int status = 200;
  std::string body;
  std::vector<std::string> extraHeaders;  // "Name: value"
  bool silent = false;       // read the request, then answer nothing until the client gives up
  bool readNoBody = false;   // never read the body, answer nothing
  bool answerFirst = false;  // answer at once, before reading the body, then close
  int bodyReadPauseMs = 0;   // pause before each read of up to 64 KiB of the body
  int tricklePauseMs = 0;    // after the status line, the answer goes one byte per pause
  // In place of `body`: this many bytes made while they are sent, never held whole; with
  // chunked, as chunks without an announced length.
  std::uint64_t lazyBodyBytes = 0;
  bool chunked = false;
  // Runs on the server's thread once the request is read, before the answer goes out.
  std::function<void()> beforeAnswer;
};

// A plain answer with a status and a body.
inline Reply Answer(int status, std::string body = {}) {
  Reply reply;
  reply.status = status;
  reply.body = std::move(body);
  return reply;
}
inline Reply StatusReply(int status) { return Answer(status); }

class LoopbackHttpServer {
 public:
  static constexpr int kMaxRequests = 32;
  static constexpr std::chrono::seconds kLifetime{60};
  static constexpr std::chrono::seconds kConnectionLimit{20};

  // The handler sees the request line and headers (the body is not read yet) and decides.
  explicit LoopbackHttpServer(std::function<Reply(const ReceivedRequest&)> handler);
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  int Port() const { return port_; }
  std::string Url(const std::string& pathAndQuery = "") const;
  // The requests served so far, with their bodies.
  std::vector<ReceivedRequest> Requests() const;
  // Answer bytes (status line and headers included) handed to the connection so far.
  std::uint64_t AnswerBytesSent() const { return answerBytesSent_.load(); }

 private:
  void Run();
  void Serve(int connection);
  bool SendAll(int connection, std::string_view bytes, std::chrono::steady_clock::time_point end);
  void Answer(int connection, const Reply& reply, std::chrono::steady_clock::time_point end);

  std::function<Reply(const ReceivedRequest&)> handler_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> answerBytesSent_{0};
  mutable std::mutex mutex_;
  std::vector<ReceivedRequest> requests_;
  std::thread thread_;
};

// A port on 127.0.0.1 that nothing listens on: held bound, never listening, for the rest of
// the process, so that a connection to it is refused.
int ClosedLoopbackPort();

}  // namespace Korvane::Testing
