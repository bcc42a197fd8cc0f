#pragma once
// The project domain of the host's table: project info (with the project's modification
// stamp), stories, the project file operations (save in place, save under a path, open),
// the progress window, and undoable commands.
//
// Records are plain values the caller makes value-initialised (`API_ProjectInfo info{};`),
// which stands in for the host's zero-fill; they own their texts, so nothing needs
// releasing after a read. Every HostCall... dispatches through the table the host handed
// over and answers HostErr::NotAvailable when there is no such entry. Main thread only.
//
// Opening, creating, saving and closing a project fire the project events (see
// HostProjectEvent in ShellCalls.h) synchronously, inside the call that caused them.

#include "Platform/GS/UniString.h"
#include "Platform/Host/HostTable.h"

#include <cstdint>
#include <functional>
#include <vector>

// Error codes of the project domain.
namespace HostProjectErr {
inline constexpr GSErrCode Cancel = static_cast<GSErrCode>(0x81060003u);  // the user pressed cancel
inline constexpr GSErrCode BadParameters = static_cast<GSErrCode>(0x81060068u);
inline constexpr GSErrCode NoProject = static_cast<GSErrCode>(0x81060074u);   // no project is open
inline constexpr GSErrCode Untitled = static_cast<GSErrCode>(0x81060075u);    // save in place of a never-saved project
inline constexpr GSErrCode FileError = static_cast<GSErrCode>(0x81060076u);   // the file cannot be read or written
inline constexpr GSErrCode BadFile = static_cast<GSErrCode>(0x81060077u);     // not a project file, or a damaged one
inline constexpr GSErrCode Teamwork = static_cast<GSErrCode>(0x81060078u);    // not allowed on a Teamwork project
}  // namespace HostProjectErr

struct API_ProjectInfo {
  bool untitled = true;  // never saved to a file
  bool teamwork = false;
  GS::UniString projectPath;  // the project file's full path; empty when untitled
  GS::UniString projectName;  // the file name with its extension; empty when untitled
  std::uint64_t modiStamp = 0;  // moves with every change of the project
};

struct API_StoryType {
  std::int16_t index = 0;
  double level = 0.0;  // metres
  GS::UniString uName;
};

struct API_StoryInfo {
  std::int16_t firstStory = 0;
  std::int16_t lastStory = -1;
  std::int16_t actStory = 0;
  std::vector<API_StoryType> data;  // firstStory..lastStory in order
};

// A story command: action 0 makes the story the active one.
struct API_StoryCmdType {
  std::int32_t action = 0;
  std::int16_t index = 0;
};

inline constexpr std::int32_t kHostFileTypeProject = 1;  // the host's own project file kind

// Save under a path. A null record saves in place.
struct API_FileSavePars {
  std::int32_t fileTypeID = 0;
  GS::UniString path;
};

struct API_FileOpenPars {
  std::int32_t fileTypeID = 0;
  bool libGiven = false;
  bool useStoredLib = false;
  GS::UniString path;
};

// The body of an undoable command; its code is the command's. A non-zero code makes the
// host undo whatever the body changed and leave no entry in its undo list.
using HostUndoableBody = GSErrCode (*)(void* context);

struct HostProjectCalls {
  std::uint32_t structSize = sizeof(HostProjectCalls);

  GSErrCode (*getProjectInfo)(API_ProjectInfo* info) = nullptr;
  GSErrCode (*getStorySettings)(API_StoryInfo* info) = nullptr;
  GSErrCode (*changeStory)(const API_StoryCmdType* command) = nullptr;

  GSErrCode (*saveProject)(const API_FileSavePars* pars) = nullptr;  // null pars: in place
  GSErrCode (*openProject)(const API_FileOpenPars* pars) = nullptr;

  GSErrCode (*openProgressWindow)(const GS::UniString* title, std::int32_t phaseCount, std::int32_t flags) = nullptr;
  GSErrCode (*setProgressPhase)(const GS::UniString* text, std::int32_t maxValue, bool showPercent) = nullptr;
  GSErrCode (*setProgressValue)(std::int32_t value) = nullptr;
  // HostProjectErr::Cancel when the user asked to stop.
  GSErrCode (*checkProgressCancel)() = nullptr;
  GSErrCode (*closeProgressWindow)() = nullptr;

  GSErrCode (*runUndoableCommand)(const GS::UniString* name, HostUndoableBody body, void* context) = nullptr;
};

GSErrCode HostCallGetProjectInfo(API_ProjectInfo& info);
GSErrCode HostCallGetStorySettings(API_StoryInfo& info);
GSErrCode HostCallChangeStory(const API_StoryCmdType& command);

// The host's project operation 'SAVE': in place without a record, else under pars.path.
GSErrCode HostCallProjectOperationSave(const API_FileSavePars* pars = nullptr);
GSErrCode HostCallOpenProject(const API_FileOpenPars& pars);

GSErrCode HostCallOpenProgressWindow(const GS::UniString& title, std::int32_t phaseCount, std::int32_t flags);
GSErrCode HostCallSetProgressPhase(const GS::UniString& text, std::int32_t maxValue, bool showPercent);
GSErrCode HostCallSetProgressValue(std::int32_t value);
GSErrCode HostCallCheckProgressCancel();
GSErrCode HostCallCloseProgressWindow();

// Runs body as one entry of the host's undo list under name. The body's code is answered
// when the host ran it; an exception thrown by the body propagates after the host undid it.
// A command run inside another joins the outer one's entry.
GSErrCode HostCallRunUndoableCommand(const GS::UniString& name, const std::function<GSErrCode()>& body);
