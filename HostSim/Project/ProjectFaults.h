#pragma once
// Faults of the project and element domains that a code alone cannot express (codes go
// through the host's FaultPlan under each call's name): a call that throws, one element's
// header read failing for a while, an element that vanishes between the element list and
// its header read. Main thread, like the calls that consult it.

#include "Platform/Host/ElementCalls.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace HostSim {

class ProjectFaults {
 public:
  static constexpr int kAlways = -1;

  // The next `times` calls of the named table entry throw std::runtime_error.
  void ThrowOn(const std::string& call, int times = 1);
  // The next `times` header (and full record) reads of this element answer code.
  void FailHeaderOf(const API_Guid& guid, GSErrCode code, int times = 1);
  // Right after the next element list that names it, the element is deleted (by someone
  // else), so the header read that follows finds it gone.
  void VanishAfterList(const API_Guid& guid);
  void Clear();

  // For the calls.
  bool TakeThrow(std::string_view call);
  std::optional<GSErrCode> TakeHeaderFailure(const API_Guid& guid);
  std::vector<API_Guid> TakeVanishing(const std::vector<API_Guid>& listed);

 private:
  struct Count {
    GSErrCode code = 0;
    int times = 0;
  };
  std::map<std::string, int, std::less<>> throws_;
  std::map<API_Guid, Count> headers_;
  std::set<API_Guid> vanishing_;
};

}  // namespace HostSim
