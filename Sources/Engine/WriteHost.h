#pragma once
// The host side of bridge protocol 2.1: one engine per process that receives every protocol
// 2.1 text from the palette, keeps what the protocol needs between messages, runs accepted
// work from its queue on later turns of the event loop and reaches the page only through its
// Transport. It routes each message and owns the state every command shares; the action of
// each command kind is a handler of its own (CommandHandlers.h) that the router looks up.
// Lives on ARCHICAD's main thread; nothing here is touched from another thread.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Engine/CommandContext.h"
#include "Engine/CommandHandlers.h"
#include "Engine/CommandTiming.h"
#include "Engine/DocumentEvents.h"
#include "Engine/ModelSnapshot.h"
#include "Engine/ReceiptDispatch.h"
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

class WriteHost final : public CommandServices {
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

  // Routing by message type, then by command kind through the handler table.
  void OnHello(const Message& message, const Host& sender, std::int64_t now);
  void OnReceiptQuery(const Message& message, const Host& sender, std::int64_t now);
  void OnSignedCommand(const Message& message, const Host& sender, std::int64_t now);
  void RefuseMessage(const ParseResult& result, bool verified, const Host& sender);
  std::string BusyReason() const;
  HostState AdmissionState(const Host& sender);

  // Hello.
  void AnswerHello(const Message& message, const Host& sender, std::int64_t arrival);

  // Work queue, the run of a command's handler, dispatch and delivery.
  void Enqueue(std::function<void()> item);
  void EnqueueCommand(const Message& message, const Host& sender, std::function<void()> action);
  void DrainQueue();
  void RunHandler(CommandHandler handler, const Message& message, const Host& sender);
  void FinishCommand(const CommandRejection& rejection) override;
  void Dispatch(ReceiptDispatch dispatch) override;
  void DispatchReceipt(const Message& message, const Host& sender, ReceiptPayload receipt, LedgerCopy ledger,
                       ReceiptStage stage) override;
  void SendEnvelope(const std::string& text, const Host& to);
  // Hands one text to the page: false when it was not taken; a transport that throws is
  // logged after the label and counts as not taken.
  [[nodiscard]] bool SendToPage(const std::string& text, const Host& to, const std::string& label) override;
  void Deliver(const ReceiptDelivery& delivery);
  void ClearInFlight(const std::string& commandId) override;

  // Document identity and revisions.
  std::string DocumentKey() override;
  std::optional<Document> CurrentDocument() override;
  std::string CurrentRevision();
  void NoteRevision(const std::string& cause) override;

  // Pre-run gate.
  [[nodiscard]] bool CheckBeforeRun(const Message& message, const Host& sender, std::string& reasonCode,
                                    std::string& text, ModelRead& read);
  [[nodiscard]] bool PassPreRunGate(const Message& message, const Host& sender, CommandTiming& timing,
                                    ModelRead& read) override;

  // Shared step operations.
  std::string TapirVersion() override;
  // The facts the snapshot mode is decided from, and the decision the hello reports.
  SnapshotFacts ReadSnapshotFacts() override;
  HelloSnapshotState SnapshotMode();
  void NoteOutsideEdit(const std::string& documentKey, const ModelSnapshot& model) override;
  void NoteEditDuringReadOnlyRun(const std::string& documentKey, const ModelRead& read,
                                 const ModelSnapshot& after) override;

  // Model reads and the stamp gate.
  ModelRead ReadModelFull(const std::string& cause, GateAfterRead gate) override;
  ModelRead ReadModelGated(const std::string& cause);
  [[nodiscard]] bool ReadAfter(const ModelSnapshot& before, ModelSnapshot& after, GSErrCode& hostError,
                               int& attempts);
  UnchangedCheck ReadAfterUnchangedRun(const ModelSnapshot& before, const ModelRead& read,
                                       CommandTiming& timing) override;
  void AfterFullRead(const std::string& key, const std::optional<std::uint64_t>& stamp, const ModelSnapshot& model,
                     GateAfterRead gate = GateAfterRead::Keep);
  HostedElements ReadHostedElementsTimed(CommandTiming& timing) override;
  void ResetModelState() override;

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
