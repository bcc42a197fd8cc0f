/*
 * Puts each palette test on a simulated host: SetUp installs a function table whose project and
 * element calls answer from Answers(), and TearDown removes the palette, the write host and that
 * table. Tests set the answers, open the palette, act as its page through Page() and Call, and
 * send the protocol 1 texts built here. Answers() is one object for the whole process, so SetUp
 * clears it before each test. LogTail reads only what the log gained after its construction, so it
 * must be made before the action under test.
 */
#include "PaletteFixture.h"

#include "Foundation/ParseJson.h"
#include "HostSim/Core/SimResources.h"
#include "Palette/PageText.h"
#include "Shell/Logger.h"
#include "Tests/Support/ProcessTestFolder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace Korvane::PaletteTesting {
namespace {

// korvane.log and settings.cfg go to a folder of this test run, never to the user's.
const bool kTestFolders = [] {
  // Set while this file's globals are initialised, so the variables are in place before SetUp or
  // LogTail reads the constant and before the log is opened there.
  const std::filesystem::path root = Korvane::Testing::ProcessTestFolder() / "home";
  std::filesystem::create_directories(root);
  ::setenv("APPDATA", root.c_str(), 1);
  ::setenv("LOCALAPPDATA", root.c_str(), 1);
  return true;
}();

// An unset answer becomes GeneralError and leaves *info untouched. The answer is read on each
// call, so a test can change it between two calls.
GSErrCode GetProjectInfo(API_ProjectInfo* info) {
  if (!Answers().project) return HostErr::GeneralError;
  *info = *Answers().project;
  return HostErr::NoError;
}

GSErrCode GetStorySettings(API_StoryInfo* info) {
  if (!Answers().stories) return HostErr::GeneralError;
  *info = *Answers().stories;
  return HostErr::NoError;
}

// The three unnamed arguments are ignored: the test's whole list comes back whatever the caller
// passes for them.
GSErrCode GetSelection(API_SelectionInfo* info, std::vector<API_Guid>* selected, bool, bool, std::int32_t) {
  if (!Answers().selection) return HostErr::GeneralError;
  *info = *Answers().selection;
  *selected = Answers().selected;
  return HostErr::NoError;
}

const HostProjectCalls* ProjectDomain() {
  // Built on the first call and kept for the life of the process, so the pointer put into the
  // table stays valid from test to test.
  static const HostProjectCalls calls = [] {
    HostProjectCalls c;
    c.getProjectInfo = &GetProjectInfo;
    c.getStorySettings = &GetStorySettings;
    return c;
  }();
  return &calls;
}

const HostElementCalls* ElementDomain() {
  static const HostElementCalls calls = [] {
    HostElementCalls c;
    c.getSelection = &GetSelection;
    return c;
  }();
  return &calls;
}

std::string IsoSeconds(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm utc{};
  // UTC whatever the machine's time zone, as the literal Z demands: 1772366410 gives
  // 2026-03-01T12:00:10Z.
  gmtime_r(&t, &utc);
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

}  // namespace

HostAnswers& Answers() {
  static HostAnswers answers;
  return answers;
}

LogTail::LogTail() {
  (void)kTestFolders;
  (void)Logger::Instance().EnsureOpen();  // a log that cannot open fails the line counts
  std::error_code ec;
  // The mark is a byte offset. On an error file_size returns the largest value, so the next line
  // puts 0 in its place and Lines() reads from the start.
  start_ = std::filesystem::file_size(Logger::Instance().FilePath(), ec);
  if (ec) start_ = 0;
}

std::vector<std::string> LogTail::Lines() const {
  // Opened anew on each call, so lines written after the mark show up later. Binary mode keeps the
  // offset equal to the byte count taken in the constructor.
  std::ifstream in(Logger::Instance().FilePath(), std::ios::binary);
  in.seekg(static_cast<std::streamoff>(start_));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool LogTail::Contains(const std::string& part) const { return Count(part) > 0; }

// Counts lines, not occurrences: a line that holds the part twice adds one.
std::size_t LogTail::Count(const std::string& part) const {
  std::size_t n = 0;
  for (const auto& line : Lines()) n += line.find(part) != std::string::npos ? 1 : 0;
  return n;
}

void PaletteTest::SetUp() {
  (void)kTestFolders;
  Answers() = HostAnswers{};
  HostSim::ResetViewState();
  host = std::make_unique<HostSim::SimHost>();
  HostSim::SimResources resources;
  resources.stringLists[kPaletteMenuId] = {"KOR\\VANE", "Tools", "Show KOR\\VANE Panel", "Extract View"};
  host->Shell().SetResources(resources);
  table = *host->Table();
  table.project = ProjectDomain();
  table.elements = ElementDomain();
  Platform::SetCurrentHostTable(&table);
  // A failure here ends SetUp; GoogleTest then skips the test body but still runs TearDown.
  ASSERT_EQ(HostCallRegisterMenu(kPaletteMenuId, 0, 0, 0), HostErr::NoError);
  // Reads clockNs at each call, so a test moves time by assigning the member. The lambda holds
  // this, so TearDown must remove it before the fixture dies.
  SetPaletteClockForTesting([this] { return clockNs; });
}

void PaletteTest::TearDown() {
  // The palette goes first, while the table and the host still exist; the table pointer is cleared
  // before the host is freed. This also runs after tests that made no palette or already quit.
  WebAppPalette::Destroy();
  CadV2::AcHost::WriteHost::ResetInstanceForTesting();
  SetPaletteClockForTesting(nullptr);
  Platform::SetCurrentHostTable(nullptr);
  host.reset();
}

// With finishLoad false the test stands between the start of the load and its end, where
// CurrentV2Host() still answers nothing.
WebAppPalette& PaletteTest::OpenPalette(bool finishLoad) {
  WebAppPalette::Create();
  if (finishLoad) Page().FinishLoading();
  return WebAppPalette::Instance();
}

HostSim::SimBrowser& PaletteTest::Page() {
  HostSim::SimBrowser* page = HostSim::CurrentSimBrowser();
  // GoogleTest reports the exception as a failure of this test, where a null reference could end
  // the whole run.
  if (page == nullptr) throw std::logic_error("no simulated browser");
  return *page;
}

JS::Ref<JS::Base> PaletteTest::Call(const std::string& function, const std::string& text) {
  return Page().CallPageObject(function, text);
}

bool PaletteTest::CallBool(const std::string& function, const std::string& text) { return BoolOf(Call(function, text)); }

bool PaletteTest::NavigateAndLoad(const std::string& url) {
  if (!Page().Navigate(url)) return false;
  Page().FinishLoading();
  return true;
}

std::optional<GSFlags> PaletteTest::MenuFlags() const { return host->Shell().ItemFlags(kPaletteMenuId, 1); }

// Needs an existing palette, because Instance() throws without one. revisionJson goes in as raw
// JSON, so a named revision must bring its own quotes. An empty documentId stands for the current
// page's document.
std::string PaletteTest::V1Request(const std::string& type, const std::string& id, const std::string& revisionJson,
                                   const std::string& documentId) const {
  const WebAppPalette& palette = WebAppPalette::Instance();
  const std::int64_t now = NowSeconds();
  return "{\"v\":1,\"type\":\"" + type + "\",\"id\":\"" + id + "\",\"issuedAt\":\"" + IsoSeconds(now) +
         "\",\"expiresAt\":\"" + IsoSeconds(now + 20) + "\",\"host\":{\"bridgeInstanceId\":\"" +
         palette.bridgeInstanceId + "\",\"kind\":\"archicad\"},\"document\":{\"id\":\"" +
         (documentId.empty() ? palette.pageDocumentId : documentId) + "\",\"revision\":" + revisionJson +
         "},\"payload\":{}}";
}

// Lives exactly 30 seconds, the longest lifetime the parser accepts.
std::string PaletteTest::ClientReady(const std::string& id) const {
  const std::int64_t now = NowSeconds();
  return "{\"v\":1,\"type\":\"cad.client.ready\",\"id\":\"" + id + "\",\"issuedAt\":\"" + IsoSeconds(now) +
         "\",\"expiresAt\":\"" + IsoSeconds(now + 30) + "\"}";
}

// Null, a non-value and a value of another type all read as false, so a false result alone does
// not prove that the function answered false.
bool BoolOf(const JS::Ref<JS::Base>& value) {
  if (!value || value->GetKind() != JS::Base::Kind::Value) return false;
  const auto v = JS::CastToValue(value);
  return v->GetType() == JS::Value::BOOL && v->GetBool();
}

// The markers in parentheses keep a missing or mistyped value apart from an empty string when a
// comparison fails.
std::string StringOf(const JS::Ref<JS::Base>& value) {
  if (!value || value->GetKind() != JS::Base::Kind::Value) return "(none)";
  const auto v = JS::CastToValue(value);
  return v->GetType() == JS::Value::STRING ? v->GetString().ToUtf8() : "(not a string)";
}

std::string TypeOf(const std::string& json) {
  const JsonParseResult parsed = ParseJson(json, 64, false);
  if (!parsed.ok) return "(unparseable)";
  const JsonValue* type = parsed.value.Find("type");
  return type != nullptr ? std::string(type->Text()) : "(no type)";
}

}  // namespace Korvane::PaletteTesting
