#include "HostSim/Project/SimProject.h"

#include "HostSim/Project/ProjectFile.h"
#include "Platform/Host/ProjectCalls.h"
#include "Platform/Host/ShellCalls.h"

#include <exception>

namespace HostSim {

std::string SimProject::Name() const {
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
  model_ = std::move(model);
  undo_.clear();
  NoteChanged();
  Fire(reset ? HostProjectEvent::NewAndReset : HostProjectEvent::New);
}

GSErrCode SimProject::Open(const std::string& path) {
  std::string bytes;
  if (!ReadFileBytes(path, bytes)) return HostProjectErr::FileError;
  ProjectFileRead read = ReadProjectFile(bytes);
  if (read.code != 0) return read.code;
  if (open_) Close();
  open_ = true;
  teamwork_ = false;
  path_ = path;
  model_ = std::move(read.model);
  undo_.clear();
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
  model_ = SimModel{};
  undo_.clear();
}

void SimProject::Quit() { Fire(HostProjectEvent::Quit); }

GSErrCode SimProject::RunUndoable(const std::string& name, const std::function<GSErrCode()>& body) {
  if (!body) return HostProjectErr::BadParameters;
  if (undoDepth_ > 0) return body();  // joins the outer command
  SimModel before = model_;
  GSErrCode code = 0;
  ++undoDepth_;
  try {
    code = body();
  } catch (...) {
    --undoDepth_;
    model_ = std::move(before);
    throw;
  }
  --undoDepth_;
  if (code != 0) {
    model_ = std::move(before);
    return code;
  }
  if (!(before == model_)) NoteChanged();
  undo_.push_back(SimUndoEntry{name, std::move(before)});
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
  model_ = std::move(undo_.back().before);
  model_.lastStamp = lastStamp;
  undo_.pop_back();
  NoteChanged();
  return true;
}

}  // namespace HostSim
