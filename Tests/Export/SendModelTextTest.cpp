#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "Export/SendModelText.h"
#include "Tests/Foundation/DecimalCommaLocale.h"

namespace Korvane::SendModelText {
namespace {

TEST(SendModelTextTest, NumbersDropTrailingZerosAndNeverShowMinusZero) {
  const struct {
    double value;
    const char* text;
  } cases[] = {{1.5, "1.5"}, {2.0, "2"}, {-0.0000001, "0"}, {-0.0, "0"}, {0.0, "0"},
               {std::numeric_limits<double>::infinity(), "0"}, {std::nan(""), "0"}, {-12.25, "-12.25"}, {0.1234567, "0.123457"}, {100.0, "100"}};
  for (const auto& c : cases) EXPECT_EQ(FormatJsonNumber(c.value), c.text) << c.value;
}

// The backend reads these as JSON numbers, so the host's locale must not turn the point into a comma.
TEST(SendModelTextTest, NumbersKeepTheirPointInAnyLocale) {
  if (!Testing::EnterDecimalCommaLocale()) GTEST_SKIP() << "no locale with a decimal comma can be made here";
  const std::string half = FormatJsonNumber(-12.25), tiny = FormatJsonNumber(0.1234567), whole = FormatJsonNumber(100.0);
  Testing::LeaveDecimalCommaLocale();
  EXPECT_EQ(half, "-12.25");
  EXPECT_EQ(tiny, "0.123457");
  EXPECT_EQ(whole, "100");
}

TEST(SendModelTextTest, SizesKeepTheirPointInAnyLocale) {
  if (!Testing::EnterDecimalCommaLocale()) GTEST_SKIP() << "no locale with a decimal comma can be made here";
  const std::string megabytes = FormatByteSize(3670016), kilobytes = FormatByteSize(700 * 1024);
  Testing::LeaveDecimalCommaLocale();
  EXPECT_EQ(megabytes, "3.5 MB");
  EXPECT_EQ(kilobytes, "700 KB");
}

TEST(SendModelTextTest, BeginBodyHasItsKeysInOrderAndNullForEmptyNames) {
  Begin begin;
  begin.fileName = "Sample \"House\".glb";
  begin.triangleCount = 312;
  begin.bboxM[0] = 10.5;
  begin.bboxM[1] = 3;
  begin.bboxM[2] = 8;
  begin.originalOffsetM[0] = -1.25;
  begin.pluginVersion = "1.3.5";
  begin.viewName = "3D\tView";
  EXPECT_EQ(WriteBeginJson(begin),
            "{\"phase\":\"begin\",\"source\":\"archicad\",\"file_name\":\"Sample \\\"House\\\".glb\","
            "\"triangle_count\":312,\"bbox_m\":{\"x\":10.5,\"y\":3,\"z\":8},"
            "\"original_offset_m\":{\"x\":-1.25,\"y\":0,\"z\":0},\"project_name\":null,"
            "\"view_name\":\"3D\\tView\",\"plugin_version\":\"1.3.5\",\"app_version\":\"\"}");
  EXPECT_EQ(WriteConfirmJson("m\\1"), "{\"phase\":\"confirm\",\"model_id\":\"m\\\\1\"}");
  EXPECT_EQ(EscapeJsonText(std::string("a\x01\x7f\xc3\xa9", 5)), std::string("a\\u0001\x7f\xc3\xa9", 10));
}

TEST(SendModelTextTest, AnswerFieldsAreTopLevelStringsOfAJsonObject) {
  const struct {
    const char* body;
    const char* value;
  } cases[] = {
      {"{\"model_id\":\"m1\",\"upload_url\":\"http://x/y\"}", "m1"},
      {"{\"model_id\" :\n \"say \\\"hi\\\"\\n\\/ok\\u0041\\u00e9\"}", "say \"hi\"\n/okA\xc3\xa9"},
      {"{\"a\":{\"model_id\":\"deep\"}}", ""},          // a nested key is not the answer's
      {"{\"a\":\"\\\"model_id\\\":\\\"in a text\"}", ""},  // nor is one inside a string
      {"{\"a\":{\"model_id\":\"deep\"},\"model_id\":\"top\"}", "top"},
      {"{\"model_id\":\"first\",\"model_id\":\"second\"}", "first"},
      {"{\"model_id\":42}", ""},
      {"[\"model_id\",\"x\"]", ""},
      {"{\"model_id\":\"open", ""},
      {"{\"model_id\":\"m\"} trailing", ""},
      {"{}", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(AnswerStringField(c.body, "model_id"), c.value) << c.body;

  // The backend escapes '&' in its signed upload address.
  const BeginAnswer answer = ReadBeginAnswer(
      "{\"model_id\":\"m-7\",\"meta\":{\"upload_url\":\"http://wrong/\"},"
      "\"upload_url\":\"https://b.example/m-7.glb?X-Sig=ab\\u0026X-Exp=60\",\"key\":\"k1\"}");
  EXPECT_EQ(answer.modelId, "m-7");
  EXPECT_EQ(answer.uploadUrl, "https://b.example/m-7.glb?X-Sig=ab&X-Exp=60");
  EXPECT_EQ(answer.key, "k1");
}

TEST(SendModelTextTest, ServerTextsHideServerFaultsAndPages) {
  EXPECT_EQ(ServerMessageText(503, "{\"message\":\"x\"}"), "Something went wrong on our side. Try again in a moment.");
  EXPECT_EQ(ServerMessageText(400, " \r\n{\"message\":\"Bad file\"}"), "Bad file");
  EXPECT_EQ(ServerMessageText(404, "\n<html>nope</html>"), "");
  EXPECT_EQ(ServerMessageText(400, " \t\r\n"), "");
  EXPECT_EQ(ServerMessageText(409, "  plain reason"), "plain reason");
  EXPECT_EQ(ServerMessageText(409, std::string(301, 'a')), std::string(300, 'a') + "...");
  EXPECT_EQ(ServerMessageText(409, std::string(300, 'a')), std::string(300, 'a'));
}

TEST(SendModelTextTest, SizesAndProgressSteps) {
  EXPECT_EQ(FormatByteSize(700 * 1024), "700 KB");
  EXPECT_EQ(FormatByteSize(1048575), "1024 KB");
  EXPECT_EQ(FormatByteSize(3670016), "3.5 MB");
  EXPECT_EQ(FormatByteSize(209715201), "200.0 MB");
  EXPECT_EQ(UploadProgressPercent(0, 0), 30);
  EXPECT_EQ(UploadProgressPercent(0, 100), 30);
  EXPECT_EQ(UploadProgressPercent(50, 100), 60);
  EXPECT_EQ(UploadProgressPercent(500, 100), 90);

  ProgressThrottle throttle;
  throttle.lastTimeNs = 1000;
  EXPECT_FALSE(throttle.ShouldPost(30, 1000 + 300000000));  // no growth
  EXPECT_FALSE(throttle.ShouldPost(31, 1000 + 100000000));  // too soon
  EXPECT_FALSE(throttle.ShouldPost(33, 1000 + 200000000));
  EXPECT_TRUE(throttle.ShouldPost(40, 1000 + 300000000));
  EXPECT_EQ(throttle.lastPercent, 40);
  EXPECT_FALSE(throttle.ShouldPost(45, 1000 + 400000000));
}

}  // namespace
}  // namespace Korvane::SendModelText
