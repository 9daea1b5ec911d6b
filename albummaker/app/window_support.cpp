#include "window_support.h"

#include <commctrl.h>

#include "win/dpi.h"
#include "win/scoped_handles.h"

namespace albummaker {
namespace {

constexpr wchar_t PlacementValue[] = L"WindowPlacement";

}  // namespace

HWND CreateReportList(HWND parent, HINSTANCE instance, int id, DWORD style, std::initializer_list<ListColumn> columns) {
  HWND list = CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
                              WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS | style, 0, 0, 0, 0,
                              parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
  if (!list) return nullptr;
  ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
  int index = 0;
  for (const ListColumn& column : columns) {
    LVCOLUMNW lvc{};
    lvc.mask = LVCF_TEXT | LVCF_FMT | LVCF_WIDTH;
    lvc.pszText = const_cast<wchar_t*>(column.title);
    lvc.fmt = column.format;
    lvc.cx = 100;
    SendMessageW(list, LVM_INSERTCOLUMNW, index++, reinterpret_cast<LPARAM>(&lvc));
  }
  return list;
}

SIZE TextSize(HWND window, HFONT font, const wchar_t* text) {
  SIZE size{};
  const win::WindowDc dc(window);
  const win::Selection selected(dc.get(), font);
  GetTextExtentPoint32W(dc.get(), text, lstrlenW(text), &size);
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
