// The simulated project file: save in place, save-as, open, the round trip of the model
// with its GUIDs and stamps, and files the host refuses without touching the open project.

#include "ProjectTestFixture.h"

#include "HostSim/Project/ProjectFile.h"
#include "Platform/Host/ElementCalls.h"
#include "Platform/Host/ProjectCalls.h"

#include <fstream>

using namespace HostSim;
using HostSimTest::SampleHouseTest;

namespace {

class ProjectFileTest : public SampleHouseTest {};

TEST_F(ProjectFileTest, SampleHouseReopensAsTheSameModel) {
  // A copy, since opening replaces the model that Model() refers to.
  const SimModel saved = Model();
  ASSERT_GE(saved.elements.size(), 30u);
  ASSERT_EQ(host.Project().Open(SamplePath()), 0);
  EXPECT_TRUE(Model() == saved);
  // Comparing field by field names the value that differs, which the single equality above cannot
  // do.
  for (std::size_t i = 0; i < saved.elements.size(); ++i) {
    EXPECT_EQ(Model().elements[i].guid, saved.elements[i].guid);
    EXPECT_EQ(Model().elements[i].stamp, saved.elements[i].stamp);
    EXPECT_EQ(Model().elements[i].owner, saved.elements[i].owner);
  }
  EXPECT_EQ(Model().lastStamp, saved.lastStamp);
}

TEST_F(ProjectFileTest, SaveInPlaceWritesTheCurrentModelAndNewStampsGoOnAboveTheOldOnes) {
  const API_Guid wall = OfType(HostElemType::Wall).front();
  // Touch gives the wall a new stamp; the body turns its answer into 0 for success and 1 for
  // failure, as a command expects.
  ASSERT_EQ(host.Project().RunUndoable("touch", [&] { return Model().Touch(wall) ? 0 : 1; }), 0);
  const std::uint64_t stamp = Model().Find(wall)->stamp;
  ASSERT_EQ(HostCallProjectOperationSave(), 0);

  ASSERT_EQ(host.Project().Open(SamplePath()), 0);
  EXPECT_EQ(Model().Find(wall)->stamp, stamp);
  // The counter has to come back from the file with the elements. If it started afresh on opening,
  // this second touch could hand out a stamp no higher than the saved one, and a reader comparing
  // stamps would miss the change.
  ASSERT_EQ(host.Project().RunUndoable("touch", [&] { return Model().Touch(wall) ? 0 : 1; }), 0);
  EXPECT_GT(Model().Find(wall)->stamp, stamp);
}

TEST_F(ProjectFileTest, SaveAsMovesTheProjectToThePath) {
  const std::string copy = (folder / "Copy.pln").string();
  API_FileSavePars pars;
  pars.fileTypeID = kHostFileTypeProject;
  pars.path = GS::UniString::FromUtf8(copy);
  // Saving with a path moves the project: from here on its path and name are those of the copy,
  // and it does not count as untitled.
  ASSERT_EQ(HostCallProjectOperationSave(&pars), 0);

  API_ProjectInfo info;
  ASSERT_EQ(HostCallGetProjectInfo(info), 0);
  EXPECT_FALSE(info.untitled);
  EXPECT_EQ(info.projectPath.ToUtf8(), copy);
  EXPECT_EQ(info.projectName.ToUtf8(), "Copy.pln");

  // The path is still a good one, so the refusal comes from the file type alone.
  pars.fileTypeID = 2;  // not the project file kind
  EXPECT_EQ(HostCallProjectOperationSave(&pars), HostProjectErr::BadParameters);
}

TEST_F(ProjectFileTest, RefusedFilesLeaveTheOpenProjectAsItWas) {
  std::string good;
  ASSERT_TRUE(ReadFileBytes(SamplePath(), good));
  std::string damaged = good;
  // Flips a single bit ten bytes before the end. The text keeps its length and its header, so the
  // change has to be found in the body.
  damaged[damaged.size() - 10] ^= 0x01;
  std::string later = good;
  // Both texts are eight characters long, so just the version digit changes and the rest of the
  // file stays as it was written.
  later.replace(later.find("format 1"), 8, "format 9");
  // The header lines hold no brace, so the first one marks the start of the body. The next case
  // joins that body to a header without the sha256 line.
  const std::string body = good.substr(good.find('{'));
  const std::string noChecksum = std::string(kProjectFileMagic) + "format 1\n" + body;
  const std::string wrongBody = std::string(kProjectFileMagic) + "format 1\nsha256 " +
                                "0000000000000000000000000000000000000000000000000000000000000000\n{}";
  struct Case {
    const char* name;
    std::string bytes;
    GSErrCode code;
  };
  const std::vector<Case> cases = {
      {"foreign", "PK\x03\x04 a zip file", HostProjectErr::BadFile},
      {"empty", "", HostProjectErr::BadFile},
      {"damaged", damaged, HostProjectErr::BadFile},
      {"later format", later, HostProjectErr::BadFile},
      {"truncated", good.substr(0, good.size() / 2), HostProjectErr::BadFile},
      {"no checksum", noChecksum, HostProjectErr::BadFile},
      {"body without a model", wrongBody, HostProjectErr::BadFile},
  };
  const SimModel before = Model();
  const std::string path = (folder / "bad.pln").string();
  // Each case overwrites the same file and tries to open it. The model and the path are compared
  // after each attempt, so a refusal that had already replaced part of the project would show up
  // under the case's name.
  for (const Case& c : cases) {
    ASSERT_TRUE(WriteFileBytes(path, c.bytes));
    API_FileOpenPars pars;
    pars.fileTypeID = kHostFileTypeProject;
    pars.path = GS::UniString::FromUtf8(path);
    EXPECT_EQ(HostCallOpenProject(pars), c.code) << c.name;
    EXPECT_TRUE(Model() == before) << c.name;
    EXPECT_EQ(host.Project().Path(), SamplePath()) << c.name;
  }
  API_FileOpenPars missing;
  missing.fileTypeID = kHostFileTypeProject;
  missing.path = GS::UniString::FromUtf8((folder / "nothing-here.pln").string());
  // A file that cannot be read answers FileError, while one that was read but not accepted answers
  // BadFile.
  EXPECT_EQ(HostCallOpenProject(missing), HostProjectErr::FileError);
  EXPECT_TRUE(host.Project().IsOpen());
}

// Walks through the reasons for refusing a save in place: a new project has no path yet, a
// teamwork project is refused although it has one, and after closing there is no project at all.
// Opening the sample in between replaces the untitled project, so the teamwork refusal cannot come
// from a missing path.
TEST_F(ProjectFileTest, AnUntitledOrTeamworkProjectIsNotSavedInPlace) {
  host.Project().New();
  EXPECT_EQ(HostCallProjectOperationSave(), HostProjectErr::Untitled);
  ASSERT_EQ(host.Project().Open(SamplePath()), 0);
  host.Project().SetTeamwork(true);
  EXPECT_EQ(HostCallProjectOperationSave(), HostProjectErr::Teamwork);
  API_ProjectInfo info;
  ASSERT_EQ(HostCallGetProjectInfo(info), 0);
  EXPECT_TRUE(info.teamwork);
  host.Project().Close();
  EXPECT_EQ(HostCallGetProjectInfo(info), HostProjectErr::NoProject);
  EXPECT_EQ(HostCallProjectOperationSave(), HostProjectErr::NoProject);
}

TEST_F(ProjectFileTest, ASaveThatCannotWriteAnswersAnErrorAndKeepsTheOldFile) {
  std::string before;
  ASSERT_TRUE(ReadFileBytes(SamplePath(), before));
  API_FileSavePars pars;
  pars.fileTypeID = kHostFileTypeProject;
  // The parent folder does not exist, and the save is expected to fail rather than create it.
  pars.path = GS::UniString::FromUtf8((folder / "no-such-folder" / "x.pln").string());
  EXPECT_EQ(HostCallProjectOperationSave(&pars), HostProjectErr::FileError);
  // The project moves to a new path just when the write has succeeded. After this failure it still
  // belongs to the sample file, whose bytes are compared before and after.
  EXPECT_EQ(host.Project().Path(), SamplePath());
  std::string after;
  ASSERT_TRUE(ReadFileBytes(SamplePath(), after));
  EXPECT_EQ(after, before);
}

}  // namespace
