// Per-monitor scaling and the remembered window placement.
#pragma once
#include <windows.h>

#include <initializer_list>
#include <string>

#include "win/dpi.h"

namespace albummaker {

using win::DpiOf;

// value at 96 dpi, scaled to dpi.
inline int Scaled(int value, UINT dpi) { return MulDiv(value, static_cast<int>(dpi), 96); }

// "1 picture", "2 pictures".
inline std::wstring Counted(size_t count, const wchar_t* one, const wchar_t* many) {
  return std::to_wstring(count) + L" " + (count == 1 ? one : many);
}

// The size of text in a font, measured on the window's screen.
SIZE TextSize(HWND window, HFONT font, const wchar_t* text);

struct ListColumn {
  const wchar_t* title;
  int format;  // LVCFMT_LEFT, LVCFMT_RIGHT
};

// A list view of rows with these columns (their widths set later), full-row
// selection and drawn double-buffered; style adds to the report style.
HWND CreateReportList(HWND parent, HINSTANCE instance, int id, DWORD style, std::initializer_list<ListColumn> columns);

// The message font at the given dpi; the caller deletes it.
HFONT CreateMessageFont(UINT dpi);

// The placement stored under HKCU\Software\Pellmar\Pellmar Albums, when
// there is one that still lies on a screen.
bool LoadWindowPlacement(WINDOWPLACEMENT& placement);
void SaveWindowPlacement(HWND window);

// The registry key of the album maker's own settings.
constexpr wchar_t SettingsKey[] = L"Software\\Pellmar\\Pellmar Albums";

}  // namespace albummaker
