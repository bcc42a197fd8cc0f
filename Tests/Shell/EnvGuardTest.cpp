/*
 * Checks that names beginning with KORVANE_DEV_, in any case, read as unset even when they are
 * set, and that other names reach the platform's lookup unchanged. The fixture swaps that lookup
 * for one that records each name and answers it with a value, so "unset" can only come from the
 * guard. The tests without the fixture read the real environment. The narrow, wide and text forms
 * must agree with one another.
 */
#include "ShellTestEnvironment.h"

#include "Shell/EnvGuard.h"

#include "Platform/OS/Environment.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace Korvane {
namespace {

// The lookup is a plain function pointer and can capture nothing, so it finds the running test's
// set through this global.
std::set<std::string>* g_lookedUp = nullptr;

// Answers every name as set, so only the guard can make a name read as unset.
const char* RecordingLookup(const char* name) {
  if (g_lookedUp != nullptr) g_lookedUp->insert(name);
  return "value";
}

class RecordedLookups : public ::testing::Test {
 protected:
  // The set is in place before the recorder is installed, and teardown goes the other way round,
  // so the recorder never writes to a set that is gone.
  void SetUp() override {
    g_lookedUp = &names_;
    previous_ = Platform::OS::SetEnvLookup(&RecordingLookup);
  }
  void TearDown() override {
    Platform::OS::SetEnvLookup(previous_);
    g_lookedUp = nullptr;
  }
  std::set<std::string> names_;
  Platform::OS::EnvLookup previous_ = nullptr;
};

TEST_F(RecordedLookups, DeveloperNamesInAnyCaseAreUnsetWithoutALookup) {
  for (const char* name : {"KORVANE_DEV_HOST_LOG", "korvane_dev_host_log", "Korvane_Dev_X", "KORVANE_DEV_", "kOrVaNe_DeV_SNAPSHOT_DIR"}) {
    EXPECT_TRUE(IsGuardedEnvName(name)) << name;
    EXPECT_EQ(GetEnvGuarded(name), nullptr) << name;
    EXPECT_FALSE(GetEnvGuardedString(name).has_value()) << name;
    EXPECT_FALSE(GetEnvGuardedWide(name).has_value()) << name;
  }
  // The guard decides from the name alone, before any lookup.
  EXPECT_TRUE(names_.empty());
}

TEST_F(RecordedLookups, OtherNamesAreLookedUpAsTheyAre) {
  // The prefix is compared byte by byte: a shorter name, another byte, or a non-letter
  // that only looks alike all differ.
  for (const char* name : {"KORVANE_DEV", "KORVANE_DEVX", "KORVANE_DE", "XKORVANE_DEV_A", "KORVANE-DEV_A", "APPDATA", ""}) {
    EXPECT_FALSE(IsGuardedEnvName(name)) << name;
    ASSERT_NE(GetEnvGuarded(name), nullptr) << name;
    EXPECT_STREQ(GetEnvGuarded(name), "value");
    EXPECT_EQ(GetEnvGuardedString(name), std::optional<std::string>("value"));
    EXPECT_EQ(GetEnvGuardedWide(name), std::optional<std::u16string>(u"value"));
    // A set holds a name once however often it is looked up, so this shows that it arrived
    // unaltered.
    EXPECT_EQ(names_.count(name), 1u) << name;
  }
}

TEST(EnvGuard, NullNamesReadAsUnset) {
  EXPECT_EQ(GetEnvGuarded(nullptr), nullptr);
  EXPECT_FALSE(GetEnvGuardedString(nullptr).has_value());
  EXPECT_FALSE(GetEnvGuardedWide(nullptr).has_value());
  EXPECT_FALSE(IsGuardedEnvName(nullptr));
}

TEST(EnvGuard, ReadsTheRealEnvironment) {
  ASSERT_TRUE(Platform::OS::SetEnv("KORVANE_TEST_EMPTY", ""));
  ASSERT_TRUE(Platform::OS::SetEnv("KORVANE_TEST_TEXT", "C:\\Users\\\xC3\xA9"));
  ASSERT_TRUE(Platform::OS::SetEnv("KORVANE_DEV_TEST_SWITCH", "1"));
  // Clears a value the test process may have inherited.
  ASSERT_TRUE(Platform::OS::UnsetEnv("KORVANE_TEST_UNSET"));

  // A variable set to nothing is still set: it gives an empty text, while an unset one gives null
  // or no value.
  ASSERT_NE(GetEnvGuarded("KORVANE_TEST_EMPTY"), nullptr);
  EXPECT_STREQ(GetEnvGuarded("KORVANE_TEST_EMPTY"), "");
  EXPECT_EQ(GetEnvGuardedString("KORVANE_TEST_EMPTY"), std::optional<std::string>(""));
  EXPECT_EQ(GetEnvGuarded("KORVANE_TEST_UNSET"), nullptr);
  EXPECT_FALSE(GetEnvGuardedString("KORVANE_TEST_UNSET").has_value());
  EXPECT_FALSE(GetEnvGuardedWide("KORVANE_TEST_UNSET").has_value());
  EXPECT_EQ(GetEnvGuardedString("KORVANE_TEST_TEXT"), std::optional<std::string>("C:\\Users\\\xC3\xA9"));
  // The two UTF-8 bytes C3 A9 become the single UTF-16 unit 00E9.
  EXPECT_EQ(GetEnvGuardedWide("KORVANE_TEST_TEXT"), std::optional<std::u16string>(u"C:\\Users\\\u00E9"));
  EXPECT_EQ(GetEnvGuarded("KORVANE_DEV_TEST_SWITCH"), nullptr);  // set, and still unset for the add-on

  Platform::OS::UnsetEnv("KORVANE_TEST_EMPTY");
  Platform::OS::UnsetEnv("KORVANE_TEST_TEXT");
  Platform::OS::UnsetEnv("KORVANE_DEV_TEST_SWITCH");
}

TEST(EnvGuard, EnvironmentTextsGoThroughTheGuard) {
  KorvaneTest::ScopedEnv env;
  env.Set("KORVANE_DEV_SNAPSHOT_DIR", "/tmp/x");
  env.Set("KORVANE_TEST_EMPTY", "");
  env.Unset("KORVANE_TEST_UNSET");
  EXPECT_FALSE(HasEnv("KORVANE_DEV_SNAPSHOT_DIR"));
  // The text form gives "" for a guarded name, just as for an empty variable; HasEnv tells the two
  // apart.
  EXPECT_EQ(GetEnvText("KORVANE_DEV_SNAPSHOT_DIR"), "");
  EXPECT_TRUE(HasEnv("KORVANE_TEST_EMPTY"));
  EXPECT_FALSE(HasEnv("KORVANE_TEST_UNSET"));
}

}  // namespace
}  // namespace Korvane
