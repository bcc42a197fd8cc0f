/*
 * Runs the life of one project and its undo history around a single model. New and Open close the
 * present project, take in the new model with an empty history and only then fire their own event,
 * so a handler sees the finished state. Between commands, the model's open record belongs to the
 * newest undo entry; RunUndoable and Undo seal, revert and reopen records to keep it so.
 */
#include "HostSim/Project/SimProject.h"

#include "HostSim/Project/ProjectFile.h"
#include "Platform/Host/ProjectCalls.h"
#include "Platform/Host/ShellCalls.h"

#include <exception>

namespace HostSim {

std::string SimProject::Name() const {
  // For "/work/house.sim" the last slash is at 5, so the name starts at 6 and is "house.sim".
  const std::size_t slash = path_.find_last_of('/');
  return slash == std::string::npos ? path_ : path_.substr(slash + 1);
}

void SimProject::Fire(std::int32_t event) {
  if (sink_) sink_(event);
}

void SimProject::NoteChanged() {
  if (!stampFrozen_) ++projectStamp_;
}

void SimProject::New(SimModel model, bool reset) {
  if (open_) Close();
  open_ = true;
  teamwork_ = false;
  path_.clear();
  Replace(std::move(model));
  NoteChanged();
  Fire(reset ? HostProjectEvent::NewAndReset : HostProjectEvent::New);
}

GSErrCode SimProject::Open(const std::string& path) {
  std::string bytes;
  if (!ReadFileBytes(path, bytes)) return HostProjectErr::FileError;
  ProjectFileRead read = ReadProjectFile(bytes);
  // Reading and parsing have to succeed before Close, which would already have dropped the old
  // project.
  if (read.code != 0) return read.code;
  if (open_) Close();
  open_ = true;
  teamwork_ = false;
  path_ = path;
  Replace(std::move(read.model));
  NoteChanged();
  Fire(HostProjectEvent::Open);
  return 0;
}

GSErrCode SimProject::WriteTo(const std::string& path) {
  if (!WriteFileBytes(path, WriteProjectFile(model_))) return HostProjectErr::FileError;
  return 0;
}

GSErrCode SimProject::Save() {
  if (!open_) return HostProjectErr::NoProject;
  if (teamwork_) return HostProjectErr::Teamwork;
  if (path_.empty()) return HostProjectErr::Untitled;
  const GSErrCode code = WriteTo(path_);
  if (code != 0) return code;
  Fire(HostProjectEvent::Save);
  return 0;
}

GSErrCode SimProject::SaveAs(const std::string& path) {
  if (!open_) return HostProjectErr::NoProject;
  if (teamwork_) return HostProjectErr::Teamwork;
  if (path.empty()) return HostProjectErr::BadParameters;
  const GSErrCode code = WriteTo(path);
  if (code != 0) return code;
  // The path moves only after a successful write, so a failed one leaves the project tied to its
  // old file.
  path_ = path;
  Fire(HostProjectEvent::Save);
  return 0;
}

void SimProject::Close() {
  if (!open_) return;
  // The handler hears of the close while the project is still there.
  Fire(HostProjectEvent::Close);
  open_ = false;
  teamwork_ = false;
  path_.clear();
  Replace(SimModel{});
}

void SimProject::Quit() { Fire(HostProjectEvent::Quit); }

void SimProject::Replace(SimModel model) {
  model_ = std::move(model);
  // A model can arrive with an open record copied along, and the emptied history has no entry to
  // own it.
  model_.StopRecord();
  undo_.clear();
}

void SimProject::SealNewestEntry() {
  if (!undo_.empty()) undo_.back().changes = model_.StopRecord();
}

void SimProject::ReopenNewestEntry() {
  if (!undo_.empty()) model_.ResumeRecord(std::move(undo_.back().changes));
}

GSErrCode SimProject::RunUndoable(const std::string& name, const std::function<GSErrCode()>& body) {
  if (!body) return HostProjectErr::BadParameters;
  if (undoDepth_ > 0) return body();  // joins the outer command
  SealNewestEntry();
  model_.StartRecord();
  // A failed command leaves the model as it was, and the newest entry collecting again.
  auto takeBack = [this] {
    model_.Revert(model_.StopRecord());
    ReopenNewestEntry();
  };
  GSErrCode code = 0;
  ++undoDepth_;
  try {
    code = body();
  } catch (...) {
    --undoDepth_;
    takeBack();
    throw;
  }
  --undoDepth_;
  if (code != 0) {
    takeBack();
    return code;
  }
  SimModelChanges changes = model_.StopRecord();
  // The comparison needs the changes in hand, so it comes before ResumeRecord moves them away. A
  // command that altered nothing still gets an entry but leaves the project stamp alone.
  if (model_.Differs(changes)) NoteChanged();
  // The entry starts with empty changes because the record goes back into the model;
  // SealNewestEntry fills them in when the next command starts.
  undo_.push_back(SimUndoEntry{name, {}});
  model_.ResumeRecord(std::move(changes));
  if (undo_.size() > kUndoDepth) undo_.pop_front();
  return 0;
}

std::vector<std::string> SimProject::UndoHistory() const {
  std::vector<std::string> names;
  for (const SimUndoEntry& e : undo_) names.push_back(e.name);
  return names;
}

bool SimProject::Undo() {
  if (undo_.empty()) return false;
  // The stamp counter keeps growing, so an element changed after the undo never gets a
  // stamp it had before.
  const std::uint64_t lastStamp = model_.lastStamp;
  model_.Revert(model_.StopRecord());
  model_.lastStamp = lastStamp;
  undo_.pop_back();
  // The entry below is now the newest, so its record must be open again to collect later changes.
  ReopenNewestEntry();
  NoteChanged();
  return true;
}

}  // namespace HostSim
