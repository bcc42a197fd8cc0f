/*
 * Answers the host's JSON command call: a request text comes in, and a reply text with either a
 * result or an error goes out. The free function ExecuteJsonCommand is what the call table holds;
 * it finds the current host, applies its planned faults and passes the text to Execute. Execute
 * answers two built-in commands itself and hands add-on commands to the simulated Tapir add-on.
 * Failures have two levels: a non-zero code with no reply text, or code 0 with a reply that says
 * it did not succeed.
 */
#include "HostSim/Tapir/SimJsonDomain.h"

#include "Foundation/ParseJson.h"
#include "HostSim/Core/SimHost.h"
#include "HostSim/Project/SimJson.h"

#include <stdexcept>

namespace HostSim {
namespace {

using Korvane::JsonType;
using Korvane::JsonValue;

constexpr int kRequestNesting = 64;
constexpr const char* kTapirNamespace = "TapirCommand";

// Builds the reply for a refused command. Execute still returns 0 with it, so a caller has to read
// "succeeded" and not only the code.
std::string Failed(int code, const std::string& message) {
  JsonValue reply = JsonValue::MakeObject();
  reply.Set("succeeded", JsonValue::MakeBool(false));
  reply.Set("error", ErrorObject(code, message));
  return reply.ToString();
}

std::string Succeeded(JsonValue result) {
  JsonValue reply = JsonValue::MakeObject();
  reply.Set("succeeded", JsonValue::MakeBool(true));
  reply.Set("result", std::move(result));
  return reply.ToString();
}

// A plain function carries no object, so the host in force at the time of the call answers. The
// call is logged before faults and arguments are looked at, so failing calls are logged as well. A
// planned fault takes precedence over the null check, which must come before the text view is
// built.
GSErrCode ExecuteJsonCommand(const char* request, std::size_t length, std::string* reply) {
  SimHost* host = SimHost::Current();
  if (host == nullptr) return HostErr::NotAvailable;
  const char* name = "executeJsonCommand";
  host->Log().Add(name);
  if (!host->Loop().IsMainThread()) host->NoteOffMainThreadCall(name);
  if (auto code = host->Faults().Take(name)) return *code;
  if (host->ProjectDomain().Faults().TakeThrow(name)) {
    throw std::runtime_error("simulated failure in executeJsonCommand");
  }
  if (request == nullptr || reply == nullptr) return HostJsonErr::BadParameters;
  return host->Json().Execute(std::string_view(request, length), *reply);
}

}  // namespace

SimJsonDomain::SimJsonDomain(SimProject& project) : tapir_(project) {
  calls_.executeJsonCommand = &ExecuteJsonCommand;
}

GSErrCode SimJsonDomain::Execute(std::string_view request, std::string& reply) {
  reply.clear();
  Korvane::JsonParseResult parsed = Korvane::ParseJson(request, kRequestNesting, false);
  // Text the host cannot turn into its object form never reaches a command.
  if (!parsed.ok || !parsed.value.IsObject()) return HostJsonErr::BadParameters;
  const JsonValue& root = parsed.value;
  // command, parameters and the pointers found below refer into parsed, which must stay alive and
  // unmoved until the reply is built.
  const JsonValue* command = root.Find("command");
  if (command == nullptr || !command->IsString()) {
    reply = Failed(TapirCode::BadParameters, "The request names no command.");
    return 0;
  }
  const JsonValue* parameters = root.Find("parameters");
  if (parameters != nullptr && !parameters->IsObject()) {
    reply = Failed(TapirCode::BadParameters, "The parameters of " + std::string(command->Text()) + " are not an object.");
    return 0;
  }

  if (command->Text() == "API.IsAlive") {
    JsonValue result = JsonValue::MakeObject();
    result.Set("isAlive", JsonValue::MakeBool(true));
    reply = Succeeded(std::move(result));
    return 0;
  }
  if (command->Text() == "API.GetProductInfo") {
    JsonValue result = JsonValue::MakeObject();
    result.Set("version", JsonValue::MakeInt(30)).Set("buildNumber", JsonValue::MakeInt(3000));
    result.Set("languageCode", JsonValue::MakeString("INT"));
    reply = Succeeded(std::move(result));
    return 0;
  }
  if (command->Text() != "API.ExecuteAddOnCommand") {
    reply = Failed(TapirCode::BadParameters, "Unknown command: " + std::string(command->Text()));
    return 0;
  }

  const JsonValue* id = parameters ? parameters->Find("addOnCommandId") : nullptr;
  const JsonValue* nameSpace = id ? id->Find("commandNamespace") : nullptr;
  const JsonValue* commandName = id ? id->Find("commandName") : nullptr;
  if (nameSpace == nullptr || !nameSpace->IsString() || commandName == nullptr ||
      !commandName->IsString()) {
    reply = Failed(TapirCode::BadParameters, "addOnCommandId needs commandNamespace and commandName.");
    return 0;
  }
  // parameters cannot be null here, since the names checked above were found through it. An
  // explicit JSON null is then treated like missing parameters.
  const JsonValue* addOnParameters = parameters->Find("addOnCommandParameters");
  if (addOnParameters != nullptr && addOnParameters->IsNull()) addOnParameters = nullptr;
  // The host answers an add-on command that no loaded add-on registered itself.
  const std::string name(commandName->Text());
  // A foreign namespace, an add-on that is not loaded and an unknown command name all get the same
  // refusal, so a caller cannot tell them apart by the code.
  const bool registered = nameSpace->Text() == kTapirNamespace && tapir_.Loaded() && tapir_.Find(name) != nullptr;
  if (!registered) {
    reply = Failed(TapirCode::BadParameters,
                   "No add-on handles the command " + std::string(nameSpace->Text()) + "." + name + ".");
    return 0;
  }
  TapirAnswer answer = tapir_.Execute(name, addOnParameters);
  if (!answer.succeeded) {
    reply = Failed(answer.code, answer.message);
    return 0;
  }
  // The add-on's response sits one level down, under "result" and then "addOnCommandResponse".
  JsonValue result = JsonValue::MakeObject();
  result.Set("addOnCommandResponse", std::move(answer.response));
  reply = Succeeded(std::move(result));
  return 0;
}

}  // namespace HostSim
