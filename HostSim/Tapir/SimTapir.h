#pragma once
// The simulated Tapir add-on: a table of command units, each with its name and whether it
// writes, checked against its published input schema before it runs and run on the open
// project with real effects; every answer is checked against the command's output schema
// before it leaves. Each write is one entry of the host's undo history under the command's
// name. It reports version "1.8.0" unless told otherwise; it may also be absent.

#include "Foundation/JsonValue.h"
#include "HostSim/Project/SimProject.h"
#include "HostSim/Tapir/TapirFaults.h"

#include <optional>
#include <string>
#include <vector>

namespace HostSim {

inline constexpr const char* kSimTapirVersion = "1.8.0";

// The command failed as a whole: the JSON interface answers succeeded false with this.
struct TapirFailure {
  int code = 0;
  std::string message;
};

// What one command unit sees.
struct TapirCall {
  SimProject& project;
  SimModel& model;
  const std::string& name;
  const Korvane::JsonValue& parameters;
  const TapirFaults& faults;
  const std::string& version;  // the version this Tapir reports

  // The error injected for item i, as Tapir's {"code", "message"}, when there is one.
  std::optional<Korvane::JsonValue> InjectedError(int item) const;
};

// A unit answers the command's response object, or throws TapirFailure.
using TapirHandler = Korvane::JsonValue (*)(TapirCall& call);

struct TapirCommandUnit {
  const char* name;
  bool writes;  // runs as one undoable command
  TapirHandler run;
};

// The units, by domain.
std::vector<TapirCommandUnit> TapirElementWriteUnits();
std::vector<TapirCommandUnit> TapirElementReadUnits();
std::vector<TapirCommandUnit> TapirAttributeUnits();
std::vector<TapirCommandUnit> TapirPropertyUnits();
std::vector<TapirCommandUnit> TapirApplicationUnits();

struct TapirAnswer {
  bool succeeded = false;
  Korvane::JsonValue response;  // when succeeded
  int code = 0;                 // when not
  std::string message;
};

// Whether the commands the published definitions lack (ModifyTexts, ModifyLabels) exist.
// Unknown: the host answers them as it answers any add-on command nobody registered, as a
// Tapir 1.8.0 that does not have them would be answered.
enum class UnpublishedCommands { Known, Unknown };

class SimTapir {
 public:
  explicit SimTapir(SimProject& project);

  // Nothing: Tapir is not loaded.
  void SetVersion(std::optional<std::string> version) { version_ = std::move(version); }
  const std::optional<std::string>& Version() const { return version_; }
  bool Loaded() const { return version_.has_value(); }

  void SetUnpublishedCommands(UnpublishedCommands mode) { unpublished_ = mode; }

  TapirFaults& Faults() { return faults_; }
  std::vector<std::string> CommandNames() const;
  // Nothing for a command this Tapir does not have.
  const TapirCommandUnit* Find(const std::string& name) const;

  // Runs one command with its parameters (null: none given).
  TapirAnswer Execute(const std::string& name, const Korvane::JsonValue* parameters);

 private:
  SimProject& project_;
  std::optional<std::string> version_ = std::string(kSimTapirVersion);
  UnpublishedCommands unpublished_ = UnpublishedCommands::Known;
  TapirFaults faults_;
  std::vector<TapirCommandUnit> units_;
};

// Error codes in Tapir's answers (the host's codes, as signed numbers).
namespace TapirCode {
inline constexpr int BadId = static_cast<std::int32_t>(0x81060065u);
inline constexpr int BadParameters = static_cast<std::int32_t>(0x81060068u);
inline constexpr int NoProject = static_cast<std::int32_t>(0x81060074u);
inline constexpr int Refused = static_cast<std::int32_t>(0x81060069u);
}  // namespace TapirCode

}  // namespace HostSim
