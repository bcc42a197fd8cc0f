/*
 * Decides whether a step stays within the elements it may touch, once from its targets before it
 * runs and once from the changes found afterwards. CollectAllowedIds merges the ids recorded in
 * CreatedElementIds with those of the declared scope. CheckStepScope tests the targets against
 * that set, while CheckChangesInScope takes an allowed set from its caller plus extra ids.
 * Targets, changes and allowed ids are normalized first, so that set lookups can rely on plain
 * string equality. DeletedWithAllowedHost excuses deletions that came with the delete of an
 * allowed owner.
 */
#include "Engine/StepScope.h"

#include <algorithm>
#include <unordered_set>

#include "Engine/ModelDiff.h"
#include "Foundation/ReasonCodes.h"

namespace Korvane::CadV2 {
namespace {

constexpr std::size_t kViolationListMax = 100;
constexpr int kOwnerChainMax = 16;

// Appends ids the list does not hold yet, in order; a set of what it holds keeps a change of
// many elements linear.
class AppendOnce {
 public:
  // held_ starts with what the list already holds, so ids in a list handed in by a caller are not
  // added again.
  explicit AppendOnce(std::vector<std::string>& list) : list_(list), held_(list.begin(), list.end()) {}
  void operator()(const std::string& id) {
    if (held_.insert(id).second) list_.push_back(id);
  }

 private:
  std::vector<std::string>& list_;
  std::unordered_set<std::string> held_;
};

std::vector<std::string> FirstOf(const std::vector<std::string>& list) {
  std::size_t n = std::min(list.size(), kViolationListMax);
  return {list.begin(), list.begin() + static_cast<std::ptrdiff_t>(n)};
}

}  // namespace

std::set<std::string> CreatedElementIds::IdsOf(const std::string& documentId, const std::string& planId) const {
  auto it = byPlan_.find({documentId, planId});
  return it == byPlan_.end() ? std::set<std::string>{} : it->second;
}

void CreatedElementIds::Add(const std::string& documentId, const std::string& planId,
                            const std::vector<std::string>& ids) {
  std::set<std::string>& entry = byPlan_[{documentId, planId}];
  for (const std::string& id : ids) entry.insert(NormalizeElementId(id));
}

std::set<std::string> CollectAllowedIds(const CreatedElementIds& created, const std::string& documentId,
                                        const std::optional<std::string>& planId,
                                        const std::optional<CommandScope>& scope) {
  std::set<std::string> allowed;
  // A card action (no plan) owns nothing but what it creates.
  if (planId) {
    allowed = created.IdsOf(documentId, *planId);
    // Scope counts only together with a plan: without planId it is ignored, even when given. Plans
    // named in fromPlans are looked up under the same documentId, and one with no record there
    // adds nothing.
    if (scope) {
      for (const std::string& id : scope->ids) allowed.insert(NormalizeElementId(id));
      for (const std::string& plan : scope->fromPlans) {
        std::set<std::string> fromPlan = created.IdsOf(documentId, plan);
        allowed.insert(fromPlan.begin(), fromPlan.end());
      }
    }
  }
  return allowed;
}

ScopeCheck CheckStepScope(const std::vector<std::string>& targetedIds, const std::string& writeEffect,
                          const std::optional<std::string>& planId, const std::optional<CommandScope>& scope,
                          const std::string& documentId, const CreatedElementIds& created, const ModelSnapshot& before) {
  ScopeCheck check;
  std::vector<std::string> targets;
  AppendOnce addTarget(targets);
  for (const std::string& id : targetedIds) addTarget(NormalizeElementId(id));

  // Existence comes before scope, so a wrong id is reported as not found rather than as a
  // violation, and the scope messages below can speak of existing elements.
  for (const std::string& id : targets) {
    if (before.stamps.find(id) == before.stamps.end()) check.notFound.push_back(id);
  }
  if (!check.notFound.empty()) {
    check.ok = false;
    check.reasonCode = Reason::kNotFound;
    check.message = std::to_string(check.notFound.size()) +
                    " targeted element(s) do not exist in the open project, first " + check.notFound.front() +
                    "; nothing ran";
    return check;
  }

  const std::set<std::string> allowed = CollectAllowedIds(created, documentId, planId, scope);
  std::vector<std::string> outside;
  for (const std::string& id : targets) {
    if (allowed.find(id) == allowed.end()) outside.push_back(id);
  }
  if (outside.empty()) return check;

  check.ok = false;
  check.reasonCode = Reason::kScope;
  ScopeViolation violation;
  (writeEffect == "delete" ? violation.deleted : violation.modified) = FirstOf(outside);
  // count keeps the full number when the list is cut: 130 outside ids give 100 listed, truncated
  // true and count 130.
  violation.truncated = outside.size() > kViolationListMax;
  violation.count = static_cast<std::int32_t>(outside.size());
  check.scopeViolation = violation;

  const std::string count = std::to_string(outside.size());
  if (planId) {
    check.message = "the step targets " + count + " existing element(s) outside its scope, first " + outside.front() +
                    "; nothing ran";
  } else {
    check.message = "a card action may change only what it creates; it targets " + count +
                    " existing element(s), first " + outside.front() + "; nothing ran";
  }
  return check;
}

// Follows the owners of a deleted element upwards and returns true at the first allowed one,
// provided each owner on the way was deleted too. With M owned by D and D by wall W, where D and W
// are deleted and only W is allowed, M passes at the second hop; if D was not deleted, the walk
// ends there with false. id, both sets and the keys of owners must be normalized already, since
// only the owner value is normalized here.
bool DeletedWithAllowedHost(const OwnerMap& owners, const std::set<std::string>& deletedSet,
                            const std::set<std::string>& allowed, const std::string& id) {
  std::string current = id;
  // The limit ends a loop such as A owned by B owned by A, which the self-owner test below does
  // not catch.
  for (int step = 0; step < kOwnerChainMax; ++step) {
    auto it = owners.find(current);
    if (it == owners.end()) return false;
    std::string owner = NormalizeElementId(it->second);
    if (owner == current) return false;
    if (deletedSet.find(owner) == deletedSet.end()) return false;
    if (allowed.find(owner) != allowed.end()) return true;
    current = std::move(owner);
  }
  return false;
}

std::optional<ScopeViolation> CheckChangesInScope(const std::vector<std::string>& modifiedIds,
                                                  const std::vector<std::string>& deletedIds,
                                                  const std::set<std::string>& allowed,
                                                  const std::vector<std::string>& extraAllowed, const OwnerMap& owners,
                                                  std::vector<std::string>* tolerated) {
  std::set<std::string> allowedAll;
  for (const std::string& id : allowed) allowedAll.insert(NormalizeElementId(id));
  for (const std::string& id : extraAllowed) allowedAll.insert(NormalizeElementId(id));
  std::set<std::string> deletedSet;
  for (const std::string& id : deletedIds) deletedSet.insert(NormalizeElementId(id));

  std::vector<std::string> outsideModified;
  AppendOnce addModified(outsideModified);
  for (const std::string& raw : modifiedIds) {
    std::string id = NormalizeElementId(raw);
    if (allowedAll.find(id) == allowedAll.end()) addModified(id);
  }
  std::vector<std::string> outsideDeleted;
  AppendOnce addDeleted(outsideDeleted);
  std::vector<std::string> noTolerated;
  // With a null tolerated the ids go to a local list, so the loop needs no second branch. Ids
  // already in the caller's list stay there.
  AppendOnce addTolerated(tolerated != nullptr ? *tolerated : noTolerated);
  for (const std::string& raw : deletedIds) {
    std::string id = NormalizeElementId(raw);
    if (allowedAll.find(id) != allowedAll.end()) continue;
    // A door that went with its allowed wall is part of that wall's delete, not a violation.
    if (DeletedWithAllowedHost(owners, deletedSet, allowedAll, id)) {
      addTolerated(id);
    } else {
      addDeleted(id);
    }
  }
  // tolerated may have gained ids even when no violation is returned, so a caller that needs them
  // must look at both.
  if (outsideModified.empty() && outsideDeleted.empty()) return std::nullopt;

  ScopeViolation violation;
  violation.modified = FirstOf(outsideModified);
  violation.deleted = FirstOf(outsideDeleted);
  violation.truncated = outsideModified.size() > kViolationListMax || outsideDeleted.size() > kViolationListMax;
  // The limit applies to each list alone, count to both together: 120 modified and 5 deleted give
  // 105 listed, truncated true and count 125.
  violation.count = static_cast<std::int32_t>(outsideModified.size() + outsideDeleted.size());
  return violation;
}

}  // namespace Korvane::CadV2
