// Undoable commands and the undo history: one named entry per command, nothing left by a
// failed or throwing one, deletes only inside a command, owners taking their hosted
// elements with them, and the user's undo.

#include "ProjectTestFixture.h"

#include "Platform/Host/ElementCalls.h"
#include "Platform/Host/ProjectCalls.h"

#include <stdexcept>

using namespace HostSim;
using HostSimTest::SampleHouseTest;

namespace {

class ProjectUndoTest : public SampleHouseTest {};

TEST_F(ProjectUndoTest, ACommandAddsOneNamedEntry) {
  const API_Guid column = OfType(HostElemType::Column).front();
  ASSERT_TRUE(host.Project().UndoHistory().empty());  // a reopened project starts without history
  // The name holds one backslash, written as two in C++ source, and must reach the history
  // unchanged.
  const GSErrCode code = HostCallRunUndoableCommand("KOR\\VANE: rollback test", [&] {
    return HostCallDeleteElements({column});
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(Model().Find(column), nullptr);
  EXPECT_EQ(host.Project().UndoHistory(), (std::vector<std::string>{"KOR\\VANE: rollback test"}));
}

// In both commands the delete itself is carried out first, so there is something to take back when
// the body then returns a code or throws. The code and the exception still reach the caller.
TEST_F(ProjectUndoTest, AFailedOrThrowingCommandLeavesTheModelAndNoEntry) {
  const SimModel before = Model();
  const API_Guid column = OfType(HostElemType::Column).front();
  EXPECT_EQ(HostCallRunUndoableCommand("fails", [&] {
              EXPECT_EQ(HostCallDeleteElements({column}), 0);
              return static_cast<GSErrCode>(0x81060001u);
            }),
            static_cast<GSErrCode>(0x81060001u));
  EXPECT_THROW(HostCallRunUndoableCommand("throws",
                                          [&]() -> GSErrCode {
                                            HostCallDeleteElements({column});
                                            throw std::runtime_error("body failed");
                                          }),
               std::runtime_error);
  EXPECT_TRUE(Model() == before);
  EXPECT_TRUE(host.Project().UndoHistory().empty());
}

TEST_F(ProjectUndoTest, ADeleteOutsideACommandIsRefused) {
  const API_Guid column = OfType(HostElemType::Column).front();
  // The refusal has its own code, so a caller can tell a missing command from an unknown element.
  EXPECT_EQ(HostCallDeleteElements({column}), HostElemErr::NeedsUndoScope);
  EXPECT_NE(Model().Find(column), nullptr);
}

TEST_F(ProjectUndoTest, DeletingAnOwnerDeletesWhatItHosts) {
  const API_Guid frontWall = OfType(HostElemType::Wall).front();
  // Collected before the delete, while the wall is still there to ask.
  const std::vector<API_Guid> hosted = Model().HostedBy(frontWall);
  ASSERT_FALSE(hosted.empty());  // the front door, which carries a label
  ASSERT_EQ(HostCallRunUndoableCommand("delete wall", [&] { return HostCallDeleteElements({frontWall}); }), 0);
  for (const API_Guid& guid : hosted) {
    EXPECT_EQ(Model().Find(guid), nullptr);
    // The door's label must go as well, so the delete has to follow hosting through more than one
    // level.
    EXPECT_TRUE(Model().HostedBy(guid).empty());
  }
  // Looking up a null owner finds nothing, so the two sides agree for elements that stand alone
  // and for those whose owner exists. An element left behind with a deleted owner would break the
  // equality.
  for (const SimElement& e : Model().elements) EXPECT_EQ(Model().Find(e.owner) == nullptr, e.owner.IsNull());
}

// The known column comes first in the list, yet it must survive the unknown GUID after it. The
// error code also makes the command fail, and a failed command puts the model back.
TEST_F(ProjectUndoTest, ADeleteNamingAnUnknownElementDeletesNothing) {
  const API_Guid column = OfType(HostElemType::Column).front();
  const GSErrCode code = HostCallRunUndoableCommand(
      "delete", [&] { return HostCallDeleteElements({column, API_Guid::Generate()}); });
  EXPECT_EQ(code, HostElemErr::BadId);
  EXPECT_NE(Model().Find(column), nullptr);
}

TEST_F(ProjectUndoTest, ANestedCommandJoinsTheOuterEntry) {
  const std::vector<API_Guid> columns = OfType(HostElemType::Column);
  ASSERT_EQ(HostCallRunUndoableCommand("outer",
                                       [&] {
                                         // Deletes a different column in the outer body than in
                                         // the inner one, so both commands have a change of their
                                         // own. Still one entry results, under the outer name, and
                                         // a user's undo has a single step to take back.
                                         HostCallDeleteElements({columns[0]});
                                         return HostCallRunUndoableCommand(
                                             "inner", [&] { return HostCallDeleteElements({columns[1]}); });
                                       }),
            0);
  EXPECT_EQ(host.Project().UndoHistory(), (std::vector<std::string>{"outer"}));
}

// Undo brings back the column but does not return the project stamp to its earlier value: the
// stamp goes up again, so a reader that compares stamps sees the undo as one more change. The
// entry is used up, and a further undo with an empty history answers false.
TEST_F(ProjectUndoTest, TheUsersUndoTakesBackTheLastEntryAndMovesTheProjectStamp) {
  const SimModel before = Model();
  const API_Guid column = OfType(HostElemType::Column).front();
  ASSERT_EQ(HostCallRunUndoableCommand("delete", [&] { return HostCallDeleteElements({column}); }), 0);
  const std::uint64_t stampAfterDelete = host.Project().ProjectStamp();
  ASSERT_TRUE(host.Project().Undo());
  EXPECT_NE(Model().Find(column), nullptr);
  EXPECT_EQ(Model().elements.size(), before.elements.size());
  EXPECT_GT(host.Project().ProjectStamp(), stampAfterDelete);
  EXPECT_TRUE(host.Project().UndoHistory().empty());
  EXPECT_FALSE(host.Project().Undo());
}

}  // namespace
