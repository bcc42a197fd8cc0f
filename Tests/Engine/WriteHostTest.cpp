// The write host's installation, routing of unsigned messages, work queue, pre-run gate,
// hello answer and project events, against the simulated host.

#include "Foundation/MonotonicClock.h"
#include "WriteHostFixture.h"

#include <cstdlib>
#include <functional>
#include <stdexcept>

#include "Engine/DocumentEvents.h"
#include "Foundation/WireTime.h"
#include "Shell/MainThreadDispatcher.h"

namespace Korvane::CadV2::AcHost {
namespace {

// An engine installed first stays in place: a second Install must neither swap its transport nor
// log again. The opening check holds only if no engine is left over from an earlier test.
TEST_F(WriteHostTest, InstallKeepsTheFirstTransportAndLogsOnce) {
  EXPECT_EQ(WriteHost::Instance(), nullptr);
  // A drain posted before any engine exists finds none and does nothing.
  ASSERT_TRUE(MainThreadDispatcher::Post([] {
    if (WriteHost* engine = WriteHost::Instance()) Access::Enqueue(*engine, [] {});
  }));
  // Pumping before Install makes the posted lambda run while Instance is still null. Pumped after
  // Install it would take the other branch and enqueue into the new engine.
  Pump();

  // The log tail is opened ahead of Install so that the installation lines fall within what it
  // counts.
  HostLogTail log;
  Install();
  ASSERT_NE(WriteHost::Instance(), nullptr);
  EXPECT_EQ(log.Count("protocol v2.1 handlers installed (ARCHICAD); writeEnabled=true (a production build: on, no "
                      "variable); snapshots in "),
            1u);
  EXPECT_EQ(log.Count("; HOSTLOG off; one Tapir write per action (F-W1)"), 1u);
  EXPECT_EQ(log.Count("v2 signed commands (S13): "), 1u);
  // -1 stands for no command having been taken from the queue yet; once one has run, the value is
  // 0 or more, as the throwing action test checks.
  EXPECT_EQ(Access::QueueWaitMs(Engine()), -1);

  // Both callbacks of the second transport raise the same counter, so one check for 0 proves that
  // neither ran. The callbacks hold it by reference, so it has to outlive each Pump in this test.
  int secondCalls = 0;
  Transport second;
  second.currentHost = [&secondCalls] {
    ++secondCalls;
    return std::optional<Host>();
  };
  second.sendToPage = [&secondCalls](const std::string&, const Host&) { return ++secondCalls > 0; };
  WriteHost* first = WriteHost::Instance();
  // A full hello after this call shows which transport is in use: the answer has to reach the
  // fixture's page while the second transport's counter stays at 0.
  WriteHost::Install(std::move(second));
  EXPECT_EQ(WriteHost::Instance(), first);

  Engine().OnMessage(HelloText(), Peer());
  Pump();
  EXPECT_EQ(secondCalls, 0);
  EXPECT_EQ(ReceivedOfType("cad.hello.result").size(), 1u);
  EXPECT_EQ(log.Count("protocol v2.1 handlers installed"), 1u);
}

TEST_F(WriteHostTest, AnUnusableSnapshotFolderIsOnlyLogged) {
  // The values are copied into strings because a later setenv may invalidate the pointers getenv
  // returned. The raw pointer tmp serves afterwards only to tell whether TMPDIR was set at all.
  const std::string localAppData = std::getenv("LOCALAPPDATA") ? std::getenv("LOCALAPPDATA") : "";
  const char* tmp = std::getenv("TMPDIR");
  const std::string tmpDir = tmp ? tmp : "";
  ::setenv("LOCALAPPDATA", "", 1);
  ::setenv("TMPDIR", "/nonexistent/korvane-tmp", 1);
  HostLogTail log;
  // The folder is chosen during Install, so the altered variables need to last only for this call.
  // With LOCALAPPDATA empty and TMPDIR naming a missing folder, temp_directory_path fails and its
  // error text ends up in the log line.
  Install();
  ::setenv("LOCALAPPDATA", localAppData.c_str(), 1);
  // An unset TMPDIR differs from an empty one for the tests that follow, so it is removed again
  // instead of being set to an empty string.
  if (tmp) {
    ::setenv("TMPDIR", tmpDir.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
  EXPECT_TRUE(log.Contains("; snapshots in (invalid: temp_directory_path: ")) << "the reason is named";
  EXPECT_TRUE(log.Contains("); HOSTLOG off; one Tapir write per action (F-W1)"));
  Greet();  // the engine works all the same
}

TEST_F(WriteHostTest, ATransportWithoutSendToPageDeliversNothingAndSaysSo) {
  // WriteHost::Install is called directly with a Transport that has no callbacks, so the engine
  // has to test each one before calling it. OnNewPage then hands over the session before the hello
  // arrives.
  WriteHost::Install(Transport{});
  Engine().OnNewPage(session);
  HostLogTail log;
  Engine().OnMessage(HelloText(), Peer());
  Pump();
  // A missing sendToPage is reported in the same words as a refused delivery, and once for the
  // single hello answer.
  EXPECT_EQ(log.Count("v2 envelope not delivered (the session changed or the page is gone)"), 1u);
  EXPECT_TRUE(log.Contains(", writeEnabled=true, tapir=true")) << "no announced id callback: nothing to reconcile";
}

TEST_F(WriteHostTest, RefusalsOfUnsignedMessages) {
  Install();
  const std::string usedNonce = NewNonce();
  // This hello spends usedNonce, so the first case can replay it. It also sets the ledger's hello
  // flag, without which the last check could not tell a kept flag from one that was never set.
  Engine().OnMessage(HelloText(2, usedNonce), Peer());
  Pump();
  page->received.clear();

  // An empty message means that the text is not compared; the JSON case leaves it open and pins
  // only the code.
  struct Case {
    const char* name;
    std::string text;
    std::string type;
    std::string code;
    std::string message;
  };
  const Case cases[] = {
      {"nonce used in this session", HelloText(2, usedNonce), "cad.error", "BAD_NONCE",
       "this nonce was already used in this session"},
      {"minor 3", HelloText(3), "cad.error", "UNSUPPORTED",
       "this host speaks bridge protocol 2.1 with signed commands: send cad.hello with payload {\"minor\": 2}"},
      {"not JSON", "not json", "cad.error", "INVALID_REQUEST", ""},
  };
  for (const Case& c : cases) {
    page->received.clear();
    HostLogTail log;
    Engine().OnMessage(c.text, Peer());
    // The reply is counted before Pump. An accepted hello is answered from the queue, while a
    // refusal must already be there when OnMessage returns.
    ASSERT_EQ(page->received.size(), 1u) << c.name << ": refusals go out at once";
    const std::string& reply = page->received[0];
    EXPECT_EQ(TextAt(reply, {"type"}), c.type) << c.name;
    EXPECT_EQ(TextAt(reply, {"payload", "code"}), c.code) << c.name;
    if (!c.message.empty()) {
      EXPECT_EQ(TextAt(reply, {"payload", "message"}), c.message) << c.name;
    }
    // Text that does not parse has no id or type to send back, so both are null in the reply and
    // the log puts placeholders in their place.
    if (std::string(c.name) == "not JSON") {
      EXPECT_TRUE(IsNullAt(reply, {"id"}));
      EXPECT_TRUE(IsNullAt(reply, {"payload", "requestType"}));
      EXPECT_TRUE(log.Contains("v2 refused ? -: "));
    }
    // Pumping after the checks runs whatever the refused message might have queued, so a hello
    // answer that should not exist would show up here.
    Pump();
    EXPECT_TRUE(ReceivedOfType("cad.hello.result").empty()) << c.name;
  }
  EXPECT_TRUE(Access::Ledger(Engine()).HelloDone()) << "a refused hello leaves the flag as it was";
}

// The envelope is written by hand so that the token is its one defect: version, nonce, times, host
// and document are all filled in correctly. The refusal must then come from reading the token.
TEST_F(WriteHostTest, AMalformedTokenWithoutCommandIdIsAnInvalidRequest) {
  Install();
  Greet();
  page->received.clear();
  // One clock reading serves both issuedAt and expiresAt, so the command's time window is open and
  // expiry cannot be what refuses it.
  const std::int64_t now = NowTicks();
  const std::string text = "{\"v\":2,\"type\":\"cad.command\",\"id\":\"" + NewRequestId() + "\",\"issuedAt\":\"" +
                           FormatRfc3339(now) + "\",\"expiresAt\":\"" + FormatRfc3339(now + 100000000) +
                           "\",\"nonce\":\"" + NewNonce() + "\",\"host\":" + Peer().ToJson().ToString() +
                           ",\"document\":{\"id\":\"" + Engine().CurrentDocumentId() +
                           "\",\"revision\":\"" + Engine().DocumentRevision() +
                           "\"},\"payload\":{\"token\":\"abc.def\"}}";
  Engine().OnMessage(text, Peer());
  ASSERT_EQ(page->received.size(), 1u);
  EXPECT_EQ(TextAt(page->received[0], {"payload", "code"}), "INVALID_REQUEST");
  // rfind with position 0 tests for a prefix. The detail after "MALFORMED: " is left open, and the
  // whole reply is printed on a mismatch.
  EXPECT_EQ(TextAt(page->received[0], {"payload", "message"}).rfind("MALFORMED: ", 0), 0u) << page->received[0];
}

TEST_F(WriteHostTest, AReceiptQueryForAnUnknownCommand) {
  Install();
  Greet();
  const std::string commandId = NewCommandId();
  HostLogTail log;
  // The hello flag is set when the hello is accepted, before its answer runs.
  Engine().OnMessage(HelloText(), Peer());
  // The query follows the hello without a Pump in between, so it may not depend on the hello's
  // answer having gone out.
  Engine().OnMessage(QueryText(commandId), Peer());
  const std::string answer = LastReceived();
  EXPECT_EQ(TextAt(answer, {"type"}), "cad.receipt.query.result");
  EXPECT_FALSE(BoolAt(answer, {"payload", "found"}));
  EXPECT_TRUE(IsNullAt(answer, {"payload", "receipt"}));
  EXPECT_TRUE(log.Contains("v2 receipt.query " + commandId + ": found=false"));
  // A status belongs to a receipt that was found, so the log line for an unknown command must not
  // carry one.
  EXPECT_FALSE(log.Contains("found=false status="));
}

TEST_F(WriteHostTest, TheQueueRunsItemsInOrderAndSurvivesOneThatThrows) {
  Install();
  std::vector<int> ran;
  HostLogTail log;
  // Items 1 and 3 stand on either side of the two that throw, so the final list shows both the
  // order and that neither exception ended the drain.
  Access::Enqueue(Engine(), [&ran] { ran.push_back(1); });
  Access::Enqueue(Engine(), [] { throw std::runtime_error("broken item"); });
  // An int is not a std::exception, so it gets past a handler for that type and needs the
  // catch-all, which has no text to log.
  Access::Enqueue(Engine(), [] { throw 7; });
  Access::Enqueue(Engine(), [&ran, this] {
    ran.push_back(3);
    // Enqueued while the drain runs: the same drain runs it.
    Access::Enqueue(Engine(), [&ran] { ran.push_back(4); });
  });
  // Enqueue only stores the work; nothing runs inside the caller's own call.
  EXPECT_TRUE(ran.empty());
  // A single turn is run instead of a full Pump. That proves one drain handles everything,
  // including item 4, which did not exist when the turn began.
  host->Loop().RunOneTurn();
  EXPECT_EQ(ran, (std::vector<int>{1, 3, 4}));
  EXPECT_TRUE(log.Contains("v2 work item failed: broken item"));
  EXPECT_TRUE(log.Contains("v2 work item failed (unknown exception)"));
  // A further Pump must find nothing left: the list stays at 3 entries, so no item runs twice.
  Pump();
  EXPECT_EQ(ran.size(), 3u);
}

TEST_F(WriteHostTest, AnActionThatThrowsEndsInAFailedReceiptAndClearsTheRunningState) {
  // Without signing support this test is skipped, not failed.
  if (!signingAvailable) GTEST_SKIP();
  Install();
  Greet();
  struct Case {
    const char* name;
    std::function<void()> fail;
    std::string logTail;
    std::string message;
  };
  const Case cases[] = {
      {"std::exception", [] { throw std::runtime_error("the host fell over"); }, " failed in the host: the host fell over",
       "the host failed while running it (the host fell over); check the model"},
      {"anything else", [] { throw 7; }, " failed in the host (unknown exception)",
       "the host failed while running it; check the model"},
  };
  for (const Case& c : cases) {
    // The message is built by hand and given straight to EnqueueCommand, past the admission that
    // would enter it in the ledger. That is why Find returns null at the end of the case.
    Message message;
    message.type = "cad.command";
    message.id = NewRequestId();
    message.commandId = NewCommandId();
    message.kind = "undo";
    message.host = Peer();
    HostLogTail log;
    // The action sets the state of a running restore and then throws before it can reset anything,
    // so the cleanup checked below has to come from the code that runs the action. DocumentEvents
    // holds its flag apart from the engine's, so it has to be reset as well.
    Access::EnqueueCommand(Engine(), message, Peer(), [this, &c] {
      Access::RunningCommandId(Engine()) = "cmd_running";
      Access::RestoreRunning(Engine()) = true;
      DocumentEvents::SetRestoreRunning(true);
      c.fail();
    });
    Pump();
    // Any value from 0 up will do, since the item may be taken from the queue within the same
    // millisecond.
    EXPECT_GE(Access::QueueWaitMs(Engine()), 0) << c.name;
    EXPECT_EQ(Access::RunningCommandId(Engine()), "") << c.name;
    EXPECT_FALSE(Access::RestoreRunning(Engine())) << c.name;
    EXPECT_TRUE(log.Contains("v2 command " + message.commandId + " (undo)" + c.logTail)) << c.name;
    const std::string receipt = LastReceived();
    EXPECT_EQ(TextAt(receipt, {"payload", "commandId"}), message.commandId) << c.name;
    EXPECT_EQ(TextAt(receipt, {"payload", "status"}), "failed") << c.name;
    EXPECT_EQ(TextAt(receipt, {"payload", "reasonCode"}), "INTERNAL") << c.name;
    EXPECT_EQ(TextAt(receipt, {"payload", "message"}), c.message) << c.name;
    // documentChanged is null and not false: an action that threw halfway may have changed the
    // model, and the receipt must not claim otherwise.
    EXPECT_TRUE(IsNullAt(receipt, {"payload", "documentChanged"})) << c.name;
    EXPECT_EQ(Access::Ledger(Engine()).Find(message.commandId), nullptr) << "admission never saw it";
    // The relay forwards project events again.
    DocumentEvents::OnHostEvent(16);
    EXPECT_FALSE(log.Contains("during a restore")) << c.name;
  }
}

TEST_F(WriteHostTest, AReceiptGoesOutFittedAndStaysWholeInTheLedger) {
  Install();
  Greet();
  const std::string commandId = NewCommandId();
  // The command is entered in the ledger first, so that its receipt has an entry to be kept under
  // and the later query can find it.
  Access::Ledger(Engine()).Record(commandId, "query", std::nullopt, "");
  JsonValue rows = JsonValue::MakeArray();
  // Each row takes 102 bytes in JSON with its quotes, so 1000 rows with commas and brackets make
  // 103001 bytes, well above the limit of 65536 checked below.
  for (int i = 0; i < 1000; ++i) rows.Push(JsonValue::MakeString(std::string(100, 'x')));
  ReceiptPayload receipt;
  receipt.commandId = commandId;
  receipt.kind = "query";
  receipt.status = "succeeded";
  receipt.durationMs = 3;
  receipt.output = CommandOutput{rows, std::nullopt, false};
  page->received.clear();
  Access::Dispatch(Engine(), NewRequestId(), Peer(), receipt, true, false);
  EXPECT_TRUE(page->received.empty()) << "delivery runs on a later turn";
  Pump();
  ASSERT_EQ(page->received.size(), 1u);
  const std::string sent = page->received[0];
  EXPECT_LE(sent.size(), 65536u) << "fitted to what the page transport takes";
  // Fitting drops the rows altogether instead of sending some of them. The truncated flag is then
  // what tells the page that there was output.
  EXPECT_TRUE(IsNullAt(sent, {"payload", "output", "json"}));
  EXPECT_TRUE(BoolAt(sent, {"payload", "output", "truncated"}));
  EXPECT_EQ(TextAt(sent, {"payload", "documentRevisionAfter"}), Engine().DocumentRevision())
      << "a receipt without one carries the current revision";

  // The ledger keeps the whole receipt; the query's answer is fitted again so that it can
  // reach the page at all.
  const std::optional<ReceiptPayload> stored = Access::Ledger(Engine()).ReceiptFor(commandId);
  // These are ASSERTs because the next lines dereference both optionals.
  ASSERT_TRUE(stored.has_value());
  ASSERT_TRUE(stored->output.has_value() && stored->output->json.has_value());
  EXPECT_EQ(stored->output->json->Items().size(), 1000u);
  Engine().OnMessage(QueryText(commandId), Peer());
  const std::string answer = LastReceived();
  EXPECT_TRUE(BoolAt(answer, {"payload", "found"}));
  EXPECT_LE(answer.size(), 65536u);

  // The page reloaded: the receipt is logged as not delivered.
  page->accepts = false;
  // A fresh id tells this receipt apart from the first, and dropping the output keeps it small, so
  // the page's refusal is the only reason it is not delivered.
  const std::string later = NewCommandId();
  receipt.commandId = later;
  receipt.output.reset();
  HostLogTail log;
  Access::Dispatch(Engine(), NewRequestId(), Peer(), receipt, false, false);
  Pump();
  // The page lists what was offered even when it accepts nothing, which shows that delivery was
  // attempted. The list must not be empty before back() is called.
  ASSERT_FALSE(page->offered.empty());
  EXPECT_NE(page->offered.back().find("\"commandId\":\"" + later + "\""), std::string::npos);
  EXPECT_EQ(log.Count("not delivered"), 1u);
  EXPECT_TRUE(log.Contains("v2 receipt " + later +
                           " not delivered (the session changed or the page is gone); the ledger keeps it"));
}

TEST_F(WriteHostTest, ThePreRunGate) {
  Install();
  Greet();
  const std::int64_t now = NowTicks();
  // Builds a command that passes on its own, with the document id and revision current at the time
  // of the call. Each check below then spoils one thing, so the refusal can be traced to it.
  auto command = [&](const std::string& kind) {
    Message message;
    message.type = "cad.command";
    message.kind = kind;
    message.commandId = NewCommandId();
    message.expiresAt = now + 100000000;
    message.host = Peer();
    message.document = Document{Engine().CurrentDocumentId(), Engine().DocumentRevision()};
    return message;
  };
  std::string code;
  std::string text;
  ModelRead read;

  Message expired = command("archicad");
  // One tick in the past is enough to expire. The comparison stops at "host time " because that
  // value differs on every run.
  expired.expiresAt = NowTicks() - 1;
  EXPECT_FALSE(Access::CheckBeforeRun(Engine(), expired, Peer(), code, text, read));
  EXPECT_EQ(code, "EXPIRED");
  EXPECT_EQ(text.rfind("expired before the host could run it (expiresAt " + FormatRfc3339(expired.expiresAt) +
                           ", host time ",
                       0),
            0u);
  // -1 is what readMs holds when no read took place, so expiry is decided ahead of the model read.
  EXPECT_EQ(read.readMs, -1) << "an expired command reads nothing";

  Message noDocument = command("archicad");
  noDocument.document.reset();
  EXPECT_FALSE(Access::CheckBeforeRun(Engine(), noDocument, Peer(), code, text, read));
  EXPECT_EQ(text, "the open project is not the command's document");
  EXPECT_TRUE(read.ok) << "the read travels to the caller whatever the gate decides";

  // Only the session id differs from the host named in the command, and that alone makes the
  // command stale.
  Host otherPage = Peer();
  otherPage.sessionId = "ac-ffffffffffffffffffffffffffffffff";
  EXPECT_FALSE(Access::CheckBeforeRun(Engine(), command("query"), otherPage, code, text, read));
  EXPECT_EQ(code, "STALE_DOCUMENT");
  EXPECT_EQ(text, "the bridge session changed");

  Access::RestoreRunning(Engine()) = true;
  EXPECT_FALSE(Access::CheckBeforeRun(Engine(), command("query"), Peer(), code, text, read));
  EXPECT_EQ(code, "BUSY");
  EXPECT_EQ(text, "ARCHICAD is busy (a restore is running); nothing ran");
  EXPECT_TRUE(read.skipped) << "a query under an unchanged project stamp reuses the cached read";
  // The restore flag is lowered before the running command is set, so each BUSY answer has a
  // single cause and its own text.
  Access::RestoreRunning(Engine()) = false;
  Access::RunningCommandId(Engine()) = "cmd_x";
  EXPECT_FALSE(Access::CheckBeforeRun(Engine(), command("query"), Peer(), code, text, read));
  EXPECT_EQ(text, "ARCHICAD is busy (an KOR\\VANE command is running); nothing ran");
  Access::RunningCommandId(Engine()).clear();

  // The same strings serve every check and still hold the last refusal. Cleared here, an empty
  // code afterwards shows that a passing gate writes none.
  code.clear();
  Message inTime = command("archicad");
  // The expiry is counted from a new clock reading, so the time spent on the checks above cannot
  // use it up.
  inTime.expiresAt = NowTicks() + 100000000;
  EXPECT_TRUE(Access::CheckBeforeRun(Engine(), inTime, Peer(), code, text, read));
  EXPECT_EQ(code, "");
  EXPECT_FALSE(read.skipped) << "a modelling step always reads in full";
  EXPECT_GE(read.readMs, 0);
  EXPECT_FALSE(Access::Gate(Engine()).projectStamp.has_value()) << "a write starts the stamp gate again";
}

TEST_F(WriteHostTest, TheHelloSaysWhenThePageHasAnotherDocumentId) {
  Install();
  // An announced id that is empty turns writing off, whereas a transport without that callback
  // leaves it on.
  page->announcedDocumentId = "";
  HostLogTail log;
  Engine().OnMessage(HelloText(), Peer());
  Pump();
  const std::string answer = LastReceived();
  EXPECT_FALSE(BoolAt(answer, {"payload", "writeEnabled"}));
  EXPECT_TRUE(log.Contains(", writeEnabled=false (not announced: a document id is missing (v1 '', v2 '" +
                           Engine().CurrentDocumentId() + "')), tapir=true"));

  // The comparison is made anew for each hello: once the ids agree, writing is on again, and the
  // count of 1 below shows that the reason was not logged a second time.
  page->announcedDocumentId = Engine().CurrentDocumentId();
  Engine().OnMessage(HelloText(), Peer());
  Pump();
  EXPECT_TRUE(BoolAt(LastReceived(), {"payload", "writeEnabled"}));
  EXPECT_EQ(log.Count("(not announced"), 1u);
}

TEST_F(WriteHostTest, TheTapirProbeAsksAgainOnlyWhileNoVersionWasFound) {
  Install();
  host->Tapir().SetVersion(std::nullopt);
  HostLogTail log;
  // Each call without a version asks the host again, hence two log lines for two calls. An add-on
  // that appears later can still be found.
  EXPECT_EQ(Access::TapirVersion(Engine()), "");
  EXPECT_EQ(Access::TapirVersion(Engine()), "");
  EXPECT_EQ(log.Count("v2 Tapir GetAddOnVersion: err="), 2u);
  EXPECT_EQ(log.Count("version=(none)"), 2u);

  host->Tapir().SetVersion("1.7.9");
  EXPECT_EQ(Access::TapirVersion(Engine()), "1.7.9");
  // The second call is answered from memory, which is why the line with 1.7.9 is logged only once.
  EXPECT_EQ(Access::TapirVersion(Engine()), "1.7.9");
  EXPECT_EQ(log.Count("version=1.7.9 in "), 1u);
  // Two probes without a version and one with 1.7.9 make three. Finding a version is therefore not
  // enough for the capability, and the hello below reports false as well.
  EXPECT_EQ(log.Count("; tapir=false"), 3u);
  Engine().OnMessage(HelloText(), Peer());
  Pump();
  EXPECT_FALSE(BoolAt(LastReceived(), {"payload", "capabilities", "tapir"}));
}

TEST_F(WriteHostTest, TheHelloReusesTheRevisionOfASlowRead) {
  Install();
  Greet();  // the first full read stores the document's totals
  const std::string key = Access::DocumentKey(Engine());
  HostLogTail log;
  // The read made by Greet was short, so this hello reads the model again instead of reusing the
  // revision.
  Engine().OnMessage(HelloText(), Peer());
  Pump();
  EXPECT_TRUE(log.Contains(", revision read in "));
  // A read that took 1500 ms is not repeated for this document, however old it is.
  Access::Cache(Engine()).Store(key, 1500, MonotonicTicks() / 10000 - 5000);
  Engine().OnMessage(HelloText(), Peer());
  Pump();
  // MonotonicTicks() / 10000 is in milliseconds, so the read stored 5000 below it shows as 5 s
  // ago, and the 1500 ms are the stored duration.
  EXPECT_TRUE(log.Contains(", revision cached (last read 1500 ms, 5 s ago); arrived "));
}

TEST_F(WriteHostTest, AHelloWhoseReadFailsStillAnswersWithTheHeldRevision) {
  Install();
  Greet();
  const std::string revision = Engine().DocumentRevision();
  ASSERT_FALSE(revision.empty());
  // A small model reads in well under a millisecond, so the last read can carry the very
  // millisecond in which this hello starts; a later one stands for that here.
  Access::Cache(Engine()).Store(Access::DocumentKey(Engine()), 0, MonotonicTicks() / 10000 + 1000);
  // The fault is set only after Greet, since the engine must already hold a revision for the
  // failed read to fall back on.
  host->Faults().Fail("getElementList", static_cast<GSErrCode>(0x81060001u));
  HostLogTail log;
  page->received.clear();
  Engine().OnMessage(HelloText(), Peer());
  Pump();
  ASSERT_EQ(ReceivedOfType("cad.hello.result").size(), 1u);
  const std::string answer = ReceivedOfType("cad.hello.result")[0];
  EXPECT_EQ(TextAt(answer, {"document", "id"}), Engine().CurrentDocumentId());
  // The failed read must neither blank the revision nor move it on: the page gets the one held
  // before.
  EXPECT_EQ(TextAt(answer, {"document", "revision"}), revision);
  EXPECT_TRUE(log.Contains(", revision read failed after ")) << "a failed read is never reported as read";
  EXPECT_TRUE(log.Contains(" ms (cached); arrived "));
  EXPECT_FALSE(log.Contains(", revision read in "));
}

}  // namespace
}  // namespace Korvane::CadV2::AcHost
