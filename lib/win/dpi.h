// The dots per inch a window is drawn at: the window's own on systems that
// scale per monitor (looked up at run time, so that older systems still load
// the module), else the screen's.
#pragma once
#include <windows.h>

#include "win/late_bound.h"
#include "win/scoped_handles.h"

namespace win {

inline UINT ScreenDpi() {
  const WindowDc screen(nullptr);
  const int dpi = screen.get() ? GetDeviceCaps(screen.get(), LOGPIXELSY) : 96;
  return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

inline UINT DpiOf(HWND window) {
  static const auto getDpiForWindow = late_bound::GetDpiForWindow.InLoaded();
  if (getDpiForWindow && window)
    if (const UINT dpi = getDpiForWindow(window)) return dpi;
  return ScreenDpi();
}

}  // namespace win
