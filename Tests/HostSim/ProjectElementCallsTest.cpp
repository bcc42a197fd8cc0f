// The element and project reads as the add-on makes them: lists with filters, headers with
// stamps, full records with owners, bounds, the gone codes, selection, attributes, stories,
// the project stamp, and the faults tests inject into them.

#include "ProjectTestFixture.h"

#include "Platform/Host/ElementCalls.h"
#include "Platform/Host/ProjectCalls.h"

#include <set>
#include <stdexcept>

using namespace HostSim;
using HostSimTest::SampleHouseTest;

namespace {

class ProjectElementCallsTest : public SampleHouseTest {
 protected:
  // A filter of 0 lists without restriction. The check is an EXPECT because gtest's ASSERT macros
  // need a function that returns void, so after a failure the caller goes on with whatever list it
  // got.
  std::vector<API_Guid> List(API_ElemTypeID type, std::uint32_t filter = 0) {
    std::vector<API_Guid> guids;
    EXPECT_EQ(HostCallGetElementList(API_ElemType{type, 0, API_Guid()}, guids, filter), 0);
    return guids;
  }
  // The code is returned and not checked, since several tests want a failure. The stamp is copied
  // out whatever the code, so it means something just when the answer is 0.
  GSErrCode Header(const API_Guid& guid, std::uint64_t* stamp = nullptr) {
    API_Elem_Head head;
    head.guid = guid;
    const GSErrCode code = HostCallGetElementHeader(head);
    if (stamp != nullptr) *stamp = head.modiStamp;
    return code;
  }
};

TEST_F(ProjectElementCallsTest, ListsByTypeAndFilter) {
  EXPECT_EQ(List(HostElemType::All).size(), Model().elements.size());
  EXPECT_EQ(List(HostElemType::Wall).size(), 8u);
  EXPECT_EQ(List(HostElemType::Door).size(), 2u);
  EXPECT_EQ(List(HostElemType::Window).size(), 5u);
  EXPECT_EQ(List(HostElemType::Skylight).size(), 1u);
  // Texts and labels have no 3D body; the archive layer is hidden but holds nothing.
  const std::size_t in3D = List(HostElemType::All, HostElemFilter::In3D).size();
  EXPECT_EQ(in3D, Model().elements.size() - 2);
  // The attribute is changed in the model itself, outside any command. The terrain is the one
  // element with a 3D body on that layer, so the combined filter loses exactly one.
  Model().Attribute("Layer", 3)->hidden = true;  // the terrain's layer
  EXPECT_EQ(List(HostElemType::All, HostElemFilter::In3D | HostElemFilter::OnVisibleLayer).size(), in3D - 1);
}

// The set drops duplicates, so its size equals the element count just when no two elements share a
// stamp. None may exceed lastStamp, the counter the next stamp has to go beyond.
TEST_F(ProjectElementCallsTest, HeadersCarryDistinctStampsFromOneCounter) {
  std::set<std::uint64_t> stamps;
  for (const API_Guid& guid : List(HostElemType::All)) {
    std::uint64_t stamp = 0;
    ASSERT_EQ(Header(guid, &stamp), 0);
    EXPECT_GT(stamp, 0u);
    EXPECT_LE(stamp, Model().lastStamp);
    stamps.insert(stamp);
  }
  EXPECT_EQ(stamps.size(), Model().elements.size());
}

TEST_F(ProjectElementCallsTest, FullRecordsNameTheOwnersOfHostedElements) {
  for (API_ElemTypeID type : {HostElemType::Window, HostElemType::Door, HostElemType::Skylight}) {
    for (const API_Guid& guid : List(type)) {
      API_Element element;
      // The GUID is the sole input; the call fills in the type and the owner.
      element.header.guid = guid;
      ASSERT_EQ(HostCallGetElement(element), 0);
      EXPECT_EQ(element.header.type.typeID, type);
      ASSERT_FALSE(element.owner.IsNull());
      // A non-null owner is not enough: it has to lead to an element that is in the model.
      EXPECT_NE(Model().Find(element.owner), nullptr);
    }
  }
  // A wall is hosted by nothing, so its owner stays null.
  API_Element wall;
  wall.header.guid = OfType(HostElemType::Wall).front();
  ASSERT_EQ(HostCallGetElement(wall), 0);
  EXPECT_TRUE(wall.owner.IsNull());
}

TEST_F(ProjectElementCallsTest, BoundsFollowTheGeometry) {
  API_Box3D wall;
  ASSERT_EQ(HostCallGetElementBounds(OfType(HostElemType::Wall).front(), wall), 0);
  // The box reaches 0.15 beyond 0 and 10 at the two ends, so it covers the wall's body and not
  // just a line from 0 to 10.
  EXPECT_NEAR(wall.xMin, -0.15, 1e-9);
  EXPECT_NEAR(wall.xMax, 10.15, 1e-9);
  EXPECT_NEAR(wall.zMin, 0.0, 1e-9);
  EXPECT_NEAR(wall.zMax, 3.0, 1e-9);
  API_Box3D window;
  // The index relies on the listing order of the sample, so adding a window ahead of this one
  // would shift it.
  ASSERT_EQ(HostCallGetElementBounds(OfType(HostElemType::Window)[2], window), 0);  // first floor, front
  // Heights are absolute: the first floor lies at 3.0 and the window starts 0.9 above it, giving
  // 3.9. For x just the middle is compared, which leaves the window's width open.
  EXPECT_NEAR(window.zMin, 3.9, 1e-9);
  EXPECT_NEAR((window.xMin + window.xMax) / 2.0, 2.5, 1e-9);
}

TEST_F(ProjectElementCallsTest, UnknownAndDeletedElementsAnswerTheGoneCodes) {
  // A GUID the project has not seen and one it has lost get different answers, so the project must
  // remember what was deleted. The delete runs inside a command because it is refused outside one.
  EXPECT_EQ(Header(API_Guid::Generate()), HostElemErr::BadId);
  const API_Guid column = OfType(HostElemType::Column).front();
  ASSERT_EQ(HostCallRunUndoableCommand("delete", [&] { return HostCallDeleteElements({column}); }), 0);
  EXPECT_EQ(Header(column), HostElemErr::Deleted);
  API_Box3D box;
  EXPECT_EQ(HostCallGetElementBounds(column, box), HostElemErr::Deleted);
}

TEST_F(ProjectElementCallsTest, TheProjectStampMovesWithEachChangeUnlessFrozen) {
  API_ProjectInfo info;
  ASSERT_EQ(HostCallGetProjectInfo(info), 0);
  const std::uint64_t first = info.modiStamp;
  ASSERT_EQ(HostCallGetProjectInfo(info), 0);
  EXPECT_EQ(info.modiStamp, first);  // reads change nothing
  const API_Guid column = OfType(HostElemType::Column).front();
  ASSERT_EQ(HostCallRunUndoableCommand("delete", [&] { return HostCallDeleteElements({column}); }), 0);
  ASSERT_EQ(HostCallGetProjectInfo(info), 0);
  EXPECT_GT(info.modiStamp, first);

  // Freezing holds back the stamp, not the change: the beam's delete still succeeds while the
  // reported stamp keeps its old value. A caller that trusts the stamp would miss this change.
  host.Project().FreezeProjectStamp(true);
  const std::uint64_t frozen = info.modiStamp;
  const API_Guid beam = OfType(HostElemType::Beam).front();
  ASSERT_EQ(HostCallRunUndoableCommand("delete", [&] { return HostCallDeleteElements({beam}); }), 0);
  ASSERT_EQ(HostCallGetProjectInfo(info), 0);
  EXPECT_EQ(info.modiStamp, frozen);
}

TEST_F(ProjectElementCallsTest, FaultPlanCodesAnswerOnceNTimesOrAlways) {
  const API_Guid wall = OfType(HostElemType::Wall).front();
  const GSErrCode code = static_cast<GSErrCode>(0x81060001u);
  // The plan is keyed by the name of the host call. With a count of 2 the first two calls get the
  // code and the third reaches the project again.
  host.Faults().Fail("getElementHeader", code, 2);
  EXPECT_EQ(Header(wall), code);
  EXPECT_EQ(Header(wall), code);
  EXPECT_EQ(Header(wall), 0);
  // Without a count the fault stays until Clear, as the three failing calls and the working one
  // after them show.
  host.Faults().FailAlways("getElementList", code);
  std::vector<API_Guid> guids;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(HostCallGetElementList(API_ElemType{}, guids), code);
  host.Faults().Clear();
  EXPECT_EQ(HostCallGetElementList(API_ElemType{}, guids), 0);
}

TEST_F(ProjectElementCallsTest, OneElementsHeaderFailsForAWhile) {
  const std::vector<API_Guid> walls = OfType(HostElemType::Wall);
  const GSErrCode code = static_cast<GSErrCode>(0x81060001u);
  // This fault belongs to one GUID. Asking for another wall's header succeeds and does not use up
  // the count of 1, so the chosen wall still fails on its first read and recovers on its second.
  host.ProjectDomain().Faults().FailHeaderOf(walls[1], code, 1);
  EXPECT_EQ(Header(walls[0]), 0);
  EXPECT_EQ(Header(walls[1]), code);
  EXPECT_EQ(Header(walls[1]), 0);
}

TEST_F(ProjectElementCallsTest, AnElementVanishesBetweenTheListAndItsHeader) {
  const API_Guid window = OfType(HostElemType::Window).front();
  // The element goes after the next list has been made, so that list still names it, its header
  // then answers Deleted, and a second list is one shorter. Listing has to come before the header
  // read for the fault to take effect.
  host.ProjectDomain().Faults().VanishAfterList(window);
  const std::vector<API_Guid> listed = List(HostElemType::All);
  EXPECT_NE(std::find(listed.begin(), listed.end(), window), listed.end());
  EXPECT_EQ(Header(window), HostElemErr::Deleted);
  EXPECT_EQ(List(HostElemType::All).size(), listed.size() - 1);
}

TEST_F(ProjectElementCallsTest, ACallThrowsWhenTold) {
  // The exception passes through the host call to its caller and is spent by that one throw: the
  // next call works.
  host.ProjectDomain().Faults().ThrowOn("getElementList");
  std::vector<API_Guid> guids;
  EXPECT_THROW(HostCallGetElementList(API_ElemType{}, guids), std::runtime_error);
  EXPECT_EQ(HostCallGetElementList(API_ElemType{}, guids), 0);
}

TEST_F(ProjectElementCallsTest, SelectionAttributesAndStories) {
  API_SelectionInfo info;
  std::vector<API_Guid> selected;
  ASSERT_EQ(HostCallGetSelection(info, selected), 0);
  EXPECT_EQ(info.typeID, 0);
  const API_Guid door = OfType(HostElemType::Door).front();
  // The flag is set straight in the model, as if the user had clicked the door. The type in the
  // answer then goes from 0, nothing selected, to 1, with a count of one.
  Model().Find(door)->selected = true;
  ASSERT_EQ(HostCallGetSelection(info, selected), 0);
  EXPECT_EQ(info.typeID, 1);
  EXPECT_EQ(info.sel_nElem, 1);
  EXPECT_EQ(selected, std::vector<API_Guid>{door});

  // Reading by name takes two steps: the search writes the index into the head, and that index
  // then selects the full record. A name that is not there answers BadId.
  API_Attr_Head head;
  head.typeID = HostAttrType::Material;
  head.name = "Glass";
  ASSERT_EQ(HostCallSearchAttributeByName(head), 0);
  API_Attribute glass;
  glass.header.typeID = HostAttrType::Material;
  glass.header.index = head.index;
  ASSERT_EQ(HostCallGetAttribute(glass), 0);
  EXPECT_EQ(glass.transparency, 70);
  head.name = "Marble";
  EXPECT_EQ(HostCallSearchAttributeByName(head), HostElemErr::BadId);
  std::vector<API_Attribute> layers;
  ASSERT_EQ(HostCallGetAttributes(HostAttrType::Layer, layers), 0);
  EXPECT_EQ(layers.size(), 5u);

  API_StoryInfo stories;
  ASSERT_EQ(HostCallGetStorySettings(stories), 0);
  EXPECT_EQ(stories.firstStory, 0);
  EXPECT_EQ(stories.lastStory, 1);
  ASSERT_EQ(stories.data.size(), 2u);
  EXPECT_EQ(stories.data[1].uName.ToUtf8(), "First Floor");
  EXPECT_DOUBLE_EQ(stories.data[1].level, 3.0);
  // The second number is the story to go to. Stories run from 0 to 1 here, so 1 becomes the active
  // one and 7 is refused as a bad parameter.
  ASSERT_EQ(HostCallChangeStory(API_StoryCmdType{0, 1}), 0);
  ASSERT_EQ(HostCallGetStorySettings(stories), 0);
  EXPECT_EQ(stories.actStory, 1);
  EXPECT_EQ(HostCallChangeStory(API_StoryCmdType{0, 7}), HostProjectErr::BadParameters);
}

TEST_F(ProjectElementCallsTest, TheProgressWindowShowsTitlesAndTheUsersCancel) {
  ASSERT_EQ(HostCallOpenProgressWindow("Saving", 1, 1), 0);
  ASSERT_EQ(HostCallSetProgressPhase("Please wait", 1, false), 0);
  EXPECT_EQ(HostCallCheckProgressCancel(), 0);
  // Stands in for the user pressing cancel: the same check answers 0 before it and Cancel after
  // it.
  host.ProjectDomain().Progress().cancelRequested = true;
  EXPECT_EQ(HostCallCheckProgressCancel(), HostProjectErr::Cancel);
  ASSERT_EQ(HostCallCloseProgressWindow(), 0);
  EXPECT_FALSE(host.ProjectDomain().Progress().open);
  // The titles outlast the window, so a test can still read them once it has closed.
  EXPECT_EQ(host.ProjectDomain().Progress().titles, std::vector<std::string>{"Saving"});
}

TEST_F(ProjectElementCallsTest, WithoutAProjectTheReadsAnswerNoProject) {
  // Two different absences: with the project closed the host still answers, with NoProject; with
  // no host table there is nobody to ask and the call answers NotAvailable. TearDown clears the
  // table again, which changes nothing.
  host.Project().Close();
  std::vector<API_Guid> guids;
  EXPECT_EQ(HostCallGetElementList(API_ElemType{}, guids), HostElemErr::NoProject);
  Platform::SetCurrentHostTable(nullptr);
  EXPECT_EQ(HostCallGetElementList(API_ElemType{}, guids), HostErr::NotAvailable);
}

}  // namespace
