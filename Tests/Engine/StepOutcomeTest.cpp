/*
 * Pins down the exact wording and flags of step failures and the JSON form of command results. The
 * failure builders take a host error code and some context and return a reason code, a message and
 * whether the document counts as changed. The results builder turns a list of entries into one
 * JSON object. The texts are compared in full, so a change of wording has to be made here as well.
 */
#include "Engine/StepOutcome.h"

#include <gtest/gtest.h>

#include "Foundation/ParseJson.h"

namespace Korvane::CadV2 {
namespace {

// The messages print codes as signed decimals: 0x81060001 is 2164654081 unsigned, and less 2^32
// that is -2130313215. The second code is 100 higher, so it prints as -2130313115.
constexpr std::int32_t kGeneral = static_cast<std::int32_t>(0x81060001u);
constexpr std::int32_t kGone = static_cast<std::int32_t>(0x81060065u);

TEST(StepOutcome, FailureTexts) {
  struct Case {
    StepFailure failure;
    std::string message;
    bool documentChanged;
  };
  // The flag follows what may have happened to the model. It is false when nothing ran, true when
  // a step ran and its effect or the rest left by its rollback is unknown, and false for the
  // capture, whose message only says that a change cannot be ruled out.
  const std::vector<Case> cases = {
      {FailModelUnreadableBefore(kGeneral, "the query"),
       "the model could not be read before the query (ARCHICAD error -2130313215); nothing ran", false},
      {FailHierarchyUnreadable(kGone),
       "the model's element hierarchy could not be read before the step (ARCHICAD error -2130313115); nothing ran",
       false},
      {FailModelUnreadableAfterStep(kGone, 2, "s1"),
       "the model could not be read after the step (ARCHICAD error -2130313115, 2 attempt(s)), so what the step "
       "changed is unknown and nothing was rolled back; restore snapshot s1 to return to before the action, or check "
       "the model",
       true},
      {FailModelUnreadableAfterStep(kGone, 1, ""),
       "the model could not be read after the step (ARCHICAD error -2130313115, 1 attempt(s)), so what the step "
       "changed is unknown and nothing was rolled back; check the model",
       true},
      {FailModelUnreadableAfterRun("capture", kGeneral, 2),
       "the capture ran but the model could not be read afterwards (ARCHICAD error -2130313215, 2 attempt(s)), so "
       "whether it changed the document is unknown; check the model",
       false},
      {FailModelUnreadableAfterRollback("CreateWalls: boom", "nothing was created", kGeneral, 2, ""),
       "CreateWalls: boom; nothing was created; the rollback ran but the model could not be read afterwards "
       "(ARCHICAD error -2130313215, 2 attempt(s)), so what is left of the step is unknown; check the model",
       true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.failure.reasonCode, "INTERNAL");
    EXPECT_EQ(c.failure.message, c.message);
    EXPECT_EQ(c.failure.documentChanged, c.documentChanged) << c.message;
  }
}

// The phrase is added only where the text does not already end in it, so applying the function
// twice does no harm. The last case is one letter short of the phrase and shows that a partial
// match does not count.
TEST(StepOutcome, EnsureNothingRan) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"x; nothing ran", "x; nothing ran"},
      {"nothing ran", "nothing ran"},
      {"", "nothing ran"},
      {"no commands", "no commands; nothing ran"},
      {"nothing ra", "nothing ra; nothing ran"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(EnsureNothingRan(in), out) << in;
}

TEST(StepOutcome, ResultsOutput) {
  std::string longText;
  // Each euro sign takes three bytes in UTF-8, so the text has 3000 characters but 9000 bytes,
  // which tells a limit in characters from one in bytes.
  for (int i = 0; i < 3000; ++i) longText += "€";
  // The entries cover the forms a response can take: JSON text that is embedded as JSON, text that
  // does not parse and becomes a string, a text that is too long, and a value parsed beforehand
  // that is used in place of the text.
  std::vector<ResultEntry> entries = {
      {"tapir", "GetAllElements", true, R"({"elements":[]})", std::nullopt},
      {"tapir", "GetLayers", false, "not json", std::nullopt},
      {"json", "X", false, "", std::nullopt},
      {"tapir", "Y", false, longText, std::nullopt},
      {"tapir", "GetStories", true, "", ParseJson(R"({"stories":[{"level":-2.5}]})", 8, false).value},
  };
  JsonValue output = ResultsOutput(entries);
  std::string cut;
  // The marker counts towards the limit: 1988 euro signs plus the 12 characters of the ellipsis
  // and "[truncated]" make 2000. The cut falls between characters, so no euro sign is split.
  for (int i = 0; i < 1988; ++i) cut += "€";
  EXPECT_EQ(output.ToString(),
            R"({"results":[{"api":"tapir","name":"GetAllElements","ok":true,"response":{"elements":[]}},)"
            R"({"api":"tapir","name":"GetLayers","ok":false,"response":"not json"},)"
            R"({"api":"json","name":"X","ok":false,"response":null},)"
            R"({"api":"tapir","name":"Y","ok":false,"response":")" +
                cut + R"(…[truncated]"},)"
            R"({"api":"tapir","name":"GetStories","ok":true,"response":{"stories":[{"level":-2.5}]}}]})");
  // With no entries the results key is still there, holding an empty array.
  EXPECT_EQ(ResultsOutput({}).ToString(), R"({"results":[]})");
}

}  // namespace
}  // namespace Korvane::CadV2
