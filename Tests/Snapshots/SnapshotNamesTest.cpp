/*
 * Fixes the exact text of snapshot folder names, ids, leftover names, paths and sidecars. These
 * strings end up on disk, and the name checks decide what is recognised there, so a change in form
 * could leave existing snapshots unrecognised. A generated id is fed back to its own checker, and
 * a long path makes the round trip through the Windows prefix and back.
 */
#include <gtest/gtest.h>

#include <string>

#include "Foundation/WireTime.h"
#include "Platform/GS/UniString.h"
#include "Snapshots/SnapshotNames.h"
#include "Snapshots/SnapshotPaths.h"
#include "Snapshots/SnapshotSidecar.h"

namespace Korvane::CadV2 {
namespace {

// The name keeps the first 32 hex digits of the id's SHA-256, half of the full 64. The check
// ignores case but insists on the prefix, the length and hex digits.
TEST(SnapshotNames, DocumentFolderIsNamedByTheIdsDigest) {
  EXPECT_EQ(SnapshotFolderName("abc"), "archicad-ba7816bf8f01cfea414140de5dae2223");
  EXPECT_TRUE(IsSnapshotFolderName("archicad-ba7816bf8f01cfea414140de5dae2223"));
  EXPECT_TRUE(IsSnapshotFolderName("ARCHICAD-BA7816BF8F01CFEA414140DE5DAE2223"));
  EXPECT_FALSE(IsSnapshotFolderName("archicad-ba7816bf8f01cfea414140de5dae222"));
  EXPECT_FALSE(IsSnapshotFolderName("archicad-ba7816bf8f01cfea414140de5dae222g"));
  EXPECT_FALSE(IsSnapshotFolderName("archicax-ba7816bf8f01cfea414140de5dae2223"));
}

TEST(SnapshotNames, SnapshotIdCarriesTheTakesUtcTime) {
  std::int64_t ticks = 0;
  ASSERT_TRUE(ParseRfc3339Ticks("2026-03-17T14:25:01.123Z", ticks));
  const std::string id = NewSnapshotId(ticks);
  // Twenty-one characters: 5 for the prefix, 8 for the date, 6 for the time and a dash after each
  // of those two. The milliseconds do not appear.
  EXPECT_EQ(id.substr(0, 21), "snap-20260317-142501-");
  EXPECT_TRUE(IsSnapshotId(id)) << id;
  EXPECT_NE(NewSnapshotId(ticks), id);  // the random part
}

// Unlike folder names, ids must be lower case throughout, with exactly eight characters at the
// end.
TEST(SnapshotNames, SnapshotIdShape) {
  struct Case {
    const char* text;
    bool id;
  } cases[] = {
      {"snap-20260317-142501-3fa9c2d0", true},
      {"SNAP-20260317-142501-3fa9c2d0", false},
      {"snap-20260317-142501-3FA9C2D0", false},
      {"snap-20260317-142501-3fa9c2d", false},
      {"snap-20260317-142501-3fa9c2d00", false},
      {"snap-2026031a-142501-3fa9c2d0", false},
      {"snap-20260317_142501-3fa9c2d0", false},
      {"snap-20260317-14250x-3fa9c2d0", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsSnapshotId(c.text), c.id) << c.text;
}

// Case is ignored, and a name needs one of the three prefixes, a non-empty middle without spaces
// and a project extension at the very end. A snapshot's own data file must not pass, or it would
// be taken for a leftover.
TEST(SnapshotNames, LeftoverFileNames) {
  struct Case {
    const char* name;
    bool leftover;
  } cases[] = {
      {"Restore-snap-20260317-142501-3fa9c2d0-2.PLN", true},
      {"ondisk-snap-20260317-142501-3fa9c2d0-1.pla", true},
      {"rescue-x_1.tpl", true},
      {"restore-.pln", false},
      {"restore-abc.pln.bak", false},
      {"restore-a b.pln", false},
      {"restore-abc.pdf", false},
      {"snap-20260317-142501-3fa9c2d0.pln", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsLeftoverFileName(c.name), c.leftover) << c.name;
}

TEST(SnapshotPaths, LongPathsGetThePrefixTheirKindNeeds) {
  // 240 units is the longest path left bare, and one more brings the prefix. In the share path 15
  // units come before the 226 letters, which also makes 241. Slashes turn into backslashes with
  // the prefix, because Windows does not convert them in such paths; relative and already prefixed
  // paths stay as given.
  const std::string drive240 = "C:/" + std::string(237, 'a');
  const std::string drive241 = "C:/" + std::string(238, 'a');
  const std::string unc241 = "\\\\server/share/" + std::string(226, 'b');
  const std::string relative = "folder/" + std::string(300, 'c');
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {drive240, drive240},
      {drive241, "\\\\?\\C:\\" + std::string(238, 'a')},
      {unc241, "\\\\?\\UNC\\server\\share\\" + std::string(226, 'b')},
      {relative, relative},
      {"\\\\?\\" + relative, "\\\\?\\" + relative},
      {"\\\\.\\" + relative, "\\\\.\\" + relative},
  };
  for (const Case& c : cases) EXPECT_EQ(GS::Utf16ToUtf8(ToLongWidePath(c.in)), c.out) << c.in.size();

  // Units, not bytes: 239 characters and one that takes two UTF-16 units is 241 units.
  const std::string astral = "C:/" + std::string(236, 'a') + "\xF0\x9F\x98\x80";
  // Counting whole characters would give 240 here, and so no prefix.
  EXPECT_EQ(GS::Utf16ToUtf8(ToLongWidePath(astral)).substr(0, 4), "\\\\?\\");
}

TEST(SnapshotPaths, LongPathPrefixComesOffAgain) {
  EXPECT_EQ(FromLongWidePath(u"\\\\?\\C:\\x\\y.pln"), "C:\\x\\y.pln");
  EXPECT_EQ(FromLongWidePath(u"\\\\?\\UNC\\server\\share\\y.pln"), "\\\\server\\share\\y.pln");
  EXPECT_EQ(FromLongWidePath(u"/home/u/y.pln"), "/home/u/y.pln");
  const std::string longDrive = "C:\\" + std::string(300, 'd');
  EXPECT_EQ(FromLongWidePath(ToLongWidePath(longDrive)), longDrive);
}

TEST(SnapshotPaths, JoinPath) {
  EXPECT_EQ(JoinPath("/root", "archicad-x"), "/root/archicad-x");
  EXPECT_EQ(JoinPath("/root/", "archicad-x"), "/root/archicad-x");
  EXPECT_EQ(JoinPath("/root", "/elsewhere"), "/elsewhere");
}

// Compares the whole text, so member order, the escaped quote and the written-out null for a
// missing plan are all held fixed.
TEST(SnapshotSidecar, CompactTextInItsFixedOrder) {
  SnapshotRecord record;
  record.snapshotId = "snap-20260317-142501-3fa9c2d0";
  record.documentId = "doc-1";
  record.sourcePath = "/projects/Ho\"use.pln";
  record.bytes = 1234;
  record.sha256 = std::string(64, 'a');
  ASSERT_TRUE(ParseRfc3339Ticks("2026-03-17T14:25:01.123Z", record.takenAt));
  record.commandId = "cmd-1";
  EXPECT_EQ(SidecarText(record),
            "{\"snapshotId\":\"snap-20260317-142501-3fa9c2d0\",\"documentId\":\"doc-1\","
            "\"sourcePath\":\"/projects/Ho\\\"use.pln\",\"bytes\":1234,\"sha256\":\"" +
                std::string(64, 'a') +
                "\",\"takenAt\":\"2026-03-17T14:25:01.123Z\",\"mode\":\"save_then_copy\",\"planId\":null,"
                "\"commandId\":\"cmd-1\"}");
  record.planId = "plan-7";
  EXPECT_NE(SidecarText(record).find("\"planId\":\"plan-7\",\"commandId\""), std::string::npos);
}

}  // namespace
}  // namespace Korvane::CadV2
