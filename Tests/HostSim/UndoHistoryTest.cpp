// The undo history over many commands: each undo puts back exactly the model before its
// command (elements in their places, with their stamps, the deleted marks gone), the history
// keeps the newest 64, and changes made outside a command since the newest one go with it.

#include "TapirTestSupport.h"

#include "Platform/Host/ElementCalls.h"
#include "Platform/Host/ProjectCalls.h"

#include <functional>
#include <string>
#include <vector>

using namespace HostSim;
using namespace HostSimTest;

namespace {

class UndoHistoryTest : public SampleHouseTest {
 public:
  // Runs the Tapir write as the named undo step; every item must succeed.
  void Step(const std::string& name, const std::string& command, const std::string& parameters) {
    std::string reply;
    ASSERT_EQ(HostCallRunUndoableCommand(GS::UniString(name), [&]() -> GSErrCode {
                const JsonReply answer = SendTapir(command, parameters);
                reply = answer.text;
                return answer.Succeeded() ? 0 : static_cast<GSErrCode>(0x81060001u);
              }),
              0)
        << name << ": " << reply;
  }
  void Step(int n) { Step("step " + std::to_string(n), "CreateWalls", Wall(n)); }

  static std::string Wall(int n) {
    const std::string y = std::to_string(20 + n);
    return R"({"wallsData":[{"begCoordinate":{"x":0,"y":)" + y + R"(},"endCoordinate":{"x":4,"y":)" + y +
           R"(},"height":3,"thickness":0.2}]})";
  }

  // The model as an undo leaves it: as it was, but with the stamp counter of now.
  ::testing::AssertionResult IsAsBefore(SimModel before) {
    before.lastStamp = Model().lastStamp;
    if (Model() == before) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << Model().elements.size() << " elements, " << before.elements.size()
                                         << " before";
  }
};

TEST_F(UndoHistoryTest, EachUndoPutsBackTheModelBeforeItsCommand) {
  const std::vector<API_Guid> walls = OfType(HostElemType::Wall);
  const std::vector<API_Guid> columns = OfType(HostElemType::Column);
  const std::string property = Id(Model().propertyDefinitions.front().guid);
  // Creates, moves, property and details writes and deletes (one taking a door and its label
  // with its wall), each its own undo step.
  const std::vector<std::pair<std::string, std::string>> commands = {
      {"CreateWalls", Wall(0)},
      {"MoveElements", R"({"elementsWithMoveVectors":[{"elementId":)" + Id(columns[0]) +
                           R"(,"moveVector":{"x":1,"y":0,"z":0}}]})"},
      {"SetPropertyValuesOfElements", R"({"elementPropertyValues":[{"elementId":)" + Id(walls[1]) +
                                          R"(,"propertyId":)" + property + R"(,"propertyValue":{"value":"EI 30"}}]})"},
      {"DeleteElements", R"({"elements":[)" + Item(walls[0]) + "," + Item(columns[1]) + "]}"},
      {"ModifyWalls", R"({"wallsWithDetails":[{"elementId":)" + Id(walls[2]) + R"(,"height":2.5}]})"},
      {"CreateColumns", R"({"columnsData":[{"coordinates":{"x":20,"y":5,"z":0}}]})"},
      {"DeleteElements", R"({"elements":[)" + Item(walls[3]) + "]}"},
      {"SetDetailsOfElements", R"({"elementsWithDetails":[{"elementId":)" + Id(walls[2]) +
                                   R"(,"details":{"layerIndex":2}}]})"},
      {"CreateWalls", Wall(1)},
      {"MoveElements", R"({"elementsWithMoveVectors":[{"elementId":)" + Id(walls[1]) +
                           R"(,"moveVector":{"x":0,"y":2,"z":0}}]})"},
  };
  std::vector<SimModel> before;
  for (const auto& [command, parameters] : commands) {
    before.push_back(Model());
    Step(command + " " + std::to_string(before.size()), command, parameters);
  }
  ASSERT_EQ(host.Project().UndoHistory().size(), commands.size());

  // Undo some, run a new command, undo that, and go on undoing to the start.
  for (std::size_t i = before.size(); i-- > 5;) {
    ASSERT_TRUE(host.Project().Undo());
    EXPECT_TRUE(IsAsBefore(before[i])) << "after undoing command " << i;
  }
  const SimModel beforeNew = Model();
  Step(99);
  ASSERT_TRUE(host.Project().Undo());
  EXPECT_TRUE(IsAsBefore(beforeNew));
  for (std::size_t i = 5; i-- > 0;) {
    ASSERT_TRUE(host.Project().Undo());
    EXPECT_TRUE(IsAsBefore(before[i])) << "after undoing command " << i;
  }
  EXPECT_FALSE(host.Project().Undo());
}

TEST_F(UndoHistoryTest, TheHistoryKeepsTheNewest64Commands) {
  std::vector<SimModel> before;
  for (int n = 1; n <= 70; ++n) {
    before.push_back(Model());
    Step(n);
  }
  const std::vector<std::string> history = host.Project().UndoHistory();
  ASSERT_EQ(history.size(), SimProject::kUndoDepth);
  EXPECT_EQ(history.front(), "step 7");
  EXPECT_EQ(history.back(), "step 70");
  for (int undone = 0; undone < 64; ++undone) ASSERT_TRUE(host.Project().Undo());
  EXPECT_TRUE(IsAsBefore(before[6])) << "back to before step 7; the first six stay";
  EXPECT_FALSE(host.Project().Undo());
}

TEST_F(UndoHistoryTest, DeletedElementsComeBackInTheirPlacesWithTheirStamps) {
  const API_Guid frontWall = OfType(HostElemType::Wall).front();
  const std::vector<API_Guid> hosted = Model().HostedBy(frontWall);
  const API_Guid roof = OfType(HostElemType::Roof).front();
  ASSERT_FALSE(hosted.empty());
  const SimModel before = Model();
  ASSERT_EQ(HostCallRunUndoableCommand("delete", [&] { return HostCallDeleteElements({roof, frontWall}); }), 0);
  ASSERT_EQ(Model().Find(frontWall), nullptr);
  Step(2);
  ASSERT_TRUE(host.Project().Undo());
  ASSERT_TRUE(host.Project().Undo());
  EXPECT_TRUE(IsAsBefore(before));
  EXPECT_EQ(Model().HostedBy(frontWall), hosted);
  for (const API_Guid& guid : std::vector<API_Guid>{frontWall, roof, hosted.front()}) {
    API_Elem_Head head{};
    head.guid = guid;
    ASSERT_EQ(HostCallGetElementHeader(head, 0), 0);
    EXPECT_EQ(head.modiStamp, before.Find(guid)->stamp);
  }
  EXPECT_TRUE(Model().deleted.empty());
}

TEST_F(UndoHistoryTest, ChangesOutsideACommandSinceTheNewestGoWithItsUndo) {
  const API_Guid column = OfType(HostElemType::Column).front();
  const API_Guid beam = OfType(HostElemType::Beam).front();
  Step(1);
  const SimModel before = Model();
  Step(2);
  // A user's edit, a selection, and a failed command that changes nothing in the end.
  ASSERT_TRUE(Model().Touch(column));
  Model().Find(beam)->selected = true;
  EXPECT_NE(HostCallRunUndoableCommand("fails", [&] {
              Model().Touch(beam);
              return static_cast<GSErrCode>(0x81060001u);
            }),
            0);
  ASSERT_TRUE(host.Project().Undo());
  EXPECT_TRUE(IsAsBefore(before));
  EXPECT_FALSE(Model().Find(beam)->selected);
}

}  // namespace
