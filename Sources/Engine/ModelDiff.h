#pragma once
// What changed between two reads of the model: created, modified and deleted element ids.

#include <string>
#include <vector>

#include "Engine/ModelSnapshot.h"
#include "Protocol/ReceiptPayload.h"

namespace Korvane::CadV2 {

// Element ids compare in canonical GUID form; a text that is no GUID stays as it is.
std::string NormalizeElementId(const std::string& id);

struct ModelDiff {
  std::vector<std::string> created;   // in the read after only
  std::vector<std::string> modified;  // in both, stamps differ
  std::vector<std::string> deleted;   // in the read before only

  static bool Empty(const ModelDiff& diff);
  bool Empty() const { return Empty(*this); }
};

ModelDiff DiffModels(const ModelSnapshot& before, const ModelSnapshot& after);

ChangeSummary CountModelDiff(const ModelDiff& diff);

}  // namespace Korvane::CadV2
