#include "Engine/ModelSnapshot.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "Foundation/GuidText.h"
#include "Foundation/MonotonicClock.h"
#include "Platform/Host/ElementCalls.h"

namespace Korvane::CadV2 {
namespace {

constexpr GSErrCode kGeneralError = static_cast<GSErrCode>(0x81060001u);

API_ElemType TypeOf(API_ElemTypeID id) {
  API_ElemType type{};
  type.typeID = id;
  return type;
}

// One header read, with the first eight bytes of its key as a number in the keys' order,
// so that sorting many reads mostly compares numbers, not texts elsewhere in memory.
struct StampRead {
  std::uint64_t prefix = 0;
  std::string key;
  std::uint64_t stamp = 0;

  StampRead(std::string text, std::uint64_t value) : key(std::move(text)), stamp(value) {
    for (std::size_t i = 0; i < 8; ++i) {
      prefix = prefix << 8 | (i < key.size() ? static_cast<unsigned char>(key[i]) : 0u);
    }
  }
  friend bool operator<(const StampRead& a, const StampRead& b) {
    return a.prefix != b.prefix ? a.prefix < b.prefix : a.key < b.key;
  }
};

}  // namespace

// Each header read in turn, keyed by the element's GUID text; an element deleted between
// the listing and its header read is left out, one whose header cannot be read stands at 0.
ModelStampsRead ReadModelStamps() {
  const double start = MonotonicMs();
  ModelSnapshot snapshot;
  try {
    std::vector<API_Guid> guids;
    const GSErrCode listed = HostCallGetElementList(TypeOf(HostElemType::All), guids, 0, API_Guid());
    if (listed != 0) return {listed, std::nullopt};
    std::vector<StampRead> read;
    read.reserve(guids.size());
    for (const API_Guid& guid : guids) {
      API_Elem_Head head{};
      head.guid = guid;
      std::string key = GuidToText(guid);
      const GSErrCode code = HostCallGetElementHeader(head, 0);
      switch (ClassifyReadError(true, code, kElementGoneCode, kElementGoneCode2)) {
        case ElementReadState::Gone:
          continue;
        case ElementReadState::Error:
          read.emplace_back(std::move(key), 0);
          snapshot.unreadable += 1;
          continue;
        case ElementReadState::Read:
          read.emplace_back(std::move(key), head.modiStamp);
          snapshot.maxStamp = std::max(snapshot.maxStamp, head.modiStamp);
          continue;
      }
    }
    // A map filled in key order costs a fraction of one filled in the host's order; of
    // two reads of one element the later one stands.
    std::stable_sort(read.begin(), read.end());
    for (StampRead& r : read) {
      if (!snapshot.stamps.empty() && std::prev(snapshot.stamps.end())->first == r.key) {
        std::prev(snapshot.stamps.end())->second = r.stamp;
        continue;
      }
      snapshot.stamps.emplace_hint(snapshot.stamps.end(), std::move(r.key), r.stamp);
    }
  } catch (...) {
    return {kGeneralError, std::nullopt};
  }
  snapshot.elapsedMs = MonotonicMs() - start;
  return {0, std::move(snapshot)};
}

bool ModelSnapshot::Read(GSErrCode& hostError) {
  ModelStampsRead read = ReadModelStamps();
  hostError = read.hostError;
  if (read.hostError != 0 || !read.snapshot) return false;
  *this = std::move(*read.snapshot);
  return true;
}

ElementReadState ReadElementStamp(const std::string& guidText, std::uint64_t& stamp, GSErrCode* hostError) {
  GS::Guid guid;
  bool readable = ParseGuidText(guidText, guid);
  GSErrCode code = 0;
  if (readable) {
    API_Elem_Head head{};
    head.guid = guid;
    try {
      code = HostCallGetElementHeader(head, 0);
    } catch (...) {
      code = kGeneralError;
    }
    if (code == 0) stamp = head.modiStamp;
  }
  if (hostError) *hostError = code;
  return ClassifyReadError(readable, code, kElementGoneCode, kElementGoneCode2);
}

HostedElements ReadHostedElements() {
  HostedElements hosted;
  std::map<std::string, std::string> owners;
  try {
    for (const API_ElemTypeID typeId : {HostElemType::Window, HostElemType::Door, HostElemType::Skylight}) {
      std::vector<API_Guid> guids;
      const GSErrCode listed = HostCallGetElementList(TypeOf(typeId), guids, 0, API_Guid());
      if (listed != 0) {
        hosted.hostError = listed;
        return hosted;  // owners found for earlier types are dropped with the rest
      }
      for (const API_Guid& guid : guids) {
        API_Element element{};
        element.header.guid = guid;
        if (HostCallGetElement(element, 0) != 0) {
          hosted.unreadable += 1;
          continue;
        }
        if (element.owner.IsNull()) continue;
        owners[GuidToText(guid)] = GuidToText(element.owner);
      }
    }
  } catch (...) {
    hosted.hostError = kGeneralError;
    return hosted;
  }
  hosted.owners = std::move(owners);
  return hosted;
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
