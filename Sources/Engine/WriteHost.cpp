#include "Engine/WriteHost.h"

#include <utility>

#include "Engine/OpenDocument.h"
#include "Foundation/MonotonicClock.h"
#include "Shell/DeveloperHostLog.h"
#include "Shell/EnvGuard.h"
#include "Shell/HostLog.h"
#include "Shell/MainThreadDispatcher.h"

namespace Korvane::CadV2::AcHost {
namespace {

std::unique_ptr<WriteHost>& TheInstance() {
  static std::unique_ptr<WriteHost> instance;
  return instance;
}

}  // namespace

WriteHost::WriteHost(Transport transportIn)
    : transport(std::move(transportIn)),
      commandLedger(),
      trustedKeys(TrustedKeySet::ForThisBuild()),
      undoLedger(NewLedgerSessionId),
      revisionCache(),
      stampGate(),
      cachedModel(),
      snapshotStore(
          // Every environment read of the store goes through the guard: no KORVANE_DEV_ name has a value.
          [](const std::string& name) -> std::optional<std::string> {
            if (!HasEnv(name.c_str())) return std::nullopt;
            return GetEnvText(name.c_str());
          },
          10, 4294967296LL, 17179869184LL, 2),
      createdElementIds(),
      documentIdentity() {}

WriteHost::~WriteHost() = default;

void WriteHost::Install(Transport transportIn) {
  // The palette installs on every set-up of its browser control; the first transport stays.
  if (TheInstance()) return;
  TheInstance() = std::make_unique<WriteHost>(std::move(transportIn));
  WriteHost& engine = *TheInstance();

  SetHostLogSink([](const std::string& line) { HostLog(line); });
  DocumentEvents::SetListener([](DocumentEvents::Kind kind) {
    if (WriteHost* instance = Instance()) instance->OnDocumentEvent(kind);
  });

  std::string rootError;
  std::string snapshotRoot = engine.snapshotStore.RootFolder(&rootError);
  if (snapshotRoot.empty()) snapshotRoot = "(invalid: " + rootError + ")";
  HostLog(std::string("protocol v2.1 handlers installed (ARCHICAD); writeEnabled=") +
          (engine.commandLedger.WritesEnabled() ? "true" : "false") +
          " (a production build: on, no variable); snapshots in " + snapshotRoot + "; HOSTLOG " +
          (HostLogEnabled() ? "on" : "off") + "; one Tapir write per action (F-W1)");
  HostLog("v2 signed commands (S13): " + engine.trustedKeys.Description());
}

WriteHost* WriteHost::Instance() { return TheInstance().get(); }

CommandServices* LiveCommandServices() { return WriteHost::Instance(); }

void WriteHost::ResetInstanceForTesting() { TheInstance().reset(); }

std::string WriteHost::DocumentKey() { return DocumentKeyOf(documentIdentity, undoLedger); }

std::optional<Document> WriteHost::CurrentDocument() { return CurrentDocumentOf(documentIdentity, undoLedger); }

std::string WriteHost::CurrentRevision() { return CurrentRevisionOf(documentIdentity, undoLedger); }

std::string WriteHost::CurrentDocumentId() { return CurrentDocumentIdOf(documentIdentity); }

std::string WriteHost::DocumentRevision() { return CurrentRevision(); }

void WriteHost::NoteRevision(const std::string& cause) {
  const std::string revision = CurrentRevision();
  if (RevisionChanged(lastReportedRevision, revision)) HostLogRevision(pageSessionId, revision, cause);
}

void WriteHost::OnNewPage(const std::string& sessionId) {
  // Nonces and the hello are per page; ledger entries and receipts outlive the page.
  commandLedger.ResetSession();
  pageSessionId = sessionId;
}

void WriteHost::OnDocumentEvent(DocumentEvents::Kind kind) {
  using Kind = DocumentEvents::Kind;
  const bool opening = kind == Kind::New || kind == Kind::Open;
  // A restore adopts the document id itself; the host's late events of its reopen must not
  // make a new one.
  if (lateOpenUntil != 0 && MonotonicTicks() < lateOpenUntil && (opening || kind == Kind::Close)) {
    HostLog("v2 project event after the restore's Open (late): the restored project keeps document " +
            documentIdentity.Id());
    if (opening) lateOpenUntil = 0;
    return;
  }
  lateOpenUntil = 0;
  if (opening) {
    const std::string oldKey = documentIdentity.Key();
    if (!oldKey.empty()) undoLedger.ForgetDocument(oldKey);
    documentIdentity.Generate();
    DocumentKey();
    // The read refreshes the stamp gate and the revision; a failed one resets the gate, so the
    // next command reads the model again.
    (void)ReadModelFull("edit", GateAfterRead::Keep);
    HostLog("v2 project opened: document " + documentIdentity.Id() + ", revision " + CurrentRevision());
    NoteRevision("open");
    if (transport.announceReady) {
      // Post logs an announcement it could not queue; the page's cad.hello still answers with the document.
      (void)MainThreadDispatcher::Post([] {
        WriteHost* instance = Instance();
        if (instance && instance->transport.announceReady) instance->transport.announceReady();
      });
    }
  } else if (kind == Kind::Close) {
    const std::string oldKey = documentIdentity.Key();
    if (!oldKey.empty()) {
      undoLedger.ForgetDocument(oldKey);
      HostLog("v2 project closing " + oldKey + ": its units are lost for good");
    }
    documentIdentity.Clear();
    ResetModelState();
  }
}

}  // namespace Korvane::CadV2::AcHost
