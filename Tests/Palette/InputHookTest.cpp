#include "PaletteFixture.h"

#include "Tests/Foundation/DecimalCommaLocale.h"

#include "Palette/InputHook.h"
#include "Shell/Logger.h"
#include "Shell/MainThreadDispatcher.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>
#include <thread>

namespace Korvane::PaletteTesting {
namespace {

namespace Win = Platform::OS::Win;

constexpr std::int64_t kMs = 1'000'000;
const std::string kShimCall = "window.__kvnSyntheticCtrlWheel&&window.__kvnSyntheticCtrlWheel(";

// A thread with a message loop of its own, like the browser's UI thread.
class MessageThread {
 public:
  MessageThread() : thread_([this] { Loop(); }) {
    Run([this] { id_ = Win::GetCurrentThreadId(); });
  }
  ~MessageThread() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

  // Runs the job there and waits for it.
  void Run(std::function<void()> job) {
    bool done = false;
    std::unique_lock<std::mutex> lock(mutex_);
    jobs_.push_back([&] {
      job();
      std::lock_guard<std::mutex> doneLock(mutex_);
      done = true;
      wake_.notify_all();
    });
    wake_.notify_all();
    wake_.wait(lock, [&] { return done; });
  }

  Win::MSG Deliver(const Win::MSG& msg) {
    Win::MSG seen;
    Run([&] { seen = Win::SimGetMessage(msg); });
    return seen;
  }

  Win::DWORD Id() const { return id_; }

 private:
  void Loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
      if (jobs_.empty()) return;
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stop_ = false;
  Win::DWORD id_ = 0;
  std::thread thread_;
};

Win::MSG Wheel(Win::HWND hwnd, short delta, bool ctrl, Win::POINT at = {200, 300}) {
  return Win::MSG{hwnd, Win::WM_MOUSEWHEEL, Win::MakeWheelWParam(delta, ctrl ? 0x0008 : 0x0001),
                  Win::MakePointLParam(static_cast<std::int16_t>(at.x), static_cast<std::int16_t>(at.y))};
}

bool Same(const Win::MSG& a, const Win::MSG& b) {
  return a.hwnd == b.hwnd && a.message == b.message && a.wParam == b.wParam && a.lParam == b.lParam;
}

bool Swallowed(const Win::MSG& m) { return m.message == Win::WM_NULL && m.wParam == 0 && m.lParam == 0; }

// Lines of the whole korvane.log of this run that contain the text.
std::size_t WholeLogCount(const std::string& part) {
  std::ifstream in(Logger::Instance().FilePath(), std::ios::binary);
  std::size_t n = 0;
  for (std::string line; std::getline(in, line);) n += line.find(part) != std::string::npos ? 1 : 0;
  return n;
}

class InputHooks : public PaletteTest {
 protected:
  // The process-wide lines are counted over the whole log, so it is open from the start.
  void SetUp() override {
    PaletteTest::SetUp();
    (void)Logger::Instance().EnsureOpen();  // a log that cannot open fails the line counts
  }

  void Drain() { MainThreadDispatcher::Drain(nullptr, nullptr, false); }

  std::vector<std::string> SyntheticWheels() {
    std::vector<std::string> calls;
    for (const auto& script : Page().scripts) {
      if (script.rfind(kShimCall, 0) == 0) calls.push_back(script);
    }
    return calls;
  }

  // A ctrl+wheel taken on the main thread 10 ms after the last one, then the posted work run.
  Win::MSG WheelOnMain(const Win::MSG& msg) {
    clockNs += 10 * kMs;
    const Win::MSG seen = Win::SimGetMessage(msg);
    Drain();
    return seen;
  }

  Win::DWORD MainId() const { return Win::GetCurrentThreadId(); }
};

TEST_F(InputHooks, AFirstLoadHooksTheMainThreadWhenTheBrowserWindowIsOnIt) {
  LogTail log;
  OpenPalette(false);
  EXPECT_EQ(Win::SimHookCount(MainId()), 0);  // nothing before the page has loaded
  Page().FinishLoading();
  EXPECT_EQ(Win::SimHookCount(MainId()), 1);
  EXPECT_TRUE(log.Contains("[INFO ] InputHook: browser item hwnd class=CefBrowserWindow"));
  EXPECT_EQ(log.Count("InputHook: WH_GETMESSAGE main-thread hook installed"), 1u);
  EXPECT_FALSE(log.Contains("item-thread"));

  // A later load keeps the hook and does not log the window again.
  ASSERT_TRUE(NavigateAndLoad("https://app.korvane.example/projects"));
  EXPECT_EQ(Win::SimHookCount(MainId()), 1);
  EXPECT_EQ(log.Count("InputHook: WH_GETMESSAGE"), 1u);
  EXPECT_EQ(log.Count("InputHook: browser item hwnd class="), 1u);
}

TEST_F(InputHooks, CtrlWheelOverTheBrowserIsSwallowedAndReplayedOnceEverythingElsePasses) {
  OpenPalette();
  const Win::HWND other = Win::SimCreateWindow("ArchicadMainWindow", nullptr, Win::RECT{0, 0, 2000, 1200}, true);
  struct Case {
    const char* name;
    Win::HWND hwnd;
    bool ctrl;
    Win::POINT at;
    Win::WPARAM removeFlag;
    bool swallowed;
  };
  const Case cases[] = {
      {"over the browser window", Page().Window(), true, {5, 5}, Win::PM_REMOVE, true},
      {"over its render child", Page().RenderWindow(), true, {5, 5}, Win::PM_REMOVE, true},
      {"another window, cursor in the browser's rectangle", other, true, {100, 50}, Win::PM_REMOVE, true},
      {"another window, cursor right of the rectangle", other, true, {550, 300}, Win::PM_REMOVE, false},
      {"another window, cursor above the rectangle", other, true, {300, 49}, Win::PM_REMOVE, false},
      {"no ctrl over the browser", Page().Window(), false, {200, 300}, Win::PM_REMOVE, false},
      {"only peeked at", Page().Window(), true, {200, 300}, Win::PM_NOREMOVE, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = SyntheticWheels().size();
    const Win::MSG msg = Wheel(c.hwnd, 120, c.ctrl, c.at);
    clockNs += 10 * kMs;
    const Win::MSG seen = Win::SimGetMessage(msg, c.removeFlag);
    Drain();
    EXPECT_EQ(Swallowed(seen), c.swallowed);
    if (!c.swallowed) {
      EXPECT_TRUE(Same(seen, msg));
    }
    EXPECT_EQ(SyntheticWheels().size(), before + (c.swallowed ? 1 : 0));
  }
  EXPECT_EQ(SyntheticWheels().back(), kShimCall + "-100.000000);");

  // A hidden browser covers nothing but its own windows.
  Win::SimSetWindowVisible(Page().Window(), false);
  EXPECT_FALSE(Swallowed(WheelOnMain(Wheel(other, 120, true, {100, 50}))));
  EXPECT_TRUE(Swallowed(WheelOnMain(Wheel(Page().RenderWindow(), 120, true))));
  Win::SimDestroyWindow(other);
}

TEST_F(InputHooks, DeltasBecomeDeltaYAndWheelsWithinFiveMillisecondsAreDropped) {
  WebAppPalette& palette = OpenPalette();
  const std::pair<short, std::string> scale[] = {
      {120, "-100.000000"}, {-120, "100.000000"}, {240, "-200.000000"}, {60, "-50.000000"}, {-1, "0.833333"}};
  for (const auto& [delta, dy] : scale) {
    WheelOnMain(Wheel(Page().Window(), delta, true));
    EXPECT_EQ(SyntheticWheels().back(), kShimCall + dy + ");") << delta;
  }

  // The dropped wheel restarts the gap too: t sent, t+4 ms dropped, t+8 ms dropped, t+13 ms sent.
  palette.lastSyntheticWheelAt = 0;
  const std::size_t before = SyntheticWheels().size();
  const std::int64_t t = clockNs + 100 * kMs;
  for (const std::int64_t at : {t, t + 4 * kMs, t + 8 * kMs}) {
    clockNs = at;
    EXPECT_TRUE(Swallowed(Win::SimGetMessage(Wheel(Page().Window(), 120, true))));
  }
  Drain();
  EXPECT_EQ(SyntheticWheels().size(), before + 1);
  clockNs = t + 13 * kMs;
  Win::SimGetMessage(Wheel(Page().Window(), -120, true));
  Drain();
  EXPECT_EQ(SyntheticWheels().size(), before + 2);
  EXPECT_EQ(palette.lastSyntheticWheelAt, t + 13 * kMs);
}

TEST_F(InputHooks, TheReplayedDeltaIsWrittenWithAPointInAnyLocale) {
  OpenPalette();
  if (!Testing::EnterDecimalCommaLocale()) GTEST_SKIP() << "no locale with a decimal comma can be made here";
  WheelOnMain(Wheel(Page().Window(), -1, true));
  Testing::LeaveDecimalCommaLocale();
  ASSERT_FALSE(SyntheticWheels().empty());
  EXPECT_EQ(SyntheticWheels().back(), kShimCall + "0.833333);");
}

TEST_F(InputHooks, WheelsWhileThePageLoadsOrWithoutDeltaAreSwallowedButSendNothing) {
  WebAppPalette& palette = OpenPalette();
  ASSERT_TRUE(Page().Navigate("https://app.korvane.example/next"));
  ASSERT_FALSE(palette.pageReady);
  EXPECT_TRUE(Swallowed(WheelOnMain(Wheel(Page().Window(), 120, true))));
  EXPECT_EQ(palette.lastSyntheticWheelAt, clockNs);
  EXPECT_TRUE(SyntheticWheels().empty());
  Page().FinishLoading();
  EXPECT_TRUE(Swallowed(WheelOnMain(Wheel(Page().Window(), 0, true))));
  EXPECT_TRUE(SyntheticWheels().empty());
  WheelOnMain(Wheel(Page().Window(), 120, true));
  EXPECT_EQ(SyntheticWheels().size(), 1u);
}

TEST_F(InputHooks, TheBrowserWindowsOwnThreadIsHookedAndItsWheelsReachThePageThroughTheMainThread) {
  LogTail log;
  MessageThread browserThread;
  WebAppPalette::Create();
  Win::SimSetWindowThread(Page().Window(), browserThread.Id());
  Win::SimSetWindowThread(Page().RenderWindow(), browserThread.Id());
  Page().FinishLoading();
  EXPECT_EQ(Win::SimHookCount(MainId()), 1);
  EXPECT_EQ(Win::SimHookCount(browserThread.Id()), 1);
  EXPECT_EQ(log.Count("InputHook: WH_GETMESSAGE item-thread hook installed"), 1u);

  clockNs += 10 * kMs;
  EXPECT_TRUE(Swallowed(browserThread.Deliver(Wheel(Page().RenderWindow(), 240, true))));
  EXPECT_TRUE(SyntheticWheels().empty());  // only posted so far
  Drain();
  EXPECT_EQ(SyntheticWheels(), std::vector<std::string>{kShimCall + "-200.000000);"});
  const Win::MSG plain = Wheel(Page().RenderWindow(), 120, false);
  EXPECT_TRUE(Same(browserThread.Deliver(plain), plain));

  // Loads on unchanged threads keep both hooks; a browser back on the main thread leaves
  // the item-thread hook in place until the palette goes.
  ASSERT_TRUE(NavigateAndLoad("https://app.korvane.example/a"));
  Win::SimSetWindowThread(Page().Window(), MainId());
  ASSERT_TRUE(NavigateAndLoad("https://app.korvane.example/b"));
  EXPECT_EQ(Win::SimHookCount(MainId()), 1);
  EXPECT_EQ(Win::SimHookCount(browserThread.Id()), 1);
  EXPECT_EQ(log.Count("InputHook: WH_GETMESSAGE"), 2u);

  WebAppPalette::Destroy();
  EXPECT_EQ(Win::SimHookCount(MainId()), 0);
  EXPECT_EQ(Win::SimHookCount(browserThread.Id()), 0);
}

TEST_F(InputHooks, AfterThePaletteIsGoneNoHookIsLeftAndPostedWheelsFindNoPalette) {
  OpenPalette();
  const Win::HWND window = Page().Window();
  clockNs += 10 * kMs;
  EXPECT_TRUE(Swallowed(Win::SimGetMessage(Wheel(window, 120, true))));
  WebAppPalette::Destroy();
  EXPECT_EQ(Win::SimHookCount(MainId()), 0);
  Drain();  // the posted wheel asks for the palette and finds none

  const Win::HWND stays = Win::SimCreateWindow("CefBrowserWindow", nullptr, HostSim::SimBrowser::kScreenRect, true);
  const Win::MSG msg = Wheel(stays, 120, true);
  EXPECT_TRUE(Same(Win::SimGetMessage(msg), msg));
  EXPECT_FALSE(InputHook::IsOverBrowser(stays, Win::POINT{200, 300}));
  Win::SimDestroyWindow(stays);
}

TEST_F(InputHooks, AFailedHookIsTriedAgainAtTheNextLoad) {
  LogTail log;
  Win::SimFailHookInstalls(1);
  OpenPalette();
  EXPECT_EQ(Win::SimHookCount(MainId()), 0);
  EXPECT_TRUE(log.Contains("[INFO ] InputHook: WH_GETMESSAGE main-thread hook FAILED"));
  ASSERT_TRUE(NavigateAndLoad("https://app.korvane.example/again"));
  EXPECT_EQ(Win::SimHookCount(MainId()), 1);
  EXPECT_TRUE(log.Contains("InputHook: WH_GETMESSAGE main-thread hook installed"));
}

TEST_F(InputHooks, AMissingWindowIsWarnedOnceAndChangesNoHook) {
  OpenPalette();
  int calls = 0;
  InputHook::Install(nullptr, [&calls](short) { ++calls; });
  const Win::HWND gone = Win::SimCreateWindow("Gone", nullptr, Win::RECT{}, true);
  Win::SimDestroyWindow(gone);
  InputHook::Install(gone, [&calls](short) { ++calls; });
  EXPECT_EQ(WholeLogCount("[WARN ] InputHook: DGGetDialogItemWindow did not return a valid HWND"), 1u);
  EXPECT_EQ(Win::SimHookCount(MainId()), 1);
  // The hook stays on the old window and calls the newest callback.
  clockNs += 10 * kMs;
  EXPECT_TRUE(Swallowed(Win::SimGetMessage(Wheel(Page().Window(), 120, true))));
  EXPECT_EQ(calls, 1);
}

TEST_F(InputHooks, OnlyTheFirstTwelveCtrlWheelsOfTheProcessAreLogged) {
  OpenPalette();
  for (int i = 0; i < 13; ++i) WheelOnMain(Wheel(Page().Window(), 120, true));
  WheelOnMain(Wheel(Page().Window(), 120, false));
  EXPECT_EQ(WholeLogCount("[INFO ] InputHook: ctrl-wheel hwnd="), 12u);
  LogTail log;
  WheelOnMain(Wheel(Page().Window(), 120, true));
  EXPECT_FALSE(log.Contains("ctrl-wheel"));
}

TEST(WindowClassNameTest, ReadsAtMost126CharactersAndNothingForNoWindow) {
  EXPECT_EQ(WindowClassName(nullptr), "");
  const Win::HWND longName = Win::SimCreateWindow(std::string(200, 'c'), nullptr, Win::RECT{}, true);
  EXPECT_EQ(WindowClassName(longName), std::string(126, 'c'));
  Win::SimDestroyWindow(longName);
  EXPECT_EQ(WindowClassName(longName), "");
}

}  // namespace
}  // namespace Korvane::PaletteTesting
