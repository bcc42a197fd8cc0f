// The generated project: exactly the count asked for, rooms whose doors and windows sit in
// their walls and whose openings sit in their slabs, stories of 1,024 rooms, the same
// project for the same count, and opened from its own file.

#include "HostSim/Project/GeneratedProject.h"
#include "HostSim/Project/ProjectFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>

namespace {

using namespace HostSim;

std::map<API_ElemTypeID, std::size_t> CountByType(const SimModel& model) {
  std::map<API_ElemTypeID, std::size_t> counts;
  for (const SimElement& e : model.elements) counts[e.type] += 1;
  return counts;
}

TEST(GeneratedProject, HoldsExactlyTheCountInWholeRoomsAndOneCutShort) {
  struct Case {
    std::size_t count;
    std::size_t walls, slabs, doors, windows, openings;
    std::size_t stories;
  };
  // A whole room is eight elements: four walls, a slab, a door, a window and an opening, in that
  // order as far as the cut rooms show. So 14 is one room plus four walls, a slab and a door. 8192
  // + 9 is 1,024 rooms, one more room and a single wall: 4 * 1025 + 1 = 4101 walls, with a second
  // story for what exceeds 1,024 rooms.
  for (const Case& c : {Case{1, 1, 0, 0, 0, 0, 1}, Case{5, 4, 1, 0, 0, 0, 1}, Case{8, 4, 1, 1, 1, 1, 1},
                        Case{14, 8, 2, 2, 1, 1, 1}, Case{8192 + 9, 4101, 1025, 1025, 1025, 1025, 2}}) {
    SimProject project;
    BuildGeneratedProject(project, c.count);
    const SimModel& model = project.Model();
    EXPECT_EQ(model.elements.size(), c.count);
    std::map<API_ElemTypeID, std::size_t> counts = CountByType(model);
    EXPECT_EQ(counts[HostElemType::Wall], c.walls) << c.count;
    EXPECT_EQ(counts[HostElemType::Slab], c.slabs) << c.count;
    EXPECT_EQ(counts[HostElemType::Door], c.doors) << c.count;
    EXPECT_EQ(counts[HostElemType::Window], c.windows) << c.count;
    EXPECT_EQ(counts[HostElemType::Opening], c.openings) << c.count;
    EXPECT_EQ(model.stories.size(), c.stories) << c.count;
    // A cut room must not leave a hosted element without its host, so each owner is looked up in
    // the model and must be of the right type on the same floor.
    for (const SimElement& e : model.elements) {
      const SimElement* owner = model.Find(e.owner);
      switch (e.type) {
        case HostElemType::Door:
        case HostElemType::Window:
          ASSERT_TRUE(owner != nullptr && owner->type == HostElemType::Wall && owner->floor == e.floor);
          break;
        case HostElemType::Opening:
          ASSERT_TRUE(owner != nullptr && owner->type == HostElemType::Slab && owner->floor == e.floor);
          break;
        default:
          EXPECT_TRUE(e.owner.IsNull());
      }
    }
  }
  // Dereferencing the pointer gives an lvalue, which a temporary project would not be.
  EXPECT_THROW(BuildGeneratedProject(*std::make_unique<SimProject>(), 0), std::invalid_argument);
}

TEST(GeneratedProject, TheSameCountGivesTheSameProjectAndItOpensFromItsFile) {
  SimProject first;
  SimProject second;
  BuildGeneratedProject(first, 1000);
  BuildGeneratedProject(second, 1000);
  // Comparing the written files also covers the GUIDs and stamps, so neither may come from a
  // random source or a clock.
  EXPECT_EQ(WriteProjectFile(first.Model()), WriteProjectFile(second.Model()));

  // A random folder name keeps test runs that overlap from sharing files.
  std::random_device random;
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("korvane-generated-test-" + std::to_string(random()));
  std::filesystem::create_directories(folder);
  SimProject opened;
  ASSERT_EQ(OpenGeneratedProject(opened, folder.string(), 1000), 0);
  EXPECT_EQ(opened.Path(), (folder / "Generated 1000.pln").string());
  // The opened project has gone through its file, yet must equal the one built purely in memory,
  // and its undo history starts empty.
  EXPECT_TRUE(opened.Model() == first.Model());
  EXPECT_TRUE(opened.UndoHistory().empty());
  std::filesystem::remove_all(folder);
}

}  // namespace
