/*
 * Checks how a job's work runs on a thread of its own, how the closure it returns runs on the main
 * thread, and what happens when a job is stopped, cannot start or throws. The work gets a stop
 * token and returns a result, which is handed back through the queue of MainThreadDispatcher and
 * so waits until the test's thread turns the simulated event loop. The tests start jobs named
 * "probe", turn the loop until a flag or the job count changes, and then read the outcome, partly
 * from the application log.
 */
#include "ShellTestEnvironment.h"

#include "Shell/BackgroundJobs.h"
#include "Shell/MainThreadDispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <stdexcept>
#include <system_error>

using namespace Korvane;
using KorvaneTest::CountContaining;
using KorvaneTest::ReadLines;
using namespace std::chrono_literals;

namespace {

// Jobs of their own in a simulated host whose event loop this test's thread runs.
class BackgroundJobsTest : public KorvaneTest::DispatchingShellTest {
 protected:
  // The jobs are stopped before the queue is drained, so that no job's thread can hand anything
  // back after the drain. Both must come before the base class's teardown.
  void TearDown() override {
    jobs.StopAll();
    MainThreadDispatcher::Drain(nullptr, nullptr, true);
    DispatchingShellTest::TearDown();
  }
  // The reason for a refused start goes into the test's output, and the return value lets the
  // caller end the test with ASSERT_TRUE. The lost closure is the fallback that runs if the work
  // throws.
  bool StartJob(BackgroundJobs::Work work, BackgroundJobs::Result lost = {}) {
    std::string reason;
    const bool started = jobs.Start("probe", std::move(work), reason, std::move(lost));
    EXPECT_TRUE(started) << reason;
    return started;
  }
  bool RunLoopUntil(const std::function<bool()>& done) { return host->Loop().RunUntil(done, 5s); }

  BackgroundJobs jobs;
};

// Waits until the stop token asks it to stop, as a job blocked in a transfer would.
BackgroundJobs::Result WaitForStop(std::stop_token stop) {
  // The predicate stays false, so only a stop request or the 60 s limit ends the wait. The result
  // it returns must be dropped and reports a failure if it runs.
  std::mutex mutex;
  std::condition_variable_any wake;
  std::unique_lock<std::mutex> lock(mutex);
  wake.wait_for(lock, stop, 60s, [] { return false; });
  return [] { ADD_FAILURE() << "the result of a stopped job ran"; };
}

TEST_F(BackgroundJobsTest, TheResultRunsOnTheMainThreadOnlyOnceTheJobsThreadHasEnded) {
  // The thread lingers after the hand-back; the result must not run before it has ended.
  std::atomic<bool> threadEnded{false};
  // The starter receives the whole body of the job's thread. Wrapping it adds 100 ms after the
  // hand-back, so a result run as soon as it is queued would find threadEnded still false.
  jobs.SetThreadStarter([&threadEnded](std::function<void()> body) {
    return std::thread([body = std::move(body), &threadEnded] {
      body();
      std::this_thread::sleep_for(100ms);
      threadEnded = true;
    });
  });
  const std::thread::id main = std::this_thread::get_id();
  std::thread::id workedOn;
  bool ran = false;
  ASSERT_TRUE(StartJob([&](std::stop_token stop) -> BackgroundJobs::Result {
    workedOn = std::this_thread::get_id();
    EXPECT_FALSE(stop.stop_requested());
    return [&] {
      ran = true;
      EXPECT_EQ(std::this_thread::get_id(), main);
      EXPECT_TRUE(threadEnded.load());
    };
  }));
  // The job counts until its result has run, which cannot happen before the loop is turned.
  EXPECT_EQ(jobs.Count(), 1u);
  ASSERT_TRUE(RunLoopUntil([&] { return ran; }));
  EXPECT_NE(workedOn, main);
  EXPECT_EQ(jobs.Count(), 0u);
}

TEST_F(BackgroundJobsTest, StopAllStopsJoinsAndDropsEveryResultThatHasNotRun) {
  // One job blocked until it is asked to stop, one that has handed back a result that the
  // main thread has not run yet.
  ASSERT_TRUE(StartJob(&WaitForStop));
  ASSERT_TRUE(StartJob([](std::stop_token) -> BackgroundJobs::Result {
    return [] { ADD_FAILURE() << "a result handed back before the stop ran after it"; };
  }));
  const auto until = std::chrono::steady_clock::now() + 5s;
  // Polling leaves the loop unturned, so the second job's result stays queued. The first job is
  // still blocked, hence exactly one entry.
  while (MainThreadDispatcher::QueuedCount() == 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_EQ(MainThreadDispatcher::QueuedCount(), 1u);
  const auto start = std::chrono::steady_clock::now();
  jobs.StopAll();
  // The blocked job would wait 60 s by itself, so ending within 1 s shows that the stop request
  // woke it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_EQ(jobs.Count(), 0u);
  // Anything still queued would run here and report its failure.
  host->Loop().RunUntilIdle();
  EXPECT_EQ(CountContaining(ReadLines(AppLog()), "[INFO ] BackgroundJobs: probe stopped; its result is dropped"), 2u);

  // The owner takes jobs again afterwards.
  bool ran = false;
  ASSERT_TRUE(StartJob([&](std::stop_token) -> BackgroundJobs::Result { return [&] { ran = true; }; }));
  EXPECT_TRUE(RunLoopUntil([&] { return ran; }));
}

TEST_F(BackgroundJobsTest, AJobThatCannotStartRunsNothingAndSaysWhy) {
  const struct {
    const char* what;
    BackgroundJobs::ThreadStarter starter;
    const char* reason;
  } cases[] = {
      {"no thread", [](std::function<void()>) -> std::thread {
         throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
       }, "no thread could be started ("},
      {"no memory", [](std::function<void()>) -> std::thread { throw std::bad_alloc(); },
       "no thread could be started (std::bad_alloc)"},
      {"a thread that is none", [](std::function<void()>) { return std::thread(); }, "no thread could be started"},
  };
  for (const auto& c : cases) {
    jobs.SetThreadStarter(c.starter);
    bool worked = false;
    std::string reason;
    EXPECT_FALSE(jobs.Start("probe", [&](std::stop_token) { worked = true; return BackgroundJobs::Result(); }, reason))
        << c.what;
    // rfind with position 0 tests for a prefix. The first case ends at the bracket because the
    // text of a system_error differs between platforms.
    EXPECT_EQ(reason.rfind(c.reason, 0), 0u) << c.what << ": " << reason;
    EXPECT_FALSE(worked) << c.what;
    EXPECT_EQ(jobs.Count(), 0u) << c.what;
  }
  jobs.SetThreadStarter(nullptr);
  std::string reason;
  EXPECT_FALSE(jobs.Start("probe", {}, reason));
  EXPECT_EQ(reason, "there is nothing to run");
  // Three failing starters and one empty work make four lines.
  EXPECT_EQ(CountContaining(ReadLines(AppLog()), "[ERROR] BackgroundJobs: probe not started: "), 4u);
}

TEST_F(BackgroundJobsTest, AJobThatThrowsIsAnsweredByItsFallbackOnTheMainThread) {
  const struct {
    const char* what;
    void (*fail)();
    const char* line;
  } cases[] = {
      {"a standard exception", [] { throw std::runtime_error("boom"); },
       "[ERROR] BackgroundJobs: probe ended without a result (boom); its fallback runs instead"},
      {"anything else", [] { throw 42; },
       "[ERROR] BackgroundJobs: probe ended without a result (an unknown exception); its fallback runs instead"},
  };
  for (const auto& c : cases) {
    // A default thread id equals that of no running thread, so the comparison below also fails if
    // the fallback never ran.
    std::thread::id lostOn;
    const auto fail = c.fail;
    ASSERT_TRUE(StartJob([fail](std::stop_token) -> BackgroundJobs::Result { fail(); return {}; },
                         [&] { lostOn = std::this_thread::get_id(); }));
    ASSERT_TRUE(RunLoopUntil([&] { return jobs.Count() == 0; })) << c.what;
    EXPECT_EQ(lostOn, std::this_thread::get_id()) << c.what;
    EXPECT_EQ(CountContaining(ReadLines(AppLog()), c.line), 1u) << c.what;
  }
}

}  // namespace
