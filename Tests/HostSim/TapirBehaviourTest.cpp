// The simulated Tapir's behaviour around the commands: its version (switchable, absent),
// refused requests, a blocked command answered as Tapir answers it, per-item errors, and
// the faults tests inject (time, failed items, lies, a user edit while a command runs).

#include "TapirTestSupport.h"

using namespace HostSim;
using namespace HostSimTest;

namespace {

// Adds a ready request to the sample house fixture, for the tests that need some valid change and
// do not care which.
class TapirBehaviourTest : public SampleHouseTest {
 protected:
  // Moves the first column by 1 along x. The id is looked up on each call, so the model must still
  // hold a column at that time.
  std::string MoveColumn() {
    return R"({"elementsWithMoveVectors":[{"elementId":)" + Id(OfType(HostElemType::Column).front()) +
           R"(,"moveVector":{"x":1,"y":0,"z":0}}]})";
  }
};

// The version is state of the simulated Tapir and can change between two requests. Setting it to
// nullopt stands for Tapir not being there.
TEST_F(TapirBehaviourTest, TheVersionIsSwitchableAndTapirCanBeAbsent) {
  EXPECT_EQ(SendTapir("GetAddOnVersion", "{}").Response().MemberOrNull("version").Text(), "1.8.0");
  host.Tapir().SetVersion("1.7.0");
  EXPECT_EQ(SendTapir("GetAddOnVersion", "{}").Response().MemberOrNull("version").Text(), "1.7.0");
  host.Tapir().SetVersion(std::nullopt);
  const JsonReply absent = SendTapir("GetAddOnVersion", "{}");
  // Code 0 only says that the host took the request and wrote a reply; the refusal is inside the
  // reply, so both have to be checked.
  EXPECT_EQ(absent.code, 0);
  EXPECT_FALSE(absent.Succeeded());
  EXPECT_NE(absent.text.find(R"("succeeded":false)"), std::string::npos);
}

// Both requests are valid, and the first is accepted at the end once the switch is back to Known.
// The refusals in between therefore come from the switch and not from the parameters.
TEST_F(TapirBehaviourTest, TheUnpublishedCommandsCanBeUnknownAsToThePinnedVersion) {
  const std::string text = R"({"textsWithDetails":[{"elementId":)" + Id(OfType(HostElemType::Text).front()) +
                           R"(,"content":"Renamed"}]})";
  const std::string label = R"({"labelsWithDetails":[{"elementId":)" + Id(OfType(HostElemType::Label).front()) +
                            R"(,"hasLeaderLine":false}]})";
  host.Tapir().SetUnpublishedCommands(UnpublishedCommands::Unknown);
  const SimModel before = Model();
  for (const auto& [name, parameters] : {std::pair{"ModifyTexts", text}, {"ModifyLabels", label}}) {
    const JsonReply reply = SendTapir(name, parameters);
    EXPECT_EQ(reply.code, 0);
    // The whole reply is compared, wording included, so a change to the message has to be made
    // here as well.
    EXPECT_EQ(reply.text, R"({"succeeded":false,"error":{"code":)" + std::to_string(TapirCode::BadParameters) +
                              R"(,"message":"No add-on handles the command TapirCommand.)" + name + R"(."}})");
  }
  EXPECT_TRUE(Model() == before);
  EXPECT_TRUE(host.Project().UndoHistory().empty());
  // A published command still works while the switch is set to Unknown; the empty list keeps the
  // request valid without touching an element.
  EXPECT_TRUE(SendTapir("ModifyWalls", R"({"wallsWithDetails":[]})").Succeeded());
  host.Tapir().SetUnpublishedCommands(UnpublishedCommands::Known);
  EXPECT_TRUE(SendTapir("ModifyTexts", text).Succeeded());
}

// The refused requests run one after the other against the same project, and the model and undo
// history are compared once at the end.
TEST_F(TapirBehaviourTest, RequestsOutsideTheSchemaAreRefusedAndChangeNothing) {
  const SimModel before = Model();
  // The first wall lacks its thickness; the second has one, but its height is 0. The others have a
  // malformed guid, a member too many, an unknown element type, parameters for a command that
  // takes none, and a name that is no command.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"CreateWalls", R"({"wallsData":[{"begCoordinate":{"x":0,"y":0},"endCoordinate":{"x":1,"y":0},"height":3}]})"},
      {"CreateWalls", R"({"wallsData":[{"begCoordinate":{"x":0,"y":0},"endCoordinate":{"x":1,"y":0},"height":0,"thickness":0.3}]})"},
      {"DeleteElements", R"({"elements":[{"elementId":{"guid":"not-a-guid"}}]})"},
      {"DeleteElements", R"({"elements":[],"extra":1})"},
      {"GetElementsByType", R"({"elementType":"Teapot"})"},
      {"GetAddOnVersion", R"({"unexpected":true})"},
      {"NoSuchCommand", "{}"},
  };
  for (const auto& [name, parameters] : cases) {
    const JsonReply reply = SendTapir(name, parameters);
    EXPECT_EQ(reply.code, 0) << name;
    EXPECT_FALSE(reply.Succeeded()) << name << " " << parameters;
    EXPECT_NE(reply.value.MemberOrNull("error").MemberOrNull("message").Text(), "") << name;
  }
  EXPECT_TRUE(Model() == before);
  // An empty history shows that a refused request does not leave an undo step behind either.
  EXPECT_TRUE(host.Project().UndoHistory().empty());
}

// Text that is no complete JSON object is refused by the host call itself with an error code,
// unlike a well-formed request that Tapir refuses, which gets code 0 and a reply.
TEST_F(TapirBehaviourTest, TextThatIsNotAJsonObjectNeverReachesACommand) {
  for (const char* text : {"", "not json", "[1,2]", R"({"command":)"}) {
    // The old content shows that the call clears the reply on failure, so a caller cannot mistake
    // an earlier answer for a new one.
    std::string reply = "stale";
    EXPECT_EQ(HostCallExecuteJsonCommand(text, reply), HostJsonErr::BadParameters) << text;
    EXPECT_TRUE(reply.empty());
  }
  const JsonReply other = SendJson(R"({"command":"API.GetSelectedElements","parameters":{}})");
  EXPECT_EQ(other.code, 0);
  EXPECT_FALSE(other.Succeeded());
  // This request has no parameters member, which is accepted for a command that needs none.
  EXPECT_TRUE(SendJson(R"({"command":"API.IsAlive"})").Succeeded());
}

// Deletes a column, saves, closes and opens the project again, so the order of the steps matters:
// the column's absence after reopening proves that the save kept the deletion.
TEST_F(TapirBehaviourTest, TheBlockedFileCommandsAreAnsweredWithTheirEffects) {
  const API_Guid column = OfType(HostElemType::Column).front();
  ASSERT_TRUE(SendTapir("DeleteElements", R"({"elements":[)" + Item(column) + "]}").Succeeded());
  const JsonReply saved = SendTapir("SaveProject", "{}");
  ASSERT_TRUE(saved.Succeeded()) << saved.text;
  EXPECT_EQ(saved.Response().ToString(), R"({"success":true})");
  EXPECT_EQ(TapirSchemas::Published().CheckOutput("SaveProject", saved.Response()), "");
  ASSERT_TRUE(SendTapir("CloseProject", "{}").Succeeded());
  EXPECT_FALSE(host.Project().IsOpen());
  const JsonReply opened = SendTapir("OpenProject", R"({"projectFilePath":")" + SamplePath() + R"("})");
  ASSERT_TRUE(opened.Succeeded()) << opened.text;
  EXPECT_TRUE(host.Project().IsOpen());
  // Without a working save, reopening would bring the column back.
  EXPECT_EQ(Model().Find(column), nullptr);
  // A path that does not exist is answered inside the response with success false, and the project
  // that was open stays open.
  const JsonReply missing = SendTapir("OpenProject", R"({"projectFilePath":"/nowhere/x.pln"})");
  EXPECT_EQ(missing.Response().MemberOrNull("success").ToString(), "false");
  EXPECT_TRUE(host.Project().IsOpen());
}

// The command works on all or nothing. In both refused requests the column comes first and could
// be deleted, yet it must survive because the second element fails.
TEST_F(TapirBehaviourTest, ADeleteWithAMissingOrFailingElementDeletesNothing) {
  const API_Guid column = OfType(HostElemType::Column).front();
  const API_Guid missing = API_Guid::Generate();
  const SimModel before = Model();
  const JsonReply reply = SendTapir("DeleteElements", R"({"elements":[)" + Item(column) + "," + Item(missing) + "]}");
  ASSERT_TRUE(reply.Succeeded());
  EXPECT_EQ(reply.Response().ToString(), R"({"success":false,"error":{"code":)" + std::to_string(TapirCode::BadId) +
                                             R"(,"message":"The element )" + GuidText(missing) +
                                             R"( does not exist."}})");
  const API_Guid beam = OfType(HostElemType::Beam).front();
  const std::string both = R"({"elements":[)" + Item(column) + "," + Item(beam) + "]}";
  // Items count from 0, so index 1 is the beam, and the injected code and message come back
  // unchanged.
  host.Tapir().Faults().FailItem("DeleteElements", 1, 7, "locked");
  EXPECT_EQ(SendTapir("DeleteElements", both).Response().ToString(),
            R"({"success":false,"error":{"code":7,"message":"locked"}})");
  // One comparison covers both refused deletes, as before was copied ahead of the first.
  EXPECT_TRUE(Model() == before);
  // The item fault stays set until it is cleared; the same request then succeeds, which shows that
  // nothing else was wrong with it.
  host.Tapir().Faults().Clear();
  EXPECT_EQ(SendTapir("DeleteElements", both).Response().ToString(), R"({"success":true})");
  EXPECT_EQ(Model().Find(column), nullptr);
  EXPECT_EQ(Model().Find(beam), nullptr);
}

// Each request pairs a change that is possible with one that is not, in that order. An
// implementation that applies changes as it reads them would leave the first behind, so items have
// to be checked in full before anything is written.
TEST_F(TapirBehaviourTest, ARefusedItemLeavesItsElementAsItWas) {
  const API_Guid wall = OfType(HostElemType::Wall).front();
  const API_Guid window = OfType(HostElemType::Window).front();
  // Picks a floor other than the wall's present one, so a half-applied request is visible: a wall
  // on 0 is sent to 1, any other to 0.
  const std::int16_t otherFloor = Model().Find(wall)->floor == 0 ? 1 : 0;
  const struct {
    const char* command;
    std::string parameters;
  } cases[] = {
      // A story that exists, then a layer that does not.
      {"SetDetailsOfElements", R"({"elementsWithDetails":[{"elementId":)" + Id(wall) + R"(,"details":{"floorIndex":)" +
                                   std::to_string(otherFloor) + R"(,"layerIndex":9999}}]})"},
      // A parameter that exists, then one that does not, once by a name no parameter has.
      {"SetGDLParametersOfElements", R"({"elementsWithGDLParameters":[{"elementId":)" + Id(window) +
                                         R"(,"gdlParameters":[{"name":"A","value":1.5},{"name":"NoSuch","value":1}]}]})"},
      {"SetGDLParametersOfElements", R"({"elementsWithGDLParameters":[{"elementId":)" + Id(window) +
                                         R"(,"gdlParameters":[{"name":"A","value":1.5},{"name":"","value":1}]}]})"},
  };
  for (const auto& c : cases) {
    // Taken anew for each case, so a failure is blamed on the request that caused it.
    const SimModel before = Model();
    const JsonReply reply = SendTapir(c.command, c.parameters);
    // The request as a whole succeeds even though its only item is refused; the item's own result
    // carries the failure.
    ASSERT_TRUE(reply.Succeeded()) << c.parameters;
    const auto& results = reply.Response().MemberOrNull("executionResults").Items();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_FALSE(results[0].MemberOrNull("success").AsBool()) << c.parameters;
    for (const API_Guid& guid : {wall, window}) {
      const SimElement& now = *Model().Find(guid);
      const SimElement& was = *before.Find(guid);
      EXPECT_EQ(now.floor, was.floor) << c.parameters;
      EXPECT_EQ(now.layer, was.layer) << c.parameters;
      // The stamp grows when an element is changed, so this also catches a write that put the old
      // values back.
      EXPECT_EQ(now.stamp, was.stamp) << c.parameters;
      EXPECT_EQ(now.gdlParameters.ToString(), was.gdlParameters.ToString()) << c.parameters;
    }
  }
}

// Time passes on the simulated clock, so the test can check a duration exactly and without waiting
// for it.
TEST_F(TapirBehaviourTest, ACommandTakesSimulatedTime) {
  host.Tapir().Faults().TakeTime("MoveElements", 1500);
  // The star stands for commands without a time of their own. MoveElements takes its 1500 and
  // GetStories the 10, which makes 1510; adding both to the move would give 1520.
  host.Tapir().Faults().TakeTime("*", 10);
  const double start = host.Tapir().Faults().Clock().NowMs();
  ASSERT_TRUE(SendTapir("MoveElements", MoveColumn()).Succeeded());
  ASSERT_TRUE(SendTapir("GetStories", "{}").Succeeded());
  EXPECT_EQ(host.Tapir().Faults().Clock().NowMs() - start, 1510);
}

// Two columns are sent and the second, index 1, is made to fail. Its error takes its place in the
// list, so answers still line up with the requested items.
TEST_F(TapirBehaviourTest, AnInjectedItemErrorIsAnsweredAndNotApplied) {
  host.Tapir().Faults().FailItem("CreateColumns", 1, 7, "bad");
  const std::size_t count = Model().elements.size();
  const JsonReply reply = SendTapir(
      "CreateColumns", R"({"columnsData":[{"coordinates":{"x":1,"y":1,"z":0}},{"coordinates":{"x":2,"y":1,"z":0}}]})");
  ASSERT_TRUE(reply.Succeeded());
  EXPECT_EQ(reply.Response().MemberOrNull("elements").Items()[1].ToString(), R"({"error":{"code":7,"message":"bad"}})");
  // The mixed answer must still fit the published output schema.
  EXPECT_EQ(TapirSchemas::Published().CheckOutput("CreateColumns", reply.Response()), "");
  // Only the first column was added, hence one element more and not two.
  EXPECT_EQ(Model().elements.size(), count + 1);
}

// The reply looks like a real success, so only a look at the model gives the lie away. Callers
// that verify their changes can be tested this way.
TEST_F(TapirBehaviourTest, ALyingCommandReportsSuccessWithoutTheChange) {
  host.Tapir().Faults().ReportWithoutChange("MoveElements");
  host.Tapir().Faults().ReportWithoutChange("CreateWalls");
  const SimModel before = Model();
  EXPECT_EQ(SendTapir("MoveElements", MoveColumn()).Response().ToString(), R"({"executionResults":[{"success":true}]})");
  const JsonReply created = SendTapir(
      "CreateWalls",
      R"({"wallsData":[{"begCoordinate":{"x":0,"y":0},"endCoordinate":{"x":1,"y":0},"height":3,"thickness":0.3}]})");
  // The reply carries a well-formed id for the wall it claims to have made, so the form of the
  // answer gives no hint.
  const auto guid = GuidOf(created.Response().MemberOrNull("elements").ItemOrNull(0).Find("elementId"));
  ASSERT_TRUE(guid);
  EXPECT_EQ(Model().Find(*guid), nullptr);  // reported created, but not in the project
  EXPECT_EQ(Model().elements.size(), before.elements.size());
  // Equal stamps show that no existing element was touched, the column named in the move included.
  for (const SimElement& e : before.elements) EXPECT_EQ(Model().Find(e.guid)->stamp, e.stamp);
}

// The opposite lie: the command does its work but also alters the beam, which neither the request
// nor the reply mentions. Only the stamps show it.
TEST_F(TapirBehaviourTest, ALyingCommandChangesAnElementItDoesNotReport) {
  const API_Guid beam = OfType(HostElemType::Beam).front();
  const std::uint64_t stamp = Model().Find(beam)->stamp;
  host.Tapir().Faults().AlsoChange("MoveElements", beam);
  ASSERT_TRUE(SendTapir("MoveElements", MoveColumn()).Succeeded());
  EXPECT_GT(Model().Find(beam)->stamp, stamp);
  // A read that lies changes the project too.
  host.Tapir().Faults().AlsoChange("GetStories", beam);
  // Read after the first half of the test, because the earlier move has already raised the
  // project's stamp.
  const std::uint64_t projectStamp = host.Project().ProjectStamp();
  ASSERT_TRUE(SendTapir("GetStories", "{}").Succeeded());
  EXPECT_GT(host.Project().ProjectStamp(), projectStamp);
}

// Stands for a user who edits the project while a command is under way. The edit is visible in
// that command's own answer, so it takes effect before the elements are collected.
TEST_F(TapirBehaviourTest, AUserEditRunsWhileTheNextCommandRuns) {
  const std::size_t count = Model().elements.size();
  // The callback is used up by the next GetAllElements; the second request below leaves the count
  // at one more than before.
  host.Tapir().Faults().DuringNext("GetAllElements", [](SimProject& project) {
    SimElement added;
    added.type = HostElemType::Object;
    added.details = Korvane::JsonValue::MakeObject();
    project.Model().Add(std::move(added));
    // The callback changes the model directly, so it tells the project about the change itself.
    project.NoteChanged();
  });
  const JsonReply first = SendTapir("GetAllElements", "{}");
  EXPECT_EQ(first.Response().MemberOrNull("elements").Items().size(), count + 1);
  EXPECT_EQ(Model().elements.size(), count + 1);
  SendTapir("GetAllElements", "{}");  // only the next run
  EXPECT_EQ(Model().elements.size(), count + 1);
}

// Closing the project goes straight to the host here, so no command is involved. The version does
// not depend on project data and remains available.
TEST_F(TapirBehaviourTest, WithoutAProjectCommandsAreRefusedButTheVersionAnswers) {
  host.Project().Close();
  EXPECT_FALSE(SendTapir("GetAllElements", "{}").Succeeded());
  EXPECT_TRUE(SendTapir("GetAddOnVersion", "{}").Succeeded());
}

// Two separate fault plans are used: the host's own makes the call answer a code, the project
// domain's makes it throw. Both are spent after one call, so the third request goes through.
TEST_F(TapirBehaviourTest, TheJsonInterfaceAnswersFaultCodesAndThrows) {
  // The value is above 0x7FFFFFFF, the largest signed 32-bit number, so the cast makes the
  // conversion explicit, and the comparison below needs the same one.
  host.Faults().Fail("executeJsonCommand", static_cast<GSErrCode>(0x81060001u));
  std::string reply;
  EXPECT_EQ(HostCallExecuteJsonCommand(TapirRequest("GetStories", "{}"), reply), static_cast<GSErrCode>(0x81060001u));
  host.ProjectDomain().Faults().ThrowOn("executeJsonCommand");
  // The exception passes through the host call to the caller and is not turned into an error code.
  EXPECT_THROW(HostCallExecuteJsonCommand(TapirRequest("GetStories", "{}"), reply), std::runtime_error);
  EXPECT_EQ(HostCallExecuteJsonCommand(TapirRequest("GetStories", "{}"), reply), 0);
}

}  // namespace
