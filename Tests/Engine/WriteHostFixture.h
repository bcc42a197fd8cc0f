#pragma once
// The write host against the simulated host, with a fake page transport that records what
// reached the page, and the helpers that make protocol 2.1 texts and signed commands.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Engine/WriteHost.h"
#include "HostSim/Core/SimHost.h"
#include "Protocol/Message.h"

namespace Korvane::CadV2::AcHost {

// Reaches the engine's private parts for the tests.
struct WriteHostTestAccess {
  static CommandLedger& Ledger(WriteHost& e) { return e.commandLedger; }
  static UndoLedger& Undo(WriteHost& e) { return e.undoLedger; }
  static StampGate& Gate(WriteHost& e) { return e.stampGate; }
  static RevisionCache& Cache(WriteHost& e) { return e.revisionCache; }
  static ModelSnapshot& CachedModel(WriteHost& e) { return e.cachedModel; }
  static DocumentIdentity& Identity(WriteHost& e) { return e.documentIdentity; }
  static std::string DocumentKey(WriteHost& e) { return e.DocumentKey(); }
  static std::string& RunningCommandId(WriteHost& e) { return e.runningCommandId; }
  static bool& RestoreRunning(WriteHost& e) { return e.restoreRunning; }
  static std::int64_t& LateOpenUntil(WriteHost& e) { return e.lateOpenUntil; }
  static std::int64_t QueueWaitMs(WriteHost& e) { return e.queueWaitMs; }
  static ModelRead ReadFull(WriteHost& e) { return e.ReadModelFull("edit", GateAfterRead::Keep); }
  static ModelRead ReadGated(WriteHost& e) { return e.ReadModelGated("edit"); }
  static bool ReadAfter(WriteHost& e, const ModelSnapshot& before, ModelSnapshot& after, GSErrCode& code,
                        int& attempts) {
    return e.ReadAfter(before, after, code, attempts);
  }
  static void Enqueue(WriteHost& e, std::function<void()> item) { e.Enqueue(std::move(item)); }
  static void EnqueueCommand(WriteHost& e, const Message& m, const Host& h, std::function<void()> action) {
    e.EnqueueCommand(m, h, std::move(action));
  }
  static bool CheckBeforeRun(WriteHost& e, const Message& m, const Host& h, std::string& code, std::string& text,
                             ModelRead& read) {
    return e.CheckBeforeRun(m, h, code, text, read);
  }
  static std::string TapirVersion(WriteHost& e) { return e.TapirVersion(); }
  static void NoteOutsideEdit(WriteHost& e, const std::string& key, const ModelSnapshot& model) {
    e.NoteOutsideEdit(key, model);
  }
  static std::string BusyReason(WriteHost& e) { return e.BusyReason(); }
  static void Dispatch(WriteHost& e, const std::string& requestId, const Host& to, ReceiptPayload receipt, bool record,
                       bool finish) {
    e.Dispatch(ReceiptDispatch{requestId, to, to, e.CurrentDocument(), std::move(receipt),
                               record ? LedgerCopy::Store : LedgerCopy::Skip,
                               finish ? ReceiptStage::Run : ReceiptStage::Admission});
  }
  // What the timing note of admission reads.
  static void SetLastAccepted(WriteHost& e, const std::string& id, std::int64_t acceptedAt, std::int64_t receiptAt) {
    e.lastAcceptedId = id;
    e.lastAcceptedAt = acceptedAt;
    e.lastReceiptAt = receiptAt;
  }
};
using Access = WriteHostTestAccess;

// The page end of the transport, as the tests see it.
struct FakePage {
  std::optional<Host> current;  // what currentHost answers
  bool accepts = true;          // what sendToPage answers
  bool throws = false;          // sendToPage throws instead
  std::string announcedDocumentId;
  bool hasDocumentIdCallback = true;
  int readyAnnouncements = 0;
  std::vector<std::string> received;  // texts sendToPage took
  std::vector<std::string> offered;   // every text offered, taken or not
};

// Gives the save-before-plan consent in the add-on's settings file for as long as it lives.
class Consent {
 public:
  Consent();
  ~Consent();
  Consent(const Consent&) = delete;
  Consent& operator=(const Consent&) = delete;
  bool Given() const { return !file_.empty(); }

 private:
  std::filesystem::path file_;
};

// The new lines of production-build.log since the mark.
class HostLogTail {
 public:
  HostLogTail();
  std::vector<std::string> Lines() const;
  std::size_t Count(const std::string& part) const;
  bool Contains(const std::string& part) const { return Count(part) > 0; }

 private:
  std::uintmax_t start_ = 0;
};

class WriteHostTest : public ::testing::Test {
 protected:
  static constexpr const char* kBridge = "3F2504E0-4F89-41D3-9A0C-0305E82C3301";
  static constexpr const char* kSession = "ac-0123456789abcdef0123456789abcdef";

  void SetUp() override;
  void TearDown() override;

  // Makes the engine with the fake page; the page is the live peer and has announced the
  // engine's document id.
  void Install();
  WriteHost& Engine() { return *WriteHost::Instance(); }
  Host Peer() const { return Host{"archicad", kBridge, session}; }
  // Runs the host's event loop until nothing is left to do.
  void Pump();
  // Puts an element in the open project, as a user would; answers its GUID text.
  std::string AddWall();
  void TouchElement(const std::string& guidText);

  // Protocol 2.1 texts, issued now.
  std::string HelloText(int minor = 2, const std::string& nonce = "");
  std::string QueryText(const std::string& commandId, const std::string& nonce = "");
  // A signed cad.command; the command JSON text goes into the token as given.
  std::string CommandText(const std::string& commandJson, const std::optional<Document>& document,
                          const std::string& nonce = "");
  // An "archicad" command of one Tapir read, for the open document as the page knows it.
  std::string ArchicadCommand(const std::string& commandId, const std::string& revision);
  std::string QueryCommand(const std::string& commandId, const std::string& revision);

  // Hello, and its answer delivered: the page is bound to the engine's document.
  void Greet();
  // The last text the page took, and the parsed JSON of it.
  std::string LastReceived() const;
  std::vector<std::string> ReceivedOfType(const std::string& type) const;

  std::unique_ptr<HostSim::SimHost> host;
  std::shared_ptr<FakePage> page = std::make_shared<FakePage>();
  std::string session = kSession;
  bool signingAvailable = true;
};

std::string NewNonce();
std::string NewRequestId();
std::string NewCommandId();
// A member of a message text at a path of keys ("payload", "receipt", "status").
std::string TextAt(const std::string& json, const std::vector<std::string>& path);
bool BoolAt(const std::string& json, const std::vector<std::string>& path);
bool IsNullAt(const std::string& json, const std::vector<std::string>& path);

}  // namespace Korvane::CadV2::AcHost
