/*
 * Checks how an open document is named and how its revision is tracked. DocumentIdentity makes or
 * adopts an id and counts each change in a generation; the two together form the key that tells
 * one opening of a document from the next. RevisionCache decides from the cost and age of the last
 * read whether a revision under such a key should be read again. FillRevision then puts a revision
 * into JSON text that was written without one.
 */
#include "Protocol/DocumentIdentity.h"

#include "Protocol/TextRules.h"

#include <gtest/gtest.h>

namespace Korvane::CadV2 {
namespace {

// The digits differ from call to call, so one id could have the right version and variant by
// chance; 200 make that very unlikely. The prefix takes 9 characters and the UUID 36, hence 45.
// Position 23 is the UUID's version digit (9 + 14) and position 28 its variant digit (9 + 19).
TEST(NewArchicadDocumentId, IsArchicadAndALowerCaseVersion4Uuid) {
  for (int i = 0; i < 200; ++i) {
    const std::string id = NewArchicadDocumentId();
    ASSERT_EQ(id.size(), 45u) << id;
    EXPECT_EQ(id.substr(0, 9), "archicad-");
    EXPECT_TRUE(HasUuidShape(id.substr(9), IsLowerHexDigit)) << id;
    EXPECT_EQ(id[23], '4') << id;
    EXPECT_NE(std::string("89ab").find(id[28]), std::string::npos) << id;
  }
  EXPECT_NE(NewArchicadDocumentId(), NewArchicadDocumentId());
}

TEST(DocumentIdentity, EveryChangeMovesTheGeneration) {
  int made = 0;
  // A counting maker makes the ids predictable and shows how often a new one was asked for.
  DocumentIdentity identity([&] { return "id-" + std::to_string(++made); });
  EXPECT_EQ(identity.Key(), "");
  EXPECT_EQ(identity.Get(true), "id-1");
  EXPECT_EQ(identity.Key(), "1:id-1");
  EXPECT_EQ(identity.Get(true), "id-1");  // made only once
  // Clearing counts as a change too: it takes the generation to 2, so the next id gets key 3 and
  // not 2.
  identity.Clear();
  EXPECT_EQ(identity.Key(), "");
  EXPECT_EQ(identity.Get(true), "id-2");
  EXPECT_EQ(identity.Key(), "3:id-2");
  identity.Adopt("id-2");
  EXPECT_EQ(identity.Key(), "4:id-2");  // the same id under a new key
  // Adopting an empty id is ignored; it neither clears the current id nor moves the generation.
  identity.Adopt("");
  EXPECT_EQ(identity.Key(), "4:id-2");
  identity.Generate();
  EXPECT_EQ(identity.Key(), "5:id-3");
}

TEST(DocumentIdentity, GetWithoutCreateClearsWhileIdOnlyLooks) {
  DocumentIdentity identity([] { return std::string("id"); });
  identity.Get(true);
  EXPECT_EQ(identity.Id(), "id");
  EXPECT_EQ(identity.Id(), "id");
  EXPECT_EQ(identity.Generation(), 1);
  EXPECT_EQ(identity.Get(false), "");  // Get(false) is a clear, never a look
  EXPECT_EQ(identity.Generation(), 2);
  EXPECT_EQ(identity.Get(false), "");  // without an id it changes nothing
  EXPECT_EQ(identity.Generation(), 2);
}

TEST(DocumentIdentity, TheDefaultMakerMakesArchicadIds) {
  DocumentIdentity identity;
  EXPECT_EQ(identity.Get(true).substr(0, 9), "archicad-");
}

TEST(ReconcileDocumentIds, NamesTheConflict) {
  // An empty result means the two ids agree; otherwise the text says what is wrong.
  EXPECT_EQ(ReconcileDocumentIds("a", "a"), "");
  EXPECT_EQ(ReconcileDocumentIds("a", "b"), "two document ids for one project: v1 context 'a', v2 hello 'b'");
  EXPECT_EQ(ReconcileDocumentIds("", "b"), "a document id is missing (v1 '', v2 'b')");
  EXPECT_EQ(ReconcileDocumentIds("a", ""), "a document id is missing (v1 'a', v2 '')");
}

// The dearer the last read, the longer the wait. At 250 ms it may be read again at once; at 1000
// ms it waits 30 s, so 129'999 is too early and 130'000 is due; at 1001 ms it is not repeated even
// 900 s later.
TEST(RevisionCache, ReadsAgainByTheCostAndAgeOfTheLastRead) {
  RevisionCache cache;
  EXPECT_TRUE(cache.ShouldRead("k", true, 0));
  EXPECT_FALSE(cache.Lookup("k").has_value());
  const struct {
    std::int64_t lastReadMs;
    std::int64_t nowMs;
    bool read;
  } cases[] = {
      {1001, 1'000'000, false}, {1001, 100, false},  {1000, 100'000 + 30'000, true}, {1000, 100'000 + 29'999, false},
      {250, 100'000, true},     {251, 100'001, false}, {500, 99'999, true},  // the clock went back
  };
  for (const auto& c : cases) {
    cache.Store("k", c.lastReadMs, 100'000);
    EXPECT_EQ(cache.ShouldRead("k", true, c.nowMs), c.read) << c.lastReadMs << " at " << c.nowMs;
    // The cached entry holds reading back only for the same key and with the flag set. Without the
    // flag, or for another or an empty key, a read is due whatever the cost.
    EXPECT_TRUE(cache.ShouldRead("k", false, c.nowMs));
    EXPECT_TRUE(cache.ShouldRead("other", true, c.nowMs));
    EXPECT_TRUE(cache.ShouldRead("", true, c.nowMs));
  }
  // Each Store replaced the one before, so the entry is that of the last case.
  const auto entry = cache.Lookup("k");
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->lastReadMs, 500);
  EXPECT_EQ(entry->storedAtMs, 100'000);
  EXPECT_FALSE(cache.Lookup("").has_value());
}

TEST(FillRevision, FillsEveryNullRevision) {
  EXPECT_EQ(FillRevision(R"({"revision":null,"x":{"revision":null}})", "r0a1b2c3d-4"),
            R"({"revision":"r0a1b2c3d-4","x":{"revision":"r0a1b2c3d-4"}})");
  // With no revision to fill in, the null stays. The match is on exact text, so a space after the
  // colon is enough to prevent it.
  EXPECT_EQ(FillRevision(R"({"revision":null})", ""), R"({"revision":null})");
  EXPECT_EQ(FillRevision(R"({"revision": null})", "r0a1b2c3d-4"), R"({"revision": null})");
  // A revision that itself spells the pattern is not filled again.
  EXPECT_EQ(FillRevision(R"("revision":null)", R"("revision":null)"), R"("revision":""revision":null")");
}

}  // namespace
}  // namespace Korvane::CadV2
