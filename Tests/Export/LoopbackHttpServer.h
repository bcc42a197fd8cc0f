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
#include <thread>
#include <utility>
#include <vector>

namespace Korvane::Testing {

struct ReceivedRequest {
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
  int bodyReadPauseMs = 0;   // pause before each read of up to 64 KiB of the body
};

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

 private:
  void Run();
  void Serve(int connection);

  std::function<Reply(const ReceivedRequest&)> handler_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<ReceivedRequest> requests_;
  std::thread thread_;
};

// A port on 127.0.0.1 that nothing listens on (bound, then released).
int ClosedLoopbackPort();

}  // namespace Korvane::Testing
