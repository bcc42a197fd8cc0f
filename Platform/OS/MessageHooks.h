#pragma once
// Message hooks on threads' message queues and the window queries the add-on makes, in the
// shape of the desktop's own window system.
//
// Linux has no such window system, so this is an in-process simulation: windows are
// records (class name, owning thread, parent, screen rectangle, visibility) that the host
// makes for its browser items; a thread's "message loop" is SimGetMessage, which runs the
// hooks installed on the calling thread before handing the message on. Every call may be
// made from any thread.

#include <cstdint>
#include <string>

namespace Platform::OS::Win {

struct WindowRecord;
struct HookRecord;
using HWND = WindowRecord*;
using HHOOK = HookRecord*;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using DWORD = std::uint32_t;
using UINT = std::uint32_t;

struct POINT {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

struct RECT {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
};

struct MSG {
  HWND hwnd = nullptr;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

using HOOKPROC = LRESULT (*)(int code, WPARAM wParam, LPARAM lParam);

inline constexpr int WH_GETMESSAGE = 3;
inline constexpr int HC_ACTION = 0;
inline constexpr WPARAM PM_NOREMOVE = 0;
inline constexpr WPARAM PM_REMOVE = 1;
inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_MOUSEWHEEL = 0x020A;
inline constexpr WPARAM MK_CONTROL = 0x0008;
inline constexpr short WHEEL_DELTA = 120;

// Hooks. Only WH_GETMESSAGE exists; the module argument is unused; thread 0 is refused
// (null).
HHOOK SetWindowsHookExW(int kind, HOOKPROC proc, void* module, DWORD threadId);
bool UnhookWindowsHookEx(HHOOK hook);
// Runs the next hook of the calling thread's chain; past the last one it answers 0.
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam);

// Threads and windows.
DWORD GetCurrentThreadId();
// The thread that owns the window, 0 for no window; the process id is not kept.
DWORD GetWindowThreadProcessId(HWND window, DWORD* processId);
bool IsWindow(HWND window);
// Whether child is a descendant of parent.
bool IsChild(HWND parent, HWND child);
bool GetWindowRect(HWND window, RECT* rect);
bool IsWindowVisible(HWND window);
// Right and bottom edges lie outside.
bool PtInRect(const RECT* rect, POINT point);
// Copies at most maxCount - 1 characters and a NUL; answers the characters copied, 0 on failure.
int GetClassNameA(HWND window, char* buffer, int maxCount);

// wParam and lParam of a wheel message: key state in the low word and delta in the high
// word of wParam; the cursor's screen x and y in the low and high words of lParam.
WPARAM MakeWheelWParam(short delta, std::uint16_t keyState);
LPARAM MakePointLParam(std::int16_t x, std::int16_t y);

// The simulation's own side, for the host and tests.
// Windows belong to the calling thread when made; parent may be null.
HWND SimCreateWindow(const std::string& className, HWND parent, const RECT& rect, bool visible);
// Destroys the window and its descendants.
void SimDestroyWindow(HWND window);
void SimSetWindowThread(HWND window, DWORD threadId);
void SimSetWindowVisible(HWND window, bool visible);
// Runs the calling thread's hook chain, newest hook first, on the message as it is taken
// from the queue (PM_REMOVE) or only peeked at (PM_NOREMOVE); answers what the thread's
// loop then sees.
MSG SimGetMessage(const MSG& message, WPARAM removeFlag = PM_REMOVE);
// The hooks installed on a thread now.
int SimHookCount(DWORD threadId);
// The next n hook installs fail.
void SimFailHookInstalls(int n);

}  // namespace Platform::OS::Win
