#pragma once
// The host side of bridge protocol 2.1: one engine per process that receives every protocol
// 2.1 text from the palette, keeps what the protocol needs between messages, runs accepted
// work from its queue on later turns of the event loop and reaches the page only through its
// Transport. Lives on ARCHICAD's main thread; nothing here is touched from another thread.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Engine/CommandTiming.h"
#include "Engine/DocumentEvents.h"
#include "Engine/JoinLimited.h"
#include "Engine/ModelSnapshot.h"
#include "Engine/StampGate.h"
#include "Engine/StepScope.h"
#include "Engine/Transport.h"
#include "Protocol/CommandLedger.h"
#include "Protocol/DocumentIdentity.h"
#include "Protocol/Message.h"
#include "Protocol/OutgoingMessages.h"
#include "Protocol/ReceiptPayload.h"
#include "Protocol/TrustedKeySet.h"
#include "Snapshots/SnapshotMode.h"
#include "Snapshots/SnapshotStore.h"
#include "Snapshots/UndoLedger.h"

namespace Korvane::CadV2::AcHost {

class WriteHost {
 public:
  // Creates the engine on the first call; later transports are dropped unused.
  static void Install(Transport transport);
  // Null before the first Install.
  static WriteHost* Instance();

  // Entry points of the palette.
  void OnMessage(const std::string& text, const Host& sender);
  void OnNewPage(const std::string& sessionId);
  std::string CurrentDocumentId();
  std::string DocumentRevision();
  void OnDocumentEvent(DocumentEvents::Kind kind);

  explicit WriteHost(Transport transport);
  ~WriteHost();
  WriteHost(const WriteHost&) = delete;
  WriteHost& operator=(const WriteHost&) = delete;

  // Drops the process-wide engine; for tests that need a fresh one.
  static void ResetInstanceForTesting();

 private:
  friend struct WriteHostTestAccess;

  // Routing.
  void RefuseMessage(const ParseResult& result, bool verified, const Host& sender);
  std::string BusyReason() const;
  HostState AdmissionState(const Host& sender);

  // Hello.
  void AnswerHello(const Message& message, const Host& sender, std::int64_t arrival);

  // Work queue, dispatch and delivery.
  void Enqueue(std::function<void()> item);
  void EnqueueCommand(const Message& message, const Host& sender, std::function<void()> action);
  void DrainQueue();
  void FinishCommand(const Host& sender, const std::string& requestId, const std::string& commandId,
                     const std::string& kind, const std::optional<Document>& document,
                     const std::optional<Host>& envelopeHost, const std::string& reasonCode,
                     const std::string& message, bool record, bool finish,
                     const std::optional<SnapshotRef>& snapshot = std::nullopt,
                     const std::optional<FallbackInfo>& fallback = std::nullopt,
                     const std::optional<LostEdits>& lostEdits = std::nullopt,
                     const std::optional<ScreenSummary>& screen = std::nullopt);
  void Dispatch(const std::string& requestId, const Host& from, const Host& to, const std::optional<Document>& document,
                ReceiptPayload receipt, bool record, bool finish);
  void DispatchReceipt(const Message& message, const Host& sender, ReceiptPayload receipt, bool record, bool finish);
  void SendEnvelope(const std::string& text, const Host& to);
  // Hands one text to the page: false when it was not taken; a transport that throws is
  // logged after the label and counts as not taken.
  bool SendToPage(const std::string& text, const Host& to, const std::string& label);
  void Deliver(const std::string& text, const Host& to, const ReceiptPayload& fitted,
               const std::string& requestRevision, bool finish);

  // Document identity and revisions.
  std::string DocumentKey();
  std::optional<Document> CurrentDocument();
  std::string CurrentRevision();
  void NoteRevision(const std::string& cause);

  // Pre-run gate.
  bool CheckBeforeRun(const Message& message, const Host& sender, std::string& reasonCode, std::string& text,
                      ModelRead& read);
  // The gate as every action opens with it, timed into the action's record; false when it
  // refused, its rejection receipt already on its way.
  bool PassPreRunGate(const Message& message, const Host& sender, CommandTiming& timing, ModelRead& read);

  // Shared step operations.
  std::string TapirVersion();
  // The facts the snapshot mode is decided from, and the decision the hello reports.
  SnapshotFacts ReadSnapshotFacts();
  HelloSnapshotState SnapshotMode();
  void NoteOutsideEdit(const std::string& documentKey, const ModelSnapshot& model);
  // A read-only action found the model changed under it: the edit is recorded whether its
  // first read was full or cached, and a cached one also drops the cache.
  void NoteEditDuringReadOnlyRun(const std::string& documentKey, const ModelRead& read, const ModelSnapshot& after);

  // Model reads and the stamp gate. A full read is kept for the gate, unless the gate starts
  // again right after it (as before a write).
  enum class GateAfterRead { Keep, StartsAgain };
  ModelRead ReadModelFull(const std::string& cause, GateAfterRead gate = GateAfterRead::Keep);
  ModelRead ReadModelGated(const std::string& cause);
  bool ReadAfter(const ModelSnapshot& before, ModelSnapshot& after, GSErrCode& hostError, int& attempts);
  // The read after a run that must leave the model as it was (query, capture, export),
  // timed into timing with the stamp gate's note.
  struct UnchangedCheck {
    bool ok = false;
    bool changed = false;  // the read worked and a stamp differs from before
    ModelSnapshot after;
    GSErrCode hostError = 0;
    int attempts = 0;
  };
  UnchangedCheck ReadAfterUnchangedRun(const ModelSnapshot& before, const ModelRead& read, CommandTiming& timing);
  void AfterFullRead(const std::string& key, const std::optional<std::uint64_t>& stamp, const ModelSnapshot& model,
                     GateAfterRead gate = GateAfterRead::Keep);
  // Who hosts whom, timed into the action's record.
  HostedElements ReadHostedElementsTimed(CommandTiming& timing);
  void ResetModelState();

  // Actions run from the work queue, one per command kind.
  void ExecuteArchicad(const Message& message, const Host& sender);
  // The snapshot a modelling step asks for; false refuses the step with the refusal text (INTERNAL).
  bool TakeStepSnapshot(const Message& message, const std::string& documentId, const std::string& documentKey,
                        std::optional<SnapshotRef>& snapshot, std::string& note, std::string& refusal);
  void RunQuery(const Message& message, const Host& sender);
  void Undo(const Message& message, const Host& sender);
  void RestoreSnapshot(const Message& message, const Host& sender);
  void CaptureView(const Message& message, const Host& sender);
  // Hands the picture's chunks to the page at once, in order; false at the first one it did
  // not take, with taken the number it did.
  bool SendCaptureChunks(const Message& message, const Host& sender, const std::string& captureId,
                         const std::vector<std::string>& chunks, std::int32_t& taken);
  void SendModel(const Message& message, const Host& sender);
  // Logs the export_model line and sends its receipt; also the worker's completion.
  void FinishExportModel(const Message& message, const Host& sender, ReceiptPayload receipt, const std::string& text);

  // Members, in construction order.
  Transport transport;
  CommandLedger commandLedger;
  TrustedKeySet trustedKeys;
  UndoLedger undoLedger;
  RevisionCache revisionCache;
  StampGate stampGate;
  ModelSnapshot cachedModel;
  SnapshotStore snapshotStore;
  CreatedElementIds createdElementIds;
  DocumentIdentity documentIdentity;
  std::deque<std::function<void()>> workQueue;
  std::int64_t queueWaitMs = -1;
  bool draining = false;
  bool restoreRunning = false;
  std::string pageSessionId;
  std::string lastReportedRevision;
  std::string runningCommandId;
  std::string lastAcceptedId;
  std::int64_t lastAcceptedAt = 0;
  std::int64_t lastReceiptAt = 0;
  std::int64_t lateOpenUntil = 0;
  bool tapirProbed = false;
  std::string tapirVersion;
  std::set<std::string> undoneActionIds;
};

}  // namespace Korvane::CadV2::AcHost
