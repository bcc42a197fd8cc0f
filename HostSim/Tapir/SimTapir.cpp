/*
 * Joins the command units of five domains into one table and runs a named command through a fixed
 * chain of checks. Execute looks the unit up, checks its input, makes sure a project is open,
 * applies the planned faults, runs the unit and checks its answer. A request refused by the early
 * checks returns before the clock moves or the model is touched. Failures inside a unit travel as
 * TapirFailure and end as the code and message of a TapirAnswer. Running a unit dereferences
 * version_, so Execute needs a loaded Tapir.
 */
#include "HostSim/Tapir/SimTapir.h"

#include "HostSim/Project/SimJson.h"
#include "HostSim/Tapir/TapirSchemas.h"

namespace HostSim {

std::optional<Korvane::JsonValue> TapirCall::InjectedError(int item) const {
  auto failure = faults.ItemFailure(name, item);
  if (!failure) return std::nullopt;
  return ErrorObject(failure->first, failure->second);
}

SimTapir::SimTapir(SimProject& project) : project_(project) {
  for (auto units : {TapirApplicationUnits(), TapirElementWriteUnits(), TapirElementReadUnits(),
                     TapirAttributeUnits(), TapirPropertyUnits()}) {
    units_.insert(units_.end(), units.begin(), units.end());
  }
}

std::vector<std::string> SimTapir::CommandNames() const {
  std::vector<std::string> names;
  for (const TapirCommandUnit& unit : units_) {
    if (Find(unit.name) != nullptr) names.emplace_back(unit.name);
  }
  return names;
}

// The pointer leads into units_, which only the constructor fills, so it stays good as long as
// this object.
const TapirCommandUnit* SimTapir::Find(const std::string& name) const {
  for (const TapirCommandUnit& unit : units_) {
    if (name != unit.name) continue;
    if (unpublished_ == UnpublishedCommands::Unknown) {
      const TapirCommandSchema* schema = TapirSchemas::Published().Find(name);
      if (schema == nullptr || !schema->published) return nullptr;
    }
    return &unit;
  }
  return nullptr;
}

TapirAnswer SimTapir::Execute(const std::string& name, const Korvane::JsonValue* parameters) {
  TapirAnswer answer;
  const TapirCommandUnit* unit = Find(name);
  if (unit == nullptr) {
    answer.code = TapirCode::BadParameters;
    answer.message = "Unknown command: " + name;
    return answer;
  }
  const TapirSchemas& schemas = TapirSchemas::Published();
  if (!schemas.ok) {
    answer.code = TapirCode::Refused;
    answer.message = "The command schemas could not be read: " + schemas.error;
    return answer;
  }
  const std::string invalid = schemas.CheckInput(name, parameters);
  if (!invalid.empty()) {
    answer.code = TapirCode::BadParameters;
    answer.message = "Invalid parameters for " + name + ": " + invalid;
    return answer;
  }
  const bool needsProject = name != "GetAddOnVersion" && name != "OpenProject" && name != "QuitArchicad";
  if (needsProject && !project_.IsOpen()) {
    answer.code = TapirCode::NoProject;
    answer.message = "No project is open.";
    return answer;
  }
  static const Korvane::JsonValue kEmpty = Korvane::JsonValue::MakeObject();
  const Korvane::JsonValue& params = parameters != nullptr ? *parameters : kEmpty;

  // Time passes and the planned edit lands before the unit runs and outside its undo step, so the
  // unit already sees the edited model.
  faults_.Clock().Advance(faults_.DurationOf(name));
  if (auto edit = faults_.TakeEdit(name)) edit(project_);

  const bool lie = faults_.WithoutChange(name);
  const std::vector<API_Guid> alsoChanged = faults_.AlsoChanged(name);
  auto run = [&]() -> Korvane::JsonValue {
    SimModel before;
    if (lie) before = project_.Model();
    TapirCall call{project_, project_.Model(), name, params, faults_, *version_};
    Korvane::JsonValue response = unit->run(call);
    // If lastStamp goes from 40 to 43 during the run, the restored model keeps 43. The extra
    // touches follow the restore, or it would wipe them out.
    if (lie) {
      // The answer stands; the change does not. Stamps stay given out.
      const std::uint64_t lastStamp = project_.Model().lastStamp;
      project_.Model() = std::move(before);
      project_.Model().lastStamp = lastStamp;
    }
    for (const API_Guid& guid : alsoChanged) project_.Model().Touch(guid);
    return response;
  };

  try {
    if (unit->writes) {
      std::optional<TapirFailure> failure;
      // The inner catch keeps the exception from crossing RunUndoable, which gets a nonzero code
      // instead. The failure is kept and thrown again before the code is tested, so the caller
      // sees the unit's own code and message.
      const GSErrCode code = project_.RunUndoable(name, [&]() -> GSErrCode {
        try {
          answer.response = run();
          return 0;
        } catch (const TapirFailure& f) {
          failure = f;
          return TapirCode::Refused;
        }
      });
      if (failure) throw *failure;
      if (code != 0) throw TapirFailure{code, "The undoable command was refused."};
    } else {
      const std::uint64_t stampBefore = project_.Model().lastStamp;
      answer.response = run();
      if (project_.Model().lastStamp != stampBefore) project_.NoteChanged();
    }
  } catch (const TapirFailure& f) {
    // Starting from a fresh answer drops a response the unit may have stored before RunUndoable
    // refused.
    answer = TapirAnswer{};
    answer.code = f.code;
    answer.message = f.message;
    return answer;
  }
  // An answer outside its schema is a fault of the simulation, so it never reaches a caller.
  const std::string misfit = schemas.CheckOutput(name, answer.response);
  if (!misfit.empty()) {
    answer = TapirAnswer{};
    answer.code = TapirCode::Refused;
    answer.message = "The answer of " + name + " does not fit its output schema: " + misfit;
    return answer;
  }
  answer.succeeded = true;
  return answer;
}

}  // namespace HostSim
