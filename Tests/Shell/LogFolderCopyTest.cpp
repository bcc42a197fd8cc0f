#include "ShellTestEnvironment.h"

#include "Shell/LogFolderCopy.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <thread>
#include <vector>

using namespace Korvane;
namespace fs = std::filesystem;

namespace {

class LogFolderCopyTest : public KorvaneTest::ShellTest {};

// A copy that cannot be written whole (here: the process may write no file past 64 KiB, as
// on a full disk) leaves the previous copy as it was and nothing half written beside it.
TEST_F(LogFolderCopyTest, AFailedWriteKeepsThePreviousCopy) {
  ASSERT_TRUE(Logger::Instance().EnsureOpen());
  const std::vector<std::uint8_t> first(1000, 1);
  const std::string path = WriteLogFolderCopy("last_model.glb", first);
  ASSERT_EQ(fs::path(path), LogsFolder() / "last_model.glb");

  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  small.rlim_cur = 65536;
  const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::string written = WriteLogFolderCopy("last_model.glb", std::vector<std::uint8_t>(1 << 20, 2));
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldSignal);

  EXPECT_EQ(written, "");
  EXPECT_TRUE(KorvaneTest::ReadFile(path) == std::string(first.begin(), first.end()));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(LogsFolder())) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"korvane.log", "last_model.glb"}));

  // The next copy that can be written replaces it.
  const std::vector<std::uint8_t> second(3000, 3);
  EXPECT_EQ(WriteLogFolderCopy("last_model.glb", second), path);
  EXPECT_TRUE(KorvaneTest::ReadFile(path) == std::string(second.begin(), second.end()));
}

// Two writers at once (two ARCHICADs share the logs folder) must not share a temporary file:
// one would rename the file the other is still writing, leaving a half copy under the name
// (for good, should that writer die) and each one's answer naming the other's bytes.
TEST_F(LogFolderCopyTest, WritersAtOnceEachRenameTheirOwnWholeCopy) {
  ASSERT_TRUE(Logger::Instance().EnsureOpen());
  const std::string a(4 << 20, 'a');
  const std::string b(4 << 20, 'b');
  const auto bytes = [](const std::string& text) {
    return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  };
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    std::string pathB;
    std::thread other([&] { pathB = WriteLogFolderCopy("last_model.glb", bytes(b)); });
    const std::string pathA = WriteLogFolderCopy("last_model.glb", bytes(a));
    other.join();
    EXPECT_FALSE(pathA.empty());
    EXPECT_FALSE(pathB.empty());
    const std::string now = KorvaneTest::ReadFile(LogsFolder() / "last_model.glb");
    EXPECT_TRUE(now == a || now == b);
  }
}

}  // namespace
