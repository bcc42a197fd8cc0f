/*
 * Pins the JSON that describes an exported model, the texts shown when an export fails, and the
 * receipts that carry both. WriteExportModelResult turns an ExportModelSummary into JSON, and a
 * success receipt must hold exactly that JSON, while a failure receipt holds a reason code and no
 * output. Whole strings are compared, so member order, number format, fallbacks and punctuation
 * are part of what callers may rely on.
 */
#include "Export/ExportModelResult.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "Tests/Foundation/DecimalCommaLocale.h"

namespace Korvane::CadV2 {
namespace {

TEST(ExportModelResult, WritesMembersInOrderWithFallbacks) {
  ExportModelSummary summary;
  summary.modelId = "m";
  summary.bytes = 1234;
  summary.sha256 = std::string(64, 'a');
  summary.triangleCount = 12;
  // Surplus digits are rounded away: 1.0000004 is written as 1 and -2.4999995 as -2.5. JSON has no
  // form for NaN or infinity, so the two values of that kind below come out as 0.
  summary.bboxM[0] = 1.0000004;
  summary.bboxM[1] = -2.4999995;
  summary.bboxM[2] = std::nan("");
  summary.originalOffsetM[0] = std::numeric_limits<double>::infinity();
  summary.originalOffsetM[1] = 0.5;
  summary.originalOffsetM[2] = 3;
  // Both texts exceed their limits, 1030 characters against 1024 here and 70 against 64 in the
  // next line, and are cut rather than refused.
  summary.viewName = std::string(1030, 'v');
  summary.pluginVersion = std::string(70, 'p');
  EXPECT_EQ(WriteExportModelResult(summary).ToString(),
            "{\"modelId\":\"m\",\"bytes\":1234,\"sha256\":\"" + std::string(64, 'a') +
                "\",\"triangleCount\":12,\"bboxM\":{\"x\":1,\"y\":-2.5,\"z\":0},"
                "\"originalOffsetM\":{\"x\":0,\"y\":0.5,\"z\":3},\"fileName\":\"archicad-model.glb\","
                "\"projectName\":null,\"viewName\":\"" +
                std::string(1024, 'v') + "\",\"pluginVersion\":\"" + std::string(64, 'p') +
                "\",\"appVersion\":\"Archicad\",\"geo\":null}");
  summary.appVersion = "30.0";
  summary.fileName = "house.glb";
  summary.projectName = "House";
  // An emptied version is written as "unknown", not as an empty string.
  summary.pluginVersion.clear();
  const JsonValue json = WriteExportModelResult(summary);
  EXPECT_EQ(json.MemberOrNull("appVersion").ToString(), "\"30.0\"");
  EXPECT_EQ(json.MemberOrNull("fileName").ToString(), "\"house.glb\"");
  EXPECT_EQ(json.MemberOrNull("projectName").ToString(), "\"House\"");
  EXPECT_EQ(json.MemberOrNull("pluginVersion").ToString(), "\"unknown\"");
}

TEST(ExportModelResult, FormatsOneDecimal) {
  // At most one decimal is written and a trailing zero is dropped: 3.34 gives 3.3, while 0.04
  // rounds to 0.0 and becomes 0.
  const struct {
    double value;
    const char* text;
  } cases[] = {{200.0, "200"}, {12.5, "12.5"}, {0.0, "0"}, {0.04, "0"}, {3.34, "3.3"},
               {std::nan(""), "0"}, {-std::numeric_limits<double>::infinity(), "0"}, {-1.0, "-1"}};
  for (const auto& c : cases) EXPECT_EQ(FormatOneDecimal(c.value), c.text) << c.value;
}

TEST(ExportModelResult, UserTexts) {
  EXPECT_EQ(ExportTookTooLongText(30000), "The export took longer than 30 s. Hide part of the model and try again.");
  EXPECT_EQ(ExportTookTooLongText(1500), "The export took longer than 1.5 s. Hide part of the model and try again.");
  // A megabyte is 1048576 bytes here: 209715200 / 1048576 = 200.
  EXPECT_EQ(ModelTooLargeText(209715200),
            "The model is too large to send (over 200 MB). Hide part of it and try again.");
  EXPECT_EQ(UploadFailedText(0), "The model could not be uploaded (HTTP 0).");
  EXPECT_EQ(UploadFailedText(301), "The model could not be uploaded (HTTP 301).");
}

// These texts reach the page and the backend in the receipt, written as in the C locale.
TEST(ExportModelResult, UserTextsKeepTheirPointInAnyLocale) {
  if (!Testing::EnterDecimalCommaLocale()) GTEST_SKIP() << "no locale with a decimal comma can be made here";
  const std::string whole = ExportTookTooLongText(30000), half = ExportTookTooLongText(1500);
  // 2621440 bytes are 2.5 MB, a size whose text needs a decimal point and so would show a comma
  // taken from the locale.
  const std::string size = ModelTooLargeText(5 * 1048576 / 2);
  Testing::LeaveDecimalCommaLocale();
  EXPECT_EQ(whole, "The export took longer than 30 s. Hide part of the model and try again.");
  EXPECT_EQ(half, "The export took longer than 1.5 s. Hide part of the model and try again.");
  EXPECT_EQ(size, "The model is too large to send (over 2.5 MB). Hide part of it and try again.");
}

TEST(ExportModelResult, Receipts) {
  const ReceiptPayload failed = MakeExportModelFailure("c1", "TIME_BUDGET", "late", 42, false);
  EXPECT_EQ(failed.kind, "export_model");
  EXPECT_EQ(failed.commandId, "c1");
  EXPECT_EQ(failed.status, "failed");
  EXPECT_EQ(failed.reasonCode, "TIME_BUDGET");
  EXPECT_EQ(failed.message, "late");
  EXPECT_EQ(failed.durationMs, 42);
  EXPECT_EQ(failed.documentChanged, false);
  EXPECT_FALSE(failed.output.has_value());
  // The flag is optional, so a receipt can leave it unset, which differs from holding false as
  // above.
  EXPECT_FALSE(MakeExportModelFailure("c1", "INTERNAL", "x", 1, std::nullopt).documentChanged.has_value());

  ExportModelSummary summary;
  summary.modelId = "m";
  const ReceiptPayload done = MakeExportModelSuccess("c2", 7, summary, "sent");
  EXPECT_EQ(done.kind, "export_model");
  EXPECT_EQ(done.status, "succeeded");
  EXPECT_FALSE(done.reasonCode.has_value());
  EXPECT_EQ(done.message, "sent");
  EXPECT_EQ(done.durationMs, 7);
  // The success call takes no such flag; the receipt reports false by itself.
  EXPECT_EQ(done.documentChanged, false);
  ASSERT_TRUE(done.output.has_value());
  ASSERT_TRUE(done.output->json.has_value());
  EXPECT_EQ(done.output->json->ToString(), WriteExportModelResult(summary).ToString());
  EXPECT_FALSE(done.output->text.has_value());
  EXPECT_FALSE(done.output->truncated);
}

}  // namespace
}  // namespace Korvane::CadV2
