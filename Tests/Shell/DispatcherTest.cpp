/*
 * Checks the queue that carries closures from any thread to the main thread. Post queues a closure
 * and asks the host's event loop for a call, and that call drains the queue; PostDelayed first
 * sleeps on a thread of its own. The tests turn the simulated loop by hand and compare what ran,
 * how many requests the host got and what was logged. Queue, sleepers and thread starter belong to
 * the dispatcher as a whole and not to a test, so each teardown has to reset them.
 */
#include "ShellTestEnvironment.h"

#include "Shell/MainThreadDispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <new>
#include <stdexcept>
#include <system_error>

using namespace Korvane;
using KorvaneTest::CountContaining;
using KorvaneTest::ReadLines;
using namespace std::chrono_literals;

namespace {

class DispatcherTest : public KorvaneTest::DispatchingShellTest {
 protected:
  // Cancelling comes first because it waits for the sleepers: one that woke after the drain could
  // still queue its closure for the next test. The starter is reset so that a failing one does not
  // outlive its test.
  void TearDown() override {
    MainThreadDispatcher::CancelDelayed();
    MainThreadDispatcher::SetThreadStarter(nullptr);
    MainThreadDispatcher::Drain(nullptr, nullptr, true);  // leave nothing queued for the next test
    DispatchingShellTest::TearDown();
  }
  std::size_t Requests() { return host->Shell().EventLoopRequests(); }
};

// An empty closure is refused before anything is queued, so the host is not asked for a call that
// would have nothing to run.
TEST_F(DispatcherTest, AnEmptyClosureMakesNoHostCall) {
  EXPECT_FALSE(MainThreadDispatcher::Post({}));
  EXPECT_FALSE(MainThreadDispatcher::PostDelayed(0, {}));
  EXPECT_EQ(Requests(), 0u);
  EXPECT_EQ(MainThreadDispatcher::QueuedCount(), 0u);
}

TEST_F(DispatcherTest, RunsOnALaterTurnInPostingOrderOnTheFirstDrain) {
  std::vector<int> ran;
  EXPECT_TRUE(MainThreadDispatcher::Post([&] { ran.push_back(1); }));
  EXPECT_TRUE(MainThreadDispatcher::Post([&] { ran.push_back(2); }));
  EXPECT_TRUE(ran.empty());  // never inline
  EXPECT_EQ(Requests(), 2u);
  // RunOneTurn counts host calls, not closures. The second call finds the queue already empty.
  EXPECT_EQ(host->Loop().RunOneTurn(), 2u);  // two host calls; the first drain runs both
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  EXPECT_EQ(host->OffMainThreadCalls(), 0u);
}

TEST_F(DispatcherTest, AClosurePostedByAClosureRunsInALaterDrain) {
  std::vector<int> ran;
  EXPECT_TRUE(MainThreadDispatcher::Post([&] {
    ran.push_back(1);
    EXPECT_TRUE(MainThreadDispatcher::Post([&] { ran.push_back(2); }));
  }));
  // A drain runs what was queued when it began. If it went on until the queue was empty, both
  // closures would run in this turn, and one that keeps posting itself would hold up the host.
  host->Loop().RunOneTurn();
  EXPECT_EQ(ran, (std::vector<int>{1}));
  host->Loop().RunOneTurn();
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

TEST_F(DispatcherTest, ARefusedRequestDefersTheClosureToTheNextDrain) {
  // The fault hits one request only. Post still returns true because the closure stays queued, and
  // the drain requested by the second post runs both in posting order.
  host->Faults().Fail("callFromEventLoop", HostErr::GeneralError);
  std::vector<int> ran;
  EXPECT_TRUE(MainThreadDispatcher::Post([&] { ran.push_back(1); }));
  host->Loop().RunUntilIdle();
  EXPECT_TRUE(ran.empty());
  EXPECT_EQ(CountContaining(ReadLines(AppLog()), "[WARN ] MainThreadDispatcher: CallFromEventLoop failed, item deferred"),
            1u);
  EXPECT_TRUE(MainThreadDispatcher::Post([&] { ran.push_back(2); }));
  host->Loop().RunUntilIdle();
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

TEST_F(DispatcherTest, WithoutAnInstalledHandlerClosuresWait) {
  // Registering the command again without installing its handler leaves the host with nothing to
  // call, so the closure has to stay in the queue.
  host->ForgetAddOn();
  ASSERT_EQ(MainThreadDispatcher::RegisterCommand(), HostErr::NoError);
  bool ran = false;
  EXPECT_TRUE(MainThreadDispatcher::Post([&] { ran = true; }));
  host->Loop().RunUntilIdle();
  EXPECT_FALSE(ran);
  EXPECT_EQ(MainThreadDispatcher::QueuedCount(), 1u);
  MainThreadDispatcher::Drain(nullptr, nullptr, true);  // the host's drain, had it been installed
  EXPECT_TRUE(ran);
}

TEST_F(DispatcherTest, AThrowingClosureDoesNotLoseTheOnesAfterIt) {
  std::vector<int> ran;
  EXPECT_TRUE(MainThreadDispatcher::Post([&] { ran.push_back(1); }));
  EXPECT_TRUE(MainThreadDispatcher::Post([] { throw std::runtime_error("boom"); }));
  // An int carries no message, so its log line has no text in brackets and the two counts below
  // cannot match each other's line.
  EXPECT_TRUE(MainThreadDispatcher::Post([] { throw 42; }));
  EXPECT_TRUE(MainThreadDispatcher::Post([&] { ran.push_back(4); }));
  host->Loop().RunUntilIdle();
  EXPECT_EQ(ran, (std::vector<int>{1, 4}));
  const auto lines = ReadLines(AppLog());
  EXPECT_EQ(CountContaining(lines, "[ERROR] MainThreadDispatcher: a posted closure threw (boom)"), 1u);
  EXPECT_EQ(CountContaining(lines, "[ERROR] MainThreadDispatcher: a posted closure threw; going on"), 1u);
}

TEST_F(DispatcherTest, ADelayedPostGoesThroughItsOwnThreadEvenAtZero) {
  // Holds the thread that ran the closure, not the one that posted it.
  std::thread::id poster;
  bool ran = false;
  const auto main = std::this_thread::get_id();
  ASSERT_TRUE(MainThreadDispatcher::PostDelayed(0, [&] { ran = true; poster = std::this_thread::get_id(); }));
  ASSERT_TRUE(host->Loop().RunUntil([&] { return ran; }, 5s));
  EXPECT_EQ(poster, main);  // the closure runs on the main thread, in the drain
  EXPECT_EQ(host->OffMainThreadCalls(), 0u);
}

TEST_F(DispatcherTest, ADelayedPostRunsNoEarlierThanItsDelay) {
  // Taken before the post, so the measured time covers the full delay. Only the lower bound is
  // checked, as a busy machine may run the closure later.
  const auto start = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point ranAt;
  bool ran = false;
  ASSERT_TRUE(MainThreadDispatcher::PostDelayed(120, [&] { ran = true; ranAt = std::chrono::steady_clock::now(); }));
  ASSERT_TRUE(host->Loop().RunUntil([&] { return ran; }, 5s));
  EXPECT_GE(ranAt - start, 120ms);
}

TEST_F(DispatcherTest, CancellingWakesSleepersDropsTheirClosuresAndWaitsForThem) {
  // Counts its own destruction. The counter is atomic and shared because a closure may be
  // destroyed on a sleeper's thread.
  struct Probe {
    std::shared_ptr<std::atomic<int>> destroyed;
    ~Probe() { ++*destroyed; }
  };
  auto destroyed = std::make_shared<std::atomic<int>>(0);
  bool ran = false;
  for (int i = 0; i < 3; ++i) {
    // The closure holds the Probe by shared_ptr, so copies of the closure share one Probe and it
    // is counted once. The local pointer goes at the end of each round, which leaves the closure
    // as the last owner.
    auto probe = std::shared_ptr<Probe>(new Probe{destroyed});
    ASSERT_TRUE(MainThreadDispatcher::PostDelayed(60000, [probe, &ran] { ran = true; }));
  }
  EXPECT_EQ(MainThreadDispatcher::SleepingCount(), 3u);
  const auto start = std::chrono::steady_clock::now();
  MainThreadDispatcher::CancelDelayed();
  // The sleepers had 60 s to go, so returning within 2 s shows that they were woken.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_EQ(MainThreadDispatcher::SleepingCount(), 0u);
  EXPECT_EQ(destroyed->load(), 3);  // every closure was dropped before CancelDelayed returned
  host->Loop().RunUntilIdle();
  EXPECT_FALSE(ran);
  // A cancelled sleeper must not ask the host for a call either.
  EXPECT_EQ(Requests(), 0u);
  // Delayed posts work again afterwards.
  ASSERT_TRUE(MainThreadDispatcher::PostDelayed(0, [&] { ran = true; }));
  EXPECT_TRUE(host->Loop().RunUntil([&] { return ran; }, 5s));
}

TEST_F(DispatcherTest, AThreadThatCannotStartIsReportedAndNothingIsPostedOrWaitedFor) {
  // A starter can fail by throwing or by returning a thread object with no thread behind it. Each
  // must be reported as false, with the closure dropped.
  const struct {
    const char* what;
    MainThreadDispatcher::ThreadStarter starter;
  } cases[] = {
      {"no thread", [](std::function<void()>) -> std::thread {
         throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
       }},
      {"no memory", [](std::function<void()>) -> std::thread { throw std::bad_alloc(); }},
      {"a thread that is none", [](std::function<void()>) { return std::thread(); }},
  };
  for (const auto& c : cases) {
    MainThreadDispatcher::SetThreadStarter(c.starter);
    bool ran = false;
    EXPECT_FALSE(MainThreadDispatcher::PostDelayed(0, [&] { ran = true; })) << c.what;
    host->Loop().RunUntilIdle();
    EXPECT_FALSE(ran) << c.what;
    EXPECT_EQ(MainThreadDispatcher::SleepingCount(), 0u) << c.what;
    // Shut-down finds no entry to wait for.
    const auto start = std::chrono::steady_clock::now();
    MainThreadDispatcher::CancelDelayed();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << c.what;
  }
  const auto lines = ReadLines(AppLog());
  // One line for each of the three cases. The next check picks out the one among them that names
  // bad_alloc.
  EXPECT_EQ(CountContaining(lines, "[WARN ] MainThreadDispatcher: no thread for a delayed post"), 3u);
  EXPECT_EQ(CountContaining(lines, "no thread for a delayed post (std::bad_alloc); item dropped"), 1u);
}

TEST_F(DispatcherTest, PostsFromManyThreadsAllRunOnTheMainThread) {
  std::atomic<int> count{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) EXPECT_TRUE(MainThreadDispatcher::Post([&] { ++count; }));
    });
  }
  // The loop is not turned until the posters have ended, so all 4 * 50 = 200 closures are queued
  // by then and none may be missing.
  for (auto& th : threads) th.join();
  host->Loop().RunUntilIdle();
  EXPECT_EQ(count.load(), 200);
}

}  // namespace
