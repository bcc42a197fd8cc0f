/*
 * Checks the ledger that decides whether an incoming command may run and remembers what became of
 * it. A command goes through Admit, which compares its times, nonce, host and document with the
 * live state, and an accepted one stays in flight until ClearInFlight releases it. Outcomes arrive
 * separately through StoreReceipt and are read back through ReceiptFor, Summary or the answer to a
 * duplicate. The cases share one ledger within a test, so each command needs its own number unless
 * the repeat is the point, and an accepted one must be cleared before the next can be accepted.
 */
#include "Protocol/CommandLedger.h"

#include "Foundation/ParseJson.h"
#include "Foundation/WireTime.h"
#include "Protocol/ReceiptJson.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace Korvane::CadV2 {
namespace {

constexpr std::int64_t kNow = 17'000'000'000'000'000;  // some time in 2023, in ticks
constexpr std::int64_t kSecond = kTicksPerSecond;

// Only the first eight hex digits vary, so CommandId(1) starts with cmd_00000001. The text is 4 +
// 36 = 40 characters, which fits the buffer with its terminating zero.
std::string CommandId(int n) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "cmd_%08x-d9cb-469f-a165-70867728950e", n);
  return buf;
}

// The number padded to 64 hex digits; the 65th byte of the buffer holds the terminating zero, so
// there is no room to spare.
std::string Nonce(int n) {
  char buf[65];
  std::snprintf(buf, sizeof buf, "%064x", n);
  return buf;
}

Host LiveHost() { return Host{"archicad", "bridge-1", "session-1"}; }
Document OpenDocument() { return Document{"doc-1", "r0a1b2c3d-4"}; }

// Builds a message that Live() accepts at kNow once the hello is done: issued 1 s ago, 10 s left,
// so a lifetime of 11 s. Both the nonce and the command id come from n, so two different numbers
// collide in neither; the envelope id is the same for all of them. With kind "query" hasCommands
// starts false, and a test that wants a valid query must set it.
Message Command(int n, const std::string& kind = "archicad") {
  Message m;
  m.type = "cad.command";
  m.id = "6a1f0c2e-3b4d-4e5f-8a9b-0c1d2e3f4a5b";
  m.issuedAt = kNow - kSecond;
  m.expiresAt = kNow + 10 * kSecond;
  m.nonce = Nonce(n);
  m.host = LiveHost();
  m.document = OpenDocument();
  m.commandId = CommandId(n);
  m.kind = kind;
  m.hasCommands = kind == "archicad";
  return m;
}

// Matches the host and document that Command() puts in its envelope. The empty last field means
// the host is not busy.
HostState Live() { return HostState{LiveHost(), OpenDocument(), ""}; }

class CommandLedgerTest : public ::testing::Test {
 protected:
  // Without the hello, Admit refuses even a valid command as STALE_DOCUMENT, so every fixture
  // ledger starts past that step.
  CommandLedgerTest() { ledger.SetHelloDone(true); }
  CommandLedger ledger;
};

TEST_F(CommandLedgerTest, AdmitsOnceAndHoldsTheCommandInFlight) {
  const Admission first = ledger.Admit(Command(1), Live(), kNow);
  EXPECT_EQ(first.reasonCode, "");
  EXPECT_EQ(first.message, "accepted");
  EXPECT_EQ(ledger.InFlight(), CommandId(1));
  ASSERT_NE(ledger.Find(CommandId(1)), nullptr);
  EXPECT_EQ(ledger.Find(CommandId(1))->documentId, "doc-1");

  // A valid command is refused purely because command 1 still holds the single in-flight place.
  // The message names the holder, not the refused command.
  const Admission busy = ledger.Admit(Command(2), Live(), kNow);
  EXPECT_EQ(busy.reasonCode, "BUSY");
  EXPECT_EQ(busy.message, "another command is in flight (" + CommandId(1) + ")");

  ledger.ClearInFlight(CommandId(9));  // another id leaves it in flight
  EXPECT_EQ(ledger.InFlight(), CommandId(1));
  ledger.ClearInFlight(CommandId(1));
  // The busy command's id is known now: resending it is DUPLICATE, so the page needs a new id.
  Message resend = Command(2);
  // A fresh nonce leaves the command id as the only repeated value, so the refusal cannot come
  // from the nonce rule.
  resend.nonce = Nonce(200);
  EXPECT_EQ(ledger.Admit(resend, Live(), kNow).reasonCode, "DUPLICATE");
}

// Each case spoils a message or host state that would otherwise pass, and expects the exact code
// and text. All cases go through one ledger, which works because their numbers differ and no
// refusal takes the in-flight place.
TEST_F(CommandLedgerTest, RefusesInTheOrderOfItsRules) {
  auto busyHost = [] {
    HostState s = Live();
    s.busyReason = "a modal dialog is open";
    return s;
  };
  // Takes the message by number and returns a changed copy, so a case states just what differs
  // from a valid command.
  auto with = [](int n, auto change) {
    Message m = Command(n);
    change(m);
    return m;
  };
  // The time cases miss their limits by one tick: a lifetime of 30 s plus one tick is refused, so
  // it must not be rounded down to whole milliseconds before the check. The expired case keeps its
  // lifetime under 20 s, so that expiry is the only rule it breaks. In the execute cases
  // hasCommands stays true from Command(), which shows that the kind alone is enough for the
  // refusal. An absent language puts an empty word in the text, hence the two spaces there.
  const struct {
    const char* what;
    Message message;
    HostState state;
    std::string code;
    std::string text;
  } cases[] = {
      {"expired", with(10, [](Message& m) { m.issuedAt = kNow - 20 * kSecond; m.expiresAt = kNow - 1; }), Live(),
       "EXPIRED", "expired at " + FormatRfc3339(kNow - 1) + " (host time " + FormatRfc3339(kNow) + ")"},
      {"ttl over 30 s", with(11, [](Message& m) { m.issuedAt = kNow - kSecond; m.expiresAt = m.issuedAt + 30 * kSecond + 1; }),
       Live(), "INVALID_REQUEST", "expiresAt - issuedAt must be 1 ms to 30000 ms"},
      {"ttl zero", with(12, [](Message& m) { m.expiresAt = m.issuedAt = kNow; }), Live(), "INVALID_REQUEST",
       "expiresAt - issuedAt must be 1 ms to 30000 ms"},
      {"issued in the future", with(13, [](Message& m) { m.issuedAt = kNow + 5 * kSecond + 1; m.expiresAt = m.issuedAt + kSecond; }),
       Live(), "INVALID_REQUEST", "issuedAt is more than 5 s in the future"},
      {"no live host", Command(14), HostState{std::nullopt, OpenDocument(), ""}, "STALE_DOCUMENT",
       "host or session differs from the live bridge; send cad.hello again"},
      {"other session", with(15, [](Message& m) { m.host->sessionId = "session-2"; }), Live(), "STALE_DOCUMENT",
       "host or session differs from the live bridge; send cad.hello again"},
      {"no envelope host", with(16, [](Message& m) { m.host.reset(); }), Live(), "STALE_DOCUMENT",
       "host or session differs from the live bridge; send cad.hello again"},
      {"no open document", Command(17), HostState{LiveHost(), std::nullopt, ""}, "STALE_DOCUMENT", "no document is open"},
      {"other document", with(18, [](Message& m) { m.document->id = "doc-2"; }), Live(), "STALE_DOCUMENT",
       "the document differs from the open one; send cad.hello again"},
      {"older revision", with(19, [](Message& m) { m.document->revision = "r0a1b2c3d-3"; }), Live(), "STALE_DOCUMENT",
       "the document changed since this action was prepared (revision r0a1b2c3d-3, now r0a1b2c3d-4)"},
      {"busy host", Command(20), busyHost(), "BUSY", "ARCHICAD is busy (a modal dialog is open); nothing ran"},
      {"execute", with(21, [](Message& m) { m.kind = "execute"; m.language = "python"; }), Live(), "UNSUPPORTED",
       "ARCHICAD runs Tapir and JSON API commands (kind archicad), not python code"},
      {"script query", with(22, [](Message& m) { m.kind = "query"; m.hasCommands = false; m.language = "ruby"; }), Live(),
       "UNSUPPORTED", "an ARCHICAD query carries commands ({api, name, parameters}), not ruby code"},
      {"execute without language", with(23, [](Message& m) { m.kind = "execute"; }), Live(), "UNSUPPORTED",
       "ARCHICAD runs Tapir and JSON API commands (kind archicad), not  code"},
  };
  for (const auto& c : cases) {
    const Admission a = ledger.Admit(c.message, c.state, kNow);
    EXPECT_EQ(a.reasonCode, c.code) << c.what;
    EXPECT_EQ(a.message, c.text) << c.what;
    // An earlier outcome belongs to a repeated command id; a first refusal carries none.
    EXPECT_FALSE(a.earlier.has_value()) << c.what;
    EXPECT_NE(ledger.Find(c.message.commandId), nullptr) << c.what;  // recorded whatever the outcome
    // If a refused command took the place, the cases after it could come back BUSY instead of with
    // their own code.
    EXPECT_EQ(ledger.InFlight(), "") << c.what;
  }
}

// Sits on the limits themselves, where the refusals above lie just beyond them. Expiry needs
// expiresAt to be less than now, and both the 30 s lifetime and the 5 s lead are inclusive.
TEST_F(CommandLedgerTest, BoundariesOfTheEnvelopeTimes) {
  auto admitted = [&](int n, std::int64_t issuedAt, std::int64_t expiresAt) {
    Message m = Command(n);
    m.issuedAt = issuedAt;
    m.expiresAt = expiresAt;
    const Admission a = ledger.Admit(m, Live(), kNow);
    // Frees the place for the next call. After a refusal the id is not in flight and this does
    // nothing.
    ledger.ClearInFlight(m.commandId);
    return a.reasonCode;
  };
  EXPECT_EQ(admitted(1, kNow - kSecond, kNow), "");                           // expiresAt equal to now
  EXPECT_EQ(admitted(2, kNow - 30 * kSecond, kNow), "");                      // exactly 30 s
  EXPECT_EQ(admitted(3, kNow + 5 * kSecond, kNow + 6 * kSecond), "");         // exactly 5 s ahead
  EXPECT_EQ(admitted(4, kNow - kSecond, kNow - 1), "EXPIRED");                // one tick before now
  // Issued 1 s ahead is within the allowed 5 s, and expiring exactly now is not yet expired, so
  // the lifetime of -1 s is what gets refused.
  EXPECT_EQ(admitted(5, kNow + kSecond, kNow), "INVALID_REQUEST");            // negative lifetime
}

// Admit records the id but not its own refusal as an outcome. Until the caller stores a receipt, a
// duplicate can only report "unknown" with no reason code, even though the first answer was
// EXPIRED.
TEST_F(CommandLedgerTest, ADuplicateReportsTheFirstOutcome) {
  Message first = Command(1);
  first.expiresAt = kNow - 1;  // refused EXPIRED, but recorded
  EXPECT_EQ(ledger.Admit(first, Live(), kNow).reasonCode, "EXPIRED");
  // This copy has valid times, so it would be accepted if its id were new.
  Message again = Command(1);
  again.nonce = Nonce(2);
  const Admission dup = ledger.Admit(again, Live(), kNow);
  EXPECT_EQ(dup.reasonCode, "DUPLICATE");
  EXPECT_EQ(dup.message, "this commandId was already received; it is never executed twice");
  ASSERT_TRUE(dup.earlier.has_value());
  EXPECT_EQ(dup.earlier->status, "unknown");
  EXPECT_FALSE(dup.earlier->reasonCode.has_value());
  EXPECT_EQ(dup.earlier->receivedAt, ledger.Find(CommandId(1))->receivedAt);

  // The receipt sets no status of its own, and the duplicate reports it as "rejected".
  // documentChanged is set to false explicitly, so the check below can tell a stored false from a
  // value that was never given.
  ReceiptPayload receipt;
  receipt.commandId = CommandId(1);
  receipt.reasonCode = "EXPIRED";
  receipt.documentChanged = false;
  ledger.StoreReceipt(CommandId(1), receipt);
  // The same message is sent once more with the same nonce and still gets the earlier outcome. A
  // repeated nonce must not hide what happened to a repeated id.
  const Admission dup2 = ledger.Admit(again, Live(), kNow);
  EXPECT_EQ(dup2.earlier->status, "rejected");
  EXPECT_EQ(dup2.earlier->reasonCode, "EXPIRED");
  EXPECT_EQ(dup2.earlier->documentChanged, false);
}

// A command with a used nonce is refused but its id is still recorded, so trying again takes a new
// id as well as a new nonce.
TEST_F(CommandLedgerTest, NoncesAreSingleUsePerSession) {
  EXPECT_EQ(ledger.Admit(Command(1), Live(), kNow).reasonCode, "");
  ledger.ClearInFlight(CommandId(1));
  Message reuse = Command(2);
  reuse.nonce = Nonce(1);
  const Admission a = ledger.Admit(reuse, Live(), kNow);
  EXPECT_EQ(a.reasonCode, "BAD_NONCE");
  EXPECT_EQ(a.message, "this nonce was already used in this session");
  EXPECT_NE(ledger.Find(CommandId(2)), nullptr);

  // Ends the session's state: the hello must be done again, and nonces from before count as
  // unused.
  ledger.ResetSession();
  EXPECT_FALSE(ledger.HelloDone());
  EXPECT_TRUE(ledger.RememberNonce(Nonce(1)));
}

TEST_F(CommandLedgerTest, RemembersTheNewest20000Nonces) {
  for (int i = 0; i < 20000; ++i) ASSERT_TRUE(ledger.RememberNonce(Nonce(i)));
  // The refused attempt does not renew the nonce's age. Nonce 0 remains the oldest, which is why
  // the next new one pushes it out.
  EXPECT_FALSE(ledger.RememberNonce(Nonce(0)));
  EXPECT_TRUE(ledger.RememberNonce(Nonce(20000)));  // pushes the oldest out
  EXPECT_TRUE(ledger.RememberNonce(Nonce(0)));      // so it is accepted again
  // Taking nonce 0 back in pushes out nonce 1, while 19999 is still among the newest 20000.
  EXPECT_FALSE(ledger.RememberNonce(Nonce(19999)));
}

// Uses its own ledger because the fixture has already marked the hello as done. The command itself
// is valid, so the missing hello is the only ground for refusal.
TEST_F(CommandLedgerTest, ACommandBeforeTheHelloIsStale) {
  CommandLedger fresh;
  const Admission a = fresh.Admit(Command(1), Live(), kNow);
  EXPECT_EQ(a.reasonCode, "STALE_DOCUMENT");
  EXPECT_EQ(a.message,
            "this bridge session has not completed a protocol 2.1 hello (send cad.hello with payload {\"minor\": 2})");
}

// The first query has neither commands nor a language and is refused. It holds no in-flight place,
// so the second can be accepted without a ClearInFlight between them.
TEST_F(CommandLedgerTest, AQueryWithCommandsIsAccepted) {
  EXPECT_EQ(ledger.Admit(Command(1, "query"), Live(), kNow).reasonCode, "UNSUPPORTED");
  Message withCommands = Command(2, "query");
  withCommands.hasCommands = true;
  EXPECT_EQ(ledger.Admit(withCommands, Live(), kNow).reasonCode, "");
}

TEST_F(CommandLedgerTest, ReceiptsAreStoredOnceAndQueryable) {
  // An id that was never recorded has no receipt at all, while Summary still answers, with status
  // "unknown" and an empty time.
  EXPECT_FALSE(ledger.ReceiptFor(CommandId(1)).has_value());
  const LedgerSummary unknown = ledger.Summary(CommandId(1));
  EXPECT_EQ(unknown.status, "unknown");
  EXPECT_EQ(unknown.receivedAt, "");

  // An empty kind is filed as "archicad". From here ReceiptFor returns a placeholder, so a caller
  // can tell "received, outcome open" from "not known".
  ledger.Record(CommandId(1), "", std::nullopt, "");
  EXPECT_EQ(ledger.Find(CommandId(1))->kind, "archicad");
  const auto placeholder = ledger.ReceiptFor(CommandId(1));
  ASSERT_TRUE(placeholder.has_value());
  EXPECT_EQ(placeholder->status, "unknown");
  EXPECT_EQ(placeholder->message, "received; no outcome recorded yet");
  EXPECT_EQ(placeholder->kind, "archicad");
  EXPECT_EQ(placeholder->commandId, CommandId(1));

  ReceiptPayload first;
  first.status = "succeeded";
  ReceiptPayload second;
  second.status = "failed";
  // The first receipt wins: the later "failed" is dropped, so an outcome that was already reported
  // cannot change.
  ledger.StoreReceipt(CommandId(1), first);
  ledger.StoreReceipt(CommandId(1), second);
  ledger.StoreReceipt(CommandId(2), second);  // unknown id: nothing
  EXPECT_EQ(ledger.ReceiptFor(CommandId(1))->status, "succeeded");
  EXPECT_EQ(ledger.Find(CommandId(2)), nullptr);

  // Recording an existing id changes nothing.
  const std::string receivedAt = ledger.Find(CommandId(1))->receivedAt;
  ledger.Record(CommandId(1), "undo", std::string("p"), "doc-9");
  EXPECT_EQ(ledger.Find(CommandId(1))->kind, "archicad");
  EXPECT_EQ(ledger.Find(CommandId(1))->receivedAt, receivedAt);
}

// Outputs are dropped as entries age, but the entries stay. A cursor moves on as new entries come
// in and strips the output of the one that leaves the newest 500; entries 0 to 499 fit exactly, so
// nothing is stripped before entry 500.
TEST_F(CommandLedgerTest, KeepsOutputsOfTheNewest500EntriesOnly) {
  ReceiptPayload withOutput;
  withOutput.status = "succeeded";
  withOutput.message = "done";
  withOutput.output = CommandOutput{JsonValue::MakeInt(1), std::nullopt, false};
  ledger.Record(CommandId(0), "archicad", std::nullopt, "");
  ledger.StoreReceipt(CommandId(0), withOutput);
  ledger.Record(CommandId(1), "archicad", std::nullopt, "");  // no receipt when the cursor passes it
  for (int i = 2; i < 500; ++i) ledger.Record(CommandId(i), "archicad", std::nullopt, "");
  EXPECT_TRUE(ledger.ReceiptFor(CommandId(0))->output.has_value());

  ledger.Record(CommandId(500), "archicad", std::nullopt, "");  // the 501st entry
  // Entry 0 has lost just its output. Its status and message stay, so a late query still learns
  // how the command ended.
  const auto pruned = ledger.ReceiptFor(CommandId(0));
  EXPECT_FALSE(pruned->output.has_value());
  EXPECT_EQ(pruned->status, "succeeded");
  EXPECT_EQ(pruned->message, "done");

  // Moves the cursor past entry 1, which has no output to strip yet. Recording 502 then passes
  // entry 2 and does not go back, so the output stored in between survives.
  ledger.Record(CommandId(501), "archicad", std::nullopt, "");
  ledger.StoreReceipt(CommandId(1), withOutput);  // stored after the cursor passed: kept
  ledger.Record(CommandId(502), "archicad", std::nullopt, "");
  EXPECT_TRUE(ledger.ReceiptFor(CommandId(1))->output.has_value());
  // Ids 0 to 502 are all still there, so resending an old command can still be recognised.
  EXPECT_EQ(ledger.EntryCount(), 503u);
}

// The ledger keeps an output in whichever form is smaller; a query answers the same bytes
// whichever it kept, also for values whose text reads back as something else.
TEST_F(CommandLedgerTest, AStoredOutputIsQueriedAsItWasGiven) {
  // A long list of objects with the same keys, a shape where the size of the two forms can differ
  // greatly. The number 1000 + i always has four digits, which completes the last group of the
  // guid.
  std::string listing = R"({"elements":[)";
  for (int i = 0; i < 200; ++i) {
    listing += (i == 0 ? "" : ",") + std::string(R"({"elementId":{"guid":"0F2A7C4E-5B1D-4E8A-9C3F-7D6E5A4B)") +
               std::to_string(1000 + i) + R"("},"x":)" + std::to_string(i * 0.25) + "}";
  }
  listing += "]}";
  // The depth limit is a parameter because one case nests 100 arrays, while 8 is enough for the
  // others.
  const auto parsed = [](const std::string& text, int depth) {
    JsonParseResult result = ParseJson(text, depth, false);
    EXPECT_TRUE(result.ok) << result.error;
    return std::move(result.value);
  };
  JsonValue notUtf8 = JsonValue::MakeObject();
  // The bytes FF and FE cannot occur in UTF-8, so this string cannot be kept as valid JSON text.
  notUtf8.Set("name", JsonValue::MakeString(std::string(40, 'a') + "\xFF\xFE"));
  JsonValue notFinite = JsonValue::MakeArray();
  // JSON has no number for infinity, so text could not give this value back.
  for (int i = 0; i < 10; ++i) notFinite.Push(JsonValue::MakeNumber(std::numeric_limits<double>::infinity()));

  // The second case holds values that are easily changed on the way: negative zero, and an integer
  // above the signed 64-bit maximum. The last two have no JSON at all, one with plain text and one
  // with nothing.
  const CommandOutput outputs[] = {
      {parsed(listing, 8), std::nullopt, false},
      {parsed(R"({"x":-0.0,"y":[-0.0,0.5,1e300,12345678901234567890],"s":"\u00e9\n"})", 8), std::nullopt, false},
      {notUtf8, std::nullopt, false},
      {notFinite, std::nullopt, false},
      {parsed(std::string(100, '[') + std::string(100, ']'), 100), std::nullopt, false},
      {std::nullopt, std::string("a plain text answer"), true},
      {std::nullopt, std::nullopt, true},
  };
  int n = 0;
  for (const CommandOutput& output : outputs) {
    ReceiptPayload receipt;
    receipt.commandId = CommandId(n);
    receipt.status = "succeeded";
    receipt.output = output;
    ledger.Record(CommandId(n), "archicad", std::nullopt, "");
    ledger.StoreReceipt(CommandId(n), receipt);
    const std::optional<ReceiptPayload> queried = ledger.ReceiptFor(CommandId(n));
    ASSERT_TRUE(queried.has_value() && queried->output.has_value()) << n;
    // Compares the written text, not the values, because -0.0 equals 0.0 as a number and a lost
    // sign would pass unnoticed.
    EXPECT_EQ(WriteReceiptPayload(*queried).ToString(), WriteReceiptPayload(receipt).ToString()) << n;
    // Also checks that JSON comes back as JSON and that an output without it does not gain any.
    EXPECT_EQ(queried->output->json.has_value(), output.json.has_value()) << n;
    ++n;
  }
}

}  // namespace
}  // namespace Korvane::CadV2
