/*
 * Spawns a program joined to this process by a socket pair and exchanges newline-terminated text
 * with it. ReadLine gathers bytes in buffer_ and hands them out one line at a time, so bytes past
 * a newline wait for the next call. Finish closes the socket, which the child sees as end of
 * input, then reaps the child; the destructor takes the same path.
 */
#include "HostSim/Core/ChildProcess.h"

#include <cerrno>
#include <cstring>
#include <thread>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace HostSim {
namespace {

constexpr std::size_t kMaxLine = 64u << 20;

// Follows the shell convention: exit status 3 gives 3, while death by SIGKILL, signal 9, gives 128
// + 9 = 137.
int ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::Start(const std::vector<std::string>& argv, std::string& error) {
  if (argv.empty()) {
    error = "no program to start";
    return nullptr;
  }
  int sockets[2];
  // Both ends are close-on-exec, so the child keeps only the copies dup2 makes; an inherited copy
  // of the parent's end would stop it from seeing end of input.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
    error = std::string("socketpair: ") + std::strerror(errno);
    return nullptr;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard error first, while descriptor 1 is still hostsim's standard output.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  posix_spawn_file_actions_adddup2(&actions, sockets[1], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, sockets[1], STDOUT_FILENO);

  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp returns the error number itself, so errno is not consulted.
  const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(sockets[1]);
  if (rc != 0) {
    ::close(sockets[0]);
    error = argv[0] + ": " + std::strerror(rc);
    return nullptr;
  }
  return std::unique_ptr<ChildProcess>(new ChildProcess(pid, sockets[0]));
}

ChildProcess::~ChildProcess() { Finish(std::chrono::milliseconds(2000)); }

void ChildProcess::CloseSocket() {
  if (socket_ >= 0) ::close(socket_);
  socket_ = -1;
}

bool ChildProcess::WriteLine(const std::string& line) {
  if (socket_ < 0) return false;
  const std::string text = line + '\n';
  std::size_t sent = 0;
  while (sent < text.size()) {
    // send may take only part of the text, hence the loop; MSG_NOSIGNAL turns a vanished reader
    // into an error instead of a SIGPIPE that would end this process.
    const ssize_t n = ::send(socket_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

ChildProcess::ReadOutcome ChildProcess::ReadLine(std::string& line, std::chrono::milliseconds wait) {
  const auto until = std::chrono::steady_clock::now() + wait;
  for (;;) {
    // The buffer is searched first, so complete lines are still delivered after the socket has
    // closed.
    if (const std::size_t end = buffer_.find('\n'); end != std::string::npos) {
      line.assign(buffer_, 0, end);
      buffer_.erase(0, end + 1);
      return ReadOutcome::Line;
    }
    if (socket_ < 0 || buffer_.size() > kMaxLine) return ReadOutcome::Closed;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    pollfd ready{socket_, POLLIN, 0};
    // A spent wait is clamped to 0, since a negative timeout would make poll block without limit.
    const int polled = ::poll(&ready, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
    if (polled < 0 && errno == EINTR) continue;
    if (polled == 0) return ReadOutcome::Timeout;
    char chunk[65536];
    const ssize_t n = polled > 0 ? ::recv(socket_, chunk, sizeof chunk, 0) : -1;
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      CloseSocket();
      return ReadOutcome::Closed;
    }
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

int ChildProcess::Finish(std::chrono::milliseconds grace) {
  if (finished_) return exitCode_;
  CloseSocket();
  const auto until = std::chrono::steady_clock::now() + grace;
  int status = 0;
  pid_t done = 0;
  while ((done = ::waitpid(pid_, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (done == 0) {
    ::kill(pid_, SIGKILL);
    // SIGKILL cannot be caught, so this blocking wait ends and leaves no zombie.
    done = ::waitpid(pid_, &status, 0);
  }
  finished_ = true;
  exitCode_ = done == pid_ ? ExitCodeOf(status) : 1;
  return exitCode_;
}

}  // namespace HostSim
