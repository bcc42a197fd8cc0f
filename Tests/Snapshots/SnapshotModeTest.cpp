/*
 * Pins the order in which the rules for taking a snapshot are tried: open project, licence or
 * demo, Teamwork, never saved, folder path length, then consent. Several rows set facts that later
 * rules would also catch, so a changed order shows up as a different mode or reason. Each decision
 * is then turned into its text, which must match as well.
 */
#include <gtest/gtest.h>

#include <string>

#include "Snapshots/SnapshotMode.h"

namespace Korvane::CadV2 {
namespace {

SnapshotFacts Facts(bool open, bool teamwork, bool neverSaved, std::uint64_t rootLength, bool consent) {
  SnapshotFacts facts;
  facts.projectOpen = open;
  facts.teamworkProject = teamwork;
  facts.neverSaved = neverSaved;
  facts.rootPathLength = rootLength;
  facts.consentSaveBeforePlan = consent;
  return facts;
}

// Takes a copy and hands it back, so a table row can wrap a call to Facts(), which leaves this
// flag alone.
SnapshotFacts UnderEducationOrDemo(SnapshotFacts facts) {
  facts.educationOrDemo = true;
  return facts;
}

// The untitled row has a 500-unit root and still answers never_saved, because that rule comes
// before the path length. The limit itself is allowed: 200 units pass, 201 do not.
TEST(DecideSnapshotMode, FirstRuleThatAppliesDecides) {
  struct Case {
    const char* name;
    SnapshotFacts facts;
    const char* mode;
    const char* reason;  // null: none
    const char* text;
  } cases[] = {
      {"no project, everything else set", Facts(false, true, true, 500, true), "unavailable", "no_capability",
       "no project is open"},
      {"no project, education licence or demo", UnderEducationOrDemo(Facts(false, false, false, 40, true)),
       "unavailable", "no_capability", "no project is open"},
      {"education licence or demo, everything after set", UnderEducationOrDemo(Facts(true, true, true, 500, true)),
       "unavailable", "education_licence",
       "snapshots are not taken under an education licence or in demo mode: undo only"},
      {"teamwork", Facts(true, true, true, 50, true), "unavailable", "teamwork",
       "snapshots of Teamwork projects are not taken: undo only"},
      {"untitled with consent", Facts(true, false, true, 500, true), "needs_path", "never_saved",
       "the project has never been saved: save it in ARCHICAD first (File > Save), or continue with undo only"},
      {"root of 201 units", Facts(true, false, false, 201, true), "unavailable", "path_too_long",
       "the snapshot folder's path is longer than 200 characters: no snapshot (undo only)"},
      {"root of 200 units with consent", Facts(true, false, false, 200, true), "save_then_copy", nullptr,
       "no project is open"},
      {"no consent", Facts(true, false, false, 40, false), "needs_save", "modified_no_consent",
       "\"Zandrel may save my model before a plan\" is off: save the project in ARCHICAD first, or continue "
       "with undo only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SnapshotModeDecision decision = DecideSnapshotMode(c.facts);
    EXPECT_EQ(decision.mode, c.mode);
    // The null check has to come first, as a std::string may not be built from a null pointer.
    EXPECT_EQ(decision.reason, c.reason ? std::optional<std::string>(c.reason) : std::nullopt);
    // Consent is passed through whatever the mode, even when no project is open.
    EXPECT_EQ(decision.consentSaveBeforePlan, std::optional<bool>(c.facts.consentSaveBeforePlan));
    EXPECT_EQ(SnapshotReasonText(decision), c.text);
  }
}

}  // namespace
}  // namespace Korvane::CadV2
