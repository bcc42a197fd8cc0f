/*
 * Answers the page's protocol 1 messages and hands protocol 2 texts to the write engine.
 * HandleCadBridgeRequest first demands that both page flags are set, then tries the text as
 * protocol 2, as client.ready and as a request, in that order. A request picks one of three
 * payload builders, which write their JSON by hand; the payload is wrapped in an envelope, checked
 * for size and sent through the palette. The palette also holds the shared state: the ids and the
 * last accepted announcement.
 */
#include "Palette/CadBridgeRequest.h"

#include "Engine/WriteHost.h"
#include "Foundation/JsonWrite.h"
#include "Foundation/ParseJson.h"
#include "Foundation/ReasonCodes.h"
#include "Palette/PageText.h"
#include "Palette/PaletteClock.h"
#include "Palette/V1Envelope.h"
#include "Palette/V1Messages.h"
#include "Palette/V1Names.h"
#include "Palette/WebAppPalette.h"
#include "Platform/Host/ElementCalls.h"
#include "Platform/Host/ProjectCalls.h"
#include "Platform/Host/ViewCalls.h"
#include "Protocol/ParseMessage.h"
#include "Shell/DeveloperHostLog.h"
#include "Shell/Logger.h"

#include <algorithm>

namespace Korvane {
namespace {

constexpr std::size_t kSelectionItemLimit = 100;
constexpr std::int64_t kSameAnnouncementNs = 1'000'000'000;  // a repeated client.ready is taken quietly
constexpr std::int64_t kAnnouncementGapNs = 250'000'000;     // another one this soon is refused

// The result is spliced in as a complete JSON value; callers add no quotes.
std::string Text(const GS::UniString& text) { return PageJsonEscape(text).ToUtf8(); }

// Type and id of an arriving protocol 1 text, for the developer host log; the text is read
// for it only while that log is on.
void NoteArrival(const std::string& sessionId, const std::string& text) {
  if (!HostLogEnabled()) return;
  std::string type;
  std::string id;
  const JsonParseResult parsed = ParseJson(text, 32, false);
  // A text that fails to parse is still logged, with empty type and id; a field that is no string
  // or exceeds 64 bytes is left empty too.
  if (parsed.ok && parsed.value.IsObject()) {
    auto field = [&parsed](const char* key) {
      const JsonValue* value = parsed.value.Find(key);
      return value != nullptr && value->IsString() && value->Text().size() <= 64 ? std::string(value->Text())
                                                                                              : std::string();
    };
    type = field("type");
    id = field("id");
  }
  HostLogIn(sessionId, type, id, "", "", "");
}

// With id A accepted at 0 ms, A again at 900 ms returns true without a second answer, B at 100 ms
// is refused, and B at 300 ms is announced. A refusal leaves the stored time and id alone, so
// repeated refusals do not extend the wait.
bool Announce(WebAppPalette& palette, const std::string& id) {
  const std::int64_t now = PaletteSteadyNowNs();
  const std::int64_t delta = now - palette.clientReadyAt;
  if (id == palette.clientReadyId && delta < kSameAnnouncementNs) return true;
  if (delta < kAnnouncementGapNs) return false;
  palette.clientReadyAt = now;
  palette.clientReadyId = id;
  palette.SendBridgeReady(id);
  return palette.pageReady && palette.pageTrusted;
}

void SendError(WebAppPalette& palette, const std::string& requestId, const std::string& code) {
  palette.SendCadMessage(GS::UniString(WriteV1Envelope("cad.error", requestId, UtcIsoSeconds(), palette.bridgeInstanceId,
                                                       palette.pageDocumentId, "{\"code\":" + JsonQuote(code) + "}")));
}

}  // namespace

std::string StatusPayload() {
  return "{\"host\":{\"kind\":\"archicad\",\"readOnly\":true,\"capabilities\":[\"status\",\"snapshot\",\"selection\"]}}";
}

// The document object is present in every result; a host call that fails just drops its own
// fields. The optional parts bring their own leading comma, which works because fixed fields come
// before them.
std::string SnapshotPayload(const std::string& documentId) {
  std::string out = "{\"document\":{\"id\":" + JsonQuote(documentId) + ",\"revision\":null";
  API_ProjectInfo project{};
  if (HostCallGetProjectInfo(project) == HostErr::NoError) {
    out += std::string(",\"untitled\":") + (project.untitled ? "true" : "false");
    if (!project.projectName.IsEmpty()) out += ",\"title\":" + Text(project.projectName);
  }
  out += "},\"readOnly\":true";

  API_DatabaseInfo database{};
  if (HostCallGetDatabaseInfo(database) == HostErr::NoError) {
    out += ",\"activeView\":{\"kind\":" + JsonQuote(ViewKindName(database.typeID));
    if (!database.title.IsEmpty()) out += ",\"title\":" + Text(database.title);
    out += "}";
  }

  API_StoryInfo stories{};
  if (HostCallGetStorySettings(stories) == HostErr::NoError) {
    out += ",\"activeStory\":{\"index\":" + std::to_string(stories.actStory);
    // The list is indexed from the lowest story: first -1 and active 2 give position 3. The range
    // test comes before the cast, since a negative difference would turn into a huge size_t.
    if (stories.firstStory <= stories.actStory && stories.actStory <= stories.lastStory) {
      const auto position = static_cast<std::size_t>(stories.actStory - stories.firstStory);
      if (position < stories.data.size() && !stories.data[position].uName.IsEmpty()) {
        out += ",\"name\":" + Text(stories.data[position].uName);
      }
    }
    out += "}";
  }

  API_WorkingUnitPrefs units{};
  if (HostCallGetPreferences(units) == HostErr::NoError) {
    out += ",\"units\":{\"length\":" + JsonQuote(LengthUnitName(units.lengthUnit)) +
           ",\"area\":" + JsonQuote(AreaUnitName(units.areaUnit)) +
           ",\"volume\":" + JsonQuote(VolumeUnitName(units.volumeUnit)) +
           ",\"angle\":" + JsonQuote(AngleUnitName(units.angleUnit)) + "}";
  }
  return out + "}";
}

std::string SelectionPayload(const std::string& bridgeInstanceId) {
  // These starting values describe an empty selection and are what the page gets when the host
  // call fails.
  API_SelectionInfo info{};
  std::vector<API_Guid> selected;
  std::int32_t count = 0;
  std::int32_t editable = 0;
  const char* mode = "none";
  if (HostCallGetSelection(info, selected, false, false, 0) == HostErr::NoError) {
    count = info.sel_nElem;
    editable = info.sel_nElemEdit;
    mode = info.typeID == 0 ? "none" : info.typeID == 1 ? "elements" : "marquee";
  } else {
    selected.clear();
  }
  const std::size_t listed = std::min(selected.size(), kSelectionItemLimit);
  std::string out = "{\"count\":" + std::to_string(count) + ",\"editableCount\":" + std::to_string(editable) +
                    ",\"mode\":" + JsonQuote(mode) + ",\"items\":[";
  for (std::size_t i = 0; i < listed; ++i) {
    if (i > 0) out += ",";
    out += "{\"id\":" + JsonQuote(SelectionItemIds(selected[i], bridgeInstanceId)) + "}";
  }
  // count is the host's total, listed what was written: 250 selected gives 100 items and true, 40
  // with 40 ids gives false.
  out += std::string("],\"truncated\":") + (static_cast<std::int64_t>(listed) < count ? "true" : "false") +
         ",\"limit\":" + std::to_string(kSelectionItemLimit) + "}";
  return out;
}

bool HandleCadBridgeRequest(WebAppPalette& palette, const std::string& text) {
  if (!palette.pageReady || !palette.pageTrusted) {
    LogWarn("CAD bridge rejected a message while no trusted document was ready");
    return false;
  }
  CadV2::AcHost::WriteHost* engine = CadV2::AcHost::WriteHost::Instance();

  bool undecided = false;
  // The call runs before undecided is read, so an undecided text also takes this branch. Without
  // an engine or a session the text is only logged, and the result is still true.
  if (CadV2::LooksLikeV2(text, undecided) || undecided) {
    if (engine != nullptr && !palette.v2SessionId.empty()) {
      CadV2::Host peer;
      peer.kind = "archicad";
      peer.bridgeInstanceId = palette.bridgeInstanceId;
      peer.sessionId = palette.v2SessionId;
      engine->OnMessage(text, peer);
    } else {
      HostLogIn(palette.v2SessionId, "", "", "", "", "");
    }
    return true;
  }

  NoteArrival(palette.v2SessionId, text);
  std::string revision;
  // Without an engine the document id stays as it was and revision stays empty, which rules out
  // the second parse below.
  if (engine != nullptr) {
    palette.pageDocumentId = engine->CurrentDocumentId();
    revision = engine->DocumentRevision();
  }

  const ClientReadyResult ready = ParseClientReady(text, NowSeconds());
  if (ready.ok) return Announce(palette, ready.id);

  V1RequestResult result =
      ParseSelectionRequest(text, palette.bridgeInstanceId, palette.pageDocumentId, true, "", NowSeconds());
  if (!result.ok && !revision.empty()) {
    // The page may name the revision it last saw instead of null.
    V1RequestResult named =
        ParseSelectionRequest(text, palette.bridgeInstanceId, palette.pageDocumentId, false, revision, NowSeconds());
    // Only a success replaces the first result, so a refusal keeps the code of the first attempt.
    if (named.ok) result = std::move(named);
  }
  if (!result.ok) {
    LogWarn("CAD bridge rejected request: " + result.code);
    if (!result.request.id.empty()) SendError(palette, result.request.id, result.code);
    return false;
  }

  // kind indexes this table, so its order must match the payload choice below: 0 status, 1
  // snapshot, 2 selection.
  static const char* const kResultTypes[] = {"cad.status.result", "cad.snapshot.result", "cad.selection.result"};
  const std::int32_t kind = result.request.kind;
  const std::string payload = kind == 0   ? StatusPayload()
                              : kind == 1 ? SnapshotPayload(palette.pageDocumentId)
                                          : SelectionPayload(palette.bridgeInstanceId);
  const std::string message = WriteV1Envelope(kResultTypes[kind], result.request.id, UtcIsoSeconds(),
                                              palette.bridgeInstanceId, palette.pageDocumentId, payload);
  // The whole envelope is measured, not just the payload; the error sent instead carries the same
  // request id, so the page can match it to its request.
  if (!IsV1MessageSize(message)) {
    LogWarn("CAD bridge result exceeded its size limit");
    SendError(palette, result.request.id, Reason::kInternal);
    return false;
  }
  palette.SendCadMessage(GS::UniString(message));
  return true;
}

// Tests the page flags itself and refreshes the document id, so a caller need not have gone
// through HandleCadBridgeRequest first. Without an engine the last known id is sent.
void WebAppPalette::SendBridgeReady(const std::string& id) {
  if (!pageReady || !pageTrusted) return;
  if (CadV2::AcHost::WriteHost* engine = CadV2::AcHost::WriteHost::Instance(); engine != nullptr) {
    pageDocumentId = engine->CurrentDocumentId();
  }
  SendCadMessage(GS::UniString(WriteV1Envelope("cad.event", id, UtcIsoSeconds(), bridgeInstanceId, pageDocumentId,
                                               "{\"event\":\"bridge.ready\",\"protocolVersion\":1,\"readOnly\":true}")));
}

}  // namespace Korvane
