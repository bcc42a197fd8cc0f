// The project-stamp gate on its own, and the write host's gated and after-run reads that
// use it, against the simulated host.

#include "Engine/StampGate.h"

#include "WriteHostFixture.h"

#include "Foundation/GuidText.h"

namespace Korvane::CadV2::AcHost {
namespace {

// The first row may skip, and the other rows each vary one condition from it. The rows with 19 and
// 20 skips mark the limit: the twentieth skip is still allowed, the twenty-first is not. A stamp
// missing on either side rules out a skip, because nothing proves the model is unchanged.
TEST(StampGateRulesTest, WhenAReadMayBeSkipped) {
  struct Case {
    const char* name;
    bool on;
    std::string storedKey;
    std::optional<std::uint64_t> storedStamp;
    std::int32_t skips;
    std::string key;
    std::optional<std::uint64_t> stamp;
    bool maySkip;
  };
  const Case cases[] = {
      {"same key and stamp", true, "1:doc", 7, 0, "1:doc", 7, true},
      {"nineteen skips so far", true, "1:doc", 7, 19, "1:doc", 7, true},
      {"twenty skips so far", true, "1:doc", 7, 20, "1:doc", 7, false},
      {"other stamp", true, "1:doc", 7, 0, "1:doc", 8, false},
      {"other key", true, "1:doc", 7, 0, "2:doc", 7, false},
      {"empty key", true, "", 7, 0, "", 7, false},
      {"stamp unread now", true, "1:doc", 7, 0, "1:doc", std::nullopt, false},
      {"stamp unread before", true, "1:doc", std::nullopt, 0, "1:doc", 7, false},
      {"gate off", false, "1:doc", 7, 0, "1:doc", 7, false},
  };
  for (const Case& c : cases) {
    // Each row gets a fresh gate, so no state carries over from the row before.
    StampGate gate;
    gate.on = c.on;
    gate.documentKey = c.storedKey;
    gate.projectStamp = c.storedStamp;
    gate.skipCount = c.skips;
    EXPECT_EQ(gate.MaySkip(c.key, c.stamp), c.maySkip) << c.name;
  }
}

// The last argument of NoteFullRead says whether the model just read equals the one before it. The
// calls run from stamp 42 to 43 with a new model, then 43 with the same model, then 43 with a
// different one. Only the last contradicts the gate's assumption that an equal stamp means an
// equal model, so only it answers true.
TEST(StampGateRulesTest, AFullReadChecksTheGate) {
  StampGate gate;
  EXPECT_FALSE(gate.NoteFullRead("1:doc", 42, false)) << "nothing stored yet to compare with";
  // Set by hand to show that a full read starts the count of skips again.
  gate.skipCount = 5;
  EXPECT_FALSE(gate.NoteFullRead("1:doc", 43, false)) << "a new stamp with a new model is normal";
  EXPECT_EQ(gate.skipCount, 0);
  EXPECT_FALSE(gate.NoteFullRead("1:doc", 43, true));
  EXPECT_EQ(gate.StatusText(43, true), "stamp 43 same, read skipped");
  EXPECT_EQ(gate.StatusText(7, false), "stamp 7 read in full");
  EXPECT_EQ(gate.StatusText(std::nullopt, false), "stamp unread");

  EXPECT_TRUE(gate.NoteFullRead("1:doc", 43, false)) << "another model under the same stamp";
  EXPECT_FALSE(gate.on);
  EXPECT_EQ(gate.StatusText(43, false), "stamp gate off (the model changed under project stamp 43)");
  // Reset forgets the stored key and stamp but does not turn the gate on again, since a stamp that
  // misled once can do so again.
  gate.Reset();
  EXPECT_FALSE(gate.on) << "off stays off";
  EXPECT_EQ(gate.documentKey, "");
  EXPECT_FALSE(gate.projectStamp.has_value());
  EXPECT_FALSE(gate.NoteFullRead("1:doc", 43, false)) << "turns off only once";
}

class WriteHostReadsTest : public WriteHostTest {
 protected:
  // The base fixture goes first because it provides the host that the wall is added to. The wall
  // is in the model before the write host is installed.
  void SetUp() override {
    WriteHostTest::SetUp();
    wall = AddWall();
    Install();
  }
  std::string wall;
};

TEST_F(WriteHostReadsTest, TwentyGatedReadsInARowAreSkippedThenOneIsFull) {
  // This full read gives the gate its key and stamp, without which the first gated read could not
  // be skipped.
  const ModelRead full = Access::ReadFull(Engine());
  ASSERT_TRUE(full.ok);
  EXPECT_GE(full.readMs, 0);
  EXPECT_TRUE(full.projectStamp.has_value());
  EXPECT_EQ(full.model.stamps.size(), 1u);
  for (int i = 0; i < 20; ++i) {
    const ModelRead read = Access::ReadGated(Engine());
    ASSERT_TRUE(read.skipped) << "read " << i + 1;
    // A skipped read took no time to measure, so -1 keeps it apart from a real read that took 0
    // ms.
    EXPECT_EQ(read.readMs, -1);
    EXPECT_EQ(read.hostError, 0);
    // A skipped read still hands over a model, and it must match the one from the full read.
    EXPECT_TRUE(read.model.SameStamps(full.model));
  }
  EXPECT_EQ(Access::Gate(Engine()).skipCount, 20);
  // The stamp has not moved, so it is the count of 20 alone that forces this read, and the read
  // sets the count back to 0.
  const ModelRead twentyFirst = Access::ReadGated(Engine());
  EXPECT_FALSE(twentyFirst.skipped);
  EXPECT_GE(twentyFirst.readMs, 0);
  EXPECT_EQ(Access::Gate(Engine()).skipCount, 0);

  // An edit moves the project stamp: the next gated read is full again.
  TouchElement(wall);
  const ModelRead afterEdit = Access::ReadGated(Engine());
  EXPECT_FALSE(afterEdit.skipped);
  EXPECT_TRUE(afterEdit.hostEditNoted);
}

TEST_F(WriteHostReadsTest, AModelThatChangedUnderTheSameStampTurnsTheGateOffForGood) {
  // Freezing the stamp imitates a project that changes without its stamp moving, the one case the
  // gate cannot notice by itself.
  host->Project().FreezeProjectStamp(true);
  ASSERT_TRUE(Access::ReadFull(Engine()).ok);
  // Confirms that the gate was in use before the edit, so that its being off later is the effect
  // of the full read.
  ASSERT_TRUE(Access::ReadGated(Engine()).skipped);

  GS::Guid guid;
  ASSERT_TRUE(ParseGuidText(wall, guid));
  host->Project().Model().Touch(guid);  // the stamp stays frozen
  HostLogTail log;
  ASSERT_TRUE(Access::ReadFull(Engine()).ok);
  EXPECT_FALSE(Access::Gate(Engine()).on);
  EXPECT_EQ(log.Count("v2 stamp gate off: a full read found the model changed while the project stamp stayed "), 1u);
  // The cached model is dropped along with the gate, because it no longer matches the project.
  EXPECT_TRUE(Access::CachedModel(Engine()).stamps.empty());

  // Further gated reads run in full and do not log the message again.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(Access::ReadGated(Engine()).skipped);
  EXPECT_EQ(log.Count("v2 stamp gate off"), 1u);
}

TEST_F(WriteHostReadsTest, TheReadAfterAnAction) {
  ModelSnapshot before;
  GSErrCode code = -1;
  // This read goes straight to the snapshot and past the gate, so the gate still has no stamp to
  // compare with.
  ASSERT_TRUE(before.Read(code));

  // Without a full read under this stamp the read after is a full one.
  ModelSnapshot after;
  int attempts = -1;
  ASSERT_TRUE(Access::ReadAfter(Engine(), before, after, code, attempts));
  EXPECT_EQ(attempts, 1);
  EXPECT_TRUE(after.SameStamps(before));

  // Now the gate knows the stamp, and an unchanged project skips the read.
  ModelSnapshot skipped;
  ASSERT_TRUE(Access::ReadAfter(Engine(), before, skipped, code, attempts));
  // Zero attempts tells the caller that the model was taken as unchanged and no listing was tried.
  EXPECT_EQ(attempts, 0);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(skipped.SameStamps(before));

  // Two failed listings: the read fails and the gate starts again.
  host->Faults().Fail("getElementList", static_cast<GSErrCode>(0x81060001u), 2);
  // The edit moves the project stamp. Without it the read would be skipped and would never meet
  // the two failures set up above, one for each attempt.
  TouchElement(wall);
  ModelSnapshot failed;
  EXPECT_FALSE(Access::ReadAfter(Engine(), before, failed, code, attempts));
  EXPECT_EQ(attempts, 2);
  EXPECT_EQ(code, static_cast<GSErrCode>(0x81060001u));
  // With the key cleared the gate cannot match, so a later read cannot be skipped on the strength
  // of what was stored before the failure.
  EXPECT_EQ(Access::Gate(Engine()).documentKey, "");
}

TEST_F(WriteHostReadsTest, AnOutsideEditIsNotedOnlyAgainstStoredTotals) {
  const std::string key = Access::DocumentKey(Engine());
  ModelSnapshot model;
  // An invented stamp for the wall, so that this model differs from the one the full read stores.
  model.stamps = {{wall, 99}};
  Access::NoteOutsideEdit(Engine(), key, model);
  EXPECT_FALSE(Access::Undo(Engine()).SessionIdOf(key)->hasTotals) << "no totals yet: nothing to compare";
  const std::string revision = Engine().DocumentRevision();

  ASSERT_TRUE(Access::ReadFull(Engine()).ok);  // stores the totals
  EXPECT_EQ(Engine().DocumentRevision(), revision);
  // The same call as before now moves the revision on, because there are stored totals that the
  // model differs from.
  Access::NoteOutsideEdit(Engine(), key, model);
  EXPECT_NE(Engine().DocumentRevision(), revision);
}

}  // namespace
}  // namespace Korvane::CadV2::AcHost
