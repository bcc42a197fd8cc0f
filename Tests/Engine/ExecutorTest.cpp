/*
 * Runs the command executor against a fake JSON interface and a fake clock, so budgets and
 * failures play out without a host or real waiting. Executor::Run sends commands in turn, judges
 * each reply and stops at the first failure or budget overrun, counting the rest as not run.
 * FakeExecute records the request, looks up the answer by command name and moves the clock that
 * options.clock reads. The later tests cover the pieces around a run: the request texts, the
 * single JSON call and the reading of the add-on version.
 */
#include "Engine/Executor.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "Foundation/ParseJson.h"
#include "Platform/Host/HostTable.h"
#include "Platform/Host/JsonCalls.h"

namespace Korvane::CadV2 {
namespace {

// As signed numbers these are -2130313112 and -2130313215, the form in which the expected error
// texts below show them.
constexpr std::int32_t kBadParameters = static_cast<std::int32_t>(0x81060068u);
constexpr std::int32_t kGeneralError = static_cast<std::int32_t>(0x81060001u);

// A JSON interface whose answers are chosen per command name; each call moves a fake clock
// on by the command's duration.
struct Answer {
  // The defaults describe a success that takes one millisecond, so tests list only the commands
  // that differ.
  GSErrCode code = 0;
  std::string reply = "{\"succeeded\":true,\"result\":{}}";
  double ms = 1.0;
  bool throws = false;
};

struct FakeJson {
  std::map<std::string, Answer> answers;
  std::vector<std::string> requests;
  double now = 1000.0;
};

FakeJson* g_json = nullptr;

// Tapir commands travel inside API.ExecuteAddOnCommand, with the real name nested under
// addOnCommandId; a json command carries its name at the top. Either way the answers map is keyed
// by the plain name.
std::string NameOf(const std::string& request) {
  const JsonParseResult parsed = ParseJson(request, 64, false);
  const JsonValue& top = parsed.value;
  const JsonValue& command = top.MemberOrNull("command");
  if (command.Text() != "API.ExecuteAddOnCommand") return std::string(command.Text());
  return std::string(top.MemberOrNull("parameters").MemberOrNull("addOnCommandId").MemberOrNull("commandName").Text());
}

GSErrCode FakeExecute(const char* request, std::size_t length, std::string* reply) {
  const std::string text(request, length);
  g_json->requests.push_back(text);
  // Operator [] adds a default Answer for a name not listed, which is how unlisted commands
  // succeed.
  const Answer answer = g_json->answers[NameOf(text)];
  // The clock moves before the throw, so a call that breaks still uses up its time; its reply is
  // left unwritten.
  g_json->now += answer.ms;
  if (answer.throws) throw std::runtime_error("the JSON interface broke");
  *reply = answer.reply;
  return answer.code;
}

class ExecutorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_json = &fake;
    json.executeJsonCommand = &FakeExecute;
    table.json = &json;
    previous = Platform::CurrentHostTable();
    Platform::SetCurrentHostTable(&table);
    options.clock = [this] {
      const double t = fake.now;
      // The first read, which marks the start of the run, is returned before the delay is added.
      // With a delay of 150 the start is 1000 and the next read 1150, so a budget of 100 is gone
      // before a command is sent.
      if (reads++ == 0) fake.now += delayBeforeFirst;
      return t;
    };
  }
  void TearDown() override {
    Platform::SetCurrentHostTable(previous);
    g_json = nullptr;
  }

  FakeJson fake;
  HostJsonCalls json;
  HostFunctionTable table;
  const HostFunctionTable* previous = nullptr;
  ExecutorOptions options;
  int reads = 0;
  double delayBeforeFirst = 0.0;
};

std::vector<HostCommand> Tapir(const std::vector<std::string>& names) {
  std::vector<HostCommand> commands;
  for (const std::string& name : names) commands.push_back({"tapir", name, "{}"});
  return commands;
}

TEST_F(ExecutorTest, BudgetAndFirstFailure) {
  struct Case {
    const char* name;
    std::vector<HostCommand> commands;
    std::map<std::string, Answer> answers;
    int budgetMs;
    double delayBeforeFirst;
    std::size_t results;
    std::int64_t notRun;
    bool timedOut;
    bool allSucceeded;
    std::string firstError;  // of the last result
  };
  const Answer slow{0, "{\"succeeded\":true}", 400.0};
  // The outer succeeded is true; the failure sits inside result.x and must still be found.
  const Answer failed{0, "{\"succeeded\":true,\"result\":{\"x\":{\"succeeded\":false}}}", 1.0};
  // In each row, results and notRun add up to the number of commands. An overrun needs more than
  // the budget: 300 ms of 300 is in time, 400 is not. A budget of 0 or less switches the limit
  // off. A timeout is told by timedOut alone, so the last result's error stays empty. A failing
  // command, one with an unknown api included, still gets a result of its own, and only those
  // after it count as not run. A reply need not claim success: {} passes.
  const Case cases[] = {
      {"empty list", {}, {}, 100, 0, 0, 0, false, true, ""},
      {"all pass in time", Tapir({"A", "B"}), {}, 100, 0, 2, 0, false, true, ""},
      {"no budget never times out", Tapir({"A", "B"}), {{"A", slow}, {"B", slow}}, 0, 0, 2, 0, false, true, ""},
      {"negative budget never times out", Tapir({"A"}), {{"A", slow}}, -5, 0, 1, 0, false, true, ""},
      {"slow total after the last command", Tapir({"A"}), {{"A", slow}}, 300, 0, 1, 0, true, false, ""},
      {"overrun found before the next command", Tapir({"A", "B", "C"}), {{"A", slow}}, 300, 0, 1, 2, true, false, ""},
      {"budget gone before the first", Tapir({"A", "B"}), {}, 100, 150, 0, 2, true, false, ""},
      {"exactly the budget is in time", Tapir({"A"}), {{"A", {0, "{}", 300.0}}}, 300, 0, 1, 0, false, true, ""},
      {"third of five fails", Tapir({"A", "B", "C", "D", "E"}), {{"C", failed}}, 0, 0, 3, 2, false, false,
       "the command reported succeeded:false"},
      {"host error", Tapir({"A", "B"}), {{"A", {kBadParameters, "", 1.0}}}, 0, 0, 1, 1, false, false,
       "the JSON API answered error -2130313112"},
      {"error reply", Tapir({"A"}), {{"A", {0, "{\"error\":{\"code\":1}}", 1.0}}}, 0, 0, 1, 0, false, false,
       "the command reported an error"},
      {"the failure's words inside a text are only a text", Tapir({"A"}),
       {{"A", {0, R"({"succeeded":true,"result":{"name":"\"succeeded\":false","note":"{\"error\":1}"}})", 1.0}}}, 0, 0, 1,
       0, false, true, ""},
      {"an error member later in the object is no error reply", Tapir({"A"}),
       {{"A", {0, R"({"succeeded":true,"error":null})", 1.0}}}, 0, 0, 1, 0, false, true, ""},
      {"a reply that is not JSON", Tapir({"A"}), {{"A", {0, "{\"succeeded\":", 1.0}}}, 0, 0, 1, 0, false, false,
       "the command's reply is not JSON"},
      {"unknown api stops the run", {{"tapir", "A", "{}"}, {"Tapir", "B", "{}"}, {"tapir", "C", "{}"}}, {}, 0, 0, 2,
       1, false, false, "unknown api Tapir"},
      {"api letter case matters", {{"JSON", "API.GetX", "{}"}}, {}, 0, 0, 1, 0, false, false, "unknown api JSON"},
      {"a throwing call is confined to its command", Tapir({"A", "B"}), {{"A", {0, "", 1.0, true}}}, 0, 0, 1, 1,
       false, false, "the JSON API answered error -2130313215"},
  };
  for (const Case& c : cases) {
    // Assigning to the same object resets the clock and the requests while g_json keeps pointing
    // at it. SetUp runs once for the test, not per row, so the read counter is reset by hand too.
    fake = FakeJson{};
    fake.answers = c.answers;
    reads = 0;
    delayBeforeFirst = c.delayBeforeFirst;
    const ExecutorResult result = Executor::Run(c.commands, c.budgetMs, options);
    EXPECT_EQ(result.results.size(), c.results) << c.name;
    EXPECT_EQ(result.notRun, c.notRun) << c.name;
    EXPECT_EQ(result.timedOut, c.timedOut) << c.name;
    EXPECT_EQ(result.allSucceeded, c.allSucceeded) << c.name;
    // A host error belongs to the single result, even when the call throws; the run's own
    // hostError stays 0 in each row.
    EXPECT_EQ(result.hostError, 0) << c.name;
    // Rows that send no command have no last result, and back() on an empty vector is undefined.
    if (!result.results.empty()) {
      EXPECT_EQ(result.results.back().error, c.firstError) << c.name;
    }
  }
}

TEST_F(ExecutorTest, ResultsCarryWhatTheHostAnswered) {
  // An error code and a reply together: the command fails, yet its reply is kept in the result.
  fake.answers["B"] = {kBadParameters, "{\"partial\":1}", 5.0};
  const ExecutorResult result = Executor::Run({{"json", "A", ""}, {"tapir", "B", "{\"x\":1}"}}, 0, options);
  ASSERT_EQ(result.results.size(), 2u);
  EXPECT_EQ(result.results[0].api, "json");
  EXPECT_TRUE(result.results[0].ok);
  EXPECT_EQ(result.results[1].hostError, kBadParameters);
  EXPECT_EQ(result.results[1].reply, "{\"partial\":1}");
  EXPECT_FALSE(result.results[1].ok);
  // The default 1 ms for A plus 5 ms for B.
  EXPECT_DOUBLE_EQ(result.elapsedMs, 6.0);
  ASSERT_EQ(fake.requests.size(), 2u);
  EXPECT_EQ(fake.requests[0], "{\"command\":\"A\",\"parameters\":{}}");  // empty parameters go as {}
  // The given parameters are nested as JSON, not as a quoted string.
  EXPECT_EQ(fake.requests[1],
            "{\"command\":\"API.ExecuteAddOnCommand\",\"parameters\":{\"addOnCommandId\":{\"commandNamespace\":"
            "\"TapirCommand\",\"commandName\":\"B\"},\"addOnCommandParameters\":{\"x\":1}}}");
}

TEST_F(ExecutorTest, AReplacedAnswerCheckDecides) {
  fake.answers["A"] = {0, "{\"succeeded\":false}", 1.0};
  // The replaced check overrules the reply, which says succeeded:false.
  options.checkAnswer = [](const CommandResult&, std::string&) { return true; };
  EXPECT_TRUE(Executor::Run(Tapir({"A"}), 0, options).allSucceeded);
  options.checkAnswer = [](const CommandResult&, std::string& error) {
    error = "no";
    return false;
  };
  // The text that the check writes becomes the result's error, and its false ends the run before
  // B.
  const ExecutorResult refused = Executor::Run(Tapir({"A", "B"}), 0, options);
  EXPECT_EQ(refused.results.back().error, "no");
  EXPECT_EQ(refused.notRun, 1);

  // A throw outside the host call ends the run; what ran before stays reported.
  options.checkAnswer = [](const CommandResult& result, std::string&) {
    if (result.name == "B") throw std::runtime_error("the check broke");
    return true;
  };
  const ExecutorResult broken = Executor::Run(Tapir({"A", "B", "C"}), 0, options);
  // Unlike a throwing host call, this throw is charged to the run as a whole.
  EXPECT_EQ(broken.hostError, kGeneralError);
  EXPECT_FALSE(broken.allSucceeded);
  // B was sent, but its check threw before a result was kept, so A's is the only one. The four
  // requests below are one from each of the first two runs, then A and B from this one.
  ASSERT_EQ(broken.results.size(), 1u);
  EXPECT_TRUE(broken.results[0].ok);
  EXPECT_EQ(fake.requests.size(), 2u + 2u) << "C was never sent";
}

TEST_F(ExecutorTest, RequestTexts) {
  // Empty parameters leave the member out here, while TapirCommandText below fills in {}. Names
  // are escaped as JSON text, so a quote cannot end the string early.
  EXPECT_EQ(JsonCommandText("API.GetX", ""), "{\"command\":\"API.GetX\"}");
  EXPECT_EQ(JsonCommandText("a\"b", "{}"), "{\"command\":\"a\\\"b\",\"parameters\":{}}");
  const std::string tapir = TapirCommandText("GetAddOnVersion", "");
  // 117 is the length of the fixed part up to the colon after commandName; the name and the
  // parameters follow.
  EXPECT_EQ(tapir.substr(0, 117),
            "{\"command\":\"API.ExecuteAddOnCommand\",\"parameters\":{\"addOnCommandId\":{\"commandNamespace\":"
            "\"TapirCommand\",\"commandName\":");
  EXPECT_EQ(tapir.substr(117), "\"GetAddOnVersion\"},\"addOnCommandParameters\":{}}}");

  std::vector<HostCommandSpec> specs(2);
  specs[0] = {"tapir", "CreateWalls", JsonValue::MakeObject()};
  specs[0].parameters.Set("n", JsonValue::MakeInt(2));
  // Parameters that are not an object are replaced by {} and not passed on.
  specs[1] = {"json", "API.X", JsonValue::MakeString("not an object")};
  const std::vector<HostCommand> commands = ToHostCommands(specs);
  EXPECT_EQ(commands[0].parameters, "{\"n\":2}");
  EXPECT_EQ(commands[1].parameters, "{}");
}

TEST_F(ExecutorTest, CallJsonApiRefusesTextThatIsNotJsonWithoutCallingTheHost) {
  // The text is parsed before the host is called, so a cut-off request gets the bad-parameters
  // code and leaves no trace in the fake.
  const JsonApiAnswer answer = CallJsonApi("{\"command\":");
  EXPECT_EQ(answer.hostError, kBadParameters);
  EXPECT_FALSE(answer.executed);
  EXPECT_TRUE(fake.requests.empty());

  fake.answers["A"] = {0, "", 1.0, true};
  const JsonApiAnswer thrown = CallJsonApi(JsonCommandText("A", "{}"));
  EXPECT_EQ(thrown.hostError, kGeneralError);
  // The executed flag tells that the call was made, not that it worked.
  EXPECT_TRUE(thrown.executed);
}

TEST(ReadAddOnAnswerTest, VersionFromTheFirstPlaceThatHasOne) {
  struct Case {
    const char* reply;
    const char* version;
  };
  // The top level is tried before result, and a version is taken only if it is non-empty text:
  // with "" at the top, the one under result is used. A number, a top-level array or text that is
  // not JSON gives an empty string, so the caller sees no version and no separate error.
  const Case cases[] = {
      {"{\"version\":\"1.8.0\"}", "1.8.0"},
      {"{\"addOnCommandResponse\":{\"version\":\"1.7.2\"}}", "1.7.2"},
      {"{\"succeeded\":true,\"result\":{\"addOnCommandResponse\":{\"version\":\"1.8.0\"}}}", "1.8.0"},
      {"{\"result\":{\"version\":\"2.0\"}}", "2.0"},
      {"{\"version\":\"\",\"result\":{\"version\":\"1.8.0\"}}", "1.8.0"},
      {"{\"version\":1}", ""},
      {"[\"1.8.0\"]", ""},
      {"not json", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadAddOnAnswer(c.reply), c.version) << c.reply;
}

}  // namespace
}  // namespace Korvane::CadV2
