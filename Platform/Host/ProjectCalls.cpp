/*
 * Forwards project, story, file, progress and undo calls to the host's project domain, looked up
 * anew on each call. Most wrappers only turn references into pointers. The undoable command also
 * packs the caller's closure into a context, which the host hands back to a plain function that
 * runs it.
 */
#include "Platform/Host/ProjectCalls.h"

#include <exception>

namespace {
const HostProjectCalls* Project() {
  const HostFunctionTable* table = Platform::CurrentHostTable();
  return table ? table->project : nullptr;
}

// Carries the caller's closure through the host's plain function pointer.
struct UndoableContext {
  // Borrowed, not owned: it points at the caller's function object, which must outlive the host's
  // call.
  const std::function<GSErrCode()>* body = nullptr;
};

GSErrCode RunUndoableBody(void* context) {
  const UndoableContext* undoable = static_cast<const UndoableContext*>(context);
  // Calling an empty std::function would throw; the non-zero code instead tells the host to undo
  // and record nothing.
  if (undoable == nullptr || undoable->body == nullptr || !*undoable->body) {
    return HostErr::GeneralError;
  }
  // The body's code passes through unchanged, so a body returning Cancel makes the command end
  // with Cancel and be undone.
  return (*undoable->body)();
}
}  // namespace

// Each wrapper answers NotAvailable when the host offers no such call.
#define KORVANE_PROJECT_CALL(member, ...)                 \
  const HostProjectCalls* project = Project();            \
  if (project == nullptr || project->member == nullptr) { \
    return HostErr::NotAvailable;                         \
  }                                                       \
  return project->member(__VA_ARGS__)

GSErrCode HostCallGetProjectInfo(API_ProjectInfo& info) { KORVANE_PROJECT_CALL(getProjectInfo, &info); }

GSErrCode HostCallGetStorySettings(API_StoryInfo& info) { KORVANE_PROJECT_CALL(getStorySettings, &info); }

GSErrCode HostCallChangeStory(const API_StoryCmdType& command) { KORVANE_PROJECT_CALL(changeStory, &command); }

// The pointer is passed on as it is, because null is a meaningful request here.
GSErrCode HostCallProjectOperationSave(const API_FileSavePars* pars) { KORVANE_PROJECT_CALL(saveProject, pars); }

GSErrCode HostCallOpenProject(const API_FileOpenPars& pars) { KORVANE_PROJECT_CALL(openProject, &pars); }

GSErrCode HostCallOpenProgressWindow(const GS::UniString& title, std::int32_t phaseCount, std::int32_t flags) {
  KORVANE_PROJECT_CALL(openProgressWindow, &title, phaseCount, flags);
}

GSErrCode HostCallSetProgressPhase(const GS::UniString& text, std::int32_t maxValue, bool showPercent) {
  KORVANE_PROJECT_CALL(setProgressPhase, &text, maxValue, showPercent);
}

GSErrCode HostCallSetProgressValue(std::int32_t value) { KORVANE_PROJECT_CALL(setProgressValue, value); }

GSErrCode HostCallCheckProgressCancel() { KORVANE_PROJECT_CALL(checkProgressCancel); }

GSErrCode HostCallCloseProgressWindow() { KORVANE_PROJECT_CALL(closeProgressWindow); }

GSErrCode HostCallRunUndoableCommand(const GS::UniString& name, const std::function<GSErrCode()>& body) {
  // The context lives on this stack frame, so it is valid only until the host's call returns; the
  // host must not keep it for later. With NotAvailable the body is never run.
  UndoableContext context{&body};
  KORVANE_PROJECT_CALL(runUndoableCommand, &name, &RunUndoableBody, &context);
}
