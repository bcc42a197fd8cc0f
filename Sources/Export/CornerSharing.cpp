/*
 * Finds repeated corners by direct lookup: each vertex number has one slot naming the body that
 * filled it and the corner's place. Callers start each body with NextBody, which makes older slots
 * stale by number alone.
 */
#include "Export/CornerSharing.h"

#include <cstring>

namespace Korvane {

static_assert(sizeof(GlbCorner) == 8 * sizeof(double), "a corner's values are its only bytes");

void CornerSharing::NextBody() {
  if (++body_ != 0) return;
  // After 2^32 bodies the numbers come round: entries that old must not be taken for new.
  entries_.assign(entries_.size(), Entry{});
  body_ = 1;
}

std::uint32_t CornerSharing::Place(std::int32_t vertex, const GlbCorner& corner, std::vector<GlbCorner>& corners) {
  const auto appended = [&corners, &corner] {
    corners.push_back(corner);
    return static_cast<std::uint32_t>(corners.size() - 1);
  };
  if (vertex < 0 || vertex > kMaxSharedVertex) return appended();
  if (std::size_t(vertex) >= entries_.size()) entries_.resize(std::size_t(vertex) + 1);
  Entry& entry = entries_[std::size_t(vertex)];
  // The place is tested before memcmp reads there, since the mesh may have been exchanged for a
  // shorter one.
  const bool same = entry.body == body_ && entry.place < corners.size() &&
                    std::memcmp(&corners[entry.place], &corner, sizeof corner) == 0;
  if (same) return entry.place;
  entry = Entry{body_, appended()};
  return entry.place;
}

}  // namespace Korvane
