// Project events reach the handler the add-on registered, synchronously, inside the call
// that caused them, with the project already (or still) in place.

#include "ProjectTestFixture.h"

#include "Platform/Host/ProjectCalls.h"
#include "Platform/Host/ShellCalls.h"

using namespace HostSim;
using HostSimTest::SampleHouseTest;

namespace {

// One event as the handler met it. The open flag and the name are read during the callback, so
// they show the project's state at that moment and not after the operation.
struct Seen {
  std::int32_t event;
  bool open;
  std::string name;
};
// The handler is registered as a plain function pointer and cannot carry state, so its records
// live in a global that SetUp empties for each test.
std::vector<Seen> g_seen;

GSErrCode Handler(std::int32_t event, std::int32_t) {
  API_ProjectInfo info;
  // Calls back into the host from within the event, so project reads must work while an operation
  // is still under way.
  const bool open = HostCallGetProjectInfo(info) == 0;
  g_seen.push_back({event, open, info.projectName.ToUtf8()});
  return 0;
}

class ProjectEventsTest : public SampleHouseTest {
 protected:
  void SetUp() override {
    // The base opens the sample and installs the host table that registration needs. Registering
    // after it also keeps the opening of the sample out of the records.
    SampleHouseTest::SetUp();
    g_seen.clear();
    ASSERT_EQ(HostCallRegisterProjectEventHandler(0x77, &Handler), 0);
  }
  std::vector<std::int32_t> Events() const {
    std::vector<std::int32_t> events;
    for (const Seen& s : g_seen) events.push_back(s.event);
    return events;
  }
};

// Replacing an open project fires 32 for the old one first, then 4 for an opened file, 1 for a new
// project or 2 for the new one made with the true flag. Quitting after a close gives 64 with no
// second 32.
TEST_F(ProjectEventsTest, EachProjectOperationFiresItsEvents) {
  SimProject& p = host.Project();
  ASSERT_EQ(HostCallProjectOperationSave(), 0);
  EXPECT_EQ(Events(), (std::vector<std::int32_t>{16}));

  g_seen.clear();
  API_FileOpenPars open;
  open.fileTypeID = kHostFileTypeProject;
  open.path = GS::UniString::FromUtf8(SamplePath());
  ASSERT_EQ(HostCallOpenProject(open), 0);
  EXPECT_EQ(Events(), (std::vector<std::int32_t>{32, 4}));

  g_seen.clear();
  p.New();
  p.New(SimModel{}, true);
  EXPECT_EQ(Events(), (std::vector<std::int32_t>{32, 1, 32, 2}));

  g_seen.clear();
  p.Close();
  p.Close();  // nothing open: no event
  p.Quit();
  EXPECT_EQ(Events(), (std::vector<std::int32_t>{32, 64}));
}

TEST_F(ProjectEventsTest, TheHandlerSeesTheOpenedProjectAndTheClosingOne) {
  ASSERT_EQ(host.Project().Open(SamplePath()), 0);
  ASSERT_EQ(g_seen.size(), 2u);
  EXPECT_TRUE(g_seen[0].open);  // close: the old project is still there
  EXPECT_TRUE(g_seen[1].open);
  EXPECT_EQ(g_seen[1].name, kSampleProjectFileName);
}

// A failed open must not fire even the closing event, so the file has to be judged before the old
// project is given up.
TEST_F(ProjectEventsTest, ARefusedOpenOrSaveFiresNothing) {
  API_FileOpenPars open;
  open.fileTypeID = kHostFileTypeProject;
  open.path = GS::UniString::FromUtf8((folder / "missing.pln").string());
  EXPECT_NE(HostCallOpenProject(open), 0);
  host.Faults().Fail("saveProject", static_cast<GSErrCode>(0x81060001u));
  EXPECT_NE(HostCallProjectOperationSave(), 0);
  EXPECT_TRUE(g_seen.empty());
}

}  // namespace
