#pragma once
// Takes ctrl+wheel messages aimed at the browser item out of the message stream before the
// host or the browser sees them, and hands their delta to a callback, so the page can zoom
// its own canvas instead of the browser zooming. One message hook on the main thread and,
// when the browser's window belongs to another thread, one on that thread.
//
// Install and Remove run on the main thread; GetMsgProc and FilterMessage run on the hooked
// threads, whose only use of the callback is to call it.

#include "Platform/OS/MessageHooks.h"

#include <functional>
#include <string>

namespace Korvane {

class InputHook {
 public:
  using WheelCallback = std::function<void(short delta)>;

  // After each completed page load, with the browser item's window.
  static void Install(Platform::OS::Win::HWND window, WheelCallback callback);
  // Unhooks both threads and forgets the window and the callback.
  static void Remove();

  static Platform::OS::Win::LRESULT GetMsgProc(int code, Platform::OS::Win::WPARAM wParam,
                                               Platform::OS::Win::LPARAM lParam);
  // Turns a ctrl+wheel over the browser into WM_NULL after handing its delta on.
  static void FilterMessage(Platform::OS::Win::MSG& msg);
  static bool IsOverBrowser(Platform::OS::Win::HWND hwnd, Platform::OS::Win::POINT point);
};

// The window's class name (at most 126 characters); empty for a null handle.
std::string WindowClassName(Platform::OS::Win::HWND window);

}  // namespace Korvane
