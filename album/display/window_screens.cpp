#include "window_screens.h"

namespace album_display {
namespace {

BOOL CALLBACK CollectMonitor(HMONITOR, HDC, LPRECT monitor, LPARAM data) {
  reinterpret_cast<std::vector<ScreenRect>*>(data)->push_back(FromRect(*monitor));
  return TRUE;
}

}  // namespace

std::vector<ScreenRect> SystemMonitors() {
  std::vector<ScreenRect> monitors;
  EnumDisplayMonitors(nullptr, nullptr, CollectMonitor, reinterpret_cast<LPARAM>(&monitors));
  return monitors;
}

ScreenLayout WindowScreens(HWND window) {
  RECT client{};
  if (!GetClientRect(window, &client)) return {};
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  const bool preview = (GetWindowLongPtrW(window, GWL_STYLE) & WS_CHILD) != 0;
  return LayoutScreens(ScreenRect{origin.x, origin.y, origin.x + client.right, origin.y + client.bottom},
                       preview ? std::vector<ScreenRect>{} : SystemMonitors(), preview);
}

}  // namespace album_display
