#include "Engine/ModelSnapshot.h"

#include <utility>

namespace Korvane::CadV2 {

void RecordElementStamp(ModelSnapshot& snapshot, const std::string& key, GSErrCode code, std::uint64_t stamp,
                        GSErrCode goneCode, GSErrCode goneCode2) {
  switch (ClassifyReadError(true, code, goneCode, goneCode2)) {
    case ElementReadState::Gone:
      return;  // deleted between the listing and its header read
    case ElementReadState::Error:
      snapshot.stamps[key] = 0;
      snapshot.unreadable += 1;
      return;
    case ElementReadState::Read:
      snapshot.stamps[key] = stamp;
      if (stamp > snapshot.maxStamp) snapshot.maxStamp = stamp;
      return;
  }
}

ElementReadState ClassifyReadError(bool readable, GSErrCode code, GSErrCode goneCode, GSErrCode goneCode2) {
  if (!readable) return ElementReadState::Gone;
  if (code == 0) return ElementReadState::Read;
  if (code == goneCode || code == goneCode2) return ElementReadState::Gone;
  return ElementReadState::Error;
}

bool TryTwice(const std::function<bool()>& attempt, int& attempts) {
  attempts = 1;
  if (attempt && attempt()) return true;
  attempts = 2;
  return attempt && attempt();
}

bool ModelRead::TakeSnapshot(ModelSnapshot& out, GSErrCode& outHostError) {
  outHostError = hostError;
  if (!ok) return false;
  out = std::move(model);
  model = ModelSnapshot{};
  ok = false;
  return true;
}

}  // namespace Korvane::CadV2
