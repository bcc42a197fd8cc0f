/*
 * Checks the text predicates for ids, names and nonces, the choice of allowed-key lists, and the
 * adding and stripping of the product prefix. Most cases sit in tables whose rows hold an input
 * and the expected answer, and one loop per table feeds the rows to the function under test. The
 * tests share no state and need no order.
 */
#include "Protocol/TextRules.h"

#include "Protocol/ValidateCommand.h"

#include <gtest/gtest.h>

namespace Korvane::CadV2 {
namespace {

TEST(TextRules, AcceptExactlyTheirShapes) {
  const std::string uuid = "0f8fad5b-d9cb-469f-a165-70867728950e";
  const struct {
    const char* rule;
    // The predicates all have this signature, so a plain function pointer lets one table mix them.
    bool (*test)(std::string_view);
    // Owning strings are needed because some rows are built by concatenation; a string_view would
    // dangle once the row's temporary was gone.
    std::string text;
    bool ok;
  } cases[] = {
      {"request id", IsCanonicalRequestId, uuid, true},
      {"request id upper, variant A", IsCanonicalRequestId, "0F8FAD5B-D9CB-469F-A165-70867728950E", true},
      {"request id version 1", IsCanonicalRequestId, "0f8fad5b-d9cb-169f-8165-70867728950e", true},
      {"request id version 6", IsCanonicalRequestId, "0f8fad5b-d9cb-669f-a165-70867728950e", false},
      {"request id variant 7", IsCanonicalRequestId, "0f8fad5b-d9cb-469f-7165-70867728950e", false},
      {"uuid text any version", IsUuidText, "0f8fad5b-d9cb-069f-c165-70867728950e", true},
      {"uuid text g", IsUuidText, "0f8fad5b-d9cb-069f-c165-70867728950g", false},
      {"command id", IsCommandId, "cmd_" + uuid, true},
      {"command id upper", IsCommandId, "cmd_0F8FAD5B-D9CB-469F-A165-70867728950E", false},
      {"command id prefix", IsCommandId, "CMD_" + uuid, false},
      {"command id short", IsCommandId, "cmd_" + uuid.substr(1), false},
      {"nonce", IsNonce, std::string(64, 'f'), true},
      {"nonce 63", IsNonce, std::string(63, 'f'), false},
      {"nonce upper", IsNonce, std::string(64, 'F'), false},
      {"revision", IsRevision, "r0a1b2c3d-4", true},
      {"revision 25", IsRevision, "r0a1b2c3d-" + std::string(15, '9'), true},
      {"revision 26", IsRevision, "r0a1b2c3d-" + std::string(16, '9'), false},
      {"revision no digits", IsRevision, "r0a1b2c3d-", false},
      {"revision upper hex", IsRevision, "r0A1b2c3d-4", false},
      {"revision sign", IsRevision, "r0a1b2c3d--4", false},
      {"safe id", IsSafeId, "a_B-9", true},
      {"safe id 65", IsSafeId, std::string(65, 'a'), false},
      {"safe id dot", IsSafeId, "a.b", false},
      {"safe id empty", IsSafeId, "", false},
      {"command name", IsCommandName, "API.GetElements_2", true},
      {"command name 80", IsCommandName, "A" + std::string(79, 'b'), true},
      {"command name 81", IsCommandName, "A" + std::string(80, 'b'), false},
      {"command name digit first", IsCommandName, "2A", false},
      {"command name dash", IsCommandName, "A-B", false},
      {"category", IsCategoryName, "Wa", true},
      {"category one letter", IsCategoryName, "W", false},
      {"category underscore", IsCategoryName, "Wall_", false},
      {"scope id braced", IsScopeIdText, "{" + uuid + "}", true},
      {"scope id 161", IsScopeIdText, std::string(161, 'a'), false},
      {"scope id slash", IsScopeIdText, "a/b", false},
  };
  // The label and text are printed because a mismatch alone shows just two booleans. Length limits
  // are tested on both sides: "r0a1b2c3d-" is 10 characters, so 15 digits give 25 and pass, while
  // 16 give 26 and fail.
  for (const auto& c : cases) EXPECT_EQ(c.test(c.text), c.ok) << c.rule << ": " << c.text;
}

TEST(AllowedCommandKeys, AnUnknownKindGetsTheCaptureList) {
  // Addresses are compared, not contents, so the function must hand out references to lasting
  // lists; a fresh copy with equal keys would fail here.
  EXPECT_EQ(&AllowedCommandKeys("teleport", false), &AllowedCommandKeys("capture", false));
  // For "query" the flag must select a different list object.
  EXPECT_NE(&AllowedCommandKeys("query", true), &AllowedCommandKeys("query", false));
}

}  // namespace
}  // namespace Korvane::CadV2

#include "Protocol/ProductPrefix.h"

namespace Korvane::CadV2 {
namespace {

TEST(ProductPrefix, AddsOneAndStripsOneAtTheStartOnly) {
  // The doubled backslash in the literal is a single backslash in the text.
  EXPECT_EQ(WithProductPrefix("Add walls"), "KOR\\VANE: Add walls");
  const struct {
    std::string text;
    std::string stripped;
  } cases[] = {
      {"KOR\\VANE: Add walls", "Add walls"},
      {"Korvane AI: Add walls", "Add walls"},
      {"Korvane AI: KOR\\VANE: x", "KOR\\VANE: x"},
      {"KOR\\VANE: KOR\\VANE: x", "KOR\\VANE: x"},
      {"step KOR\\VANE: x", "step KOR\\VANE: x"},
      {"KOR\\VANE:x", "KOR\\VANE:x"},
      {"", ""},
  };
  // One call removes one prefix, in either spelling, so a second one stays in the result. The
  // blank after the colon belongs to the prefix: "KOR\VANE:x" comes back unchanged.
  for (const auto& c : cases) EXPECT_EQ(StripProductPrefix(c.text), c.stripped) << c.text;
}

}  // namespace
}  // namespace Korvane::CadV2
