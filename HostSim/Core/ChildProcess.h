#pragma once
// A program that hostsim starts and talks to in lines: its standard input and output are
// one end of a socket pair, its standard error goes where hostsim's standard output goes
// (so what it says to a person lands in the terminal in order). Main thread. Whoever
// starts it finishes it: the destructor closes the socket, waits briefly and then kills.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

namespace HostSim {

class ChildProcess {
 public:
  // Starts argv[0] (looked up on PATH); null with the reason when it cannot be started.
  static std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& argv, std::string& error);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // One line to the child; false once it no longer reads.
  bool WriteLine(const std::string& line);

  enum class ReadOutcome { Line, Timeout, Closed };
  // The next line the child wrote, waiting at most `wait`. Once the child has closed its
  // end, Closed (an unterminated last line is dropped). Lines of more than 64 MiB end the
  // conversation too, so a runaway child cannot fill the host's memory.
  ReadOutcome ReadLine(std::string& line, std::chrono::milliseconds wait);

  // Closes the conversation, waits up to `grace` for the child to exit, then kills it.
  // Answers its exit code, or 128 + the signal that ended it.
  int Finish(std::chrono::milliseconds grace);

 private:
  ChildProcess(pid_t pid, int socket) : pid_(pid), socket_(socket) {}
  void CloseSocket();

  pid_t pid_;
  int socket_;
  std::string buffer_;
  bool finished_ = false;
  int exitCode_ = 0;
};

}  // namespace HostSim
