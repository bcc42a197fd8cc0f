#pragma once
// Runs an ordered list of host commands through the host's in-process JSON interface, one
// after the other, within a time budget, stopping at the first command that fails.
// Main thread only (host calls); holds no state between runs.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Platform/Host/HostTable.h"
#include "Protocol/Message.h"

namespace Korvane::CadV2 {

struct HostCommand {
  std::string api;  // "json" or "tapir"
  std::string name;
  std::string parameters;  // compact JSON text
};

struct [[nodiscard]] CommandResult {
  std::string api;
  std::string name;
  std::int32_t hostError = 0;
  std::string reply;  // compact JSON, empty when none
  double ms = 0.0;
  bool ok = false;
  std::string error;
};

struct ExecutorOptions {
  // Replaces the default answer check when set.
  std::function<bool(const CommandResult&, std::string& error)> checkAnswer;
  // The clock of the time budget; MonotonicMs when empty. Tests inject their own.
  std::function<double()> clock;
};

struct ExecutorResult {
  std::vector<CommandResult> results;
  bool allSucceeded = false;
  bool timedOut = false;
  std::int32_t hostError = 0;
  double elapsedMs = 0.0;
  std::int64_t notRun = 0;
};

struct JsonApiAnswer {
  std::int32_t hostError = 0;
  bool executed = false;
  std::string reply;
  double ms = 0.0;
};

std::vector<HostCommand> ToHostCommands(const std::vector<HostCommandSpec>& specs);

std::string JsonCommandText(const std::string& name, const std::string& parameters);
std::string TapirCommandText(const std::string& name, const std::string& parameters);
JsonApiAnswer CallJsonApi(const std::string& request);

namespace Executor {

ExecutorResult Run(const std::vector<HostCommand>& commands, int timeBudgetMs, const ExecutorOptions& options);
void RunCommands(const std::vector<HostCommand>& commands, int timeBudgetMs, const ExecutorOptions& options,
                 double startMs, ExecutorResult& result);
std::string RequestText(const HostCommand& command);
[[nodiscard]] bool CheckAnswer(const CommandResult& result, std::string& error);

}  // namespace Executor

// The Tapir add-on's version from a GetAddOnVersion reply; empty when none is found.
std::string ReadAddOnAnswer(const std::string& reply);

}  // namespace Korvane::CadV2
