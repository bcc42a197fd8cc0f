/*
 * Posts protocol texts to the page object's postCadMessage and checks three results together: the
 * bool it returns, the messages the page received and the lines in the log. TakeCadMessages
 * empties the page's queue, so tests call it once after opening the palette to drop what the load
 * sent and can then count exactly. Time comes from the fixture's clockNs, and host data from
 * Answers() and ViewState(), which keep their values between steps of a test. The snapshot and
 * selection payloads are also built directly, without a page message.
 */
#include "PaletteFixture.h"

#include "Foundation/JsonWrite.h"
#include "Foundation/ParseJson.h"
#include "Palette/CadBridgeRequest.h"
#include "Palette/V1Names.h"

namespace Korvane::PaletteTesting {
namespace {

using CadBridge = PaletteTest;

constexpr const char* kReadyId = "6f1c2a9e-3b4d-4c5e-8f70-112233445566";

// A text that does not parse fails the test but does not stop it, so the caller goes on with
// whatever value the parser left.
JsonValue Parsed(const std::string& json) {
  const JsonParseResult parsed = ParseJson(json, 64, false);
  EXPECT_TRUE(parsed.ok) << parsed.error << " in " << json;
  return parsed.value;
}

// The result refers into value, so value must outlive it. Passing a temporary, as in
// At(Parsed(text), path).Text(), works because the temporary lives to the end of the full
// expression; keeping the reference beyond that would dangle.
const JsonValue& At(const JsonValue& value, std::initializer_list<const char*> path) {
  const JsonValue* at = &value;
  for (const char* key : path) at = &at->MemberOrNull(key);
  return *at;
}

// Puts n big-endian into the last two bytes, so 300 becomes 1 and 44. Values from 0 to 65535 give
// distinct GUIDs; 65536 would repeat 0.
API_Guid GuidNumber(int n) {
  GS::Guid::Bytes bytes{};
  bytes[14] = static_cast<std::uint8_t>(n >> 8);
  bytes[15] = static_cast<std::uint8_t>(n);
  return API_Guid(bytes);
}

// The count of three ties every refusal to the same check: one message before the load has
// finished, then one of each protocol after trust is withdrawn.
TEST_F(CadBridge, RefusesEverythingWithoutATrustedReadyPage) {
  WebAppPalette& palette = OpenPalette(false);
  LogTail log;
  EXPECT_FALSE(CallBool("postCadMessage", ClientReady(kReadyId)));
  Page().FinishLoading();
  // The load is finished first, so the missing trust is the one condition left to refuse the next
  // two messages.
  palette.pageTrusted = false;
  EXPECT_FALSE(CallBool("postCadMessage", V1Request("cad.status.request", "r1")));
  EXPECT_FALSE(CallBool("postCadMessage", R"({"v":2,"type":"cad.hello"})"));
  EXPECT_EQ(log.Count("CAD bridge rejected a message while no trusted document was ready"), 3u);
  EXPECT_TRUE(Page().TakeCadMessages().size() <= 1);  // only the load's own bridge.ready, if any
}

TEST_F(CadBridge, ClientReadyAnnouncesOncePerIdAndNotTooOften) {
  OpenPalette();
  Page().TakeCadMessages();
  EXPECT_TRUE(CallBool("postCadMessage", ClientReady(kReadyId)));
  auto sent = Page().TakeCadMessages();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(TypeOf(sent[0]), "cad.event");
  EXPECT_EQ(At(Parsed(sent[0]), {"id"}).Text(), kReadyId);

  clockNs += 900'000'000;  // the same id within a second: taken, nothing sent
  EXPECT_TRUE(CallBool("postCadMessage", ClientReady(kReadyId)));
  EXPECT_TRUE(Page().TakeCadMessages().empty());

  // The repeat at 0.9 s must not restart the interval. If it did, this call would come just 0.6 s
  // after it and stay silent instead of announcing.
  clockNs += 600'000'000;  // 1.5 s after the announcement: announced again
  EXPECT_TRUE(CallBool("postCadMessage", ClientReady(kReadyId)));
  EXPECT_EQ(Page().TakeCadMessages().size(), 1u);

  // The return value separates the two quiet cases: a repeated id is taken with true, a different
  // id is turned away with false, and neither sends anything.
  clockNs += 100'000'000;  // another id 100 ms later: refused
  EXPECT_FALSE(CallBool("postCadMessage", ClientReady("00000000-0000-4000-8000-000000000001")));
  EXPECT_TRUE(Page().TakeCadMessages().empty());
}

TEST_F(CadBridge, AnswersStatusWithTheFixedPayloadAndTheCurrentDocument) {
  WebAppPalette& palette = OpenPalette();
  Page().TakeCadMessages();
  ASSERT_TRUE(CallBool("postCadMessage", V1Request("cad.status.request", "status-1")));
  const auto sent = Page().TakeCadMessages();
  ASSERT_EQ(sent.size(), 1u);
  const JsonValue answer = Parsed(sent[0]);
  EXPECT_EQ(At(answer, {"type"}).Text(), "cad.status.result");
  EXPECT_EQ(At(answer, {"id"}).Text(), "status-1");
  EXPECT_EQ(At(answer, {"host", "bridgeInstanceId"}).Text(), palette.bridgeInstanceId);
  EXPECT_EQ(At(answer, {"document", "id"}).Text(), palette.pageDocumentId);
  // Compares the serialised payload as a whole, so an added, missing or changed member fails here.
  EXPECT_EQ(At(answer, {"payload"}).ToString(), StatusPayload());
  // A UTC time in whole seconds, such as 2000-01-01T00:00:00Z, has 20 characters; a fraction of a
  // second would make it longer.
  EXPECT_EQ(At(answer, {"issuedAt"}).Text().size(), 20u);
  // rfind with start position 0 can match at the beginning alone, so this is a prefix test. It
  // also fixes the order of the first two members, which the parsed checks above don't see.
  EXPECT_EQ(sent[0].rfind("{\"v\":1,\"type\":\"cad.status.result\"", 0), 0u);
}

TEST_F(CadBridge, RefusalsAreLoggedAndAnsweredWhenTheIdIsKnown) {
  OpenPalette();
  Page().TakeCadMessages();
  LogTail log;
  // The last argument replaces the page's document id. The request is otherwise well formed, so
  // its id can be read and the error is addressed to it.
  EXPECT_FALSE(CallBool("postCadMessage", V1Request("cad.status.request", "stale-1", "null", "another-document")));
  auto sent = Page().TakeCadMessages();
  ASSERT_EQ(sent.size(), 1u);
  const JsonValue error = Parsed(sent[0]);
  EXPECT_EQ(At(error, {"type"}).Text(), "cad.error");
  EXPECT_EQ(At(error, {"id"}).Text(), "stale-1");
  EXPECT_EQ(At(error, {"payload", "code"}).Text(), "STALE_DOCUMENT");
  EXPECT_TRUE(log.Contains("CAD bridge rejected request: STALE_DOCUMENT"));

  // A revision the host does not have is stale too; null is always accepted.
  EXPECT_FALSE(CallBool("postCadMessage", V1Request("cad.status.request", "stale-2", "\"r0000000a-1\"")));
  EXPECT_EQ(At(Parsed(Page().TakeCadMessages().at(0)), {"payload", "code"}).Text(), "STALE_DOCUMENT");

  // Without an id there is nothing to answer.
  std::string extra = V1Request("cad.status.request", "x");
  // Position 1 is just behind the opening brace, so the text stays valid JSON and the unexpected
  // member is what gets it refused. The refusal goes to the log and not to the page.
  extra.insert(1, "\"extra\":1,");
  EXPECT_FALSE(CallBool("postCadMessage", extra));
  EXPECT_TRUE(Page().TakeCadMessages().empty());
  EXPECT_TRUE(log.Contains("CAD bridge rejected request: INVALID_REQUEST"));
}

TEST_F(CadBridge, SlowPageMessagesAreLoggedFromOneHundredMilliseconds) {
  OpenPalette();
  for (const std::int64_t stepMs : {99, 100}) {
    LogTail log;
    // Each read moves the clock on by one step, so a start read followed directly by an end read
    // measures exactly 99 or 100 ms. A further read in between would double the measured time and
    // break the expected text.
    SetPaletteClockForTesting([this, stepMs] { return clockNs += stepMs * 1'000'000; });
    CallBool("postCadMessage", V1Request("cad.status.request", "slow"));
    EXPECT_EQ(log.Contains("CAD bridge page message handled in 100 ms"), stepMs == 100);
    EXPECT_FALSE(log.Contains("handled in 99 ms"));
  }
}

TEST_F(CadBridge, ProtocolTwoTextsGoToTheWriteHost) {
  OpenPalette();
  Page().TakeCadMessages();
  // Not JSON at all: undecided, so it is the write host's to answer.
  LogTail log;
  EXPECT_TRUE(CallBool("postCadMessage", "this is not json"));
  EXPECT_TRUE(CallBool("postCadMessage", ""));
  // Answers from the write host may come through the event loop, so it has to run dry before they
  // are collected.
  host->Loop().RunUntilIdle();
  const auto answers = Page().TakeCadMessages();
  // The loop also passes when nothing was sent; it checks that whatever does arrive is an error
  // message.
  for (const auto& message : answers) EXPECT_EQ(TypeOf(message), "cad.error") << message;
  // Protocol 1 never saw them.
  EXPECT_FALSE(log.Contains("CAD bridge rejected request"));
}

// Runs three stages on the same simulated host: every query answers, then some answers are empty
// or unset, then all queries fail. A part that cannot be filled is left out of the JSON instead of
// being written as null; the revision is the exception.
TEST_F(CadBridge, SnapshotReportsWhatTheHostAnswersAndSkipsFailedQueries) {
  WebAppPalette& palette = OpenPalette();
  // The quote and the line break in the project name check that the title is escaped.
  API_ProjectInfo project{};
  project.untitled = false;
  project.projectName = GS::UniString("House \"A\"\nv2.pln");
  Answers().project = project;
  API_StoryInfo stories{};
  stories.firstStory = -1;
  stories.lastStory = 1;
  // This is a story index, not a position in data. Position 0 holds Basement with index -1, while
  // the expected active story is Ground.
  stories.actStory = 0;
  stories.data = {API_StoryType{-1, -3.0, GS::UniString("Basement")}, API_StoryType{0, 0.0, GS::UniString("Ground")},
                  API_StoryType{1, 3.0, GS::UniString("First")}};
  Answers().stories = stories;
  HostSim::ViewState().database = API_DatabaseInfo{4, GS::UniString("3D / All")};
  // The first three numbers come out as mm, m2 and l. 99 lies outside the angle table and is
  // reported as unknown, so an unrecognised unit does not drop the units part.
  HostSim::ViewState().units = API_WorkingUnitPrefs{3, 0, 2, 99};

  const JsonValue full = Parsed(SnapshotPayload(palette.pageDocumentId));
  EXPECT_EQ(full.ToString(), "{\"document\":{\"id\":\"" + palette.pageDocumentId +
                                 "\",\"revision\":null,\"untitled\":false,\"title\":\"House \\\"A\\\"\\nv2.pln\"},"
                                 "\"readOnly\":true,\"activeView\":{\"kind\":\"model_3d\",\"title\":\"3D / All\"},"
                                 "\"activeStory\":{\"index\":0,\"name\":\"Ground\"},"
                                 "\"units\":{\"length\":\"mm\",\"area\":\"m2\",\"volume\":\"l\",\"angle\":\"unknown\"}}");

  // An empty name is treated differently from a failed query: the title disappears but untitled
  // stays. In the same way view 7 keeps its kind, other, without a title.
  project.projectName = GS::UniString();
  Answers().project = project;
  Answers().stories.reset();
  HostSim::ViewState().database = API_DatabaseInfo{7, GS::UniString()};
  const JsonValue partial = Parsed(SnapshotPayload("d"));
  EXPECT_EQ(partial.ToString(),
            "{\"document\":{\"id\":\"d\",\"revision\":null,\"untitled\":false},\"readOnly\":true,"
            "\"activeView\":{\"kind\":\"other\"},"
            "\"units\":{\"length\":\"mm\",\"area\":\"m2\",\"volume\":\"l\",\"angle\":\"unknown\"}}");

  // The stories are still unset from the stage before, so now no query succeeds and what remains
  // is what needs no host answer.
  Answers().project.reset();
  HostSim::ViewState().databaseFails = HostErr::GeneralError;
  HostSim::ViewState().unitsFail = HostErr::GeneralError;
  EXPECT_EQ(SnapshotPayload("d"), "{\"document\":{\"id\":\"d\",\"revision\":null},\"readOnly\":true}");

  // Through the page, the answer is one valid message.
  Page().TakeCadMessages();
  // The failures are still in place here, so this also shows that a snapshot with missing parts is
  // sent as a result and not as cad.error.
  ASSERT_TRUE(CallBool("postCadMessage", V1Request("cad.snapshot.request", "snap-1")));
  EXPECT_EQ(TypeOf(Page().TakeCadMessages().at(0)), "cad.snapshot.result");
}

TEST_F(CadBridge, ARequestMayNameTheCurrentRevisionInsteadOfNull) {
  OpenPalette();
  Page().TakeCadMessages();
  const std::string revision = CadV2::AcHost::WriteHost::Instance()->DocumentRevision();
  ASSERT_FALSE(revision.empty());
  // V1Request takes the revision as raw JSON, which is why the text has to be quoted here while
  // null is passed bare.
  EXPECT_TRUE(CallBool("postCadMessage", V1Request("cad.status.request", "rev-1", JsonQuote(revision))));
  const auto sent = Page().TakeCadMessages();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(TypeOf(sent[0]), "cad.status.result");
  EXPECT_EQ(At(Parsed(sent[0]), {"document", "revision"}).Text(), revision);
}

TEST_F(CadBridge, AnAnswerTooLargeForThePageBecomesAnInternalError) {
  OpenPalette();
  API_ProjectInfo project{};
  // The request itself is valid; the 70000-character title is what pushes the finished answer over
  // the limit. The page still gets a reply under its own request id, and the call returns false.
  project.projectName = GS::UniString(std::string(70000, 'n'));
  Answers().project = project;
  Page().TakeCadMessages();
  LogTail log;
  EXPECT_FALSE(CallBool("postCadMessage", V1Request("cad.snapshot.request", "big-1")));
  const auto sent = Page().TakeCadMessages();
  ASSERT_EQ(sent.size(), 1u);
  const JsonValue error = Parsed(sent[0]);
  EXPECT_EQ(At(error, {"type"}).Text(), "cad.error");
  EXPECT_EQ(At(error, {"id"}).Text(), "big-1");
  EXPECT_EQ(At(error, {"payload", "code"}).Text(), "INTERNAL");
  EXPECT_TRUE(log.Contains("[WARN ] CAD bridge result exceeded its size limit"));
}

TEST_F(CadBridge, SelectionListsOpaqueIdsUpToOneHundred) {
  WebAppPalette& palette = OpenPalette();
  // The three numbers are the selection type, the count and the editable count. The count stays
  // 250 although the list is cut to 100 items, so the page can tell how much is missing from
  // truncated and count together.
  Answers().selection = API_SelectionInfo{1, 250, 240};
  for (int i = 0; i < 250; ++i) Answers().selected.push_back(GuidNumber(i));
  const JsonValue big = Parsed(SelectionPayload(palette.bridgeInstanceId));
  EXPECT_EQ(At(big, {"count"}).AsInt64(), 250);
  EXPECT_EQ(At(big, {"editableCount"}).AsInt64(), 240);
  EXPECT_EQ(At(big, {"mode"}).Text(), "elements");
  ASSERT_EQ(At(big, {"items"}).Items().size(), 100u);
  EXPECT_TRUE(At(big, {"truncated"}).AsBool());
  EXPECT_EQ(At(big, {"limit"}).AsInt64(), 100);
  const std::string firstId(At(big, {"items"}).Items()[0].MemberOrNull("id").Text());
  EXPECT_EQ(firstId, SelectionItemIds(GuidNumber(0), palette.bridgeInstanceId));
  // The prefix sel- takes 4 characters and the 64-bit hash 16 hex digits.
  EXPECT_EQ(firstId.size(), 20u);
  EXPECT_EQ(firstId.rfind("sel-", 0), 0u);

  Answers().selection = API_SelectionInfo{0, 0, 0};
  Answers().selected.clear();
  EXPECT_EQ(SelectionPayload("b"),
            "{\"count\":0,\"editableCount\":0,\"mode\":\"none\",\"items\":[],\"truncated\":false,\"limit\":100}");
  // The mode follows the type number: 0 gave none, 1 gave elements and 5 gives marquee.
  Answers().selection = API_SelectionInfo{5, 1, 1};
  Answers().selected = {GuidNumber(1)};
  EXPECT_EQ(At(Parsed(SelectionPayload("b")), {"mode"}).Text(), "marquee");
  // One GUID is still in selected, yet the items come out empty: without the selection info the
  // answer equals that for an empty selection.
  Answers().selection.reset();
  EXPECT_EQ(SelectionPayload("b"),
            "{\"count\":0,\"editableCount\":0,\"mode\":\"none\",\"items\":[],\"truncated\":false,\"limit\":100}");
}

// Checks tables at their edges, for example length 10 as yd and 11 as unknown, with -1 covering
// the lower side. View kinds also have a gap: 12 is named while 7 falls back to other.
TEST(V1Names, TablesAndItemIds) {
  EXPECT_STREQ(LengthUnitName(0), "m");
  EXPECT_STREQ(LengthUnitName(5), "ft-dec-in");
  EXPECT_STREQ(LengthUnitName(10), "yd");
  EXPECT_STREQ(LengthUnitName(11), "unknown");
  EXPECT_STREQ(LengthUnitName(-1), "unknown");
  EXPECT_STREQ(AreaUnitName(7), "yd2");
  EXPECT_STREQ(AreaUnitName(8), "unknown");
  EXPECT_STREQ(VolumeUnitName(8), "gal");
  EXPECT_STREQ(AngleUnitName(4), "surveyor");
  EXPECT_STREQ(AngleUnitName(5), "unknown");
  EXPECT_STREQ(ViewKindName(12), "worksheet");
  EXPECT_STREQ(ViewKindName(7), "other");
  EXPECT_STREQ(ViewKindName(0), "other");
  // FNV-1a 64 with this add-on's offset basis over "b:" + the GUID's text.
  std::uint64_t hash = 1469598103934665603ull;
  for (char c : std::string("b:00000000-0000-0000-0000-000000000000")) {
    // The exclusive or comes before the multiplication, which is what makes it the 1a variant;
    // swapping them gives other ids. The product wraps modulo 2^64, as the algorithm expects.
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  // Needs 21 bytes: 4 for the prefix, 16 digits and the terminator. The zero padding keeps the
  // length fixed even when the hash starts with zeros.
  char expected[24];
  std::snprintf(expected, sizeof expected, "sel-%016llx", static_cast<unsigned long long>(hash));
  EXPECT_EQ(SelectionItemIds(GS::Guid(), "b"), expected);
  // The bridge instance id is part of the hashed text, so the same element gets a different id
  // under another instance.
  EXPECT_NE(SelectionItemIds(GS::Guid(), "b"), SelectionItemIds(GS::Guid(), "c"));
}

}  // namespace
}  // namespace Korvane::PaletteTesting
