/*
 * Checks the bookkeeping that decides whether an earlier write to an ARCHICAD document can still
 * be taken back. The tests feed the ledger committed actions with element stamps from before and
 * after each write, plus stamp totals for the whole model, then read back revisions, sequence
 * numbers, noted host edits and the verdict of ClassifyElements. Order matters throughout: each
 * write is judged against the stamps and totals left by the calls before it. A revision belongs to
 * one document's session, while the change sequence is a single counter for the ledger.
 */
#include "Snapshots/UndoLedger.h"

#include <gtest/gtest.h>

#include <string>

namespace Korvane::CadV2 {
namespace {

const std::string kKey = "1:archicad-doc";
// Element ids in the two spellings the ledger must treat as one.
const std::string kWallLower = "{0a0a0a0a-0000-4000-8000-00000000000a}";
// The spelling the ledger stores and returns, upper case without braces, so expected values use
// this one.
const std::string kWall = "0A0A0A0A-0000-4000-8000-00000000000A";
const std::string kDoor = "0B0B0B0B-0000-4000-8000-00000000000B";
const std::string kSlab = "0C0C0C0C-0000-4000-8000-00000000000C";

class UndoLedgerTest : public ::testing::Test {
 protected:
  // The injected session id source makes revision texts predictable: the EnsureDocument call below
  // draws 00000001. The fixed padding yields eight characters for up to nine sessions in one test.
  UndoLedgerTest()
      : ledger([this] {
          ++sessions;
          return "0000000" + std::to_string(sessions);
        }) {
    ledger.EnsureDocument(kKey, "archicad-doc");
  }

  // Usable only while kKey is registered, because SessionIdOf gives nullptr for a key the ledger
  // does not know.
  std::int64_t Revision() const { return ledger.SessionIdOf(kKey)->revision; }

  // Builds a write as if its created elements were the whole model, which is why the totals come
  // from them alone.
  static CommittedAction Create(const std::string& commandId, std::map<std::string, std::uint64_t> created) {
    CommittedAction action;
    action.commandId = commandId;
    action.stepName = "KOR\\VANE: step " + commandId;
    action.effect = "create";
    action.created = std::move(created);
    // Must read action.created, since the parameter has been moved from. The result is the element
    // count and the highest stamp: a wall at 7 and a slab at 8 give {2, 8}.
    action.totalsAfter = SummarizeStamps(action.created);
    return action;
  }

  // The before stamp is what a test varies: equal to the ledger's last known stamp it means nobody
  // else touched the element, different it means an outside edit.
  static CommittedAction Change(const std::string& commandId, const std::string& id, std::uint64_t before,
                                std::uint64_t after) {
    CommittedAction action;
    action.commandId = commandId;
    action.stepName = "KOR\\VANE: change";
    action.effect = "change";
    action.modifiedBefore[id] = before;
    action.modifiedAfter[id] = after;
    action.totalsAfter = {1, after};
    return action;
  }

  // Declared ahead of ledger because members are initialised in declaration order; the counter is
  // then already 0 whenever the ledger can call the lambda.
  int sessions = 0;
  UndoLedger ledger;
};

TEST_F(UndoLedgerTest, NewDocumentStartsAtRevisionZeroOfItsOwnSession) {
  // The text is "r", the session id, a dash and the revision number.
  EXPECT_EQ(ledger.RevisionOf(kKey), "r00000001-0");
  EXPECT_EQ(ledger.FindDocument(kKey)->documentOrdinal, 1);
  EXPECT_FALSE(ledger.RevisionOf("2:other").has_value());
  EXPECT_EQ(ledger.SessionIdOf("2:other"), nullptr);

  // Seeing the key again changes nothing.
  ledger.EnsureDocument(kKey, "ignored");
  EXPECT_EQ(ledger.FindDocument(kKey)->documentId, "archicad-doc");
  // Still one, so the repeated EnsureDocument did not draw a second session id.
  EXPECT_EQ(sessions, 1);
}

TEST_F(UndoLedgerTest, ForgottenDocumentSeenAgainStartsANewHistory) {
  ledger.BumpRevision(kKey, {3, 9});
  ledger.ForgetDocument(kKey);
  EXPECT_FALSE(ledger.HasDocument(kKey));
  ledger.EnsureDocument(kKey, "archicad-doc");
  EXPECT_EQ(ledger.RevisionOf(kKey), "r00000002-0");
  // Ordinals are not reused, which lets a mark or action from the forgotten history be told apart
  // from the new one under the same key.
  EXPECT_EQ(ledger.FindDocument(kKey)->documentOrdinal, 2);
  // The totals {3, 9} went with the old session, leaving nothing to compare a next reading
  // against.
  EXPECT_FALSE(ledger.SessionIdOf(kKey)->hasTotals);
}

TEST_F(UndoLedgerTest, HostEditsFoundByStamps) {
  struct Case {
    StampTotals totals;
    std::string cause;
    bool noted;
    std::int64_t revision;
  };
  // The rows run in order against one ledger, each compared with the totals of the row before.
  // From {11, 100} to {11, 140} the count stays the same, so the higher stamp alone has to reveal
  // the edit.
  const Case cases[] = {
      {{10, 100}, "edit", false, 0},  // the first read only learns the totals
      {{10, 100}, "edit", false, 0},  // same totals
      {{11, 100}, "edit", true, 1},   // an element more
      {{11, 140}, "", true, 2},       // a higher stamp, no cause given
      {{11, 140}, "", false, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ledger.NoteHostEditByStamps(kKey, c.totals, c.cause), c.noted);
    EXPECT_EQ(Revision(), c.revision);
  }
  const LedgerDocument& document = *ledger.FindDocument(kKey);
  // Stops the test here if the size is wrong, as the lines below index into the vector.
  ASSERT_EQ(document.hostEdits.size(), 2u);
  EXPECT_EQ(document.hostEdits[0].text, "edit");
  // An empty cause is replaced by this default text.
  EXPECT_EQ(document.hostEdits[1].text, "ARCHICAD edit (seen by the element count or modiStamp)");
  EXPECT_EQ(document.hostEdits[0].sequence, 1);
  EXPECT_EQ(document.hostEdits[1].sequence, 2);
  EXPECT_FALSE(ledger.NoteHostEditByStamps("9:unknown", {1, 1}, "edit"));
}

TEST_F(UndoLedgerTest, WhatMovesTheRevisionAndTheChangeSequence) {
  ledger.BumpRevision(kKey, {1, 5});
  EXPECT_EQ(Revision(), 1);
  EXPECT_EQ(ledger.ChangeSequence(), 1);
  EXPECT_EQ(ledger.FindDocument(kKey)->lastChangeSequence, 1);

  const LedgerAction& action = ledger.RecordAction(kKey, Create("cmd-a", {{kWall, 7}}));
  EXPECT_EQ(action.actionId, "ac-undo-1");
  EXPECT_EQ(action.sequence, 2);
  EXPECT_EQ(Revision(), 2);
  EXPECT_EQ(ledger.FindDocument(kKey)->lastChangeSequence, 1);  // a write of ours is not an outside change

  // An id without an action is skipped, and the revision moves by one although two ids are passed.
  ledger.MarkCompensated(kKey, {"cmd-a", "not-an-action"}, {0, 0});
  EXPECT_TRUE(ledger.FindAction("cmd-a")->compensated);
  EXPECT_EQ(Revision(), 3);
  EXPECT_EQ(ledger.ChangeSequence(), 3);

  ledger.MarkCompensatedWithoutTotals(kKey, {});
  EXPECT_EQ(Revision(), 3);  // the model could not be read: only the sequence moves
  EXPECT_EQ(ledger.ChangeSequence(), 4);
  EXPECT_EQ(ledger.FindDocument(kKey)->lastChangeSequence, 4);

  // A key without a document uses up no sequence number.
  ledger.BumpRevision("9:unknown", {1, 1});
  EXPECT_EQ(ledger.ChangeSequence(), 4);
}

TEST_F(UndoLedgerTest, RecordingForAnUnknownKeyCreatesItsDocument) {
  const LedgerAction& action = ledger.RecordAction("5:new", Create("cmd-a", {{kWall, 7}}));
  // The fixture's document already holds ordinal 1. The new one starts at revision 0 and this
  // action takes it to 1.
  EXPECT_EQ(action.documentOrdinal, 2);
  EXPECT_EQ(action.documentId, "");
  EXPECT_EQ(ledger.RevisionOf("5:new"), "r00000002-1");
}

TEST_F(UndoLedgerTest, ActionKeepsCanonicalIdsAndKnowsWhetherDeletingTakesItBack) {
  struct Case {
    const char* name;
    std::string effect;
    std::map<std::string, std::uint64_t> created;
    std::vector<std::string> modified;
    std::vector<std::string> deleted;
    std::vector<std::string> hostIds;
    bool compensable;
  };
  // Deleting takes an action back only if its effect is "create", it created something, it deleted
  // nothing and everything it modified is among its named hosts. Each failing row breaks one of
  // these conditions.
  const Case cases[] = {
      {"plain create", "create", {{kWallLower, 7}}, {}, {}, {}, true},
      {"door in a named wall", "create", {{kDoor, 8}}, {kWall}, {}, {kWall}, true},
      {"modified a stranger", "create", {{kDoor, 8}}, {kSlab}, {}, {kWall}, false},
      {"deleted something", "create", {{kDoor, 8}}, {}, {kSlab}, {}, false},
      {"created nothing", "create", {}, {kWall}, {}, {kWall}, false},
      {"a change step", "change", {{kDoor, 8}}, {}, {}, {}, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    CommittedAction action = Create("cmd-" + std::to_string(++n), c.created);
    action.effect = c.effect;
    for (const std::string& id : c.modified) {
      action.modifiedBefore[id] = 1;
      action.modifiedAfter[id] = 2;
    }
    action.deleted = c.deleted;
    action.namedHostIds = c.hostIds;
    // A new ledger per row keeps stamps of earlier rows from influencing the result.
    UndoLedger fresh;
    fresh.EnsureDocument(kKey, "doc");
    EXPECT_EQ(fresh.RecordAction(kKey, action).compensable, c.compensable) << c.name;
  }

  const LedgerAction& stored = ledger.RecordAction(kKey, Create("cmd-x", {{kWallLower, 7}}));
  ASSERT_EQ(stored.elements.size(), 1u);
  EXPECT_EQ(stored.elements.begin()->first, kWall);
  EXPECT_EQ(ledger.ActionOrder(), std::vector<std::string>{"cmd-x"});
}

// The before stamp 7 matches what cmd-a left, so cmd-a's record moves on to 12 and cmd-b is listed
// as a later writer. Had the record stayed at 7, a later check against the model's 12 would take
// our own write for someone else's. The id is passed in the other spelling on purpose.
TEST_F(UndoLedgerTest, ALaterWriteOfOursCarriesTheEarlierStampForward) {
  ledger.RecordAction(kKey, Create("cmd-a", {{kWall, 7}}));
  ledger.RecordAction(kKey, Change("cmd-b", kWallLower, 7, 12));
  const LedgerAction& a = *ledger.FindAction("cmd-a");
  EXPECT_EQ(a.elements.at(kWall), 12u);
  EXPECT_EQ(a.laterWriters.at(kWall), std::vector<std::string>{"cmd-b"});
  EXPECT_TRUE(a.changedOutside.empty());
  EXPECT_TRUE(ledger.FindDocument(kKey)->hostEdits.empty());
}

TEST_F(UndoLedgerTest, AnEditInArchicadBeforeOurNextWriteIsFoundByThatWrite) {
  ledger.RecordAction(kKey, Create("cmd-a", {{kWall, 7}}));
  ledger.RecordAction(kKey, Change("cmd-b", kWall, 9, 12));  // 9: someone touched it after our 7
  const LedgerAction& a = *ledger.FindAction("cmd-a");
  // The mismatch keeps the stamp at 7; moving it to 12 would hide the outside edit.
  EXPECT_EQ(a.elements.at(kWall), 7u);
  EXPECT_EQ(a.changedOutside.count(kWall), 1u);
  const LedgerDocument& document = *ledger.FindDocument(kKey);
  ASSERT_EQ(document.hostEdits.size(), 1u);
  EXPECT_EQ(document.hostEdits[0].text, "ARCHICAD edit of " + kWall + " (found by our next write)");
  // The found edit is numbered ahead of the write that revealed it: cmd-a has 1, the edit 2, cmd-b
  // 3.
  EXPECT_EQ(document.hostEdits[0].sequence, 2);
  EXPECT_EQ(ledger.FindAction("cmd-b")->sequence, 3);
  EXPECT_EQ(Revision(), 2);  // one per action; the found edit only takes a sequence number

  // Undoing A now would delete an element somebody else has changed.
  const ActionCheck check = ledger.ClassifyElements("cmd-a", {{kWall, 12}}, {}, {});
  EXPECT_EQ(check.state, "changed");
  EXPECT_EQ(check.changedOutside, std::vector<std::string>{kWall});
  EXPECT_EQ(check.changed, std::vector<std::string>{kWall});
  // The model's 12 comes from cmd-b, yet the blame stays with the outside edit, so undoing cmd-b
  // along with cmd-a would not clear this.
  EXPECT_TRUE(check.laterCommands.empty());
}

TEST_F(UndoLedgerTest, AnEditAlreadySeenIsNotRecordedTwice) {
  ledger.NoteHostEditByStamps(kKey, {1, 7}, "edit");
  ledger.RecordAction(kKey, Create("cmd-a", {{kWall, 7}}));
  ledger.NoteHostEditByStamps(kKey, {1, 9}, "edit");  // the stamps showed the edit already
  ledger.RecordAction(kKey, Change("cmd-b", kWall, 9, 12));
  // The element is still marked although no second host edit is added; the two records are kept
  // independently.
  EXPECT_EQ(ledger.FindAction("cmd-a")->changedOutside.count(kWall), 1u);
  EXPECT_EQ(ledger.FindDocument(kKey)->hostEdits.size(), 1u);

  // A revision bump after our last write counts as having seen it too.
  UndoLedger other;
  other.EnsureDocument(kKey, "doc");
  other.RecordAction(kKey, Create("cmd-a", {{kWall, 7}}));
  other.BumpRevision(kKey, {1, 9});
  other.RecordAction(kKey, Change("cmd-b", kWall, 9, 12));
  EXPECT_TRUE(other.FindDocument(kKey)->hostEdits.empty());
}

// With no before stamp there is no telling whether someone edited the wall between the two writes.
// The ledger therefore neither carries the stamp forward nor reports an outside edit, but marks
// the element as unverified.
TEST_F(UndoLedgerTest, AWriteWithoutAStampFromBeforeIsUnverified) {
  ledger.RecordAction(kKey, Create("cmd-a", {{kWall, 7}}));
  CommittedAction b = Change("cmd-b", kWall, 7, 12);
  b.modifiedBefore.clear();
  ledger.RecordAction(kKey, b);
  const LedgerAction& a = *ledger.FindAction("cmd-a");
  EXPECT_EQ(a.writtenUnverified.count(kWall), 1u);
  EXPECT_EQ(a.elements.at(kWall), 7u);
  EXPECT_TRUE(a.laterWriters.empty());
}

TEST_F(UndoLedgerTest, LostEditsSinceAMark) {
  const UndoMark mark = ledger.MarkOf(kKey);
  EXPECT_FALSE(mark.missing);
  EXPECT_EQ(mark.documentOrdinal, 1);
  LostEdits none = ledger.LostEditsSince(mark);
  EXPECT_EQ(none.count, 0);
  EXPECT_TRUE(none.exact);

  ledger.NoteHostEditByStamps(kKey, {0, 0}, "edit");  // totals only
  // Each round raises both the count and the highest stamp, so all 25 readings register as edits.
  // The padding makes every label longer than 120 characters.
  for (std::uint64_t i = 1; i <= 25; ++i) {
    ledger.NoteHostEditByStamps(kKey, {i, i}, "edit " + std::to_string(i) + std::string(130, 'x'));
  }
  const LostEdits lost = ledger.LostEditsSince(mark);
  // The count covers all edits, while the labels stop at 20, newest first: 25 down to 6.
  EXPECT_EQ(lost.count, 25);
  EXPECT_TRUE(lost.truncated);
  EXPECT_FALSE(lost.exact);
  ASSERT_EQ(lost.labels.size(), 20u);
  EXPECT_EQ(lost.labels.front().rfind("edit 25", 0), 0u);
  EXPECT_EQ(lost.labels.back().rfind("edit 6", 0), 0u);
  // The marker has 12 characters but 14 bytes in UTF-8, because the ellipsis takes three. A cut
  // label is thus 108 bytes of text plus 14, or 122 in all.
  EXPECT_EQ(lost.labels.front().size(), 120u - 12u + std::string("…[truncated]").size());

  // A mark taken later sees only what came after it.
  const UndoMark late = ledger.MarkOf(kKey);
  ledger.NoteHostEditByStamps(kKey, {99, 99}, "edit");
  EXPECT_EQ(ledger.LostEditsSince(late).count, 1);
}

TEST_F(UndoLedgerTest, LostEditsOfAMarkOutsideTheCurrentHistoryAreNotExact) {
  const UndoMark unknown = ledger.MarkOf("7:unknown");
  EXPECT_TRUE(unknown.missing);
  EXPECT_EQ(unknown.documentOrdinal, -1);
  const LostEdits fromMissing = ledger.LostEditsSince(unknown);
  EXPECT_EQ(fromMissing.count, 0);
  // A count of 0 here does not mean nothing was lost; exact is what tells the caller so.
  EXPECT_FALSE(fromMissing.exact);

  const UndoMark mark = ledger.MarkOf(kKey);
  ledger.ForgetDocument(kKey);
  ledger.EnsureDocument(kKey, "archicad-doc");  // same key, new ordinal
  // The mark carries ordinal 1 and the document now has 2, so the edits between them cannot be
  // fully known.
  EXPECT_FALSE(ledger.LostEditsSince(mark).exact);
}

TEST_F(UndoLedgerTest, ClassifyingAnActionForAnUndo) {
  CommittedAction a = Create("cmd-a", {{kWall, 7}, {kSlab, 8}});
  ledger.RecordAction(kKey, a);
  const std::map<std::string, std::string> noHosted;

  const ActionCheck clean = ledger.ClassifyElements("cmd-a", {{kWall, 7}, {kSlab, 8}}, noHosted, {});
  EXPECT_TRUE(clean.found);
  EXPECT_TRUE(clean.clean);
  EXPECT_EQ(clean.state, "");

  const ActionCheck gone = ledger.ClassifyElements("cmd-a", {}, noHosted, {});
  // Missing elements share the state "changed" with edited ones; allGone is what separates them.
  EXPECT_EQ(gone.state, "changed");
  EXPECT_TRUE(gone.allGone);
  EXPECT_EQ(gone.gone.size(), 2u);
  EXPECT_FALSE(gone.clean);

  const ActionCheck edited = ledger.ClassifyElements("cmd-a", {{kWall, 9}, {kSlab, 8}}, noHosted, {});
  EXPECT_EQ(edited.state, "changed");
  EXPECT_EQ(edited.changed, std::vector<std::string>{kWall});
  EXPECT_FALSE(edited.allGone);

  // A door placed by hand in our wall would be deleted with it.
  const ActionCheck hosting = ledger.ClassifyElements(
      "cmd-a", {{kWall, 7}, {kSlab, 8}, {kDoor, 3}}, {{kDoor, "{0a0a0a0a-0000-4000-8000-00000000000a}"}}, {});
  // The map leads from a hosted element to its host, given here in the braced spelling. Both
  // stamps still match, so the foreign door is the sole obstacle.
  EXPECT_EQ(hosting.state, "hosts_foreign");
  EXPECT_FALSE(hosting.clean);
  EXPECT_EQ(hosting.foreignHosted, std::vector<std::string>{kDoor});

  EXPECT_EQ(ledger.ClassifyElements("nope", {}, noHosted, {}).state, "not_found");
  EXPECT_FALSE(ledger.ClassifyElements("nope", {}, noHosted, {}).found);
}

TEST_F(UndoLedgerTest, LaterWritersOfOursBlockAnUndoUnlessUndoneTogether) {
  ledger.RecordAction(kKey, Create("cmd-a", {{kWall, 7}}));
  CommittedAction door = Create("cmd-b", {{kDoor, 20}});
  // Placing the door also raises the wall's stamp from 7 to 12, as a named host.
  door.modifiedBefore[kWall] = 7;
  door.modifiedAfter[kWall] = 12;
  door.namedHostIds = {kWall};
  ledger.RecordAction(kKey, door);
  const std::map<std::string, std::uint64_t> model = {{kWall, 12}, {kDoor, 20}};
  const std::map<std::string, std::string> hosted = {{kDoor, kWall}};

  const ActionCheck alone = ledger.ClassifyElements("cmd-a", model, hosted, {});
  // The door is foreign to cmd-a as well, but a later writer takes precedence over "hosts_foreign"
  // in the state.
  EXPECT_EQ(alone.state, "changed");
  EXPECT_EQ(alone.laterCommands, std::vector<std::string>{"cmd-b"});
  EXPECT_EQ(alone.foreignHosted, std::vector<std::string>{kDoor});

  // Naming cmd-b as undone in the same go removes both objections, the later write and the hosted
  // door.
  const ActionCheck together = ledger.ClassifyElements("cmd-a", model, hosted, {"cmd-b"});
  EXPECT_TRUE(together.clean);
  EXPECT_TRUE(together.laterCommands.empty());
  EXPECT_TRUE(ledger.FindAction("cmd-b")->compensable);
}

TEST_F(UndoLedgerTest, ClassifyingActionsThatCannotBeTakenBack) {
  CommittedAction change = Change("cmd-c", kSlab, 1, 2);
  ledger.RecordAction(kKey, Create("cmd-a", {{kWall, 7}}));
  ledger.RecordAction(kKey, change);
  // The stamp matches exactly; the kind of action alone rules it out.
  EXPECT_EQ(ledger.ClassifyElements("cmd-c", {{kSlab, 2}}, {}, {}).state, "modified_or_deleted");

  // Everything it made was deleted by hand: still not an action a delete takes back.
  CommittedAction changeThatCreated = Create("cmd-e", {{kDoor, 4}});
  changeThatCreated.effect = "change";
  ledger.RecordAction(kKey, changeThatCreated);
  const ActionCheck allGone = ledger.ClassifyElements("cmd-e", {}, {}, {});
  // This state wins over "changed", which a create action with all its elements gone would get.
  EXPECT_EQ(allGone.state, "modified_or_deleted");
  EXPECT_TRUE(allGone.allGone);
  EXPECT_EQ(allGone.gone, std::vector<std::string>{kDoor});

  ledger.MarkCompensated(kKey, {"cmd-a"}, {0, 0});
  EXPECT_EQ(ledger.ClassifyElements("cmd-a", {}, {}, {}).state, "compensated");

  ledger.RecordAction(kKey, Create("cmd-d", {{kDoor, 30}}));
  ledger.ForgetDocument(kKey);
  const ActionCheck other = ledger.ClassifyElements("cmd-d", {{kDoor, 30}}, {}, {});
  // The action outlives its forgotten document and can still be looked up.
  EXPECT_EQ(other.state, "other_document");
  // True even though the map passed in holds the door at its recorded stamp: that reading does not
  // count for an action of another history.
  EXPECT_TRUE(other.allGone);
}

TEST(NewLedgerSessionIdTest, EightLowerCaseHexDigits) {
  // Repeated draws give a missing zero padding, visible only in ids with leading zeros, more
  // chances to show.
  for (int i = 0; i < 20; ++i) {
    const std::string id = NewLedgerSessionId();
    ASSERT_EQ(id.size(), 8u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
  }
  EXPECT_EQ(SummarizeStamps({}), (StampTotals{0, 0}));
  // The largest 64-bit value must win as the highest stamp; compared as signed it would be -1 and
  // lose to 9.
  EXPECT_EQ(SummarizeStamps({{"a", 5}, {"b", 0xFFFFFFFFFFFFFFFFull}, {"c", 9}}), (StampTotals{3, 0xFFFFFFFFFFFFFFFFull}));
}

}  // namespace
}  // namespace Korvane::CadV2
