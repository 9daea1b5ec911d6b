#include "window_support.h"

#include "win/dpi.h"
#include "win/scoped_handles.h"

namespace albummaker {
namespace {

constexpr wchar_t PlacementValue[] = L"WindowPlacement";

}  // namespace

SIZE TextSize(HWND window, HFONT font, const wchar_t* text) {
  SIZE size{};
  HDC dc = GetDC(window);
  HGDIOBJ old = SelectObject(dc, font);
  GetTextExtentPoint32W(dc, text, lstrlenW(text), &size);
  SelectObject(dc, old);
  ReleaseDC(window, dc);
  return size;
}

HFONT CreateMessageFont(UINT dpi) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
    metrics.lfMessageFont.lfHeight = -12;
    lstrcpyW(metrics.lfMessageFont.lfFaceName, L"MS Shell Dlg 2");
  }
  // The system gives the font at the screen's dpi.
  LOGFONTW font = metrics.lfMessageFont;
  font.lfHeight = MulDiv(font.lfHeight, static_cast<int>(dpi), static_cast<int>(win::ScreenDpi()));
  return CreateFontIndirectW(&font);
}

bool LoadWindowPlacement(WINDOWPLACEMENT& placement) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, SettingsKey, 0, KEY_QUERY_VALUE, &opened) != ERROR_SUCCESS) return false;
  win::RegistryKey key(opened);
  WINDOWPLACEMENT stored{};
  DWORD type = 0, size = sizeof stored;
  if (RegQueryValueExW(key.get(), PlacementValue, nullptr, &type, reinterpret_cast<BYTE*>(&stored), &size) !=
          ERROR_SUCCESS ||
      type != REG_BINARY || size != sizeof stored || stored.length != sizeof stored)
    return false;
  // A screen that is gone since must not take the window with it.
  const RECT& r = stored.rcNormalPosition;
  if (r.right - r.left < 100 || r.bottom - r.top < 100 || !MonitorFromRect(&r, MONITOR_DEFAULTTONULL)) return false;
  placement = stored;
  return true;
}

void SaveWindowPlacement(HWND window) {
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  if (!GetWindowPlacement(window, &placement)) return;
  HKEY created = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, SettingsKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &created, nullptr) !=
      ERROR_SUCCESS)
    return;
  win::RegistryKey key(created);
  RegSetValueExW(key.get(), PlacementValue, 0, REG_BINARY, reinterpret_cast<const BYTE*>(&placement),
                 sizeof placement);
}

}  // namespace albummaker
