#include "Platform/OS/DesktopOpener.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mutex>
#include <vector>

extern char** environ;

namespace Platform::OS {
namespace {
std::mutex g_mutex;
std::string g_opener;             // guarded by g_mutex; empty means xdg-open
std::vector<pid_t> g_children;    // openers not yet reaped; guarded by g_mutex

// Openers hand the path over and exit; collect those that have ended so none lingers.
void ReapFinished() {
  for (auto it = g_children.begin(); it != g_children.end();) {
    int status = 0;
    const pid_t done = ::waitpid(*it, &status, WNOHANG);
    it = (done == 0) ? it + 1 : g_children.erase(it);
  }
}
}  // namespace

void SetDesktopOpener(const std::string& program) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_opener = program;
}

bool OpenWithDesktop(const std::string& pathOrUrl) {
  if (pathOrUrl.empty() || pathOrUrl.front() == '-' ||
      pathOrUrl.find_first_of(std::string("\0\n\r", 3)) != std::string::npos) {
    return false;
  }
  std::lock_guard<std::mutex> lock(g_mutex);
  ReapFinished();
  const std::string program = g_opener.empty() ? std::string("xdg-open") : g_opener;

  posix_spawn_file_actions_t actions;
  if (::posix_spawn_file_actions_init(&actions) != 0) {
    return false;
  }
  // The opener gets no input and none of the host's open files.
  ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  std::string arg0 = program;
  std::string arg1 = pathOrUrl;
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, environ);
  ::posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    return false;
  }
  g_children.push_back(pid);
  return true;
}

}  // namespace Platform::OS
