#include "Palette/InputHook.h"

#include "Shell/Logger.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

namespace Korvane {

namespace Win = Platform::OS::Win;

namespace {

// The user can wheel without end; only the first ones are worth a line.
constexpr int kWheelLogLimit = 12;

struct HookState {
  // Read on the hooked threads, written on the main thread.
  std::atomic<Win::HWND> browserWindow{nullptr};
  // The hook path copies the callback under the lock and calls the copy outside it, so a
  // page load may replace the callback while another thread is still calling the old one.
  std::mutex callbackMutex;
  std::shared_ptr<const InputHook::WheelCallback> wheelCallback;
  std::atomic<int> loggedWheels{0};

  // Main thread only.
  Win::HHOOK mainThreadHook = nullptr;
  Win::DWORD mainThreadId = 0;
  Win::HHOOK itemThreadHook = nullptr;
  Win::DWORD itemThreadId = 0;
  bool warnedNoWindow = false;

  std::shared_ptr<const InputHook::WheelCallback> Callback() {
    std::lock_guard<std::mutex> lock(callbackMutex);
    return wheelCallback;
  }

  void SetCallback(std::shared_ptr<const InputHook::WheelCallback> callback) {
    std::shared_ptr<const InputHook::WheelCallback> old;
    {
      std::lock_guard<std::mutex> lock(callbackMutex);
      old = std::exchange(wheelCallback, std::move(callback));
    }
    // old is destroyed here, outside the lock, unless a hooked thread still holds a copy.
  }
};

HookState& State() {
  static HookState state;
  return state;
}

// Moves the hook to the thread unless one is already there; logs the outcome of a new hook.
void HookThread(Win::HHOOK& hook, Win::DWORD& hookedThread, Win::DWORD thread, const char* which) {
  if (hook != nullptr && hookedThread == thread) return;
  if (hook != nullptr) Win::UnhookWindowsHookEx(hook);
  hookedThread = thread;
  hook = Win::SetWindowsHookExW(Win::WH_GETMESSAGE, &InputHook::GetMsgProc, nullptr, thread);
  LogInfo(std::string("InputHook: WH_GETMESSAGE ") + which + " hook " + (hook != nullptr ? "installed" : "FAILED"));
}

short HighWord(std::uintmax_t value) { return static_cast<short>(static_cast<std::uint16_t>(value >> 16)); }
short LowWord(std::uintmax_t value) { return static_cast<short>(static_cast<std::uint16_t>(value)); }

}  // namespace

std::string WindowClassName(Win::HWND window) {
  if (window == nullptr) return {};
  char name[128] = {};
  Win::GetClassNameA(window, name, 127);
  return name;
}

void InputHook::Install(Win::HWND window, WheelCallback callback) {
  HookState& state = State();
  state.SetCallback(callback ? std::make_shared<const WheelCallback>(std::move(callback)) : nullptr);
  if (window == nullptr || !Win::IsWindow(window)) {
    if (!state.warnedNoWindow) {
      state.warnedNoWindow = true;
      LogWarn("InputHook: DGGetDialogItemWindow did not return a valid HWND");
    }
    return;
  }
  if (window != state.browserWindow.load()) {
    state.browserWindow.store(window);
    LogInfo("InputHook: browser item hwnd class=" + WindowClassName(window));
  }
  const Win::DWORD tid = Win::GetCurrentThreadId();
  HookThread(state.mainThreadHook, state.mainThreadId, tid, "main-thread");
  const Win::DWORD itemTid = Win::GetWindowThreadProcessId(state.browserWindow.load(), nullptr);
  if (itemTid == 0 || itemTid == tid) return;
  HookThread(state.itemThreadHook, state.itemThreadId, itemTid, "item-thread");
}

void InputHook::Remove() {
  HookState& state = State();
  if (state.mainThreadHook != nullptr) Win::UnhookWindowsHookEx(state.mainThreadHook);
  state.mainThreadHook = nullptr;
  if (state.itemThreadHook != nullptr) Win::UnhookWindowsHookEx(state.itemThreadHook);
  state.itemThreadHook = nullptr;
  state.mainThreadId = 0;
  state.itemThreadId = 0;
  state.browserWindow.store(nullptr);
  state.SetCallback(nullptr);
}

Win::LRESULT InputHook::GetMsgProc(int code, Win::WPARAM wParam, Win::LPARAM lParam) {
  // Messages only peeked at stay as they are: the same message is taken out later.
  if (code == Win::HC_ACTION && wParam == Win::PM_REMOVE && lParam != 0) {
    FilterMessage(*reinterpret_cast<Win::MSG*>(lParam));
  }
  return Win::CallNextHookEx(nullptr, code, wParam, lParam);
}

void InputHook::FilterMessage(Win::MSG& msg) {
  // Every message of two threads passes here: decide on these two before anything else.
  if (msg.message != Win::WM_MOUSEWHEEL || (msg.wParam & Win::MK_CONTROL) == 0) return;
  const Win::POINT point{LowWord(static_cast<std::uintmax_t>(msg.lParam)),
                         HighWord(static_cast<std::uintmax_t>(msg.lParam))};
  HookState& state = State();
  const bool over = IsOverBrowser(msg.hwnd, point);
  if (state.loggedWheels.load() < kWheelLogLimit && state.loggedWheels.fetch_add(1) < kWheelLogLimit) {
    LogInfo("InputHook: ctrl-wheel hwnd=" + WindowClassName(msg.hwnd) + " over=" + (over ? "1" : "0"));
  }
  if (!over) return;
  if (const auto callback = state.Callback(); callback) (*callback)(HighWord(msg.wParam));
  // Neither the host nor the browser gets this wheel.
  msg.message = Win::WM_NULL;
  msg.wParam = 0;
  msg.lParam = 0;
}

bool InputHook::IsOverBrowser(Win::HWND hwnd, Win::POINT point) {
  const Win::HWND browserWindow = State().browserWindow.load();
  if (browserWindow == nullptr || !Win::IsWindow(browserWindow)) return false;
  if (hwnd == browserWindow || Win::IsChild(browserWindow, hwnd)) return true;
  Win::RECT rect;
  return Win::GetWindowRect(browserWindow, &rect) && Win::IsWindowVisible(browserWindow) && Win::PtInRect(&rect, point);
}

}  // namespace Korvane
