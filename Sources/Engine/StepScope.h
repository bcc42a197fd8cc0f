#pragma once
// The scope rule of a modelling step: it may change only what is its own (what earlier steps
// of its plan created, what its declared scope names, what it creates itself). Checked before
// the step runs and against the diff after it ran.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Engine/ModelSnapshot.h"
#include "Protocol/Message.h"
#include "Protocol/ReceiptPayload.h"

namespace Korvane::CadV2 {

// Element ids created by committed plan steps, per (document id, plan id). Only grows.
class CreatedElementIds {
 public:
  std::set<std::string> IdsOf(const std::string& documentId, const std::string& planId) const;
  void Add(const std::string& documentId, const std::string& planId, const std::vector<std::string>& ids);

 private:
  std::map<std::pair<std::string, std::string>, std::set<std::string>> byPlan_;
};

struct [[nodiscard]] ScopeCheck {
  bool ok = true;
  std::string reasonCode;
  std::string message;
  std::vector<std::string> notFound;
  std::optional<ScopeViolation> scopeViolation;
};

// What a step may touch: with a plan, the plan's own elements and its scope's; without one, nothing.
std::set<std::string> CollectAllowedIds(const CreatedElementIds& created, const std::string& documentId,
                                        const std::optional<std::string>& planId,
                                        const std::optional<CommandScope>& scope);

ScopeCheck CheckStepScope(const std::vector<std::string>& targetedIds, const std::string& writeEffect,
                          const std::optional<std::string>& planId, const std::optional<CommandScope>& scope,
                          const std::string& documentId, const CreatedElementIds& created, const ModelSnapshot& before);

// Element -> owner, as the hosted-elements read gives it.
using OwnerMap = std::map<std::string, std::string>;

[[nodiscard]] std::optional<ScopeViolation> CheckChangesInScope(const std::vector<std::string>& modifiedIds,
                                                                const std::vector<std::string>& deletedIds,
                                                                const std::set<std::string>& allowed,
                                                                const std::vector<std::string>& extraAllowed,
                                                                const OwnerMap& owners,
                                                                std::vector<std::string>* tolerated);

bool DeletedWithAllowedHost(const OwnerMap& owners, const std::set<std::string>& deletedSet,
                            const std::set<std::string>& allowed, const std::string& id);

}  // namespace Korvane::CadV2
