#pragma once
// The model walk's sharing of triangle corners within a body.

#include <cstdint>
#include <vector>

#include "Export/GlbBuilder.h"

namespace Korvane {

// Where the corners read at a body's vertices lie in the pending mesh, so that a corner read
// again at the same vertex with the same values is shared rather than added again. Entries
// of earlier bodies are told apart by the body's number, so nothing is cleared in between.
class CornerSharing {
 public:
  // Starts a body: its vertices are numbered anew, and the mesh the corners go to may be
  // another.
  void NextBody();
  // The place in `corners` of a corner bit-identical to `corner` read at vertex `vertex` of
  // the current body; `corner` is appended when there is none.
  std::uint32_t Place(std::int32_t vertex, const GlbCorner& corner, std::vector<GlbCorner>& corners);

 private:
  struct Entry {
    std::uint32_t body = 0;  // 0: never used
    std::uint32_t place = 0;
  };
  // A body's vertex numbers up to this many are shared; a corner at a higher one is
  // appended each time it is read, which the builder merges all the same.
  static constexpr std::int32_t kMaxSharedVertex = 1 << 22;

  std::vector<Entry> entries_;  // by vertex number
  std::uint32_t body_ = 1;
};

}  // namespace Korvane
