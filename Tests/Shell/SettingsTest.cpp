/*
 * Checks where settings get their values and how they are written back. Defaults come first, then
 * the preference block kept by the host, then the settings file, whose values win. Fixture tests
 * write a file or store a block and read the result through Settings, while the parser tests work
 * on raw bytes made by Block. The fixture uses one shared Settings instance, so a test that reads
 * a saved file back resets it first; otherwise values still in memory would hide a load that did
 * nothing.
 */
#include "ShellTestEnvironment.h"

#include "Shell/HostPreferences.h"
#include "Shell/Settings.h"

#include "Platform/OS/FileSystem.h"
#include "Tests/Foundation/DecimalCommaLocale.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

using namespace Korvane;
using KorvaneTest::ReadFile;
using KorvaneTest::ReadLines;

namespace {

class SettingsTest : public KorvaneTest::HostedShellTest {
 protected:
  void WriteConfig(const std::string& text) {
    std::filesystem::create_directories(SettingsFile().parent_path());
    // Binary mode keeps line ends as the test wrote them, and the temporary stream closes with the
    // statement, so a Load right after sees the whole text.
    std::ofstream(SettingsFile(), std::ios::binary) << text;
  }
  Settings& settings = Settings::Instance();
};

// The range is 256 to 32767, both included. Text without a number, an overflowing number or one
// out of range gives the default 2048, while "4096px" counts by its leading digits.
TEST_F(SettingsTest, ReadsHighResLongEdgeOnlyInRange) {
  const struct {
    const char* value;
    std::int32_t expected;
  } cases[] = {{"255", 2048}, {"256", 256}, {"32767", 32767}, {"32768", 2048},
               {"abc", 2048}, {"4096px", 4096}, {"", 2048},     {"99999999999999999999", 2048}};
  for (const auto& c : cases) {
    // Without this, 32768 would be read while the 32767 of the case before is still in memory, and
    // a loader that keeps the current value on bad input would show that instead of 2048.
    settings.ResetToDefaults();
    WriteConfig(std::string("highResLongEdge=") + c.value + "\n");
    ASSERT_TRUE(settings.Load());
    EXPECT_EQ(settings.ExtractBlock().highResLongEdge, c.expected) << c.value;
  }
}

TEST_F(SettingsTest, ReadsBooleansKeysAndCommentsAsWritten) {
  // Keys are matched by case, so IncludeMask does not touch includeMask. Blanks and carriage
  // returns around keys and values are dropped, and a line is split at its first equals sign,
  // which leaves "a=b" whole in the address. An empty webAppUrl keeps the address already set.
  WriteConfig(
      "includeMask=True\n"
      "  debugDump = yes \r\n"
      "IncludeMask=false\n"
      "# maskSplitInstances=true\n"
      "; buildingOnly=false\n"
      "excludeVegetation = off\r\n"
      "includeSiteMesh=on\n"
      "no equals sign here\n"
      "webAppUrl=\n"
      "apiBaseUrl=https://x.example/a=b\n");
  ASSERT_TRUE(settings.Load());
  EXPECT_TRUE(settings.ExtractBlock().includeMask);  // "True" keeps the current value
  EXPECT_TRUE(settings.ExtractBlock().debugDump);
  EXPECT_FALSE(settings.ExtractBlock().maskSplitInstances);
  EXPECT_TRUE(settings.buildingOnly);
  EXPECT_FALSE(settings.excludeVegetation);
  EXPECT_TRUE(settings.includeSiteMesh);
  EXPECT_EQ(settings.webAppUrl, ProductionWebAppUrl());
  EXPECT_EQ(settings.apiBaseUrl, "https://x.example/a=b");
}

TEST_F(SettingsTest, AnEmptyEmailEmptiesTheStoredOne) {
  ASSERT_TRUE(settings.SetLastLoginEmail("ann@example.com"));
  // An empty e-mail counts as a value, unlike an empty webAppUrl, which is passed over.
  WriteConfig("lastLoginEmail=\n");
  ASSERT_TRUE(settings.Load());
  EXPECT_EQ(settings.LastLoginEmail(), "");
}

TEST_F(SettingsTest, FailsWithoutAppDataOrFileAndChangesNothing) {
  EXPECT_FALSE(settings.Load());  // no file yet
  std::filesystem::create_directories(SettingsFile());
  EXPECT_FALSE(settings.Load());  // a folder in its place opens but cannot be read
  std::filesystem::remove(SettingsFile());
  env.Unset("APPDATA");
  // The path is worked out from APPDATA at each call, so unsetting it in the middle of a test
  // takes effect at once.
  EXPECT_EQ(Settings::FilePath(), "");
  EXPECT_FALSE(settings.Load());
  EXPECT_FALSE(settings.Save());
  EXPECT_EQ(settings.ExtractBlock().highResLongEdge, 2048);
}

TEST_F(SettingsTest, SaveWritesTheTemplateAndLoadReadsItBack) {
  ASSERT_TRUE(settings.SetLastLoginEmail("ann@example.com"));
  ExtractOptions options = settings.ExtractBlock();
  options.includeMask = false;
  options.maskSplitInstances = true;
  options.highResLongEdge = 4000;
  options.debugDump = true;
  settings.SetExtractOptions(options);
  settings.includeSiteMesh = true;
  settings.buildingOnly = false;
  settings.excludeVegetation = false;
  // Set only to prove that Save leaves it out: the whole file is searched for it below.
  settings.SetAuthToken("secret-token-value");
  ASSERT_TRUE(settings.Save());

  const auto lines = ReadLines(SettingsFile());
  // The checks by index rely on this fixed layout. They count from 0, so highResLongEdge at index
  // 13 is the fourteenth line; a line added to the template shifts those after it.
  ASSERT_EQ(lines.size(), 34u);
  EXPECT_EQ(lines[0], "# KOR\\VANE for ARCHICAD - machine-local settings");
  EXPECT_EQ(lines[3], "# webAppUrl and apiBaseUrl are fixed in a production build (" + ProductionWebAppUrl() + ", " +
                          ProductionApiBaseUrl() + "); values set here are ignored.");
  EXPECT_EQ(lines[4], "lastLoginEmail=ann@example.com");
  EXPECT_EQ(lines[13], "highResLongEdge=4000");
  EXPECT_EQ(lines[33], "excludeVegetation=false");
  EXPECT_EQ(ReadFile(SettingsFile()).find("secret-token-value"), std::string::npos);

  // Back to the defaults, so that values such as 4000 or includeMask=false below can only have
  // come from the file.
  settings.ResetToDefaults();
  ASSERT_TRUE(settings.Load());
  EXPECT_EQ(settings.LastLoginEmail(), "ann@example.com");
  EXPECT_FALSE(settings.ExtractBlock().includeMask);
  EXPECT_TRUE(settings.ExtractBlock().maskSplitInstances);
  EXPECT_EQ(settings.ExtractBlock().highResLongEdge, 4000);
  EXPECT_TRUE(settings.ExtractBlock().debugDump);
  EXPECT_TRUE(settings.includeSiteMesh);
  EXPECT_FALSE(settings.buildingOnly);
  EXPECT_FALSE(settings.excludeVegetation);
}

// A host may make its own locale the C++ global one, whose streams would group 4000 as "4.000".
TEST_F(SettingsTest, SaveWritesTheLongEdgeInPlainDigitsInAnyLocale) {
  ExtractOptions options = settings.ExtractBlock();
  options.highResLongEdge = 4000;
  settings.SetExtractOptions(options);
  if (!Testing::EnterDecimalCommaGlobalLocale()) GTEST_SKIP() << "no locale with a decimal comma can be made here";
  // The result is held until the locale is restored; an ASSERT here would return with the comma
  // locale still in force for later tests.
  const bool saved = settings.Save();
  Testing::LeaveDecimalCommaLocale();
  ASSERT_TRUE(saved);
  EXPECT_EQ(ReadLines(SettingsFile())[13], "highResLongEdge=4000");
  settings.ResetToDefaults();
  ASSERT_TRUE(settings.Load());
  EXPECT_EQ(settings.ExtractBlock().highResLongEdge, 4000);
}

TEST_F(SettingsTest, ASaveThatFailsLeavesTheOldFileWhole) {
  ASSERT_TRUE(settings.SetLastLoginEmail("ann@example.com"));
  ASSERT_TRUE(settings.Save());
  const std::string before = ReadFile(SettingsFile());
  const auto folderHolds = [this] {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(SettingsFile().parent_path())) {
      names.insert(entry.path().filename().string());
    }
    return names;
  };

  // A disk that fills up part-way through the write.
  ASSERT_TRUE(settings.SetLastLoginEmail("eve@example.com"));
  Platform::OS::InjectFileFault(Platform::OS::FileFaultPoint::Write, 100, std::errc::no_space_on_device);
  EXPECT_FALSE(settings.Save());
  Platform::OS::ClearFileFaults();
  EXPECT_EQ(ReadFile(SettingsFile()), before);
  // The listing also catches a half-written temporary file left beside the settings after a failed
  // save.
  EXPECT_EQ(folderHolds(), std::set<std::string>{"settings.cfg"});

  // Something that a file cannot be renamed over.
  std::filesystem::remove(SettingsFile());
  std::filesystem::create_directories(SettingsFile() / "kept");
  EXPECT_FALSE(settings.Save());
  EXPECT_TRUE(std::filesystem::is_directory(SettingsFile() / "kept"));
  EXPECT_EQ(folderHolds(), std::set<std::string>{"settings.cfg"});
}

TEST_F(SettingsTest, RefusesAnEmailThatWouldBreakTheFile) {
  ASSERT_TRUE(settings.SetLastLoginEmail("ann@example.com"));
  // The file holds one setting per line, so the first of these would add a line that loads as
  // includeMask=false. Tab and DEL are refused too. The last literal is in two pieces because the
  // hex escape would otherwise take in the b as another digit.
  for (const char* bad : {"eve@example.com\nincludeMask=false", "eve\r@x", "a\tb", "a\x7F" "b"}) {
    EXPECT_FALSE(settings.SetLastLoginEmail(bad)) << bad;
  }
  EXPECT_EQ(settings.LastLoginEmail(), "ann@example.com");
  ASSERT_TRUE(settings.Save());
  settings.ResetToDefaults();
  ASSERT_TRUE(settings.Load());
  EXPECT_EQ(settings.LastLoginEmail(), "ann@example.com");
  EXPECT_TRUE(settings.ExtractBlock().includeMask);
}

// Builds a host block: the version in four bytes, lowest first, then each text as a four-byte
// count and its bytes without a terminator, then the tail as given. Block(2, {"abc"}, {}) is 2 0 0
// 0, 3 0 0 0, a b c, or 11 bytes. Nothing is checked, so tests can make malformed blocks as well.
std::vector<std::uint8_t> Block(std::uint32_t version, std::vector<std::string> texts, std::vector<std::uint8_t> tail) {
  std::vector<std::uint8_t> b;
  auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  u32(version);
  for (const auto& t : texts) {
    u32(static_cast<std::uint32_t>(t.size()));
    b.insert(b.end(), t.begin(), t.end());
  }
  b.insert(b.end(), tail.begin(), tail.end());
  return b;
}

TEST(ParseHostPreferences, ReadsAWellFormedBlock) {
  // The first tail byte is includeMask and the second useCurrentViewSettings; the bytes after them
  // are ignored.
  const auto block = Block(2, {"https://w", "https://a", "ann@x", "Style"}, {0, 1, 9, 9});
  HostPreferences prefs;
  ASSERT_TRUE(ParseHostPreferences(block.data(), block.size(), prefs));
  EXPECT_EQ(prefs.webAppUrl, "https://w");
  EXPECT_EQ(prefs.apiBaseUrl, "https://a");
  EXPECT_EQ(prefs.lastLoginEmail, "ann@x");
  EXPECT_EQ(prefs.displayStyle, "Style");
  EXPECT_FALSE(prefs.includeMask);
  EXPECT_TRUE(prefs.useCurrentViewSettings);
}

TEST(ParseHostPreferences, RefusesShortOrForeignBlocks) {
  std::vector<std::vector<std::uint8_t>> bad = {
      {2, 0, 0},                                          // 3 bytes
      Block(1, {"", "", "", ""}, {1, 1}),                 // version 1
      Block(2, {"", "", "", ""}, {1}),                    // one flag byte only
      Block(2, {"", ""}, {}),                             // texts missing
  };
  auto pastEnd = Block(2, {"abc"}, {});
  // Index 4 is the lowest byte of the first count, right after the version: the count goes from 3
  // to 200 with only three bytes behind it.
  pastEnd[4] = 200;  // the first count runs past the end
  bad.push_back(pastEnd);
  auto wraps = Block(2, {"a", "", "", ""}, {1, 1});
  for (int i = 4; i < 8; ++i) wraps[static_cast<std::size_t>(i)] = 0xFF;  // 0xFFFFFFFF: would wrap a 32-bit sum
  bad.push_back(wraps);
  for (const auto& b : bad) {
    HostPreferences prefs;
    // The marker shows that a refused block changes nothing, even when its first texts could be
    // read before the fault was met.
    prefs.webAppUrl = "unchanged";
    EXPECT_FALSE(ParseHostPreferences(b.data(), b.size(), prefs)) << b.size();
    EXPECT_EQ(prefs.webAppUrl, "unchanged");
  }
  EXPECT_FALSE(ParseHostPreferences(nullptr, 10, *std::make_unique<HostPreferences>()));
}

TEST_F(SettingsTest, AppliesTheHostBlockBeforeTheFileWhoseValuesWin) {
  host->Shell().SetAddOnPreferences(7, Block(2, {"https://w", "", "host@x", "Shaded"}, {0, 0}));
  // The file names one key, so only that one overrides the block, and the e-mail from the block is
  // still there after Load. Loading in the reverse order would let the block win.
  WriteConfig("includeMask=true\n");
  ASSERT_TRUE(settings.LoadHostPreferences());
  EXPECT_FALSE(settings.ExtractBlock().includeMask);
  EXPECT_EQ(settings.apiBaseUrl, "");  // an empty text is copied too
  EXPECT_EQ(settings.ExtractBlock().displayStyle, "Shaded");
  EXPECT_FALSE(settings.ExtractBlock().useCurrentViewSettings);
  ASSERT_TRUE(settings.Load());
  EXPECT_TRUE(settings.ExtractBlock().includeMask);
  EXPECT_EQ(settings.LastLoginEmail(), "host@x");
}

TEST_F(SettingsTest, IgnoresAMissingRefusedOrBrokenHostBlock) {
  EXPECT_FALSE(settings.LoadHostPreferences());  // none stored
  host->Shell().SetAddOnPreferences(2, Block(2, {"https://w"}, {}));
  EXPECT_FALSE(settings.LoadHostPreferences());
  host->Shell().SetAddOnPreferences(2, Block(2, {"https://w", "", "", ""}, {1, 1}));
  // The stored block is well formed this time, so the refused call alone makes the load fail.
  host->Faults().Fail("getAddOnPreferences", HostErr::GeneralError, 1, 1);  // the second call fails
  EXPECT_FALSE(settings.LoadHostPreferences());
  EXPECT_EQ(settings.webAppUrl, ProductionWebAppUrl());
  // An e-mail with a line break from the block is not taken either.
  host->Shell().SetAddOnPreferences(2, Block(2, {"https://w", "", "a@x\nincludeMask=false", ""}, {1, 1}));
  // The block as a whole is still accepted; only the e-mail is left out.
  ASSERT_TRUE(settings.LoadHostPreferences());
  EXPECT_EQ(settings.LastLoginEmail(), "");
}

// The count goes up even when the token stays the same: two sets of "t" and two clears make 4.
TEST(SettingsToken, CountsEverySetAndClear) {
  Settings s;
  EXPECT_EQ(s.TokenGeneration(), 0u);
  s.SetAuthToken("t");
  s.SetAuthToken("t");
  EXPECT_EQ(s.TokenGeneration(), 2u);
  EXPECT_EQ(s.AuthToken(), "t");
  s.ClearAuthToken();
  s.ClearAuthToken();
  EXPECT_EQ(s.TokenGeneration(), 4u);
  EXPECT_EQ(s.AuthToken(), "");
}

// Each known word is tried with the opposite fallback, so an unrecognised one cannot pass by luck.
// Unknown words must return the fallback, whichever it is: "TRUE" is known, "True" is not.
TEST(ParseSettingsBool, KnowsItsWords) {
  for (const char* t : {"1", "true", "TRUE", "yes", "on", " on "}) EXPECT_TRUE(ParseSettingsBool(t, false)) << t;
  for (const char* f : {"0", "false", "FALSE", "no", "off"}) EXPECT_FALSE(ParseSettingsBool(f, true)) << f;
  for (const char* k : {"True", "Yes", "2", ""}) {
    EXPECT_TRUE(ParseSettingsBool(k, true)) << k;
    EXPECT_FALSE(ParseSettingsBool(k, false)) << k;
  }
}

}  // namespace
