/*
 * Checks the application log and the host log by reading their files back: line format, escaping,
 * rotation, failed writes, folders and use from several threads. The logger is one instance for
 * the process, and lines are dropped until EnsureOpen has succeeded, so most tests open it first.
 * HostLog writes a line to a file of its own and copies it into the application log when that is
 * open. The tests steer both files through APPDATA and XDG_CONFIG_HOME.
 */
#include "ShellTestEnvironment.h"

#include "Shell/HostLog.h"
#include "Shell/Logger.h"
#include "Tests/Foundation/DecimalCommaLocale.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>

using namespace Korvane;
using KorvaneTest::CountContaining;
using KorvaneTest::ReadLines;
namespace fs = std::filesystem;

namespace {

class LoggerTest : public KorvaneTest::ShellTest {
 protected:
  // Makes the folder too, as the logger may not have been opened yet, and replaces a file that is
  // already there.
  void WriteSized(const fs::path& path, std::uintmax_t size) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << std::string(static_cast<std::size_t>(size), 'x');
  }
};

TEST_F(LoggerTest, WritesTimestampedLevelledLinesAndDropsDebug) {
  ASSERT_TRUE(Logger::Instance().EnsureOpen());
  LogInfo("one");
  LogWarn("two");
  LogError("three");
  Logger::Instance().Write(LogLevel::Debug, "never");
  const auto lines = ReadLines(AppLog());
  ASSERT_EQ(lines.size(), 3u);
  // The time up to the milliseconds takes 23 characters: 10 for the date, the T, and 12 for
  // hh:mm:ss.mmm.
  EXPECT_EQ(lines[0].substr(23), "Z [INFO ] one");
  EXPECT_EQ(lines[1].substr(23), "Z [WARN ] two");
  EXPECT_EQ(lines[2].substr(23), "Z [ERROR] three");
  EXPECT_EQ(lines[0][4], '-');
  EXPECT_EQ(lines[0][10], 'T');
  EXPECT_EQ(lines[0][19], '.');
}

TEST_F(LoggerTest, ControlCharactersFromOutsideCannotStartALine) {
  ASSERT_TRUE(Logger::Instance().EnsureOpen());
  // The text is a std::string because one case has a NUL in the middle, where a C string would
  // end. Newline, return and tab get their short escapes; the other control bytes become \x and
  // two hex digits.
  const struct {
    std::string text;
    std::string written;
  } cases[] = {
      {"[webapp] a\n2026-01-01T00:00:00.000Z [ERROR] forged", "[webapp] a\\n2026-01-01T00:00:00.000Z [ERROR] forged"},
      {"cr\r\nlf", "cr\\r\\nlf"},
      {"tab\tend", "tab\\tend"},
      {std::string("nul") + '\0' + "bell\a\x1b[2J\x1f", "nul\\x00bell\\x07\\x1b[2J\\x1f"},
      // Everything else is written as it came: a backslash, DEL, UTF-8.
      {"back\\slash \x7f gr\xc3\xbc\xc3\x9f", "back\\slash \x7f gr\xc3\xbc\xc3\x9f"},
  };
  for (const auto& c : cases) LogInfo(c.text);
  const auto lines = ReadLines(AppLog());
  // One line for each text shows that none of them broke into two.
  ASSERT_EQ(lines.size(), std::size(cases));
  // 23 characters of time and the 10 of "Z [INFO ] " come before the text.
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].substr(33), cases[i].written) << i;
}

TEST_F(LoggerTest, DropsLinesWhileClosedAndReopens) {
  LogInfo("before open");
  ASSERT_TRUE(Logger::Instance().EnsureOpen());
  Logger::Instance().Close();
  LogInfo("after close");
  ASSERT_TRUE(Logger::Instance().EnsureOpen());
  LogInfo("reopened");
  const auto lines = ReadLines(AppLog());
  // Lines logged while closed are dropped, not kept for the next opening.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("reopened"), std::string::npos);
}

TEST_F(LoggerTest, RotatesOnlyAFileAboveTheThreshold) {
  // A file of exactly the threshold stays where it is; one byte more moves it aside.
  WriteSized(AppLog(), kLogRotateAbove);
  ASSERT_TRUE(Logger::Instance().EnsureOpen());
  Logger::Instance().Close();
  EXPECT_FALSE(fs::exists(LogsFolder() / "korvane.1.log"));
  EXPECT_EQ(fs::file_size(AppLog()), kLogRotateAbove);

  WriteSized(AppLog(), kLogRotateAbove + 1);
  // Rotation happens on opening, so "fresh" is the first line of a new file.
  ASSERT_TRUE(Logger::Instance().EnsureOpen());
  LogInfo("fresh");
  Logger::Instance().Close();
  EXPECT_EQ(fs::file_size(LogsFolder() / "korvane.1.log"), kLogRotateAbove + 1);
  EXPECT_FALSE(fs::exists(LogsFolder() / "korvane.2.log"));
  EXPECT_EQ(ReadLines(AppLog()).size(), 1u);
}

TEST_F(LoggerTest, KeepsThreeOlderFiles) {
  for (int round = 1; round <= 4; ++round) {
    // The size marks the round a file comes from. After four rounds the files 1, 2 and 3 hold
    // rounds 4, 3 and 2, and round 1 has been dropped.
    WriteSized(AppLog(), kLogRotateAbove + static_cast<std::uintmax_t>(round));
    ASSERT_TRUE(Logger::Instance().EnsureOpen());
    Logger::Instance().Close();
  }
  EXPECT_EQ(fs::file_size(LogsFolder() / "korvane.1.log"), kLogRotateAbove + 4);
  EXPECT_EQ(fs::file_size(LogsFolder() / "korvane.2.log"), kLogRotateAbove + 3);
  EXPECT_EQ(fs::file_size(LogsFolder() / "korvane.3.log"), kLogRotateAbove + 2);
  EXPECT_FALSE(fs::exists(LogsFolder() / "korvane.4.log"));
}

// A write that fails (here: past the file-size limit, as on a full disk) loses that line,
// not every line after it.
TEST_F(LoggerTest, AFailedWriteLosesOnlyItsOwnLine) {
  ASSERT_TRUE(Logger::Instance().EnsureOpen());
  LogInfo("before");
  // By default SIGXFSZ ends the process. When it is ignored, a write past the limit fails with an
  // error instead, as the test needs.
  const auto previousSignal = ::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
  const rlimit full = limit;
  // Room for 8 more bytes, while the time and level of a line alone take 33.
  limit.rlim_cur = fs::file_size(AppLog()) + 8;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  LogInfo("a line that does not fit");
  // The limit holds for the whole process, so it is lifted before anything else is written.
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
  ::signal(SIGXFSZ, previousSignal);

  LogInfo("after the disk has room again");
  // A piece of the lost line may have reached the file, so the text is looked for anywhere within
  // a line.
  EXPECT_EQ(CountContaining(ReadLines(AppLog()), "[INFO ] after the disk has room again"), 1u);
}

// The log stays open for the whole session: a program the host starts meanwhile must not
// get the file with it (it would keep it open, and in use, long after the add-on let go).
TEST_F(LoggerTest, TheOpenLogIsNotHandedToChildProcesses) {
  ASSERT_TRUE(Logger::Instance().EnsureOpen());
  LogInfo("open");
  int logDescriptors = 0;
  // On Linux each entry here is a link named after an open descriptor and pointing to its file.
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const fs::path target = fs::read_symlink(entry.path(), error);
    // Skips descriptors of other files and links that can no longer be read. The log's path is
    // made canonical because the link gives the resolved one.
    if (error || target != fs::canonical(AppLog())) continue;
    ++logDescriptors;
    const int flags = ::fcntl(std::stoi(entry.path().filename().string()), F_GETFD);
    EXPECT_NE(flags & FD_CLOEXEC, 0) << entry.path();
  }
  // Without this count the test would pass even if the loop had matched no descriptor.
  EXPECT_EQ(logDescriptors, 1);
}

TEST_F(LoggerTest, StaysClosedWithoutARoamingFolder) {
  RemoveRoamingFolder();
  EXPECT_FALSE(Logger::Instance().EnsureOpen());
  EXPECT_FALSE(Logger::Instance().OpenFolderInShell());
}

TEST_F(LoggerTest, StaysClosedWhenTheLogsFolderCannotBeMade) {
  // No folder can be made below a plain file, so opening has to fail.
  std::ofstream(root / "plainfile") << "x";
  env.Set("APPDATA", (root / "plainfile").string());
  EXPECT_FALSE(Logger::Instance().EnsureOpen());
  LogInfo("dropped");
  env.Set("APPDATA", (root / "roaming").string());
  EXPECT_TRUE(Logger::Instance().EnsureOpen());  // a later call tries again
}

TEST_F(LoggerTest, FallsBackToTheXdgConfigFolder) {
  env.Unset("APPDATA");
  env.Set("XDG_CONFIG_HOME", (root / "xdg").string());
  ASSERT_TRUE(Logger::Instance().EnsureOpen());
  EXPECT_EQ(Logger::Instance().FilePath(), (root / "xdg" / "KorvaneAI" / "Archicad" / "logs" / "korvane.log").string());
}

TEST(LogLevelName, NamesEveryLevelInFiveCharacters) {
  EXPECT_STREQ(LogLevelName(LogLevel::Error), "ERROR");
  EXPECT_STREQ(LogLevelName(LogLevel::Warn), "WARN ");
  EXPECT_STREQ(LogLevelName(LogLevel::Info), "INFO ");
  EXPECT_STREQ(LogLevelName(LogLevel::Debug), "DEBUG");
  // Values outside the enumeration get a name of the same width, which keeps the columns of the
  // log aligned.
  EXPECT_STREQ(LogLevelName(static_cast<LogLevel>(4)), "?????");
  EXPECT_STREQ(LogLevelName(static_cast<LogLevel>(-1)), "?????");
}

TEST_F(LoggerTest, HostLogWritesItsLineAndCopiesItIntoTheApplicationLog) {
  ASSERT_TRUE(Logger::Instance().EnsureOpen());
  HostLog("palette: hello");
  const auto production = ReadLines(ProductionLog());
  ASSERT_EQ(production.size(), 1u);
  const std::string pid = " pid=" + std::to_string(ProcessId()) + " palette: hello";
  // On a shorter line the subtraction below would wrap round and substr would throw.
  ASSERT_GE(production[0].size(), pid.size());
  EXPECT_EQ(production[0].substr(production[0].size() - pid.size()), pid);
  // The copy is logged as a warning, with a mark that tells where it came from.
  EXPECT_EQ(CountContaining(ReadLines(AppLog()), "[WARN ] [production build] palette: hello"), 1u);
}

// A host may make its own locale the C++ global one, whose streams would write 29187 as "29.187".
TEST_F(LoggerTest, HostLogWritesTheProcessIdInPlainDigitsInAnyLocale) {
  if (ProcessId() < 1000) GTEST_SKIP() << "a process id this short has no digits to group";
  if (!Korvane::Testing::EnterDecimalCommaGlobalLocale()) GTEST_SKIP() << "no locale with a decimal comma can be made here";
  HostLog("palette: hello");
  // The locale is global to the process, so it is put back before the first assertion that could
  // end the test.
  Korvane::Testing::LeaveDecimalCommaLocale();
  const auto production = ReadLines(ProductionLog());
  ASSERT_EQ(production.size(), 1u);
  EXPECT_NE(production[0].find(" pid=" + std::to_string(ProcessId()) + " palette: hello"), std::string::npos)
      << production[0];
}

TEST_F(LoggerTest, HostLogEscapesLineBreaksInBothLogs) {
  ASSERT_TRUE(Logger::Instance().EnsureOpen());
  HostLog("palette: a\r\nb");
  const auto production = ReadLines(ProductionLog());
  ASSERT_EQ(production.size(), 1u);
  EXPECT_NE(production[0].find(" palette: a\\r\\nb"), std::string::npos) << production[0];
  const auto app = ReadLines(AppLog());
  ASSERT_EQ(app.size(), 1u);
  EXPECT_NE(app[0].find("[production build] palette: a\\r\\nb"), std::string::npos) << app[0];
}

TEST_F(LoggerTest, HostLogWithoutAppDataStillCopiesIntoTheApplicationLog) {
  env.Unset("APPDATA");
  env.Set("XDG_CONFIG_HOME", (root / "xdg").string());
  // The host log has no fallback to XDG_CONFIG_HOME: without APPDATA it has no path, while the
  // application log still opens.
  EXPECT_EQ(HostLogFilePath(), "");
  ASSERT_TRUE(Logger::Instance().EnsureOpen());
  HostLog("v2 something");
  EXPECT_EQ(CountContaining(ReadLines(Logger::Instance().FilePath()), "[production build] v2 something"), 1u);
}

TEST_F(LoggerTest, LinesFromManyThreadsStayWhole) {
  ASSERT_TRUE(Logger::Instance().EnsureOpen());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) LogInfo("thread " + std::to_string(t) + " line " + std::to_string(i));
    });
  }
  for (auto& th : threads) th.join();
  const auto lines = ReadLines(AppLog());
  // 4 threads with 200 lines each. Two lines run together would lower the count, and a torn one
  // would lack its level at position 23.
  ASSERT_EQ(lines.size(), 800u);
  for (const auto& l : lines) EXPECT_EQ(l.substr(23, 10), "Z [INFO ] ");
}

}  // namespace
