#pragma once
// What the handler of one command kind may touch while the command runs from the work
// queue: the command, its sender and timing, the engine's shared records it reads or
// changes, and the engine's shared operations (the pre-run gate, the model reads, the
// receipt road). The engine builds one context per run and owns everything it names;
// nothing in it outlives the run. Main thread.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "Engine/CommandTiming.h"
#include "Engine/ModelSnapshot.h"
#include "Engine/ReceiptDispatch.h"
#include "Engine/StepScope.h"
#include "Foundation/MonotonicClock.h"
#include "Protocol/CommandLedger.h"
#include "Protocol/DocumentIdentity.h"
#include "Protocol/Message.h"
#include "Protocol/ReceiptPayload.h"
#include "Snapshots/SnapshotMode.h"
#include "Snapshots/SnapshotStore.h"
#include "Snapshots/UndoLedger.h"

namespace Korvane::CadV2::AcHost {

// A full read is kept for the stamp gate, unless the gate starts again right after it (as
// before a write).
enum class GateAfterRead { Keep, StartsAgain };

// The read after a run that must leave the model as it was (query, capture, export).
struct UnchangedCheck {
  bool ok = false;
  bool changed = false;  // the read worked and a stamp differs from before
  ModelSnapshot after;
  GSErrCode hostError = 0;
  int attempts = 0;
};

// The engine's operations on its shared state that a handler calls; the engine implements them.
class CommandServices {
 public:
  // The gate every action opens with, timed into the action's record; false when it
  // refused, its rejection receipt already on its way.
  [[nodiscard]] virtual bool PassPreRunGate(const Message& message, const Host& sender, CommandTiming& timing,
                                            ModelRead& read) = 0;
  virtual void FinishCommand(const CommandRejection& rejection) = 0;
  virtual void Dispatch(ReceiptDispatch dispatch) = 0;
  virtual void DispatchReceipt(const Message& message, const Host& sender, ReceiptPayload receipt, LedgerCopy ledger,
                               ReceiptStage stage) = 0;
  // Hands one text to the page: false when it was not taken.
  [[nodiscard]] virtual bool SendToPage(const std::string& text, const Host& to, const std::string& label) = 0;
  virtual void ClearInFlight(const std::string& commandId) = 0;

  virtual std::string DocumentKey() = 0;
  virtual std::optional<Document> CurrentDocument() = 0;
  virtual void NoteRevision(const std::string& cause) = 0;
  virtual std::string TapirVersion() = 0;
  virtual SnapshotFacts ReadSnapshotFacts() = 0;

  virtual ModelRead ReadModelFull(const std::string& cause, GateAfterRead gate) = 0;
  // The read after an unchanged run, timed into timing with the stamp gate's note.
  virtual UnchangedCheck ReadAfterUnchangedRun(const ModelSnapshot& before, const ModelRead& read,
                                               CommandTiming& timing) = 0;
  // Who hosts whom, timed into the action's record.
  virtual HostedElements ReadHostedElementsTimed(CommandTiming& timing) = 0;
  virtual void NoteOutsideEdit(const std::string& documentKey, const ModelSnapshot& model) = 0;
  // A read-only action found the model changed under it: the edit is recorded whether its
  // first read was full or cached, and a cached one also drops the cache.
  virtual void NoteEditDuringReadOnlyRun(const std::string& documentKey, const ModelRead& read,
                                         const ModelSnapshot& after) = 0;
  virtual void ResetModelState() = 0;

 protected:
  ~CommandServices() = default;
};

// The engine while it lives, null once it is gone: for work that ends after its run did.
CommandServices* LiveCommandServices();

// While it lives, the command's host work runs: the running-command id is set, and when it
// ends, however it ends, the id is cleared and the work's time goes into timing.run.
class RunningWork {
 public:
  RunningWork(std::string& runningCommandId, const std::string& commandId, CommandTiming& timing)
      : id_(runningCommandId), timing_(timing), startMs_(MonotonicMs()) {
    id_ = commandId;
  }
  ~RunningWork() {
    id_.clear();
    timing_.run = MsSinceMono(startMs_);
  }
  RunningWork(const RunningWork&) = delete;
  RunningWork& operator=(const RunningWork&) = delete;

 private:
  std::string& id_;
  CommandTiming& timing_;
  double startMs_;
};

struct CommandContext {
  const Message& message;
  const Host& sender;
  const std::string& kind;
  std::int64_t start;  // monotonic ticks when the run began
  CommandTiming& timing;
  CommandServices& engine;

  CommandLedger& commandLedger;
  UndoLedger& undoLedger;
  SnapshotStore& snapshotStore;
  CreatedElementIds& createdElementIds;
  DocumentIdentity& documentIdentity;
  std::string& runningCommandId;  // set while the host runs the command's work
  bool& restoreRunning;
  std::int64_t& lateOpenUntil;    // monotonic ticks until which a late project event keeps the document
  std::set<std::string>& undoneActionIds;

  // A "rejected" receipt for this command, stored and ending its run.
  [[nodiscard]] CommandRejection Rejection(const std::string& reasonCode, const std::string& text) const {
    return RejectionOf(message, sender, kind, reasonCode, text);
  }
  void Refuse(const std::string& reasonCode, const std::string& text) {
    engine.FinishCommand(Rejection(reasonCode, text));
  }
  // The command's one receipt, stored and ending its run.
  void Answer(ReceiptPayload receipt) {
    engine.DispatchReceipt(message, sender, std::move(receipt), LedgerCopy::Store, ReceiptStage::Run);
  }
};

}  // namespace Korvane::CadV2::AcHost
