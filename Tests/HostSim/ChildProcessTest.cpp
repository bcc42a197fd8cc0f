// The program hostsim talks to in lines: both directions, lines that arrive in pieces, the
// end of the conversation, and a child that has to be killed.

#include "HostSim/Core/ChildProcess.h"

#include <gtest/gtest.h>

using namespace HostSim;
using namespace std::chrono_literals;

namespace {

// Null comes back when the start fails, after the error text has been reported, so callers assert
// the pointer before using it.
std::unique_ptr<ChildProcess> Shell(const std::string& script) {
  std::string error;
  auto child = ChildProcess::Start({"sh", "-c", script}, error);
  EXPECT_TRUE(child) << error;
  return child;
}

TEST(ChildProcess, TalksInLinesUntilTheChildCloses) {
  // The child blocks in read until the test writes its line. The pause splits "in pieces" over two
  // writes that ReadLine must join, and the tail without a newline is not handed out as a line:
  // the next read answers Closed.
  auto child = Shell(R"(read x; printf 'got %s\n' "$x"; printf 'in '; sleep 0.2; printf 'pieces\nunterminated')");
  ASSERT_TRUE(child);
  ASSERT_TRUE(child->WriteLine("hello"));
  std::string line;
  ASSERT_EQ(child->ReadLine(line, 5s), ChildProcess::ReadOutcome::Line);
  EXPECT_EQ(line, "got hello");
  ASSERT_EQ(child->ReadLine(line, 5s), ChildProcess::ReadOutcome::Line);
  EXPECT_EQ(line, "in pieces");
  EXPECT_EQ(child->ReadLine(line, 5s), ChildProcess::ReadOutcome::Closed);
  EXPECT_FALSE(child->WriteLine("anyone there?"));
  EXPECT_EQ(child->Finish(5s), 0);
}

TEST(ChildProcess, AChildThatDoesNotEndIsKilledAfterTheGrace) {
  // With exec the shell becomes the sleep, so the kill reaches the sleeping process itself and not
  // just a shell around it.
  auto child = Shell("exec sleep 30");
  ASSERT_TRUE(child);
  std::string line;
  EXPECT_EQ(child->ReadLine(line, 50ms), ChildProcess::ReadOutcome::Timeout);
  const auto started = std::chrono::steady_clock::now();
  // 137 is the shell's way of reporting an end by signal 9, SIGKILL.
  EXPECT_EQ(child->Finish(200ms), 128 + 9);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_EQ(child->Finish(200ms), 128 + 9) << "finishing again answers the same";
}

TEST(ChildProcess, AProgramThatIsNotThereIsNotStarted) {
  std::string error;
  EXPECT_EQ(ChildProcess::Start({"korvane-no-such-program"}, error), nullptr);
  EXPECT_NE(error.find("korvane-no-such-program"), std::string::npos) << error;
}

}  // namespace
