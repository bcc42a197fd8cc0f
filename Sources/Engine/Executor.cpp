/*
 * Turns each command into JSON request text, sends it to the host, judges the reply and records
 * the outcome in order. Run wraps RunCommands, which fills the shared result as it goes, so
 * entries of finished commands survive an exception. Both command kinds use the same host call; a
 * tapir command is first wrapped in the JSON interface's add-on command.
 */
#include "Engine/Executor.h"

#include <exception>
#include <vector>

#include "Foundation/JsonValue.h"
#include "Foundation/JsonWrite.h"
#include "Foundation/MonotonicClock.h"
#include "Foundation/ParseJson.h"
#include "Platform/Host/JsonCalls.h"

namespace Korvane::CadV2 {
namespace {

// The top bit is set, so as a signed 32-bit value this is negative and appears in messages as
// -2130313215.
constexpr std::int32_t kGeneralError = static_cast<std::int32_t>(0x81060001u);
constexpr std::int32_t kBadParameters = static_cast<std::int32_t>(0x81060068u);

// The host's JSON conversion has no nesting limit of its own worth hitting; this one only
// keeps a hostile text from recursing without bound.
constexpr int kNestingLimit = 512;

// A member "succeeded" that is false, at any depth. Read from the parsed reply, so a text
// inside a string (an element's name, say) never counts.
bool HoldsSucceededFalse(const JsonValue& root) {
  std::vector<const JsonValue*> pending{&root};
  while (!pending.empty()) {
    const JsonValue* value = pending.back();
    pending.pop_back();
    for (const JsonMember& member : value->Members()) {
      if (member.Key() == "succeeded" && member.Value().IsBool() && !member.Value().AsBool()) return true;
      pending.push_back(&member.Value());
    }
    for (const JsonValue& item : value->Items()) pending.push_back(&item);
  }
  return false;
}

// An object whose first member is "error".
bool BeginsWithError(const JsonValue& root) {
  return root.IsObject() && !root.Members().empty() && root.Members().front().Key() == "error";
}

// Serves the time budget and the run's elapsed time. The time of a single command comes from
// CallJsonApi, which reads MonotonicMs even when a clock is injected.
double ClockNow(const ExecutorOptions& options) { return options.clock ? options.clock() : MonotonicMs(); }

}  // namespace

std::vector<HostCommand> ToHostCommands(const std::vector<HostCommandSpec>& specs) {
  std::vector<HostCommand> commands;
  commands.reserve(specs.size());
  for (const HostCommandSpec& spec : specs) {
    // Parameters that are not an object, missing ones included, are sent as an empty object.
    commands.push_back({spec.api, spec.name,
                        spec.parameters.IsObject() ? spec.parameters.ToString() : std::string("{}")});
  }
  return commands;
}

// The name is quoted here, but the parameters are pasted in as they are and must already be JSON
// text. CallJsonApi parses the finished request, so a broken paste stops there.
std::string JsonCommandText(const std::string& name, const std::string& parameters) {
  if (parameters.empty()) return "{\"command\":" + JsonQuote(name) + "}";
  return "{\"command\":" + JsonQuote(name) + ",\"parameters\":" + parameters + "}";
}

std::string TapirCommandText(const std::string& name, const std::string& parameters) {
  return "{\"command\":\"API.ExecuteAddOnCommand\",\"parameters\":{\"addOnCommandId\":{\"commandNamespace\":"
         "\"TapirCommand\",\"commandName\":" +
         JsonQuote(name) + "},\"addOnCommandParameters\":" + (parameters.empty() ? std::string("{}") : parameters) +
         "}}";
}

JsonApiAnswer CallJsonApi(const std::string& request) {
  JsonApiAnswer answer;
  const double start = MonotonicMs();
  try {
    // The request must be acceptable JSON before the host sees it.
    if (!ParseJson(request, kNestingLimit, false).ok) {
      answer.hostError = kBadParameters;
      answer.ms = MonotonicMs() - start;
      return answer;
    }
    // Set before the call, so an exception from the host still leaves executed true with the
    // general error, while a request that does not parse leaves it false.
    answer.executed = true;
    std::string reply;
    answer.hostError = HostCallExecuteJsonCommand(request, reply);
    answer.reply = std::move(reply);
  } catch (...) {
    answer.hostError = kGeneralError;
  }
  answer.ms = MonotonicMs() - start;
  return answer;
}

namespace Executor {

ExecutorResult Run(const std::vector<HostCommand>& commands, int timeBudgetMs, const ExecutorOptions& options) {
  ExecutorResult result;
  const double startMs = ClockNow(options);
  try {
    RunCommands(commands, timeBudgetMs, options, startMs, result);
  } catch (...) {
    // Only an exception sets the run's own hostError; an error code from a single command stays in
    // that command's entry.
    result.hostError = kGeneralError;
  }
  bool everyOk = true;
  for (const CommandResult& entry : result.results) everyOk = everyOk && entry.ok;
  // The size check catches a run that stopped early. An empty list counts as success, since there
  // is no entry to fail.
  result.allSucceeded = result.hostError == 0 && !result.timedOut && result.results.size() == commands.size() && everyOk;
  result.elapsedMs = ClockNow(options) - startMs;
  return result;
}

void RunCommands(const std::vector<HostCommand>& commands, int timeBudgetMs, const ExecutorOptions& options,
                 double startMs, ExecutorResult& result) {
  const std::int64_t n = static_cast<std::int64_t>(commands.size());
  for (std::int64_t i = 0; i < n; ++i) {
    // A command that started is never interrupted; an overrun shows before the next one.
    if (timeBudgetMs > 0 && ClockNow(options) - startMs > timeBudgetMs) {
      result.timedOut = true;
      // Command i has not started here, so it counts as not run; after a failure below it has,
      // hence the extra minus one. With five commands and i at 2, a timeout leaves 3 and a failure
      // leaves 2.
      result.notRun = n - i;
      return;
    }
    const HostCommand& command = commands[static_cast<std::size_t>(i)];
    CommandResult entry;
    entry.api = command.api;
    entry.name = command.name;
    if (command.api == "json" || command.api == "tapir") {
      const JsonApiAnswer answer = CallJsonApi(RequestText(command));
      entry.hostError = answer.hostError;
      entry.reply = answer.reply;
      entry.ms = answer.ms;
      std::string error;
      entry.ok = options.checkAnswer ? options.checkAnswer(entry, error) : CheckAnswer(entry, error);
      entry.error = error;
      // Copied out first, because entry is moved into the results before the flag is tested.
      const bool ok = entry.ok;
      result.results.push_back(std::move(entry));
      if (!ok) {
        result.notRun = n - i - 1;
        return;
      }
    } else {
      entry.hostError = kBadParameters;
      entry.error = "unknown api " + command.api;
      result.results.push_back(std::move(entry));
      result.notRun = n - i - 1;
      return;
    }
  }
  // The check in the loop cannot see an overrun by the last command. Here timedOut can be true
  // with notRun 0, and allSucceeded is then false even though each command was ok.
  if (timeBudgetMs > 0 && ClockNow(options) - startMs > timeBudgetMs) result.timedOut = true;
}

std::string RequestText(const HostCommand& command) {
  const std::string parameters = command.parameters.empty() ? std::string("{}") : command.parameters;
  return command.api == "tapir" ? TapirCommandText(command.name, parameters) : JsonCommandText(command.name, parameters);
}

// The host's code is judged before the reply, so a reply that came with an error code is not
// parsed. A reply can still fail a command the host accepted.
bool CheckAnswer(const CommandResult& result, std::string& error) {
  if (result.hostError != 0) {
    error = "the JSON API answered error " + std::to_string(result.hostError);
    return false;
  }
  // The host's conversion leaves the reply empty when it could not write it.
  if (result.reply.empty()) return true;
  const JsonParseResult reply = ParseJson(result.reply, kNestingLimit, false);
  if (!reply.ok) {
    error = "the command's reply is not JSON";
    return false;
  }
  if (HoldsSucceededFalse(reply.value)) {
    error = "the command reported succeeded:false";
    return false;
  }
  if (BeginsWithError(reply.value)) {
    error = "the command reported an error";
    return false;
  }
  return true;
}

}  // namespace Executor

// Tries the places where the version may sit, from the top object inwards, and takes the first
// that is a non-empty string. {"result":{"addOnCommandResponse":{"version":"1.0"}}} gives 1.0 from
// the third place, and a numeric version is passed over.
std::string ReadAddOnAnswer(const std::string& reply) {
  const JsonParseResult parsed = ParseJson(reply, 64, false);
  if (!parsed.ok || !parsed.value.IsObject()) return {};
  const auto versionIn = [](const JsonValue* object) -> std::string {
    if (!object || !object->IsObject()) return {};
    const JsonValue* version = object->Find("version");
    return version && version->IsString() ? std::string(version->Text()) : std::string();
  };
  const JsonValue& top = parsed.value;
  const JsonValue* result = top.Find("result");
  // These pointers lead into the parsed reply, or are null where a member is missing, which
  // versionIn accepts.
  const JsonValue* candidates[] = {&top, top.Find("addOnCommandResponse"),
                                   result && result->IsObject() ? result->Find("addOnCommandResponse")
                                                                              : nullptr,
                                   result};
  for (const JsonValue* candidate : candidates) {
    std::string version = versionIn(candidate);
    if (!version.empty()) return version;
  }
  return {};
}

}  // namespace Korvane::CadV2
