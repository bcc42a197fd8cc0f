#pragma once
// An HTTPS server for the client's trust tests, on 127.0.0.1 only, at a port the system
// picks. It makes a throw-away CA of its own and serves with a certificate of that CA for
// the address 127.0.0.1, so only a client that trusts the CA gets through the handshake.
// One thread serves one connection at a time and answers each whole request 200 "ok". It
// is bounded: at most kMaxConnections, each within kConnectionLimit, and it stops when
// destroyed.

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace Korvane::Testing {

class LoopbackTlsServer {
 public:
  static constexpr int kMaxConnections = 16;
  static constexpr std::chrono::seconds kConnectionLimit{10};

  LoopbackTlsServer();
  ~LoopbackTlsServer();
  LoopbackTlsServer(const LoopbackTlsServer&) = delete;
  LoopbackTlsServer& operator=(const LoopbackTlsServer&) = delete;

  // 0 when the server could not be set up.
  int Port() const { return port_; }
  // The CA's certificate as PEM, for a trust store.
  const std::string& CaPem() const { return caPem_; }
  // Requests read whole and answered.
  int Answered() const { return answered_.load(); }

 private:
  void Run();

  struct Tls;
  std::unique_ptr<Tls> tls_;
  std::string caPem_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> answered_{0};
  std::thread thread_;
};

}  // namespace Korvane::Testing
