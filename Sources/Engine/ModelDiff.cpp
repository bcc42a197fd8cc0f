#include "Engine/ModelDiff.h"

#include <algorithm>
#include <cstdint>
#include <map>

#include "Foundation/GuidText.h"

namespace Korvane::CadV2 {
namespace {

// Re-keys a read by normalised id; of two keys that normalise alike the later one wins.
std::map<std::string, std::uint64_t> Normalised(const ModelSnapshot& model) {
  std::map<std::string, std::uint64_t> out;
  for (const auto& [key, stamp] : model.stamps) out[NormalizeElementId(key)] = stamp;
  return out;
}

// Whether every key is its own normalised id, as in every read of the host.
bool AllNormalised(const ModelSnapshot& model) {
  return std::all_of(model.stamps.begin(), model.stamps.end(),
                     [](const auto& entry) { return IsCanonicalOrNoGuid(entry.first); });
}

// The diff of two reads keyed alike, in one walk of both in key order: created and modified
// in the order of the read after, deleted in the order of the read before.
ModelDiff DiffInKeyOrder(const std::map<std::string, std::uint64_t>& b, const std::map<std::string, std::uint64_t>& a) {
  ModelDiff diff;
  auto x = b.begin();
  auto y = a.begin();
  while (x != b.end() || y != a.end()) {
    if (y == a.end() || (x != b.end() && x->first < y->first)) {
      diff.deleted.push_back(x->first);
      ++x;
    } else if (x == b.end() || y->first < x->first) {
      diff.created.push_back(y->first);
      ++y;
    } else {
      if (x->second != y->second) diff.modified.push_back(y->first);
      ++x;
      ++y;
    }
  }
  return diff;
}

}  // namespace

std::string NormalizeElementId(const std::string& id) {
  std::string canonical = CanonicalGuid(id);
  return canonical.empty() ? id : canonical;
}

bool ModelDiff::Empty(const ModelDiff& diff) {
  return diff.created.empty() && diff.modified.empty() && diff.deleted.empty();
}

ModelDiff DiffModels(const ModelSnapshot& before, const ModelSnapshot& after) {
  if (AllNormalised(before) && AllNormalised(after)) return DiffInKeyOrder(before.stamps, after.stamps);
  const auto b = Normalised(before);
  const auto a = Normalised(after);
  ModelDiff diff;
  for (const auto& [id, stamp] : a) {
    auto it = b.find(id);
    if (it == b.end()) {
      diff.created.push_back(id);
    } else if (it->second != stamp) {
      diff.modified.push_back(id);
    }
  }
  for (const auto& [id, stamp] : b) {
    if (a.find(id) == a.end()) diff.deleted.push_back(id);
  }
  return diff;
}

ChangeSummary CountModelDiff(const ModelDiff& diff) {
  ChangeSummary summary;
  summary.createdIds = diff.created;
  summary.modifiedIds = diff.modified;
  summary.deletedIds = diff.deleted;
  summary.created = static_cast<std::int32_t>(diff.created.size());
  summary.modified = static_cast<std::int32_t>(diff.modified.size());
  summary.deleted = static_cast<std::int32_t>(diff.deleted.size());
  return summary;
}

}  // namespace Korvane::CadV2
