#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackHttpServer.h"
#include "LoopbackTlsServer.h"
#include "Platform/Http/HttpExchange.h"
#include "Platform/OS/Environment.h"
#include "Tests/Support/ProcessTestFolder.h"

// The system's name lookup, with one name whose lookup hangs for a while (getaddrinfo
// cannot be interrupted, so only an exchange that does not wait for it can keep its limits)
// and one that names this machine.
constexpr const char* kHangingName = "hanging-lookup.test";
constexpr const char* kLoopbackName = "loopback-lookup.test";

// Being defined in the program itself, this function is found before the C library's, so lookups
// made by dynamically linked libraries come here too. RTLD_NEXT then yields the next definition in
// search order, the real one; asking for the default one could return this function and recurse
// without end.
extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** found) {
  using Lookup = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
  static const Lookup system = reinterpret_cast<Lookup>(dlsym(RTLD_NEXT, "getaddrinfo"));
  if (node != nullptr && std::strcmp(node, kHangingName) == 0) {
    // Four seconds is longer than the 2.5 s the hanging-lookup test waits, so an exchange that
    // waited for the lookup would be caught.
    std::this_thread::sleep_for(std::chrono::seconds(4));
    return EAI_AGAIN;
  }
  // Passing the numeric address on means that no name service has to know the test name.
  if (node != nullptr && std::strcmp(node, kLoopbackName) == 0) return system("127.0.0.1", service, hints, found);
  return system(node, service, hints, found);
}

namespace Korvane {
namespace {

using Platform::Http::Failure;
using Testing::LoopbackHttpServer;
using Testing::ReceivedRequest;
using Testing::Reply;

// The request only points at the body's bytes, so the string must live until Send returns. A
// temporary is good enough only when Send is called in the same full expression. The fifth time
// limit, the one for the whole exchange, is not given here; tests that need it set the timeouts
// again.
Platform::Http::Request LoopbackRequest(int port, const std::string& body) {
  Platform::Http::Request request;
  request.method = "POST";
  request.target = Platform::Http::UrlParts{"127.0.0.1", "/t", port, false};
  request.userAgent = "test";
  request.body = reinterpret_cast<const std::uint8_t*>(body.data());
  request.bodyLength = body.size();
  request.timeouts = Platform::Http::Timeouts{1000, 1000, 1000, 1000};
  return request;
}

TEST(HttpExchange, NamesWhyNoAnswerCame) {
  // Keeps a proxy configured on the test machine from being used for requests to the loopback
  // address.
  Platform::OS::SetEnv("no_proxy", "127.0.0.1");
  Reply silent;
  silent.silent = true;
  LoopbackHttpServer quiet([&](const ReceivedRequest&) { return silent; });
  LoopbackHttpServer answering([](const ReceivedRequest&) { return Reply{}; });
  // Long enough for three slices of 262144 bytes (two make 524288), so stopping after the first
  // leaves a good part unsent.
  const std::string body(600000, 'x');

  struct Case {
    const char* what;
    Platform::Http::Request request;
    Failure failure;
  };
  // The rows start out alike, and the lines below spoil some of them by index, so moving a row
  // means changing those indices too. The answered row must stay first because its body is looked
  // up as request 0.
  Case cases[] = {
      {"answered", LoopbackRequest(answering.Port(), body), Failure::None},
      {"header with a line break", LoopbackRequest(answering.Port(), body), Failure::Refused},
      {"method with a blank", LoopbackRequest(answering.Port(), body), Failure::Refused},
      {"path without its slash", LoopbackRequest(answering.Port(), body), Failure::Refused},
      {"slices stopped", LoopbackRequest(answering.Port(), body), Failure::Stopped},
      {"nobody listening", LoopbackRequest(Testing::ClosedLoopbackPort(), body), Failure::Transport},
      {"no answer", LoopbackRequest(quiet.Port(), body), Failure::TimedOut},
  };
  // A line break inside a header would let one value pass for two header lines; this request has
  // to be refused before it reaches the server, as the count of two requests below confirms.
  cases[1].request.headers.push_back("X-Test: a\nb");
  cases[2].request.method = "PO ST";
  cases[3].request.target.pathAndQuery = "t";
  cases[4].request.sliceBytes = 262144;
  // Agrees to the first slice, when nothing has been sent, and declines the next: with 262144
  // bytes gone, `sent == 0` is false and the exchange ends as Stopped.
  cases[4].request.beforeSlice = [](std::uint64_t sent, std::uint64_t) { return sent == 0; };

  for (const Case& c : cases) {
    const Platform::Http::Response response = Platform::Http::Send(c.request);
    EXPECT_EQ(response.failure, c.failure) << c.what << ": " << response.detail;
    EXPECT_EQ(response.received, c.failure == Failure::None) << c.what;
    EXPECT_EQ(response.status, c.failure == Failure::None ? 200 : 0) << c.what;
  }
  // Only the answered request and the one stopped after its first slice reached a server.
  EXPECT_EQ(answering.Requests().size(), 2u);
  EXPECT_EQ(answering.Requests()[0].body, body);
}

// A program the host starts while an upload runs must not get the exchange's connection.
TEST(HttpExchange, TheConnectionIsNotHandedToChildProcesses) {
  // The handler below looks at this process's descriptors while the exchange is still waiting for
  // its answer, so the client's socket is sure to be open then. This works because client and
  // server share one process.
  Platform::OS::SetEnv("no_proxy", "127.0.0.1");
  int port = 0;
  std::vector<std::string> inherited;
  int connections = 0;
  LoopbackHttpServer server([&](const ReceivedRequest&) {
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      const int fd = std::stoi(entry.path().filename().string());
      sockaddr_in peer{};
      socklen_t length = sizeof peer;
      // Both ends of the connection show up in the listing. Only the client's end has the server's
      // port as its peer; the accepted end has the client's port there, and files or the listening
      // socket have no peer at all, so getpeername fails for them.
      if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.sin_family != AF_INET ||
          ntohs(peer.sin_port) != port) {
        continue;  // not the client's end of a connection to the server
      }
      ++connections;
      if ((::fcntl(fd, F_GETFD) & FD_CLOEXEC) == 0) inherited.push_back(entry.path().string());
    }
    return Reply{};
  });
  // Set before the request is sent, since the handler reads it through its reference capture.
  port = server.Port();
  const Platform::Http::Response response = Platform::Http::Send(LoopbackRequest(port, "x"));
  EXPECT_EQ(response.failure, Failure::None) << response.detail;
  EXPECT_EQ(connections, 1);
  // The message is only evaluated when the check fails, so front() is never called on an empty
  // vector.
  EXPECT_TRUE(inherited.empty()) << inherited.front();
}

// In the first three rows the lookup sleeps for 4 s, so finishing in under 2 s shows that the
// exchange did not wait for it. The stop row has zero for every limit and still expects Cancelled,
// so zero has to mean no limit. The last row shows that a name which does resolve still works
// under similar limits.
TEST(HttpExchange, AHangingNameLookupEndsTheExchangeAtItsLimitsOrOnAStop) {
  LoopbackHttpServer server([](const ReceivedRequest&) { return Reply{}; });
  struct Case {
    const char* what;
    const char* host;
    Platform::Http::Timeouts timeouts;
    bool stop;
    Failure failure;
  } const cases[] = {
      {"the whole-exchange limit", kHangingName, {0, 0, 0, 0, 500}, false, Failure::TimedOut},
      {"the resolve and connect limit", kHangingName, {300, 200, 0, 0, 0}, false, Failure::TimedOut},
      {"a stop request", kHangingName, {0, 0, 0, 0, 0}, true, Failure::Cancelled},
      {"a name that resolves", kLoopbackName, {500, 500, 1000, 1000, 2000}, false, Failure::None},
  };
  for (const Case& c : cases) {
    const std::string body = "{}";
    Platform::Http::Request request = LoopbackRequest(server.Port(), body);
    request.target.host = c.host;
    request.timeouts = c.timeouts;
    request.noProxy = true;
    std::stop_source stop;
    request.stop = stop.get_token();
    const auto start = std::chrono::steady_clock::now();
    // Send gets its own thread so that this one can time it and request the stop. The request and
    // the stop source are declared earlier and so outlive the future, whose destructor waits for
    // the call even when an ASSERT leaves the test.
    auto sent = std::async(std::launch::async, [&] { return Platform::Http::Send(request); });
    if (c.stop) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      stop.request_stop();
    }
    ASSERT_EQ(sent.wait_for(std::chrono::milliseconds(2500)), std::future_status::ready) << c.what;
    const Platform::Http::Response response = sent.get();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000)) << c.what;
    EXPECT_EQ(response.failure, c.failure) << c.what << ": " << response.detail;
    EXPECT_EQ(response.status, c.failure == Failure::None ? 200 : 0) << c.what;
  }
}

// Each case gets a fresh server, so its request list starts empty and no connection held by an
// earlier case is in the way.
TEST(HttpExchange, AStopRequestEndsTheExchangeInAnyPhaseWithinAboutASecond) {
  Platform::OS::SetEnv("no_proxy", "127.0.0.1");
  Reply silent;
  silent.silent = true;
  Reply deaf;
  deaf.readNoBody = true;
  struct Case {
    const char* what;
    Reply reply;
    std::size_t bodyBytes;
    bool stopFirst;
  } const cases[] = {
      {"waiting for the answer", silent, 100, false},
      {"sending a body nobody reads", deaf, 64u << 20, false},
      {"stopped before it began", silent, 100, true},
  };
  for (const Case& c : cases) {
    LoopbackHttpServer server([&](const ReceivedRequest&) { return c.reply; });
    const std::string body(c.bodyBytes, 'b');
    Platform::Http::Request request = LoopbackRequest(server.Port(), body);
    // Every limit is at least 5 s, beyond the time this test allows, so only the stop can explain
    // an exchange that ends in time.
    request.timeouts = Platform::Http::Timeouts{5000, 5000, 20000, 20000, 30000};
    std::stop_source stop;
    request.stop = stop.get_token();
    if (c.stopFirst) stop.request_stop();
    auto sent = std::async(std::launch::async, [&] { return Platform::Http::Send(request); });
    if (!c.stopFirst) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      // Proves that the exchange was still under way before the stop; otherwise an early failure
      // could pass for a prompt reaction.
      ASSERT_EQ(sent.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << c.what;
      stop.request_stop();
    }
    ASSERT_EQ(sent.wait_for(std::chrono::seconds(2)), std::future_status::ready) << c.what;
    const Platform::Http::Response response = sent.get();
    EXPECT_EQ(response.failure, Failure::Cancelled) << c.what << ": " << response.detail;
    EXPECT_FALSE(response.received) << c.what;
    if (c.stopFirst) {
      EXPECT_TRUE(server.Requests().empty()) << c.what;
    }
  }
}

TEST(HttpExchange, AnAnswerWhoseBodyIsNotReadEndsAtItsHeaders) {
  Platform::OS::SetEnv("no_proxy", "127.0.0.1");
  Reply endless;
  endless.status = 201;
  endless.lazyBodyBytes = 600ull << 20;
  LoopbackHttpServer server([&](const ReceivedRequest&) { return endless; });
  const std::string body = "glb";
  Platform::Http::Request request = LoopbackRequest(server.Port(), body);
  request.readAnswerBody = false;
  const auto start = std::chrono::steady_clock::now();
  const Platform::Http::Response response = Platform::Http::Send(request);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(response.failure, Failure::None) << response.detail;
  EXPECT_TRUE(response.received);
  EXPECT_EQ(response.status, 201);
  EXPECT_EQ(response.body, "");
  // Far less than the 600 MiB on offer, yet with ample room for what the socket buffers took
  // before the client closed. A client that quietly drained the body would exceed it.
  EXPECT_LT(server.AnswerBytesSent(), 64ull << 20);
}

// A success that comes while the body is still going out acknowledges bytes the server
// never got, so it is no answer, whether or not the answer's body is read.
TEST(HttpExchange, ASuccessBeforeTheWholeBodyWentOutIsNoAnswer) {
  Platform::OS::SetEnv("no_proxy", "127.0.0.1");
  struct Case {
    int status;
    bool readAnswerBody;
  } const cases[] = {
      {200, true},
      {201, false},
  };
  for (const Case& c : cases) {
    Reply early = Testing::Answer(c.status);
    early.answerFirst = true;
    LoopbackHttpServer server([&](const ReceivedRequest&) { return early; });
    // 32 MiB is 128 slices of 262144 bytes, while the server answers from the headers alone and
    // closes, so the answer comes long before the last slice.
    const std::string body(32u << 20, 'g');
    Platform::Http::Request request = LoopbackRequest(server.Port(), body);
    request.method = "PUT";
    request.timeouts = Platform::Http::Timeouts{5000, 5000, 5000, 5000, 20000};
    request.sliceBytes = 262144;
    request.readAnswerBody = c.readAnswerBody;
    const Platform::Http::Response response = Platform::Http::Send(request);
    EXPECT_FALSE(response.bodySent) << c.status;
    EXPECT_FALSE(response.received) << c.status;
    EXPECT_EQ(response.status, 0) << c.status;
    // The kind of failure is left open, because closing a connection with unread data can reset
    // it, and the client may notice that or the early answer first.
    EXPECT_NE(response.failure, Failure::None) << c.status;
  }
}

TEST(HttpExchange, TrustsTheServerOnlyWhenSslCertFileNamesItsCa) {
  Platform::OS::SetEnv("no_proxy", "127.0.0.1");
  const char* old = Platform::OS::GetEnv("SSL_CERT_FILE");
  // Copied into a string, as the pointer into the environment may not survive the changes made
  // below.
  const std::optional<std::string> saved = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
  Testing::LoopbackTlsServer server;
  // Never connected to; it only supplies a well-formed CA that did not issue the first server's
  // certificate.
  Testing::LoopbackTlsServer stranger;
  ASSERT_NE(server.Port(), 0);
  ASSERT_NE(stranger.Port(), 0);
  const std::filesystem::path folder = Testing::ProcessTestFolder();
  // The temporary stream closes at the end of the statement, so the file is complete before any
  // exchange reads it.
  std::ofstream(folder / "server-ca.pem") << server.CaPem();
  std::ofstream(folder / "other-ca.pem") << stranger.CaPem();

  struct Case {
    const char* what;
    std::optional<std::string> certFile;
    bool trusted;
  } const cases[] = {
      {"the server's CA", (folder / "server-ca.pem").string(), true},
      {"unset: the system's bundle", std::nullopt, false},
      {"empty: the system's bundle", std::string(), false},
      {"another CA", (folder / "other-ca.pem").string(), false},
      {"a file that is not there", (folder / "missing.pem").string(), false},
  };
  const std::string body = "{}";
  // Runs along with the server's own count: it becomes 1 in the first row and must stay there
  // through the four refused ones.
  int answered = 0;
  for (const Case& c : cases) {
    if (c.certFile) {
      Platform::OS::SetEnv("SSL_CERT_FILE", c.certFile->c_str());
    } else {
      Platform::OS::UnsetEnv("SSL_CERT_FILE");
    }
    Platform::Http::Request request = LoopbackRequest(server.Port(), body);
    request.target.https = true;
    request.timeouts = Platform::Http::Timeouts{2000, 2000, 2000, 2000, 5000};
    const Platform::Http::Response response = Platform::Http::Send(request);
    EXPECT_EQ(response.failure, c.trusted ? Failure::None : Failure::Transport) << c.what << ": " << response.detail;
    EXPECT_EQ(response.status, c.trusted ? 200 : 0) << c.what;
    EXPECT_EQ(response.body, c.trusted ? "ok" : "") << c.what;
    if (c.trusted) ++answered;
    // A refused certificate ends the exchange before the request is sent.
    EXPECT_EQ(server.Answered(), answered) << c.what;
  }
  // Puts the process-wide variable back for later tests. The ASSERTs all come before its first
  // change, so a failed check cannot skip this.
  if (saved) {
    Platform::OS::SetEnv("SSL_CERT_FILE", saved->c_str());
  } else {
    Platform::OS::UnsetEnv("SSL_CERT_FILE");
  }
}

// libcurl would write every connection's TLS secrets to the file this variable names; the
// client's traffic carries the sign-in token, so none of its secrets may reach a file.
TEST(HttpExchange, WritesNoTlsSecretsWhereSslKeyLogFileSays) {
  Platform::OS::SetEnv("no_proxy", "127.0.0.1");
  Testing::LoopbackTlsServer server;
  ASSERT_NE(server.Port(), 0);
  const std::filesystem::path folder = Testing::ProcessTestFolder();
  std::ofstream(folder / "keylog-ca.pem") << server.CaPem();
  const std::filesystem::path keyLog = folder / "tls-keys.log";
  // Set before the client's first exchange in this process, which is when libcurl reads it.
  Platform::OS::SetEnv("SSLKEYLOGFILE", keyLog.c_str());
  Platform::OS::SetEnv("SSL_CERT_FILE", (folder / "keylog-ca.pem").c_str());
  const std::string body = "{}";
  Platform::Http::Request request = LoopbackRequest(server.Port(), body);
  request.target.https = true;
  request.timeouts = Platform::Http::Timeouts{2000, 2000, 2000, 2000, 5000};
  const Platform::Http::Response response = Platform::Http::Send(request);
  // Cleared before the ASSERT below, which may leave the test early, so that later tests do not
  // inherit these paths.
  Platform::OS::UnsetEnv("SSLKEYLOGFILE");
  Platform::OS::UnsetEnv("SSL_CERT_FILE");
  // Without a completed TLS exchange there would be no secrets to write, and an absent log would
  // prove nothing.
  ASSERT_EQ(response.status, 200) << response.detail;
  std::error_code error;
  // A file that was never created counts as 0 bytes. Should its size not be readable, file_size
  // returns the largest value and the check fails rather than passing unnoticed.
  const std::uintmax_t written = std::filesystem::exists(keyLog, error) ? std::filesystem::file_size(keyLog, error) : 0;
  EXPECT_EQ(written, 0u);
}

}  // namespace
}  // namespace Korvane
