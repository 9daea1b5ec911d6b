// The Win32 edge of the screen layout: the system's monitors and the part of
// a window each one shows.
#pragma once
#include <windows.h>

#include <vector>

#include "screen_layout.h"

namespace album_display {

// The system's monitors in virtual-screen coordinates (EnumDisplayMonitors):
// the primary monitor's top-left corner is 0,0, so monitors left of or above
// it have negative coordinates.
std::vector<ScreenRect> SystemMonitors();

// The monitors' parts of window's client area. A child window (the display
// settings' preview) is one monitor.
ScreenLayout WindowScreens(HWND window);

inline RECT ToRect(const ScreenRect& r) { return RECT{r.left, r.top, r.right, r.bottom}; }
inline ScreenRect FromRect(const RECT& r) { return ScreenRect{r.left, r.top, r.right, r.bottom}; }

}  // namespace album_display
