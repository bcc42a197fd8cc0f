/*
 * Simulates windows and message hooks with records in one process-wide table behind a single
 * mutex; a handle is the address of its record. Calls that take a window handle look it up in the
 * table before reading through it, so a stale one is compared but not followed. SimGetMessage
 * copies the calling thread's hooks under the lock, releases it and starts the chain. Each hook
 * moves the chain on by calling CallNextHookEx, which finds its place through a thread-local
 * pointer.
 */
#include "Platform/OS/MessageHooks.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace Platform::OS::Win {

struct WindowRecord {
  std::string className;
  HWND parent = nullptr;
  RECT rect;
  bool visible = false;
  DWORD thread = 0;
};

struct HookRecord {
  HOOKPROC proc = nullptr;
  DWORD thread = 0;
};

namespace {

struct WindowSystem {
  std::mutex mutex;  // guards everything below
  // Held by pointer so that a record keeps its address, and so its handle, when the vector grows
  // or shrinks.
  std::vector<std::unique_ptr<WindowRecord>> windows;
  std::map<DWORD, std::vector<std::unique_ptr<HookRecord>>> hooks;  // newest first
  int failingInstalls = 0;

  // Under the lock. Handles are compared, never followed, until they are found here.
  bool Live(HWND window) const {
    return window != nullptr && std::any_of(windows.begin(), windows.end(),
                                            [window](const auto& w) { return w.get() == window; });
  }
};

WindowSystem& System() {
  static WindowSystem system;
  return system;
}

// The chain SimGetMessage is running on this thread, and where it stands.
struct RunningChain {
  std::vector<HOOKPROC> procs;
  std::size_t next = 0;
};
// Null while no SimGetMessage runs on the thread; CallNextHookEx then answers 0.
thread_local RunningChain* t_chain = nullptr;

// Starts at 1 because 0 stands for no thread.
std::atomic<DWORD> g_nextThreadId{1};

}  // namespace

HHOOK SetWindowsHookExW(int kind, HOOKPROC proc, void* /*module*/, DWORD threadId) {
  if (kind != WH_GETMESSAGE || proc == nullptr || threadId == 0) return nullptr;
  WindowSystem& system = System();
  std::lock_guard<std::mutex> lock(system.mutex);
  // Calls with bad arguments have already returned, so they do not use up a planned failure.
  if (system.failingInstalls > 0) {
    --system.failingInstalls;
    return nullptr;
  }
  auto& chain = system.hooks[threadId];
  chain.insert(chain.begin(), std::make_unique<HookRecord>(HookRecord{proc, threadId}));
  return chain.front().get();
}

bool UnhookWindowsHookEx(HHOOK hook) {
  if (hook == nullptr) return false;
  WindowSystem& system = System();
  std::lock_guard<std::mutex> lock(system.mutex);
  // The handle may be stale, so its thread field is not read; the chains are searched instead.
  for (auto& [thread, chain] : system.hooks) {
    const auto it = std::find_if(chain.begin(), chain.end(), [hook](const auto& h) { return h.get() == hook; });
    if (it != chain.end()) {
      chain.erase(it);
      return true;
    }
  }
  return false;
}

LRESULT CallNextHookEx(HHOOK /*hook*/, int code, WPARAM wParam, LPARAM lParam) {
  RunningChain* chain = t_chain;
  if (chain == nullptr || chain->next >= chain->procs.size()) return 0;
  // The position moves on before the hook runs, so the hook's own call here reaches the one after
  // it. With two hooks, next is 1 while the first runs and 2 while the second does, and a further
  // call answers 0. A hook that makes no such call ends the chain.
  const HOOKPROC proc = chain->procs[chain->next++];
  return proc(code, wParam, lParam);
}

DWORD GetCurrentThreadId() {
  thread_local const DWORD id = g_nextThreadId.fetch_add(1);
  return id;
}

DWORD GetWindowThreadProcessId(HWND window, DWORD* processId) {
  if (processId != nullptr) *processId = 0;
  WindowSystem& system = System();
  std::lock_guard<std::mutex> lock(system.mutex);
  return system.Live(window) ? window->thread : 0;
}

bool IsWindow(HWND window) {
  WindowSystem& system = System();
  std::lock_guard<std::mutex> lock(system.mutex);
  return system.Live(window);
}

bool IsChild(HWND parent, HWND child) {
  WindowSystem& system = System();
  std::lock_guard<std::mutex> lock(system.mutex);
  if (!system.Live(parent) || !system.Live(child)) return false;
  // Starts above the child, so a window is not its own child. The ancestors need no lookup,
  // because SimDestroyWindow removes descendants together with their window.
  for (HWND up = child->parent; up != nullptr; up = up->parent) {
    if (up == parent) return true;
  }
  return false;
}

bool GetWindowRect(HWND window, RECT* rect) {
  if (rect == nullptr) return false;
  WindowSystem& system = System();
  std::lock_guard<std::mutex> lock(system.mutex);
  if (!system.Live(window)) return false;
  *rect = window->rect;
  return true;
}

bool IsWindowVisible(HWND window) {
  WindowSystem& system = System();
  std::lock_guard<std::mutex> lock(system.mutex);
  if (!system.Live(window)) return false;
  // A window shows only while it and all its ancestors do.
  for (HWND w = window; w != nullptr; w = w->parent) {
    if (!w->visible) return false;
  }
  return true;
}

bool PtInRect(const RECT* rect, POINT point) {
  return rect != nullptr && point.x >= rect->left && point.x < rect->right && point.y >= rect->top &&
         point.y < rect->bottom;
}

int GetClassNameA(HWND window, char* buffer, int maxCount) {
  if (buffer == nullptr || maxCount <= 0) return 0;
  WindowSystem& system = System();
  std::lock_guard<std::mutex> lock(system.mutex);
  if (!system.Live(window)) {
    buffer[0] = '\0';
    return 0;
  }
  // Leaves room for the NUL: "Browser" with maxCount 4 gives "Bro" and answers 3.
  const std::size_t n = std::min(window->className.size(), static_cast<std::size_t>(maxCount - 1));
  std::memcpy(buffer, window->className.data(), n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

WPARAM MakeWheelWParam(short delta, std::uint16_t keyState) {
  // The cast to 16 bits keeps a negative delta from spreading its sign into the higher bits: -120
  // with MK_CONTROL gives 0xFF880008.
  return static_cast<WPARAM>(static_cast<std::uint16_t>(delta)) << 16 | keyState;
}

LPARAM MakePointLParam(std::int16_t x, std::int16_t y) {
  // Both halves go through 16 unsigned bits, or a negative x would overwrite y: x = -5, y = 10
  // gives 0x000AFFFB.
  return static_cast<LPARAM>(static_cast<std::uint32_t>(static_cast<std::uint16_t>(y)) << 16 |
                             static_cast<std::uint16_t>(x));
}

HWND SimCreateWindow(const std::string& className, HWND parent, const RECT& rect, bool visible) {
  const DWORD thread = GetCurrentThreadId();
  WindowSystem& system = System();
  std::lock_guard<std::mutex> lock(system.mutex);
  if (parent != nullptr && !system.Live(parent)) return nullptr;
  system.windows.push_back(std::make_unique<WindowRecord>(WindowRecord{className, parent, rect, visible, thread}));
  return system.windows.back().get();
}

void SimDestroyWindow(HWND window) {
  WindowSystem& system = System();
  std::lock_guard<std::mutex> lock(system.mutex);
  if (!system.Live(window)) return;
  // Mark the window and its descendants, then drop them all.
  std::vector<HWND> doomed{window};
  // Passes repeat until one adds nothing, so descendants at any depth are found. They must all go
  // at once, or a survivor's parent would point at a freed record.
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& w : system.windows) {
      if (std::find(doomed.begin(), doomed.end(), w.get()) == doomed.end() &&
          std::find(doomed.begin(), doomed.end(), w->parent) != doomed.end()) {
        doomed.push_back(w.get());
        grew = true;
      }
    }
  }
  system.windows.erase(std::remove_if(system.windows.begin(), system.windows.end(),
                                      [&doomed](const auto& w) {
                                        return std::find(doomed.begin(), doomed.end(), w.get()) != doomed.end();
                                      }),
                       system.windows.end());
}

void SimSetWindowThread(HWND window, DWORD threadId) {
  WindowSystem& system = System();
  std::lock_guard<std::mutex> lock(system.mutex);
  if (system.Live(window)) window->thread = threadId;
}

void SimSetWindowVisible(HWND window, bool visible) {
  WindowSystem& system = System();
  std::lock_guard<std::mutex> lock(system.mutex);
  if (system.Live(window)) window->visible = visible;
}

MSG SimGetMessage(const MSG& message, WPARAM removeFlag) {
  RunningChain chain;
  {
    WindowSystem& system = System();
    std::lock_guard<std::mutex> lock(system.mutex);
    const auto it = system.hooks.find(GetCurrentThreadId());
    if (it != system.hooks.end()) {
      // Copied so that the hooks run without the lock: the mutex is not recursive, and a hook
      // calling IsWindow would otherwise lock it twice. Hooks installed or removed meanwhile count
      // from the next message.
      for (const auto& hook : it->second) chain.procs.push_back(hook->proc);
    }
  }
  MSG seen = message;
  // A hook may itself call SimGetMessage; putting the outer chain back lets that one go on where
  // it stood.
  RunningChain* const outer = t_chain;
  t_chain = &chain;
  CallNextHookEx(nullptr, HC_ACTION, removeFlag, reinterpret_cast<LPARAM>(&seen));
  t_chain = outer;
  return seen;
}

int SimHookCount(DWORD threadId) {
  WindowSystem& system = System();
  std::lock_guard<std::mutex> lock(system.mutex);
  const auto it = system.hooks.find(threadId);
  return it == system.hooks.end() ? 0 : static_cast<int>(it->second.size());
}

void SimFailHookInstalls(int n) {
  WindowSystem& system = System();
  std::lock_guard<std::mutex> lock(system.mutex);
  // Replaces any count still pending; zero or less ends the failures.
  system.failingInstalls = std::max(0, n);
}

}  // namespace Platform::OS::Win
