/*
 * Runs capture commands through the simulated host and checks the receipt, the picture chunks and
 * the log. The fixture builds a command, the bench sends it to the engine and returns the receipt,
 * and Chunks filters the picture parts out of the messages sent. A successful picture goes out in
 * chunks ahead of its receipt. The failure tests use injected faults, a page that refuses
 * messages, or a hook that runs while the picture is saved, and they check that no picture goes
 * out. The simulated render state lives outside the fixture, so it is reset around each test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "Foundation/ParseJson.h"
#include "HostSim/Render/SimRender.h"
#include "StepBench.h"
#include "WriteHostFixture.h"

namespace Korvane::CadV2::Testing {
namespace {


class CaptureAction : public ::testing::Test {
 protected:
  // Reset both before and after, so that a test neither inherits hooks and window settings nor
  // leaves its own behind.
  void SetUp() override { HostSim::ResetRenderState(); }
  void TearDown() override { HostSim::ResetRenderState(); }

  JsonValue Capture(const std::string& view, const JsonValue& angle, std::vector<std::string> zoomTo = {},
                    const JsonValue& level = JsonValue(), const std::string& format = "png", int maxDimension = 512) {
    // Starts from a query command to get the common fields, then swaps the command list for the
    // capture fields. The default values of level and angle are JSON null, which means not given.
    JsonValue command = bench.QueryCommand("[]");
    JsonValue ids = JsonValue::MakeArray();
    // zoomTo was taken by value, so its strings can be moved out without touching the caller's
    // list.
    for (std::string& id : zoomTo) ids.Push(JsonValue::MakeString(std::move(id)));
    command.Erase("commands");
    command.Set("kind", JsonValue::MakeString("capture"))
        .Set("summary", JsonValue::MakeString("a picture"))
        .Set("view", JsonValue::MakeString(view))
        .Set("angle", angle)
        .Set("zoomTo", std::move(ids))
        .Set("level", level)
        .Set("maxDimension", JsonValue::MakeInt(maxDimension))
        .Set("format", JsonValue::MakeString(format));
    return command;
  }
  // The chunk messages the engine sent, in order.
  std::vector<JsonValue> Chunks() const {
    // Messages of other types, such as the receipt, are skipped, and so is text that does not
    // parse.
    std::vector<JsonValue> chunks;
    for (const std::string& text : bench.Sent()) {
      JsonParseResult parsed = ParseJson(text, 32, false);
      if (parsed.ok && parsed.value.MemberOrNull("type").Text() == "cad.capture.chunk") chunks.push_back(parsed.value);
    }
    return chunks;
  }

  StepBench bench;
};

TEST_F(CaptureAction, SendsThePictureInChunksBeforeTheReceipt) {
  // The log tail is opened before the command is sent, so that the lines counted at the end fall
  // within it.
  AcHost::HostLogTail log;
  const JsonValue command = Capture("3d", JsonValue::MakeString("iso_se"));
  const std::string id(command.MemberOrNull("commandId").Text());
  const JsonValue receipt = bench.Send(command);
  ASSERT_EQ(Text(receipt, "status"), "succeeded") << receipt.ToString();
  EXPECT_EQ(Text(receipt, "kind"), "capture");
  EXPECT_EQ(Text(receipt, "message"), "3d iso_se, 512x384 png");
  EXPECT_EQ(receipt.MemberOrNull("documentChanged").ToString(), "false");
  const JsonValue& info = receipt.MemberOrNull("capture");
  // rfind with position 0 tests for a prefix. The id is the 4 characters of the prefix plus 32
  // more, which makes 36.
  EXPECT_EQ(info.MemberOrNull("captureId").Text().rfind("cap-", 0), 0u);
  EXPECT_EQ(info.MemberOrNull("captureId").Text().size(), 36u);
  EXPECT_EQ(info.MemberOrNull("view").Text(), "3d");
  EXPECT_EQ(info.MemberOrNull("format").Text(), "png");
  EXPECT_EQ(info.MemberOrNull("width").ToString(), "512");
  // The longer side takes the requested maximum of 512, and 512 * 3 / 4 gives the height of 384.
  EXPECT_EQ(info.MemberOrNull("height").ToString(), "384");
  // A SHA-256 digest has 32 bytes, written as 64 hex digits.
  EXPECT_EQ(info.MemberOrNull("sha256").Text().size(), 64u);

  const std::vector<JsonValue> chunks = Chunks();
  ASSERT_FALSE(chunks.empty());
  EXPECT_EQ(info.MemberOrNull("chunks").ToString(), std::to_string(chunks.size()));
  // Chunks are numbered from 0 in the order sent, and each one carries the capture id that ties it
  // to the receipt.
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    const std::string text = chunks[i].ToString();
    EXPECT_NE(text.find("\"index\":" + std::to_string(i)), std::string::npos) << text;
    EXPECT_NE(text.find(info.MemberOrNull("captureId").Text()), std::string::npos) << text;
  }
  // The chunks go out before the receipt.
  const auto receiptAt = std::find_if(bench.Sent().begin(), bench.Sent().end(), [](const std::string& t) {
    return t.find("\"cad.receipt\"") != std::string::npos;
  });
  // Searching from the back finds the last chunk, so one chunk behind the receipt would be enough
  // to fail the test.
  const auto lastChunk = std::find_if(bench.Sent().rbegin(), bench.Sent().rend(), [](const std::string& t) {
    return t.find("\"cad.capture.chunk\"") != std::string::npos;
  });
  // base() of a reverse iterator points one past the element found, so 1 is added on the receipt's
  // side too. With chunks at 0 and 1 and the receipt at 2, the check reads 2 < 3.
  EXPECT_LT(lastChunk.base() - bench.Sent().begin(), receiptAt - bench.Sent().begin() + 1);
  // The two blanks belong to the text: the place where a failure shows its reason code is empty on
  // success.
  EXPECT_EQ(log.Count("v2 capture " + id + " succeeded  in "), 1u);
  EXPECT_EQ(log.Count(" chunk(s); render notes: projection err 0; asked cone "), 1u);
}

TEST_F(CaptureAction, APictureThePageDidNotTakeIsNotReported) {
  // The page refuses the first chunk, index 0, which the message and the log call chunk 1 because
  // they count from 1.
  bench.PageRefuses([](const std::string& text) {
    return text.find("\"cad.capture.chunk\"") != std::string::npos && text.find("\"index\":0") != std::string::npos;
  });
  AcHost::HostLogTail log;
  const JsonValue command = Capture("3d", JsonValue::MakeString("iso_se"));
  const std::string id(command.MemberOrNull("commandId").Text());
  const JsonValue receipt = bench.Send(command);
  EXPECT_EQ(Text(receipt, "status"), "failed") << receipt.ToString();
  EXPECT_EQ(Text(receipt, "reasonCode"), "RUNTIME_ERROR");
  // Just the start is compared, since the number of chunks follows and depends on the size of the
  // image.
  EXPECT_EQ(Text(receipt, "message").rfind("the image could not be sent: the page did not take chunk 1 of ", 0), 0u)
      << Text(receipt, "message");
  // The receipt must not describe a picture that the page does not have.
  EXPECT_TRUE(receipt.MemberOrNull("capture").IsNull());
  EXPECT_EQ(receipt.MemberOrNull("documentChanged").ToString(), "false");
  EXPECT_TRUE(Chunks().empty()) << "nothing after the refused chunk is offered";
  EXPECT_EQ(log.Count("v2 capture " + id + ": the page did not take chunk 1 of "), 1u);
  EXPECT_EQ(log.Count("v2 capture " + id + " failed RUNTIME_ERROR in "), 1u);
}

TEST_F(CaptureAction, DescribesEachView) {
  struct Case {
    std::string view;
    JsonValue angle;
    JsonValue level;
    std::string message;
  };
  // A level may be given by name or by number: First Floor and 1 both end up as the same story,
  // and the message shows its name.
  const Case cases[] = {
      {"current", JsonValue(), JsonValue(), "the current view, 512x384 png"},
      {"plan", JsonValue(), JsonValue(), "plan, 512x384 png"},
      {"plan", JsonValue(), JsonValue::MakeString("First Floor"), "plan of story First Floor, 512x384 png"},
      {"plan", JsonValue(), JsonValue::MakeString("1"), "plan of story First Floor, 512x384 png"},
  };
  for (const Case& c : cases) {
    const JsonValue receipt = bench.Send(Capture(c.view, c.angle, {}, c.level));
    EXPECT_EQ(Text(receipt, "status"), "succeeded") << receipt.ToString();
    EXPECT_EQ(Text(receipt, "message"), c.message);
  }
  // Two of the captures asked for First Floor, yet story 0 is the active one at the end, so a plan
  // capture must not leave the project on another story.
  EXPECT_EQ(bench.Project().Model().activeStory, 0);
}

TEST_F(CaptureAction, RefusesNamesItCannotFind) {
  JsonValue receipt = bench.Send(Capture("plan", JsonValue(), {}, JsonValue::MakeString("Roof Terrace")));
  EXPECT_EQ(Text(receipt, "status"), "rejected");
  EXPECT_EQ(Text(receipt, "reasonCode"), "NOT_FOUND");
  EXPECT_EQ(Text(receipt, "message"), "no story named Roof Terrace in this project");

  std::vector<std::string> missing;
  // Seven unknown ids are more than the message lists: it names five and ends with dots.
  for (int i = 1; i <= 7; ++i) missing.push_back("00000000-0000-4000-8000-00000000000" + std::to_string(i));
  // One id has a lower-case letter, to show that the message gives ids in upper case.
  missing[0] = "0000000a-0000-4000-8000-000000000001";
  receipt = bench.Send(Capture("3d", JsonValue::MakeString("top"), missing));
  EXPECT_EQ(Text(receipt, "reasonCode"), "NOT_FOUND");
  EXPECT_EQ(Text(receipt, "message"),
            "zoomTo names no element of this project: 0000000A-0000-4000-8000-000000000001, "
            "00000000-0000-4000-8000-000000000002, 00000000-0000-4000-8000-000000000003, "
            "00000000-0000-4000-8000-000000000004, 00000000-0000-4000-8000-000000000005, ...");
  EXPECT_TRUE(Chunks().empty());
}

TEST_F(CaptureAction, APictureThatCannotBeFramedFailsWithTheFrameCheck) {
  // With each layer hidden there is nothing left to see in the 3D view, so the framing check finds
  // a share of 0.0000.
  for (HostSim::SimAttribute& a : bench.Project().Model().attributes) {
    if (a.type == "Layer") a.hidden = true;
  }
  const JsonValue receipt = bench.Send(Capture("3d", JsonValue::MakeString("iso_ne")));
  EXPECT_EQ(Text(receipt, "status"), "failed");
  EXPECT_EQ(Text(receipt, "reasonCode"), "RUNTIME_ERROR");
  EXPECT_EQ(Text(receipt, "message").rfind("the capture failed: the 3D view could not be framed on ", 0), 0u)
      << receipt.ToString();
  // The failed receipt still carries the result of the frame check in its output, so that the
  // cause can be read from it.
  const JsonValue& output = receipt.MemberOrNull("output").MemberOrNull("json");
  EXPECT_EQ(output.MemberOrNull("framed").ToString(), "false") << receipt.ToString();
  EXPECT_EQ(output.MemberOrNull("frameCheck").Text().rfind("share 0.0000", 0), 0u);
  EXPECT_TRUE(Chunks().empty());
}

TEST_F(CaptureAction, TheReceiptSaysWhatTheViewCouldNotBeSetBackTo) {
  constexpr GSErrCode kFailure = static_cast<GSErrCode>(0x81060001u);
  struct Case {
    const char* what;
    std::function<void(HostSim::FaultPlan&)> faults;
    const char* status;
    std::string message;
  };
  // The remark that the view could not be set back is added to a success and to a failure alike.
  // It is missing in the last case, where the projection could not even be read and so nothing had
  // been changed.
  const Case cases[] = {
      {"the 3D window's zoom stays as the host's framing left it",
       [&](HostSim::FaultPlan& plan) { plan.FailAlways("change3DWindowSets", kFailure); }, "succeeded",
       "3d iso_se, 512x384 png; the view could not be set back"},
      {"the window in front stays the 3D window after a failed picture",
       [&](HostSim::FaultPlan& plan) {
         plan.FailAlways("savePicture", kFailure);
         plan.Fail("changeWindow", kFailure, 1, 1);
       },
       "failed", "the capture failed: the picture save failed (err -2130313215); the view could not be set back"},
      {"nothing changes without the projection",
       [&](HostSim::FaultPlan& plan) { plan.Fail("get3DProjectionSets", kFailure); }, "failed",
       "the capture failed: cannot read the 3D projection (err -2130313215)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // SetUp runs once for the whole test, so each case needs its own reset. The window settings
    // and the faults follow it, so that all cases start alike.
    HostSim::ResetRenderState();
    HostSim::RenderState().zoomFrames = false;
    HostSim::RenderState().window.xRatio = 1.5;
    c.faults(bench.Sim().Faults());
    const JsonValue receipt = bench.Send(Capture("3d", JsonValue::MakeString("iso_se")));
    // The bench is shared by the cases, so the faults are cleared before the next one runs.
    bench.Sim().Faults().Clear();
    EXPECT_EQ(Text(receipt, "status"), c.status) << receipt.ToString();
    EXPECT_EQ(Text(receipt, "message"), c.message);
  }
}

TEST_F(CaptureAction, AnEditDuringTheCaptureSendsNoPicture) {
  // The hook edits the first element while the picture is being saved, which is after the command
  // was accepted and before the check that follows the picture.
  HostSim::RenderState().duringSave = [this] {
    HostSim::SimProject& project = bench.Project();
    project.Model().Touch(project.Model().elements.front().guid);
    project.NoteChanged();
    // The hook removes itself so that the second capture below runs without an edit. Keep this as
    // the last statement, because the assignment can destroy the lambda that is running, along
    // with its captured pointer.
    HostSim::RenderState().duringSave = nullptr;
  };
  // Taken before the command, to compare with the revision that the receipt reports.
  const std::string revisionBefore = bench.Revision();
  const JsonValue receipt = bench.Send(Capture("3d", JsonValue::MakeString("iso_se")));
  EXPECT_EQ(Text(receipt, "status"), "failed");
  EXPECT_EQ(Text(receipt, "reasonCode"), "READ_ONLY_VIOLATION");
  EXPECT_EQ(Text(receipt, "message"), "the document changed during the capture; check the model");
  EXPECT_EQ(receipt.MemberOrNull("documentChanged").ToString(), "true");
  EXPECT_TRUE(Chunks().empty());
  // The edit moved the revision (the capture's first read came from the cache), so the next
  // capture on the receipt's revision runs.
  EXPECT_NE(Text(receipt, "documentRevisionAfter"), revisionBefore);
  // A capture refused for an edit must not block later ones; this one starts from the new
  // revision.
  EXPECT_EQ(Text(bench.Send(Capture("3d", JsonValue::MakeString("iso_se"))), "status"), "succeeded");
}

TEST_F(CaptureAction, AModelUnreadableAfterThePictureSendsNoPicture) {
  HostSim::RenderState().duringSave = [this] {
    bench.Project().NoteChanged();  // the stamp moves, so the read after is a full one
    // The fault is set inside the hook so that the reads before the picture still work. It has to
    // persist because the engine tries the read twice, and a single failure could be made good by
    // the second attempt.
    bench.Sim().Faults().FailAlways("getElementList", static_cast<GSErrCode>(0x81060001u));
    HostSim::RenderState().duringSave = nullptr;
  };
  const JsonValue receipt = bench.Send(Capture("3d", JsonValue::MakeString("iso_se")));
  bench.Sim().Faults().Clear();
  EXPECT_EQ(Text(receipt, "status"), "failed") << receipt.ToString();
  EXPECT_EQ(Text(receipt, "reasonCode"), "INTERNAL");
  EXPECT_EQ(Text(receipt, "message"),
            "the capture ran but the model could not be read afterwards (ARCHICAD error -2130313215, 2 attempt(s)), so "
            "whether it changed the document is unknown; check the model; the image was not sent");
  // Null stands for unknown: without the second read nobody can say whether the document changed,
  // so neither true nor false would be correct.
  EXPECT_EQ(receipt.MemberOrNull("documentChanged").ToString(), "null");
  // The picture was taken, but it is held back because the model it shows could not be confirmed.
  EXPECT_TRUE(Chunks().empty());
}

}  // namespace
}  // namespace Korvane::CadV2::Testing
