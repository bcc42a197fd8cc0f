/*
 * Checks the JSON text built for the in, receipt and revision events, and that the emitting
 * functions pass nothing to a sink even with the variable set. The Json functions return their
 * text, so they are tested without any sink. A value that breaks its shape is written as null
 * while its member stays in place, so a reader finds the same members in each event of a kind.
 */
#include "ShellTestEnvironment.h"

#include "Shell/DeveloperHostLog.h"

#include <gtest/gtest.h>

using namespace Korvane;

namespace {

// Both the lower-case and the mixed-case UUID are accepted below. A revision with upper-case hex
// digits is not, as the last test shows.
const std::string kCmd = "cmd_0f8fad5b-d9cb-469f-a165-70867728950e";
const std::string kUuid = "0F8FAD5B-d9cb-469f-a165-70867728950e";
const std::string kRev = "r0a1b2c3d-12";

TEST(DeveloperHostLog, IsOffAndDropsEventsEvenWhenTheVariableIsSet) {
  KorvaneTest::ScopedEnv env;
  env.Set("KORVANE_DEV_HOST_LOG", "1");
  int calls = 0;
  // With a sink in place, a count of zero can only mean that the events were dropped before it.
  // The sink refers to the local counter, so it is removed before the test ends.
  SetHostLogSink([&](const std::string&) { ++calls; });
  EXPECT_FALSE(HostLogEnabled());
  EmitHostLog("{}");
  HostLogIn("s", "cad.hello", kUuid, "query", kCmd, kRev);
  HostLogReceipt("s", kCmd, "query", "succeeded", "BAD_NONCE", kRev, kRev, true);
  HostLogRevision("s", kRev, "user");
  EXPECT_EQ(calls, 0);
  SetHostLogSink({});
  EmitHostLog("{}");  // no sink: still nothing
}

TEST(DeveloperHostLog, InEventKeepsEveryMemberInOrderAndNullsBadShapes) {
  EXPECT_EQ(HostLogInJson("ac-1", "cad.receipt.query", kUuid, "query", kCmd, kRev),
            "{\"ev\":\"in\",\"sessionId\":\"ac-1\",\"type\":\"cad.receipt.query\",\"id\":\"" + kUuid +
                "\",\"kind\":\"query\",\"commandId\":\"" + kCmd + "\",\"revision\":\"" + kRev + "\"}");
  // Each value breaks its own rule. The type, for one, has five words after "cad", while the next
  // check accepts four.
  EXPECT_EQ(HostLogInJson(std::string(129, 'a'), "cad.a.b.c.d.e", "x", "delete", "cmd_x", ""),
            "{\"ev\":\"in\",\"sessionId\":null,\"type\":null,\"id\":null,\"kind\":null,\"commandId\":null,"
            "\"revision\":null}");
  EXPECT_NE(HostLogInJson(std::string(128, 'a'), "cad.a.b.c.d", "", "", "", "").find("\"type\":\"cad.a.b.c.d\""),
            std::string::npos);
  // In order: no word after the prefix, a trailing dot, an empty word, an upper-case letter, a
  // digit, and a wrong start.
  for (const char* badType : {"cad.", "cad.a.", "cad..a", "cad.A", "cad.a1", "xcad.a"}) {
    EXPECT_NE(HostLogInJson("", badType, "", "", "", "").find("\"type\":null"), std::string::npos) << badType;
  }
  // Within the word rules but over 160 bytes.
  const std::string longType = "cad." + std::string(157, 'a');
  // 4 + 157 = 161 bytes, one over the limit.
  EXPECT_NE(HostLogInJson("", longType, "", "", "", "").find("\"type\":null"), std::string::npos);
}

TEST(DeveloperHostLog, ReceiptEventScreensReasonCodesAndTheChangedFlag) {
  const auto json = [](const char* reason, std::optional<bool> changed) {
    return HostLogReceiptJson("s", kCmd, "undo", "failed", reason, kRev, "", changed);
  };
  EXPECT_NE(json("BAD_NONCE", true).find("\"reasonCode\":\"BAD_NONCE\""), std::string::npos);
  EXPECT_NE(json("BAD_NONCE", true).find("\"documentChanged\":true"), std::string::npos);
  // A digit, a single letter and a leading underscore each turn the whole code into null.
  EXPECT_NE(json("E2", false).find("\"reasonCode\":null"), std::string::npos);
  EXPECT_NE(json("E", false).find("\"reasonCode\":null"), std::string::npos);
  EXPECT_NE(json("_X", false).find("\"reasonCode\":null"), std::string::npos);
  EXPECT_NE(json("OK", std::nullopt).find("\"documentChanged\":null"), std::string::npos);
  EXPECT_EQ(json("OK", std::nullopt).rfind("{\"ev\":\"receipt\",\"sessionId\":\"s\",\"commandId\":", 0), 0u);
  EXPECT_NE(HostLogReceiptJson("s", kCmd, "undo", "done", "", "", "", {}).find("\"status\":null"), std::string::npos);
}

TEST(DeveloperHostLog, RevisionEventAcceptsOnlyKnownCauses) {
  EXPECT_EQ(HostLogRevisionJson("s", kRev, "redo"),
            "{\"ev\":\"revision\",\"sessionId\":\"s\",\"revision\":\"" + kRev + "\",\"cause\":\"redo\"}");
  EXPECT_NE(HostLogRevisionJson("s", "r0A1B2C3D-1", "typing").find("\"revision\":null,\"cause\":null"),
            std::string::npos);
}

}  // namespace
