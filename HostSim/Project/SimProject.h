#pragma once
// The simulated host's project: open or none, untitled or saved at a path, the Teamwork
// flag, the project's modification stamp, the model, the undo history and the project
// file. Opening, creating, saving and closing fire the project events synchronously, in
// the call that caused them, like the host. Lives on the host's main thread.

#include "HostSim/Project/SimModel.h"
#include "Platform/Host/HostTable.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace HostSim {

// One command of the undo history: its name and what it changed, kept as it was before.
// The newest entry's record stays open in the model until the next command starts, so
// undoing it returns the whole model to before the command, changes made outside a
// command since then included.
struct SimUndoEntry {
  std::string name;
  SimModelChanges changes;
};

class SimProject {
 public:
  using EventSink = std::function<void(std::int32_t event)>;
  static constexpr std::size_t kUndoDepth = 64;  // older entries fall off the history

  void SetEventSink(EventSink sink) { sink_ = std::move(sink); }

  bool IsOpen() const { return open_; }
  bool IsUntitled() const { return path_.empty(); }
  const std::string& Path() const { return path_; }
  // The file name with its extension, empty when untitled.
  std::string Name() const;
  bool IsTeamwork() const { return teamwork_; }
  void SetTeamwork(bool teamwork) { teamwork_ = teamwork; }

  // Moves with every change of the open project, unless frozen (a fault for tests).
  std::uint64_t ProjectStamp() const { return projectStamp_; }
  void FreezeProjectStamp(bool frozen) { stampFrozen_ = frozen; }

  SimModel& Model() { return model_; }
  const SimModel& Model() const { return model_; }

  // A new untitled project holding the model; an open project is closed first.
  // Fires close (when one was open), then new (1, or 2 when reset).
  void New(SimModel model = SimModel{}, bool reset = false);
  // Opens a project file. A missing, foreign or damaged file answers an error code and
  // leaves the open project as it was; otherwise fires close (when one was open), then open.
  GSErrCode Open(const std::string& path);
  // Writes the model to the project's file; fires save.
  GSErrCode Save();
  // Writes the model to the path, which becomes the project's file; fires save.
  GSErrCode SaveAs(const std::string& path);
  // Fires close, then drops the project.
  void Close();
  // The host is quitting: fires quit.
  void Quit();

  // Runs body as one named undo entry. A non-zero code or an exception puts the model
  // back as it was and leaves no entry (the exception propagates). Inside another
  // command, body joins that one.
  GSErrCode RunUndoable(const std::string& name, const std::function<GSErrCode()>& body);
  bool InUndoable() const { return undoDepth_ > 0; }
  std::vector<std::string> UndoHistory() const;
  // The user's undo: the model returns to before the last entry; false when there is none.
  bool Undo();

  // Records a change made outside an undoable command (by the user, or by a fault).
  void NoteChanged();

 private:
  GSErrCode WriteTo(const std::string& path);
  // Takes in a model (new, opened or none) with an empty history.
  void Replace(SimModel model);
  // The newest entry's record moves from the model into the entry, and back.
  void SealNewestEntry();
  void ReopenNewestEntry();
  void Fire(std::int32_t event);

  EventSink sink_;
  bool open_ = false;
  bool teamwork_ = false;
  std::string path_;
  std::uint64_t projectStamp_ = 0;
  bool stampFrozen_ = false;
  SimModel model_;
  std::deque<SimUndoEntry> undo_;
  int undoDepth_ = 0;
};

}  // namespace HostSim
