// The model's element stamp reads against the simulated host.

#include "Engine/ModelSnapshot.h"

#include <gtest/gtest.h>

#include "Foundation/GuidText.h"
#include "HostSim/Core/SimHost.h"

namespace Korvane::CadV2 {
namespace {

constexpr GSErrCode kGeneralError = static_cast<GSErrCode>(0x81060001u);

// The snapshot code takes no host argument, so the fixture puts its own simulated host's table in
// place as the current one. TearDown takes it out again before the host member is destroyed, so no
// dangling table stays behind for the next test.
class ModelSnapshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Platform::SetCurrentHostTable(host.Table());
    host.Project().New();
  }
  void TearDown() override { Platform::SetCurrentHostTable(nullptr); }

  // Returns the element as the model holds it, with the GUID and stamp that the tests then look
  // up. A default owner stands for an element that is hosted by nothing.
  HostSim::SimElement& Add(API_ElemTypeID type, const API_Guid& owner = API_Guid()) {
    HostSim::SimElement element;
    element.type = type;
    element.owner = owner;
    return host.Project().Model().Add(element);
  }

  HostSim::SimHost host;
};

TEST_F(ModelSnapshotTest, AnEmptyProjectReadsAsAnEmptyModel) {
  ModelSnapshot snapshot;
  // A leftover entry, to show that a successful read replaces the old contents instead of adding
  // to them.
  snapshot.stamps["stale"] = 5;
  GSErrCode code = -1;
  ASSERT_TRUE(snapshot.Read(code));
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(snapshot.stamps.empty());
  EXPECT_EQ(snapshot.maxStamp, 0u);
  EXPECT_EQ(snapshot.unreadable, 0u);
}

// The two faults must end differently. An element that vanished after the listing is dropped and
// not counted, while one whose header fails stays in the map with stamp 0 and raises unreadable to
// 1. A stamp of 0 therefore means unknown, not old.
TEST_F(ModelSnapshotTest, GoneAndUnreadableHeaders) {
  const API_Guid kept = Add(HostElemType::Wall).guid;
  const API_Guid vanishing = Add(HostElemType::Slab).guid;
  const API_Guid broken = Add(HostElemType::Column).guid;
  const std::uint64_t keptStamp = host.Project().Model().Find(kept)->stamp;
  host.ProjectDomain().Faults().VanishAfterList(vanishing);
  host.ProjectDomain().Faults().FailHeaderOf(broken, kGeneralError);

  ModelSnapshot snapshot;
  GSErrCode code = -1;
  ASSERT_TRUE(snapshot.Read(code));
  EXPECT_EQ(snapshot.stamps.count(GuidToText(vanishing)), 0u) << "deleted between listing and header read";
  EXPECT_EQ(snapshot.stamps.at(GuidToText(broken)), 0u);
  EXPECT_EQ(snapshot.unreadable, 1u);
  EXPECT_EQ(snapshot.stamps.at(GuidToText(kept)), keptStamp);
  // Neither faulty element adds to the maximum, so it equals the stamp of the one header that was
  // read.
  EXPECT_EQ(snapshot.maxStamp, keptStamp);
}

TEST_F(ModelSnapshotTest, AFailedListingLeavesTheSnapshotAsItWas) {
  Add(HostElemType::Wall);
  ModelSnapshot snapshot;
  snapshot.stamps["kept"] = 1;
  // The listing itself fails here, so no element is reached and the entry put in above must
  // survive.
  host.Faults().Fail("getElementList", kGeneralError);
  GSErrCode code = 0;
  EXPECT_FALSE(snapshot.Read(code));
  EXPECT_EQ(code, kGeneralError);
  EXPECT_EQ(snapshot.stamps.size(), 1u);

  host.ProjectDomain().Faults().ThrowOn("getElementList");
  EXPECT_FALSE(snapshot.Read(code));
  EXPECT_EQ(code, kGeneralError) << "an exception from the host becomes the general error";
}

TEST_F(ModelSnapshotTest, OneElementsStamp) {
  const HostSim::SimElement& wall = Add(HostElemType::Wall);
  std::uint64_t stamp = 0;
  GSErrCode code = -1;
  EXPECT_EQ(ReadElementStamp(GuidToText(wall.guid), stamp, &code), ElementReadState::Read);
  EXPECT_EQ(stamp, wall.stamp);
  EXPECT_EQ(code, 0);

  // The call count is taken before the bad text is tried, so that an unchanged count proves the
  // text was rejected before reaching the host.
  const std::size_t calls = host.Log().Entries().size();
  // A value no read has produced, which shows that Gone leaves the caller's stamp untouched.
  stamp = 77;
  EXPECT_EQ(ReadElementStamp("not-a-guid", stamp, &code), ElementReadState::Gone);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(stamp, 77u);
  EXPECT_EQ(host.Log().Entries().size(), calls) << "no host call for a text that is no GUID";

  // The code pointer is optional, and a well-formed GUID that the model does not hold is Gone, not
  // an error.
  EXPECT_EQ(ReadElementStamp(GuidToText(API_Guid::Generate()), stamp, nullptr), ElementReadState::Gone);
  host.ProjectDomain().Faults().FailHeaderOf(wall.guid, kGeneralError);
  EXPECT_EQ(ReadElementStamp(GuidToText(wall.guid), stamp, &code), ElementReadState::Error);
  EXPECT_EQ(code, kGeneralError);
}

// Of the four hosted types added, the window and door with an owner give the two entries. The
// ownerless window is left out without being counted, and the skylight with the failing header
// counts as unreadable.
TEST_F(ModelSnapshotTest, HostedElementsAndTheirOwners) {
  const API_Guid wall = Add(HostElemType::Wall).guid;
  const API_Guid window = Add(HostElemType::Window, wall).guid;
  const API_Guid door = Add(HostElemType::Door, wall).guid;
  Add(HostElemType::Window);  // no owner
  const API_Guid broken = Add(HostElemType::Skylight, wall).guid;
  host.ProjectDomain().Faults().FailHeaderOf(broken, kGeneralError);

  const HostedElements hosted = ReadHostedElements();
  ASSERT_TRUE(hosted.owners.has_value());
  EXPECT_EQ(hosted.owners->size(), 2u);
  EXPECT_EQ(hosted.owners->at(GuidToText(window)), GuidToText(wall));
  EXPECT_EQ(hosted.owners->at(GuidToText(door)), GuidToText(wall));
  EXPECT_EQ(hosted.unreadable, 1u);

  // The door listing fails: no owners at all, though the windows were read.
  host.Faults().Fail("getElementList", kGeneralError, 1, 1);
  const HostedElements failed = ReadHostedElements();
  EXPECT_FALSE(failed.owners.has_value());
  EXPECT_EQ(failed.hostError, kGeneralError);
}

TEST_F(ModelSnapshotTest, TryTwiceAndTakingTheModelOnce) {
  int attempts = 0;
  int calls = 0;
  // The second attempt is made only after a first one that fails: success on call 1 reports one
  // attempt, success on call 2 reports two, and two failures report two with a false result.
  EXPECT_TRUE(TryTwice([&] { return ++calls == 1; }, attempts));
  EXPECT_EQ(attempts, 1);
  calls = 0;
  EXPECT_TRUE(TryTwice([&] { return ++calls == 2; }, attempts));
  EXPECT_EQ(attempts, 2);
  EXPECT_FALSE(TryTwice([] { return false; }, attempts));
  EXPECT_EQ(attempts, 2);
  // An empty function is answered with false instead of being called, which would throw.
  EXPECT_FALSE(TryTwice({}, attempts));

  ModelRead read;
  read.ok = true;
  read.hostError = 0;
  read.model.stamps["A"] = 3;
  ModelSnapshot out;
  GSErrCode code = -1;
  EXPECT_TRUE(read.TakeSnapshot(out, code));
  EXPECT_EQ(out.stamps.size(), 1u);
  // The refused second take must also leave the target alone, so the snapshot from the first take
  // still has its one entry.
  EXPECT_FALSE(read.TakeSnapshot(out, code)) << "a read hands its model over once";
  EXPECT_EQ(out.stamps.size(), 1u);
}

}  // namespace
}  // namespace Korvane::CadV2
