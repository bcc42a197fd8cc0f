/*
 * Pins the rules for which elements a step may touch, both before it runs and after. Snapshots map
 * element ids to stamps, and DiffModels turns two of them into created, modified and deleted ids.
 * CheckStepScope judges the named targets ahead of the run, with the help of the ids recorded per
 * document and plan. CheckChangesInScope judges the ids that were modified or deleted, and lets a
 * hosted element go together with an allowed host. Several tests pass braced or lower-case ids,
 * because matching works on the upper-case form without braces.
 */
#include "Engine/StepScope.h"

#include <gtest/gtest.h>

#include "Engine/ModelDiff.h"

namespace Korvane::CadV2 {
namespace {

// Ids in the upper-case form the model reads use.
std::string Id(int n) {
  // The fixed part has 24 characters and the number 12, so 36 plus the terminator fit into 40
  // bytes. Zero padding makes text order equal to number order, which the sorted expectations rely
  // on.
  char text[40];
  std::snprintf(text, sizeof text, "00000000-0000-0000-0000-%012d", n);
  return text;
}

// A number given twice keeps its last stamp, since each entry is assigned to the map key.
ModelSnapshot Model(std::initializer_list<std::pair<int, std::uint64_t>> entries) {
  ModelSnapshot model;
  for (const auto& [n, stamp] : entries) model.stamps[Id(n)] = stamp;
  return model;
}

TEST(ModelDiff, CreatedModifiedDeletedInIdOrder) {
  // Element 1 disappears, 2 changes its stamp from 20 to 21, 3 stays, and 0 and 4 are new. Element
  // 5 has stamp 0 on both sides, so a zero stamp must still count as present and unchanged.
  ModelSnapshot before = Model({{1, 10}, {2, 20}, {3, 30}, {5, 0}});
  ModelSnapshot after = Model({{2, 21}, {3, 30}, {4, 40}, {5, 0}, {0, 7}});
  ModelDiff diff = DiffModels(before, after);
  EXPECT_EQ(diff.created, (std::vector<std::string>{Id(0), Id(4)}));
  EXPECT_EQ(diff.modified, (std::vector<std::string>{Id(2)}));
  EXPECT_EQ(diff.deleted, (std::vector<std::string>{Id(1)}));
  EXPECT_FALSE(diff.Empty());

  // Equal snapshots give an empty diff, so unchanged elements must not be reported anywhere.
  EXPECT_TRUE(DiffModels(before, before).Empty());

  // The summary carries the created ids themselves next to the three counts, here 2, 1 and 1.
  ChangeSummary summary = CountModelDiff(diff);
  EXPECT_EQ(summary.createdIds, diff.created);
  EXPECT_EQ(summary.created, 2);
  EXPECT_EQ(summary.modified, 1);
  EXPECT_EQ(summary.deleted, 1);
}

TEST(ModelDiff, KeysCompareNormalised) {
  ModelSnapshot before;
  // The same element is keyed in braces and lower case before, and bare in upper case after.
  // Comparing the raw keys would report it as one deletion plus one creation.
  before.stamps["{aaaaaaaa-0000-0000-0000-000000000001}"] = 5;
  ModelSnapshot after;
  after.stamps["AAAAAAAA-0000-0000-0000-000000000001"] = 5;
  // A key that is no GUID still takes part in the diff under its own text, instead of being
  // dropped.
  after.stamps["not-a-guid"] = 1;
  ModelDiff diff = DiffModels(before, after);
  EXPECT_TRUE(diff.modified.empty());
  EXPECT_TRUE(diff.deleted.empty());
  EXPECT_EQ(diff.created, (std::vector<std::string>{"not-a-guid"}));
  EXPECT_EQ(NormalizeElementId("{aaaaaaaa-0000-0000-0000-000000000001}"), "AAAAAAAA-0000-0000-0000-000000000001");
  // Text without the GUID shape comes back untouched, not even put in upper case.
  EXPECT_EQ(NormalizeElementId("abc"), "abc");
}

TEST(CreatedElementIds, PerDocumentAndPlan) {
  CreatedElementIds created;
  // The id goes in braced and lower case and is read back normalised. Document and plan together
  // form the key, and an unknown pair gives an empty set rather than an error.
  created.Add("doc-1", "plan-a", {"{00000000-0000-0000-0000-00000000000a}"});
  EXPECT_EQ(created.IdsOf("doc-1", "plan-a"), (std::set<std::string>{"00000000-0000-0000-0000-00000000000A"}));
  EXPECT_TRUE(created.IdsOf("doc-2", "plan-a").empty());
  EXPECT_TRUE(created.IdsOf("doc-1", "plan-b").empty());
}

// One row of inputs and expected results. No planId means a card action, and two empty violation
// lists mean that no scopeViolation may be present.
struct BeforeCase {
  const char* what;
  std::vector<std::string> targets;
  std::string effect;
  std::optional<std::string> planId;
  std::optional<CommandScope> scope;
  bool ok;
  std::string reasonCode;
  std::string message;
  std::vector<std::string> notFound;
  std::vector<std::string> violationModified;
  std::vector<std::string> violationDeleted;
};

TEST(CheckStepScope, RulesBeforeTheRun) {
  CreatedElementIds created;
  created.Add("doc-1", "plan-a", {Id(1)});
  created.Add("doc-1", "plan-old", {Id(2)});
  created.Add("doc-2", "plan-other", {Id(3)});
  ModelSnapshot before = Model({{1, 1}, {2, 2}, {3, 3}, {4, 4}});
  // The first list of a scope names element ids directly, the third names plans whose created
  // elements are allowed as well.
  CommandScope scopeIds{{Id(4)}, {}, {}};
  // plan-other made element 3 in doc-2, while the check runs for doc-1. So element 2 is allowed
  // through plan-old and element 3 remains the single violation.
  CommandScope fromPlans{{}, {}, {"plan-old", "plan-other"}};
  std::string lower = Id(4);
  // The missing targets are 9, 8, braced 9 and 7: the repeat is dropped, leaving 3, and they stay
  // in target order instead of being sorted. A delete effect puts the violating id in the deleted
  // list, a create or change effect in the modified list.
  const std::vector<BeforeCase> cases = {
      {"nothing targeted", {}, "create", std::nullopt, std::nullopt, true, "", "", {}, {}, {}},
      {"missing targets",
       {Id(9), Id(8), "{" + Id(9) + "}", Id(7)},
       "change", "plan-a", std::nullopt, false, "NOT_FOUND",
       "3 targeted element(s) do not exist in the open project, first " + Id(9) + "; nothing ran",
       {Id(9), Id(8), Id(7)}, {}, {}},
      {"card action names an existing element", {Id(1)}, "create", std::nullopt, std::nullopt, false, "SCOPE",
       "a card action may change only what it creates; it targets 1 existing element(s), first " + Id(1) +
           "; nothing ran",
       {}, {Id(1)}, {}},
      {"card delete lands in the deleted list", {Id(4)}, "delete", std::nullopt, std::nullopt, false, "SCOPE",
       "a card action may change only what it creates; it targets 1 existing element(s), first " + Id(4) +
           "; nothing ran",
       {}, {}, {Id(4)}},
      {"plan may touch what it created", {Id(1)}, "change", "plan-a", std::nullopt, true, "", "", {}, {}, {}},
      {"plan scope ids", {Id(4), Id(1)}, "change", "plan-a", scopeIds, true, "", "", {}, {}, {}},
      {"fromPlans of the same document only", {Id(2), Id(3)}, "change", "plan-a", fromPlans, false, "SCOPE",
       "the step targets 1 existing element(s) outside its scope, first " + Id(3) + "; nothing ran", {}, {Id(3)}, {}},
      {"scope without the plan it names", {Id(2)}, "change", "plan-a", std::nullopt, false, "SCOPE",
       "the step targets 1 existing element(s) outside its scope, first " + Id(2) + "; nothing ran", {}, {Id(2)}, {}},
  };
  for (const BeforeCase& c : cases) {
    ScopeCheck check = CheckStepScope(c.targets, c.effect, c.planId, c.scope, "doc-1", created, before);
    EXPECT_EQ(check.ok, c.ok) << c.what;
    EXPECT_EQ(check.reasonCode, c.reasonCode) << c.what;
    EXPECT_EQ(check.message, c.message) << c.what;
    EXPECT_EQ(check.notFound, c.notFound) << c.what;
    if (c.violationModified.empty() && c.violationDeleted.empty()) {
      EXPECT_FALSE(check.scopeViolation.has_value()) << c.what;
    } else {
      // ASSERT stops here when there is no violation, because the next lines dereference the
      // optional.
      ASSERT_TRUE(check.scopeViolation.has_value()) << c.what;
      EXPECT_EQ(check.scopeViolation->modified, c.violationModified) << c.what;
      EXPECT_EQ(check.scopeViolation->deleted, c.violationDeleted) << c.what;
      // Each violating row has exactly one element outside its scope, so the count is fixed at 1.
      EXPECT_EQ(check.scopeViolation->count, 1) << c.what;
    }
  }
}

TEST(CheckStepScope, LowerCaseAndBracedTargetsMatchOnce) {
  std::string id = "0000000a-0000-0000-0000-00000000000b";
  ModelSnapshot before;
  before.stamps["0000000A-0000-0000-0000-00000000000B"] = 1;
  // Both spellings name one element, so it must be counted once and reported in the form the model
  // uses.
  ScopeCheck check = CheckStepScope({id, "{" + id + "}"}, "change", std::nullopt, std::nullopt, "doc", {}, before);
  EXPECT_EQ(check.reasonCode, "SCOPE");
  EXPECT_EQ(check.scopeViolation->count, 1);
  EXPECT_EQ(check.scopeViolation->modified, (std::vector<std::string>{"0000000A-0000-0000-0000-00000000000B"}));
}

TEST(CheckStepScope, HundredAndOneOutsideIdsAreCut) {
  ModelSnapshot before;
  std::vector<std::string> targets;
  // Ids 0 to 100 make 101 targets, one more than a violation list holds.
  for (int i = 0; i < 101; ++i) {
    targets.push_back(Id(i));
    before.stamps[Id(i)] = 1;
  }
  ScopeCheck check = CheckStepScope(targets, "change", "plan", std::nullopt, "doc", {}, before);
  EXPECT_EQ(check.message, "the step targets 101 existing element(s) outside its scope, first " + Id(0) +
                               "; nothing ran");
  // The list is cut at 100 ids and flagged, while the count and the message keep the full 101.
  EXPECT_EQ(check.scopeViolation->modified.size(), 100u);
  EXPECT_TRUE(check.scopeViolation->truncated);
  EXPECT_EQ(check.scopeViolation->count, 101);

  // The check after the run has the same cap. Passing nullptr says that the caller does not want
  // the tolerated ids.
  std::optional<ScopeViolation> after = CheckChangesInScope(targets, {}, {}, {}, {}, nullptr);
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->count, 101);
  EXPECT_EQ(after->modified.size(), 100u);
  EXPECT_TRUE(after->truncated);
}

TEST(CheckChangesInScope, HostedElementsGoWithTheirAllowedHost) {
  const std::string wall = Id(1);
  const std::string door = Id(2);
  const std::string window = Id(3);
  // The map leads from an element to its owner, so the window reaches the wall in two steps
  // through the door.
  const OwnerMap owners = {{door, wall}, {window, door}};
  std::set<std::string> allowed = {wall};

  std::vector<std::string> tolerated;
  // Only the wall is allowed by itself. Door and window pass because their chain of deleted owners
  // ends at it, and they alone are listed as tolerated.
  EXPECT_FALSE(CheckChangesInScope({}, {wall, door, window}, allowed, {}, owners, &tolerated).has_value());
  EXPECT_EQ(tolerated, (std::vector<std::string>{door, window}));

  // The door goes while its wall stays: a violation.
  tolerated.clear();
  std::optional<ScopeViolation> v = CheckChangesInScope({Id(7)}, {door}, allowed, {}, owners, &tolerated);
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->deleted, (std::vector<std::string>{door}));
  EXPECT_EQ(v->modified, (std::vector<std::string>{Id(7)}));
  // The count adds both lists: one modified element and one deleted door.
  EXPECT_EQ(v->count, 2);
  EXPECT_TRUE(tolerated.empty());

  // What the step created itself is its own.
  EXPECT_FALSE(CheckChangesInScope({Id(9)}, {}, {}, {Id(9)}, owners, nullptr).has_value());
}

TEST(DeletedWithAllowedHost, FollowsAtMostSixteenOwners) {
  // Element i is hosted by element i + 1; the top one is allowed; all are deleted.
  auto chain = [](int length) {
    OwnerMap owners;
    std::set<std::string> deleted;
    for (int i = 0; i < length; ++i) {
      owners[Id(i)] = Id(i + 1);
      deleted.insert(Id(i));
    }
    // The top element must be among the deleted ones too, since a host that stays does not excuse
    // the loss of its hosted elements.
    deleted.insert(Id(length));
    return std::make_pair(owners, deleted);
  };
  // With 16 links, element 0 reaches the allowed element 16 on the last permitted step. With 17
  // links the search gives up one step short.
  auto [shortOwners, shortDeleted] = chain(16);
  EXPECT_TRUE(DeletedWithAllowedHost(shortOwners, shortDeleted, {Id(16)}, Id(0)));
  auto [longOwners, longDeleted] = chain(17);
  EXPECT_FALSE(DeletedWithAllowedHost(longOwners, longDeleted, {Id(17)}, Id(0)));

  // An element that owns itself must not pass as its own allowed host, and the walk has to end
  // despite the loop.
  OwnerMap self = {{Id(1), Id(1)}};
  EXPECT_FALSE(DeletedWithAllowedHost(self, {Id(1)}, {Id(1)}, Id(1)));
}

}  // namespace
}  // namespace Korvane::CadV2
