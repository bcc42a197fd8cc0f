#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "HostSim/Core/SimHost.h"
#include "HostSim/Project/SampleProject.h"
#include "Platform/Host/ProjectCalls.h"
#include "Platform/Host/ShellCalls.h"
#include "Snapshots/ProjectFacts.h"
#include "Snapshots/ProjectOperations.h"
#include "Snapshots/SaveBeforePlanConsent.h"
#include "SnapshotTestFiles.h"

namespace Korvane::CadV2 {
namespace {

using Testing::fs::path;

class ProjectFactsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* appData = std::getenv("APPDATA");
    if (appData) savedAppData = appData;
    ::setenv("APPDATA", (temp.Path() / "roaming").c_str(), 1);
    host = std::make_unique<HostSim::SimHost>();
    Platform::SetCurrentHostTable(host->Table());
    Testing::fs::create_directories(temp.Path() / "projects");
  }
  void TearDown() override {
    Platform::SetCurrentHostTable(nullptr);
    host.reset();
    if (savedAppData) {
      ::setenv("APPDATA", savedAppData->c_str(), 1);
    } else {
      ::unsetenv("APPDATA");
    }
  }

  void WriteSettings(const std::string& text) {
    Testing::WriteFile(temp.Path() / "roaming" / "KorvaneAI" / "Archicad" / "settings.cfg", text);
  }

  std::string OpenSample() {
    EXPECT_EQ(HostSim::OpenSampleProject(host->Project(), (temp.Path() / "projects").string()), 0);
    return host->Project().Path();
  }

  Testing::TempFolder temp{"facts"};
  std::optional<std::string> savedAppData;
  std::unique_ptr<HostSim::SimHost> host;
};

TEST_F(ProjectFactsTest, ConsentIsTheFirstSaveBeforePlanLine) {
  struct Case {
    const char* settings;
    bool consent;
  } cases[] = {
      {"webAppUrl=https://x\nsaveBeforePlan = true \nsaveBeforePlan=0\n", true},
      {"saveBeforePlan=1\r\n", true},
      {"saveBeforePlan=TRUE\n", false},
      {"SaveBeforePlan=true\n", false},
      {"# saveBeforePlan=true\nnoequals\n\nsaveBeforePlan=yes\nsaveBeforePlan=true\n", false},
      {"webAppUrl=https://x\n", false},
  };
  for (const Case& c : cases) {
    WriteSettings(c.settings);
    EXPECT_EQ(ReadSaveBeforePlanConsent(), c.consent) << c.settings;
  }
  Testing::fs::remove(temp.Path() / "roaming" / "KorvaneAI" / "Archicad" / "settings.cfg");
  EXPECT_FALSE(ReadSaveBeforePlanConsent());
  WriteSettings("saveBeforePlan=true\n");
  ::unsetenv("APPDATA");
  EXPECT_FALSE(ReadSaveBeforePlanConsent());
  EXPECT_EQ(TrimSpace(" \t a b \r\n"), "a b");
}

TEST_F(ProjectFactsTest, FactsOfNoProjectAnUntitledOneAndASavedOne) {
  WriteSettings("saveBeforePlan=true\n");
  ProjectFacts facts = ReadProjectFacts();
  EXPECT_FALSE(facts.open);
  EXPECT_TRUE(facts.untitled);
  EXPECT_TRUE(facts.path.empty());
  EXPECT_TRUE(facts.saveBeforePlan);
  EXPECT_EQ(ReadProjectStamp(), std::nullopt);

  host->Project().New();
  facts = ReadProjectFacts();
  EXPECT_TRUE(facts.open);
  EXPECT_TRUE(facts.untitled);
  EXPECT_TRUE(facts.path.empty());

  const std::string path = OpenSample();
  host->Project().SetTeamwork(true);
  facts = ReadProjectFacts();
  EXPECT_TRUE(facts.open);
  EXPECT_FALSE(facts.untitled);
  EXPECT_TRUE(facts.teamwork);
  EXPECT_EQ(facts.path, path);
  EXPECT_EQ(ReadProjectStamp(), std::optional<std::uint64_t>(host->Project().ProjectStamp()));

  host->Faults().Fail("getProjectInfo", HostProjectErr::FileError);
  facts = ReadProjectFacts();
  EXPECT_FALSE(facts.open);
  EXPECT_TRUE(facts.saveBeforePlan);
}

TEST_F(ProjectFactsTest, EducationAndDemoAreTheHostsEditionFlags) {
  struct Case {
    std::optional<HostEditionFlags> flags;  // none: the host lacks the call
    bool education;
    bool demo;
  };
  const Case cases[] = {
      {HostEditionFlags{0x1A, 1, 0, {}}, true, false},
      {HostEditionFlags{0x2, 0, 1, {}}, false, true},
      {HostEditionFlags{}, false, false},
      {std::nullopt, false, false},
  };
  for (const bool open : {false, true}) {
    if (open) OpenSample();
    for (const Case& c : cases) {
      host->Shell().SetEditionFlags(c.flags);
      const ProjectFacts facts = ReadProjectFacts();
      EXPECT_EQ(facts.open, open);
      EXPECT_EQ(facts.education, c.education) << open;
      EXPECT_EQ(facts.demo, c.demo) << open;
    }
  }
}

TEST_F(ProjectFactsTest, ProgressWindowOpensWithItsPhaseAndClosesOnlyWhenOpen) {
  bool opened = false;
  OpenSaveProgressWindow(opened, kSaveBeforeSnapshotTitle);
  EXPECT_TRUE(opened);
  HostSim::SimProgressWindow& window = host->ProjectDomain().Progress();
  EXPECT_TRUE(window.open);
  EXPECT_EQ(window.title, "Zandrel is saving your project before its snapshot");
  EXPECT_EQ(window.phase, "Please don't close Archicad until it is done.");
  CloseSaveProgressWindow(opened);
  EXPECT_FALSE(window.open);

  host->Faults().Fail("openProgressWindow", HostProjectErr::Cancel);
  OpenSaveProgressWindow(opened, kRestoreSnapshotTitle);
  EXPECT_FALSE(opened);
  host->Log().Clear();
  CloseSaveProgressWindow(opened);
  for (const std::string& call : host->Log().Entries()) EXPECT_NE(call, "closeProgressWindow");
}

TEST_F(ProjectFactsTest, SaveInPlaceSaveAsAndOpenGoThroughTheHost) {
  const std::string original = OpenSample();
  double ms = -1;
  host->Project().Model().stories.at(0).name = "saved in place";
  host->Project().NoteChanged();
  EXPECT_EQ(SaveProjectInPlace(ms), 0);
  EXPECT_GE(ms, 0.0);
  EXPECT_NE(Testing::ReadFile(original).find("saved in place"), std::string::npos);

  host->Faults().Fail("saveProject", HostProjectErr::FileError);
  EXPECT_EQ(SaveProjectInPlace(ms), HostProjectErr::FileError);

  const std::string copy = (temp.Path() / "projects" / "Copy.pln").string();
  EXPECT_EQ(SaveProjectAs(copy, ms), 0);
  EXPECT_EQ(host->Project().Path(), copy);
  EXPECT_TRUE(Testing::fs::exists(copy));

  EXPECT_EQ(OpenProjectFile(original, ms), 0);
  EXPECT_EQ(host->Project().Path(), original);
  EXPECT_NE(OpenProjectFile((temp.Path() / "projects" / "none.pln").string(), ms), 0);
  EXPECT_EQ(host->Project().Path(), original);

  host->ProjectDomain().Faults().ThrowOn("saveProject");
  EXPECT_EQ(SaveProjectInPlace(ms), static_cast<GSErrCode>(0x81060001u));
}

TEST_F(ProjectFactsTest, SaveInPlaceRefusesUnderAnEducationLicenceOrInDemoMode) {
  const std::string path = OpenSample();
  const std::string onDisk = Testing::ReadFile(path);
  host->Project().Model().stories.at(0).name = "not saved";
  host->Project().NoteChanged();
  for (const HostEditionFlags flags : {HostEditionFlags{0, 1, 0, {}}, HostEditionFlags{0, 0, 1, {}}}) {
    host->Shell().SetEditionFlags(flags);
    host->Log().Clear();
    double ms = -1;
    EXPECT_EQ(SaveProjectInPlace(ms), static_cast<GSErrCode>(0x81060388u));
    EXPECT_EQ(ms, 0.0);
    for (const std::string& call : host->Log().Entries()) EXPECT_NE(call, "saveProject");
    EXPECT_EQ(Testing::ReadFile(path), onDisk);
  }
}

}  // namespace
}  // namespace Korvane::CadV2
