// The whole road of protocol 2.1 through the write host, against the simulated host, with a
// fake page at the other end of the transport.

#include "WriteHostFixture.h"

#include "Foundation/WireTime.h"
#include "Shell/HostLog.h"

namespace Korvane::CadV2::AcHost {
namespace {

// Each test begins with one wall in the simulated project and the engine installed, but with no
// hello exchanged yet. Sending is split in two steps throughout: OnMessage takes a message in, and
// Pump runs the work it queued, so assertions placed between the two see a command that is
// accepted but has not run.
class WriteHostEndToEndTest : public WriteHostTest {
 protected:
  void SetUp() override {
    WriteHostTest::SetUp();
    // The base SetUp has to come first because it sets signingAvailable. GTEST_SKIP returns from
    // this function, so neither the wall nor the engine is created and the test body does not run;
    // TearDown still does.
    if (!signingAvailable) GTEST_SKIP() << "this build was given its trusted key; tokens cannot be signed here";
    AddWall();
    Install();
  }

  // Receipts the page took for a command.
  std::vector<std::string> ReceiptsFor(const std::string& commandId) const {
    // Built from what the page accepted, in order of arrival, so index 0 is the oldest receipt. A
    // refusal and a run's result for the same id both count, and a receipt that the transport
    // turned down does not appear.
    std::vector<std::string> found;
    for (const std::string& text : ReceivedOfType("cad.receipt")) {
      if (TextAt(text, {"payload", "commandId"}) == commandId) found.push_back(text);
    }
    return found;
  }

  std::string Query(const std::string& commandId) {
    // The count taken beforehand proves that the call added exactly one message, which is what
    // makes LastReceived() the answer. Nothing is pumped here, so a command that is still queued
    // stays queued and can be queried in that state.
    const std::size_t before = page->received.size();
    Engine().OnMessage(QueryText(commandId), Peer());
    // Receipt queries are answered at once, inside the call.
    EXPECT_EQ(page->received.size(), before + 1);
    return LastReceived();
  }
};

TEST_F(WriteHostEndToEndTest, HelloCommandReceiptAndQuery) {
  Engine().OnMessage(HelloText(), Peer());
  EXPECT_TRUE(page->received.empty()) << "the hello is answered from the work queue";
  Pump();
  const std::vector<std::string> hellos = ReceivedOfType("cad.hello.result");
  ASSERT_EQ(hellos.size(), 1u);
  EXPECT_TRUE(BoolAt(hellos[0], {"payload", "writeEnabled"}));
  EXPECT_EQ(TextAt(hellos[0], {"document", "id"}), Engine().CurrentDocumentId());
  EXPECT_EQ(TextAt(hellos[0], {"document", "revision"}), Engine().DocumentRevision());
  // The simulated project has never been saved.
  EXPECT_EQ(TextAt(hellos[0], {"payload", "snapshotState", "mode"}), "needs_path");

  const std::string commandId = NewCommandId();
  // The tail remembers where the log ends at this moment, so it has to exist before the call whose
  // line is expected.
  HostLogTail log;
  Engine().OnMessage(ArchicadCommand(commandId, Engine().DocumentRevision()), Peer());
  EXPECT_TRUE(log.Contains("v2 command " + commandId + " (archicad) accepted: \"List the elements\" plan=- step=-"));
  EXPECT_TRUE(ReceiptsFor(commandId).empty()) << "nothing runs inside OnMessage";
  // The in-flight slot is taken on acceptance, before the command has run, and is held until its
  // receipt has been handed over during Pump.
  EXPECT_EQ(Access::Ledger(Engine()).InFlight(), commandId);
  Pump();
  const std::vector<std::string> receipts = ReceiptsFor(commandId);
  ASSERT_EQ(receipts.size(), 1u);
  // How the run ends is left open apart from "rejected". The status is kept, and the query, the
  // log line and the later duplicate refusal must all repeat it.
  const std::string status = TextAt(receipts[0], {"payload", "status"});
  EXPECT_NE(status, "rejected") << receipts[0];
  EXPECT_EQ(Access::Ledger(Engine()).InFlight(), "") << "the delivery finishes the command";

  const std::string answer = Query(commandId);
  EXPECT_EQ(TextAt(answer, {"type"}), "cad.receipt.query.result");
  EXPECT_TRUE(BoolAt(answer, {"payload", "found"}));
  EXPECT_EQ(TextAt(answer, {"payload", "receipt", "status"}), status);
  EXPECT_TRUE(log.Contains("v2 receipt.query " + commandId + ": found=true status=" + status));

  // The same command id again: refused, and the first receipt stays as it was.
  Engine().OnMessage(ArchicadCommand(commandId, Engine().DocumentRevision()), Peer());
  Pump();
  // The resent message is a new envelope with a new token around the same command id. Its refusal
  // is appended after the run's receipt, so again[1] is the refusal, and its ledger member quotes
  // the outcome of the first run.
  const std::vector<std::string> again = ReceiptsFor(commandId);
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(TextAt(again[1], {"payload", "reasonCode"}), "DUPLICATE");
  EXPECT_EQ(TextAt(again[1], {"payload", "ledger", "status"}), status);
  EXPECT_EQ(TextAt(Query(commandId), {"payload", "receipt", "status"}), status);
}

TEST_F(WriteHostEndToEndTest, ASecondCommandWhileOneIsInFlightIsBusy) {
  Greet();
  const std::string first = NewCommandId();
  const std::string second = NewCommandId();
  const std::string revision = Engine().DocumentRevision();
  Engine().OnMessage(ArchicadCommand(first, revision), Peer());
  // Both commands arrive before the queue runs. The first holds the in-flight slot from its
  // acceptance, so the second is refused although nothing has been executed yet.
  Engine().OnMessage(ArchicadCommand(second, revision), Peer());
  Pump();
  const std::vector<std::string> busy = ReceiptsFor(second);
  ASSERT_EQ(busy.size(), 1u);
  EXPECT_EQ(TextAt(busy[0], {"payload", "reasonCode"}), "BUSY");
  EXPECT_EQ(TextAt(busy[0], {"payload", "message"}), "another command is in flight (" + first + ")");
  EXPECT_EQ(ReceiptsFor(first).size(), 1u);
  // The busy refusal is stored under the second id, so a page that missed the receipt can still
  // ask for it.
  EXPECT_EQ(TextAt(Query(second), {"payload", "receipt", "reasonCode"}), "BUSY");
}

// Fixes the order of the checks: the command id is looked up before the command is validated. The
// second message has a time budget of 0, which validation alone would refuse with a different
// reason, so DUPLICATE shows that the lookup came first.
TEST_F(WriteHostEndToEndTest, AKnownCommandIdIsADuplicateEvenWhenItsCommandIsInvalid) {
  Greet();
  const std::string commandId = NewCommandId();
  Engine().OnMessage(ArchicadCommand(commandId, Engine().DocumentRevision()), Peer());
  // The same id again while the first is still queued, signed but with a budget validation refuses.
  const std::string invalid =
      "{\"commandId\":\"" + commandId +
      "\",\"planId\":null,\"stepId\":null,\"kind\":\"archicad\",\"commands\":[{\"api\":\"tapir\",\"name\":"
      "\"GetAllElements\",\"parameters\":{}}],\"summary\":\"Again\",\"snapshotPolicy\":\"none\",\"timeBudgetMs\":"
      "0,\"scope\":null}";
  HostLogTail log;
  Engine().OnMessage(CommandText(invalid, Document{Engine().CurrentDocumentId(), Engine().DocumentRevision()}),
                     Peer());
  // Asked before Pump, while the first command is still waiting. The entry exists with status
  // "unknown", and the refused repeat must not have replaced it with a rejection.
  EXPECT_EQ(TextAt(Query(commandId), {"payload", "receipt", "status"}), "unknown") << "nothing was recorded for it";
  Pump();

  const std::vector<std::string> receipts = ReceiptsFor(commandId);
  // The refusal comes first and the run's receipt second, although the refused message was sent
  // later.
  ASSERT_EQ(receipts.size(), 2u);
  EXPECT_EQ(TextAt(receipts[0], {"payload", "reasonCode"}), "DUPLICATE");
  EXPECT_EQ(TextAt(receipts[0], {"payload", "message"}),
            "this commandId was already received; it is never executed twice");
  EXPECT_EQ(TextAt(receipts[0], {"payload", "ledger", "status"}), "unknown");
  EXPECT_TRUE(log.Contains("v2 command " + commandId + " (archicad) refused DUPLICATE: "));
  const std::string status = TextAt(receipts[1], {"payload", "status"});
  EXPECT_EQ(status, "succeeded") << receipts[1];
  EXPECT_EQ(TextAt(Query(commandId), {"payload", "receipt", "status"}), status) << "the first outcome stands";
}

TEST_F(WriteHostEndToEndTest, ACommandSentWhileThePreviousOneRanIsBusyAndRecorded) {
  Greet();
  // The previous command ran from ten seconds ago until its receipt went out just now; this
  // command was issued in between, so the host held it back until the run had ended.
  const std::int64_t now = NowTicks();
  // The window reaches from ten seconds back to ten seconds ahead of now. The command below is
  // stamped a moment after now, and its token time is cut to whole seconds, up to one second
  // earlier; both still fall well inside the window. A window ending at now could miss the
  // envelope's time.
  Access::SetLastAccepted(Engine(), "cmd_previous", now - 10 * kTicksPerSecond, now + 10 * kTicksPerSecond);
  const std::string commandId = NewCommandId();
  HostLogTail log;
  Engine().OnMessage(ArchicadCommand(commandId, Engine().DocumentRevision()), Peer());
  Pump();
  ASSERT_EQ(ReceiptsFor(commandId).size(), 1u);
  const std::string receipt = ReceiptsFor(commandId)[0];
  EXPECT_EQ(TextAt(receipt, {"payload", "reasonCode"}), "BUSY");
  const std::string message = TextAt(receipt, {"payload", "message"});
  // rfind with position 0 matches at the start or not at all, so this is a prefix check. The times
  // inside the message differ from run to run, so just the fixed parts around them are compared.
  EXPECT_EQ(message.rfind("ARCHICAD is busy (it was sent at ", 0), 0u) << message;
  EXPECT_NE(message.find(" while command cmd_previous ran ("), std::string::npos) << message;
  EXPECT_NE(message.find("); ARCHICAD delivers messages only after a run); nothing ran"), std::string::npos)
      << message;
  EXPECT_TRUE(log.Contains("v2 command " + commandId + " (archicad) refused BUSY: "));
  EXPECT_EQ(TextAt(Query(commandId), {"payload", "receipt", "reasonCode"}), "BUSY") << "the refusal is recorded";
  EXPECT_EQ(Access::Ledger(Engine()).InFlight(), "") << "a refusal puts nothing in flight";
}

TEST_F(WriteHostEndToEndTest, AReloadBeforeDeliveryLeavesTheReceiptQueryable) {
  Greet();
  const std::string commandId = NewCommandId();
  Engine().OnMessage(ArchicadCommand(commandId, Engine().DocumentRevision()), Peer());
  HostLogTail log;

  // The page reloads before the queue reaches the command.
  session = "ac-fedcba9876543210fedcba9876543210";
  // The page's host and the engine's session have to change together. sendToPage compares the
  // addressee with page->current, so anything still addressed to the old session is turned down
  // from here on.
  page->current = Peer();
  Engine().OnNewPage(session);
  Pump();
  EXPECT_TRUE(ReceiptsFor(commandId).empty());
  EXPECT_TRUE(log.Contains("v2 receipt " + commandId +
                           " not delivered (the session changed or the page is gone); the ledger keeps it"));
  // The slot is freed even though the page did not take the receipt; otherwise the new page would
  // find the host busy with a command that is already over.
  EXPECT_EQ(Access::Ledger(Engine()).InFlight(), "");

  Greet();
  const std::string answer = Query(commandId);
  EXPECT_TRUE(BoolAt(answer, {"payload", "found"}));
  // The command was accepted under the old session but never ran: by its turn in the queue the
  // session had changed, and that became its recorded outcome.
  EXPECT_EQ(TextAt(answer, {"payload", "receipt", "reasonCode"}), "STALE_DOCUMENT");
  EXPECT_EQ(TextAt(answer, {"payload", "receipt", "message"}), "the bridge session changed");
}

TEST_F(WriteHostEndToEndTest, ProjectEventsRenewTheDocumentId) {
  Greet();
  const std::string firstId = Engine().CurrentDocumentId();
  const std::string firstKey = Access::DocumentKey(Engine());
  HostLogTail log;

  // The project events reach the engine inside this call, through the handler that the fixture
  // registered, so the new document id can be read on the next line without pumping.
  host->Project().New();  // closes the open project, then makes a new one
  const std::string secondId = Engine().CurrentDocumentId();
  EXPECT_NE(secondId, firstId);
  EXPECT_EQ(secondId.size(), 45u);
  // Undo units belong to the closed document and cannot be applied to another one, so its key must
  // be gone from the undo records.
  EXPECT_FALSE(Access::Undo(Engine()).HasDocument(firstKey));
  EXPECT_TRUE(log.Contains("v2 project closing " + firstKey + ": its units are lost for good"));
  EXPECT_TRUE(log.Contains("v2 project opened: document " + secondId + ", revision " + Engine().DocumentRevision()));
  EXPECT_EQ(page->readyAnnouncements, 0) << "the announcement is posted, not called";
  Pump();
  EXPECT_EQ(page->readyAnnouncements, 1);

  // A command prepared for the old document is stale.
  const std::string commandId = NewCommandId();
  // The command is put together by hand because ArchicadCommand fills in the current document id,
  // while this one must name the closed document.
  const std::string command =
      "{\"commandId\":\"" + commandId +
      "\",\"planId\":null,\"stepId\":null,\"kind\":\"archicad\",\"commands\":[{\"api\":\"tapir\",\"name\":"
      "\"GetAllElements\",\"parameters\":{}}],\"summary\":\"Old\",\"snapshotPolicy\":\"none\",\"timeBudgetMs\":"
      "10000,\"scope\":null}";
  Engine().OnMessage(CommandText(command, Document{firstId, "r00000000-0"}), Peer());
  Pump();
  ASSERT_EQ(ReceiptsFor(commandId).size(), 1u);
  EXPECT_EQ(TextAt(ReceiptsFor(commandId)[0], {"payload", "reasonCode"}), "STALE_DOCUMENT");
}

TEST_F(WriteHostEndToEndTest, AHandEditBetweenTwoCommandsMakesTheSecondStale) {
  // SetUp's wall would do for the model, but its GUID was not kept; this one is stored so that the
  // test can edit it later.
  const std::string wall = AddWall();
  Greet();
  const std::string first = NewCommandId();
  const std::string revision = Engine().DocumentRevision();
  Engine().OnMessage(ArchicadCommand(first, revision), Peer());
  Pump();
  ASSERT_EQ(ReceiptsFor(first).size(), 1u);
  // Read after the first receipt, so it is the revision a page would hold when it prepares its
  // next command. The edit below then makes it outdated.
  const std::string afterFirst = Engine().DocumentRevision();

  TouchElement(wall);  // the user edits the wall in ARCHICAD
  const std::string second = NewCommandId();
  Engine().OnMessage(ArchicadCommand(second, afterFirst), Peer());
  Pump();
  const std::string moved = Engine().DocumentRevision();
  EXPECT_NE(moved, afterFirst);
  ASSERT_EQ(ReceiptsFor(second).size(), 1u);
  const std::string receipt = ReceiptsFor(second)[0];
  EXPECT_EQ(TextAt(receipt, {"payload", "reasonCode"}), "STALE_DOCUMENT");
  EXPECT_EQ(TextAt(receipt, {"payload", "message"}),
            "the document changed since this action was prepared (revision " + afterFirst + ", now " + moved + ")");
  // The refusal also reports the revision the document has now, so the page can prepare the action
  // again without a separate request.
  EXPECT_EQ(TextAt(receipt, {"payload", "documentRevisionAfter"}), moved);
}

TEST_F(WriteHostEndToEndTest, APageTransportThatThrowsStillFinishesTheCommand) {
  Greet();
  const std::string first = NewCommandId();
  Engine().OnMessage(ArchicadCommand(first, Engine().DocumentRevision()), Peer());
  // Set after the command was accepted and before the queue runs, so the command itself proceeds
  // normally and sending its receipt is what throws. The exception must not escape Pump, and its
  // text has to appear in the log.
  page->throws = true;
  HostLogTail log;
  Pump();
  EXPECT_TRUE(log.Contains("v2 receipt " + first + ": the page transport failed: the page went away mid-send"));
  EXPECT_TRUE(log.Contains("v2 receipt " + first + " not delivered"));
  // If the exception skipped the step that clears the slot, later commands would be refused as
  // BUSY.
  EXPECT_EQ(Access::Ledger(Engine()).InFlight(), "");

  // The next command is not refused as busy.
  page->throws = false;
  const std::string second = NewCommandId();
  Engine().OnMessage(ArchicadCommand(second, Engine().DocumentRevision()), Peer());
  Pump();
  ASSERT_EQ(ReceiptsFor(second).size(), 1u);
  EXPECT_NE(TextAt(ReceiptsFor(second)[0], {"payload", "reasonCode"}), "BUSY");
}

TEST_F(WriteHostEndToEndTest, ATokenThatFailsItsSignatureIsRefusedWithoutBeingRecorded) {
  Greet();
  const std::string commandId = NewCommandId();
  std::string text = ArchicadCommand(commandId, Engine().DocumentRevision());
  // Break the signature: a character in the middle of its last part.
  const std::size_t at = text.rfind("\"}}") - 20;
  // The envelope ends with the token's closing quote and two braces, so rfind lands on that quote,
  // and 20 characters before it is inside the signature, which has 86 characters for ES256. The
  // last character is avoided because some of its bits are padding and changing them may not alter
  // the signature. An 'A' becomes 'B' and anything else becomes 'A', so the character is sure to
  // differ.
  text[at] = text[at] == 'A' ? 'B' : 'A';
  HostLogTail log;
  Engine().OnMessage(text, Peer());
  Pump();
  ASSERT_EQ(ReceiptsFor(commandId).size(), 1u);
  EXPECT_EQ(TextAt(ReceiptsFor(commandId)[0], {"payload", "status"}), "rejected");
  EXPECT_EQ(TextAt(ReceiptsFor(commandId)[0], {"payload", "reasonCode"}), "BAD_SIGNATURE");
  EXPECT_TRUE(log.Contains(" (commandId not verified: not in the ledger)"));
  // The id came from a token that did not verify. Recording it would make a later, properly signed
  // command with the same id look like a duplicate.
  EXPECT_FALSE(BoolAt(Query(commandId), {"payload", "found"}));
}

TEST_F(WriteHostEndToEndTest, ARefusalForAPageThatWasReplacedIsStillRecorded) {
  Greet();
  const std::string commandId = NewCommandId();
  const std::string text = ArchicadCommand(commandId, "r00000000-99");
  // Just the page side is replaced: OnNewPage is not called, so the engine still works with the
  // old session. The text was built before this line and is addressed to that session as well. Its
  // made-up revision is what gets it refused as stale.
  page->current = Host{"archicad", kBridge, "ac-99999999999999999999999999999999"};
  HostLogTail log;
  Engine().OnMessage(text, Peer());
  EXPECT_TRUE(log.Contains("v2 command " + commandId +
                           ": the bridge was reinstalled (page navigation) since it arrived; its receipt cannot "
                           "reach the new page, the ledger keeps it"));
  Pump();
  EXPECT_TRUE(ReceiptsFor(commandId).empty());
  // Read straight from the ledger, because an answer addressed to the old session would not be
  // taken by the page and Query() insists on one new message.
  EXPECT_EQ(Access::Ledger(Engine()).ReceiptFor(commandId)->reasonCode, "STALE_DOCUMENT");
}

}  // namespace
}  // namespace Korvane::CadV2::AcHost
