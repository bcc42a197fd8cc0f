// The project-event relay and what the write host does with each event.

#include "Engine/DocumentEvents.h"

#include "Foundation/MonotonicClock.h"
#include "WriteHostFixture.h"


namespace Korvane::CadV2::AcHost {
namespace {

// The relay is reached without an object, so its listener and restore flag outlast a test; this
// one sets and clears both itself.
TEST(DocumentEventsRelayTest, HostCodesAndTheRestoreHoldBack) {
  using Kind = DocumentEvents::Kind;
  EXPECT_EQ(DocumentEvents::KindFromHost(1), Kind::New);
  EXPECT_EQ(DocumentEvents::KindFromHost(2), Kind::New);
  EXPECT_EQ(DocumentEvents::KindFromHost(4), Kind::Open);
  EXPECT_EQ(DocumentEvents::KindFromHost(16), Kind::Save);
  EXPECT_EQ(DocumentEvents::KindFromHost(32), Kind::Close);
  EXPECT_EQ(DocumentEvents::KindFromHost(64), Kind::Quit);
  EXPECT_EQ(DocumentEvents::KindFromHost(8), Kind::Other);
  EXPECT_STREQ(DocumentEvents::KindName(Kind::Other), "other");

  std::vector<Kind> heard;
  // The lambda holds a reference to heard, so the listener has to be replaced before this test
  // returns.
  DocumentEvents::SetListener([&heard](Kind kind) { heard.push_back(kind); });
  HostLogTail log;
  DocumentEvents::OnHostEvent(8);
  EXPECT_TRUE(heard.empty());
  EXPECT_TRUE(log.Lines().empty()) << "other events are neither forwarded nor logged";

  DocumentEvents::SetRestoreRunning(true);
  DocumentEvents::OnHostEvent(4);
  DocumentEvents::OnHostEvent(16);
  DocumentEvents::SetRestoreRunning(true);  // already on: the count stays
  DocumentEvents::OnHostEvent(1);
  DocumentEvents::SetRestoreRunning(false);
  EXPECT_TRUE(heard.empty());
  EXPECT_EQ(DocumentEvents::EventsDuringRestore(), 2);
  EXPECT_EQ(log.Count("v2 project event open during a restore (not forwarded)"), 1u);
  EXPECT_EQ(log.Count("v2 project event save during a restore (not forwarded)"), 1u);

  DocumentEvents::OnHostEvent(32);
  // Only Close arrives: events held back during the restore are dropped, not delivered once it
  // ends.
  EXPECT_EQ(heard, std::vector<Kind>{Kind::Close});
  DocumentEvents::SetListener([](Kind) { throw std::runtime_error("listener broke"); });
  // The exception must stay inside OnHostEvent, which logs it; otherwise it would pass on to
  // whoever raised the event.
  DocumentEvents::OnHostEvent(16);
  EXPECT_TRUE(log.Contains("v2 project event save: the listener failed"));
  // Without this the throwing listener would stay set for the tests that follow.
  DocumentEvents::SetListener({});
}

class DocumentEventsTest : public WriteHostTest {
 protected:
  // The base SetUp goes first, then the engine is installed, so an event sent through OnHostEvent
  // changes the engine that the tests read through Engine().
  void SetUp() override {
    WriteHostTest::SetUp();
    Install();  // its listener reaches the engine through Instance()
  }
};

TEST_F(DocumentEventsTest, LateEventsOfARestoreKeepTheDocumentId) {
  const std::string id = Engine().CurrentDocumentId();
  const std::int32_t generation = Access::Identity(Engine()).Generation();
  // Opens the window in which events are put down to a finished restore. The field holds an end
  // time on the monotonic clock, and 0 means there is no window. A close leaves it in place
  // because the open may still come; the open ends it.
  Access::LateOpenUntil(Engine()) = MonotonicTicks() + 300'000'000;
  HostLogTail log;
  DocumentEvents::OnHostEvent(32);  // close: logged as late, the window stays
  EXPECT_NE(Access::LateOpenUntil(Engine()), 0);
  DocumentEvents::OnHostEvent(4);  // open: logged as late, the window ends
  EXPECT_EQ(Access::LateOpenUntil(Engine()), 0);
  EXPECT_EQ(log.Count("v2 project event after the restore's Open (late): the restored project keeps document " + id),
            2u);
  EXPECT_EQ(Engine().CurrentDocumentId(), id);
  EXPECT_EQ(Access::Identity(Engine()).Generation(), generation);

  // After the window an open makes a new identity.
  DocumentEvents::OnHostEvent(4);
  // An open outside the window replaces the id and raises the generation by one.
  EXPECT_NE(Engine().CurrentDocumentId(), id);
  EXPECT_EQ(Access::Identity(Engine()).Generation(), generation + 1);

  // A save inside the window ends it, and so does the window's end: the next open is the user's.
  for (const std::int64_t until : {MonotonicTicks() + 300'000'000, MonotonicTicks() - 1}) {
    const std::string before = Engine().CurrentDocumentId();
    Access::LateOpenUntil(Engine()) = until;
    // The first round has a live window, which the save closes. The second has an end time already
    // past, so the open must notice the expiry itself; it gets a new id and resets the field to 0.
    if (until > MonotonicTicks()) {
      DocumentEvents::OnHostEvent(16);
      EXPECT_EQ(Access::LateOpenUntil(Engine()), 0);
    }
    DocumentEvents::OnHostEvent(4);
    EXPECT_NE(Engine().CurrentDocumentId(), before);
    EXPECT_EQ(Access::LateOpenUntil(Engine()), 0);
  }
}

TEST_F(DocumentEventsTest, ACloseWithoutAnIdOnlyClearsTheIdentity) {
  DocumentEvents::OnHostEvent(32);  // forgets the id made at installation
  const std::int32_t generation = Access::Identity(Engine()).Generation();
  // Read through Identity, because CurrentDocumentId would make a new id when there is none.
  ASSERT_EQ(Access::Identity(Engine()).Id(), "");
  HostLogTail log;
  DocumentEvents::OnHostEvent(32);
  // A close moves the generation on even with no id to forget, and writes no log line.
  EXPECT_EQ(Access::Identity(Engine()).Generation(), generation + 1);
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_EQ(Access::Gate(Engine()).documentKey, "");

  // The next question makes a new id under the next generation.
  const std::string id = Engine().CurrentDocumentId();
  // The key joins generation and id. If the first close left generation 4, the second made it 5
  // and the new id 6, so the key starts with "6:".
  EXPECT_EQ(Access::DocumentKey(Engine()), std::to_string(generation + 2) + ":" + id);
}

TEST_F(DocumentEventsTest, ANewPageForgetsNoncesButNotCommands) {
  // The same nonce goes out twice, before and after the page change, and the second hello must
  // still be answered.
  const std::string nonce = NewNonce();
  Engine().OnMessage(HelloText(2, nonce), Peer());
  Pump();
  // A command recorded under the old page; its entry must outlive the page change, so that the
  // ledger still knows the id.
  Access::Ledger(Engine()).Record("cmd_00000000-0000-4000-8000-000000000001", "archicad", std::nullopt, "");
  session = "ac-11111111111111111111111111111111";
  page->current = Peer();
  // Session and peer are set first, so the engine is told of a page that the fixture already
  // treats as current.
  Engine().OnNewPage(session);
  EXPECT_FALSE(Access::Ledger(Engine()).HelloDone());
  // Empties the received messages, so the count below covers the second hello alone.
  page->received.clear();
  Engine().OnMessage(HelloText(2, nonce), Peer());
  Pump();
  EXPECT_EQ(ReceivedOfType("cad.hello.result").size(), 1u) << "the nonce belongs to the old page";
  EXPECT_NE(Access::Ledger(Engine()).Find("cmd_00000000-0000-4000-8000-000000000001"), nullptr);
}

}  // namespace
}  // namespace Korvane::CadV2::AcHost
