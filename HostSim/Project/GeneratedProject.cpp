/*
 * Fills a project with an exact number of elements by turning the count into rooms and stories and
 * running create commands for one story at a time. Within a story, walls and slabs are made first
 * because doors, windows and openings must name the GUID of the element they sit in. Those GUIDs
 * are found by position, so the order in which items are pushed is part of the contract. A command
 * that fails throws, and the opening function turns that into a host error code.
 */
#include "HostSim/Project/GeneratedProject.h"

#include "HostSim/Project/SampleProject.h"
#include "HostSim/Project/SimJson.h"
#include "HostSim/Project/StartUpProject.h"
#include "HostSim/Tapir/SimTapir.h"

#include <algorithm>
#include <array>
#include <random>
#include <stdexcept>
#include <vector>

namespace HostSim {
namespace {

constexpr std::size_t kRoomsAlong = 32;  // a story is a square of 32 x 32 rooms
constexpr std::size_t kRoomsPerStory = kRoomsAlong * kRoomsAlong;
// Four walls, a slab, a door, a window and an opening, made in this order.
constexpr std::size_t kElementsPerRoom = 8;
constexpr double kRoomWidth = 5.0, kRoomDepth = 4.0, kGap = 1.0, kStoryHeight = 3.0;

// GUIDs from a fixed sequence, so the same count makes the same project; version 4 ones,
// like those the host makes.
std::function<API_Guid()> FixedGuidSequence() {
  // The generator lives inside the closure, so each call moves it on, while each new sequence
  // starts again from the same seed.
  return [random = std::mt19937_64(0x4B4F525641ull)]() mutable {
    GS::Guid::Bytes bytes{};
    for (std::size_t half = 0; half < 2; ++half) {
      const std::uint64_t draw = random();
      // Shifting takes the lowest byte first, so the GUID bytes do not depend on the machine's
      // byte order.
      for (std::size_t k = 0; k < 8; ++k) bytes[8 * half + k] = static_cast<std::uint8_t>(draw >> (8 * k));
    }
    // The high half of byte 6 becomes 4, the version, and the top two bits of byte 8 become 10,
    // the variant: 0xAB turns into 0x4B, and 0xFF into 0xBF.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    return API_Guid(bytes);
  };
}

SimModel BaseModel(std::size_t stories) {
  SimModel model = SampleProjectBase();
  model.stories.clear();
  for (std::size_t i = 0; i < stories; ++i) {
    // The cast cannot overflow: the largest count, 1,000,000, needs 125,000 rooms and so 123
    // stories.
    const auto index = static_cast<std::int16_t>(i);
    model.stories.push_back(SimStory{index, index + 1, kStoryHeight * static_cast<double>(i), kStoryHeight,
                                     i == 0 ? std::string("Ground Floor") : "Floor " + std::to_string(i)});
  }
  model.guidSource = FixedGuidSequence();
  return model;
}

// The rooms of one story and how many of its elements each one has (the last room of the
// project may have fewer than all).
struct StoryPlan {
  std::int16_t index = 0;
  std::size_t firstRoom = 0;  // of the project
  std::vector<std::size_t> elements;  // per room of the story
};

// Runs one Tapir create command; answers the GUIDs it made, in the order of its items.
std::vector<API_Guid> Create(SimTapir& tapir, const char* name, const char* key, JsonValue items) {
  std::vector<API_Guid> made;
  // A short last story may have no items of some kind; then the command is not run at all.
  if (items.Items().empty()) return made;
  JsonValue parameters = JsonValue::MakeObject();
  parameters.Set(key, std::move(items));
  const TapirAnswer answer = tapir.Execute(name, &parameters);
  if (!answer.succeeded) throw std::logic_error(std::string("generated ") + name + ": " + answer.message);
  for (const JsonValue& item : answer.response.MemberOrNull("elements").Items()) {
    const std::optional<API_Guid> guid = GuidOf(item.Find("elementId"));
    // One item without a GUID stops the build, because skipping it would shift the positions that
    // BuildStory uses to find walls and slabs.
    if (!guid) throw std::logic_error(std::string("generated ") + name + ": " + item.ToString());
    made.push_back(*guid);
  }
  return made;
}

JsonValue Number(double value) { return JsonValue::MakeNumber(value); }

void BuildStory(SimTapir& tapir, const StoryPlan& story) {
  const std::size_t rooms = story.elements.size();
  auto corner = [&](std::size_t room) {
    // The remainder gives the place within the story, filled row by row along x. Place 33 is
    // column 1, row 1, so with the gap added to each room its corner is (1 * 6, 1 * 5) = (6, 5).
    const std::size_t place = (story.firstRoom + room) % kRoomsPerStory;
    return std::array<double, 2>{static_cast<double>(place % kRoomsAlong) * (kRoomWidth + kGap),
                                 static_cast<double>(place / kRoomsAlong) * (kRoomDepth + kGap)};
  };
  // Elements are numbered 0 to 3 for walls, 4 slab, 5 door, 6 window, 7 opening. A room cut to 6
  // elements has numbers 0 to 5, so it ends with its door.
  auto has = [&](std::size_t room, std::size_t element) { return element < story.elements[room]; };

  JsonValue walls = JsonValue::MakeArray();
  JsonValue slabs = JsonValue::MakeArray();
  for (std::size_t room = 0; room < rooms; ++room) {
    const auto [x, y] = corner(room);
    const std::array<std::array<double, 2>, 4> points{{{x, y}, {x + kRoomWidth, y}, {x + kRoomWidth, y + kRoomDepth},
                                                       {x, y + kRoomDepth}}};
    for (std::size_t side = 0; side < 4 && has(room, side); ++side) {
      const auto& from = points[side];
      // The remainder closes the ring: side 3 runs from the last corner back to the first.
      const auto& to = points[(side + 1) % 4];
      JsonValue wall = JsonValue::MakeObject();
      wall.Set("begCoordinate", Coordinate2D(from[0], from[1])).Set("endCoordinate", Coordinate2D(to[0], to[1]));
      wall.Set("height", Number(kStoryHeight)).Set("thickness", Number(0.2));
      wall.Set("floorIndex", JsonValue::MakeInt(story.index));
      walls.Push(std::move(wall));
    }
    if (!has(room, 4)) continue;
    JsonValue outline = JsonValue::MakeArray();
    for (const auto& p : points) outline.Push(Coordinate2D(p[0], p[1]));
    JsonValue slab = JsonValue::MakeObject();
    slab.Set("level", Number(0.0)).Set("thickness", Number(0.2)).Set("floorIndex", JsonValue::MakeInt(story.index));
    slab.Set("polygonCoordinates", std::move(outline));
    slabs.Push(std::move(slab));
  }
  const std::vector<API_Guid> madeWalls = Create(tapir, "CreateWalls", "wallsData", std::move(walls));
  const std::vector<API_Guid> madeSlabs = Create(tapir, "CreateSlabs", "slabsData", std::move(slabs));

  // Every room but perhaps the last has all four walls and its slab.
  JsonValue doors = JsonValue::MakeArray();
  JsonValue windows = JsonValue::MakeArray();
  JsonValue openings = JsonValue::MakeArray();
  for (std::size_t room = 0; room < rooms; ++room) {
    const auto [x, y] = corner(room);
    auto inWall = [&](std::size_t side) {
      JsonValue item = JsonValue::MakeObject();
      // Valid because only the project's last room can lack walls, and no room comes after it.
      // Room 2, side 2 is wall 4 * 2 + 2 = 10. A room with fewer than four walls has no door or
      // window, so it never gets here.
      item.Set("ownerWallId", GuidObject(madeWalls.at(4 * room + side)))
          .Set("centerOffset", Number(kRoomWidth / 2.0));
      return item;
    };
    if (has(room, 5)) doors.Push(inWall(0));
    if (has(room, 6)) windows.Push(inWall(2));
    if (!has(room, 7)) continue;
    JsonValue opening = JsonValue::MakeObject();
    opening.Set("ownerElementId", GuidObject(madeSlabs.at(room)));
    // Unlike walls and slabs, which name a floorIndex, the opening carries its height in z: story
    // 2 gives 6.0, matching the level BaseModel sets.
    opening.Set("basePoint", Coordinate3D(x + 1.0, y + 1.0, kStoryHeight * story.index));
    opening.Set("width", Number(0.8)).Set("height", Number(0.8));
    openings.Push(std::move(opening));
  }
  Create(tapir, "CreateDoors", "doorsData", std::move(doors));
  Create(tapir, "CreateWindows", "windowsData", std::move(windows));
  Create(tapir, "CreateOpenings", "openingsData", std::move(openings));
}

}  // namespace

std::string GeneratedProjectFileName(std::size_t count) { return "Generated " + std::to_string(count) + ".pln"; }

void BuildGeneratedProject(SimProject& project, std::size_t count) {
  // Checked before New, so a count out of range leaves the open project as it was.
  if (count < 1 || count > kMaxGeneratedElements) throw std::invalid_argument("no such generated project");
  // Both divisions round up. A count of 8,193 needs 1,025 rooms and therefore 2 stories, the
  // second with a single room.
  const std::size_t rooms = (count + kElementsPerRoom - 1) / kElementsPerRoom;
  const std::size_t stories = (rooms + kRoomsPerStory - 1) / kRoomsPerStory;
  project.New(BaseModel(stories));
  SimTapir tapir(project);
  for (std::size_t s = 0; s < stories; ++s) {
    StoryPlan story;
    story.index = static_cast<std::int16_t>(s);
    story.firstRoom = s * kRoomsPerStory;
    for (std::size_t room = story.firstRoom; room < std::min(rooms, story.firstRoom + kRoomsPerStory); ++room) {
      // Full rooms take 8 and the last takes what is left: with a count of 10, room 1 gets 10 - 8
      // = 2, which is two walls.
      story.elements.push_back(std::min(kElementsPerRoom, count - room * kElementsPerRoom));
    }
    BuildStory(tapir, story);
  }
}

GSErrCode OpenGeneratedProject(SimProject& project, const std::string& folder, std::size_t count) {
  try {
    BuildGeneratedProject(project, count);
  } catch (const std::exception&) {
    return HostErr::GeneralError;
  }
  return SaveAndReopen(project, folder + "/" + GeneratedProjectFileName(count));
}

}  // namespace HostSim
