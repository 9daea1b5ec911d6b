// A black top-level window at the screen's corner, for a program that shows
// pictures in it through pmalbum.dll as the saver does, and a look at the
// screen to see whether a picture is there.
#pragma once
#include <windows.h>

// A visible black popup window of width x height at 0,0 (its class is
// registered on first use).
inline HWND BlackWindow(int width, int height) {
  WNDCLASSW type{};
  type.lpfnWndProc = DefWindowProcW;
  type.hInstance = GetModuleHandleW(nullptr);
  type.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  type.lpszClassName = L"PellmarBlackWindow";
  RegisterClassW(&type);  // fails harmlessly when already registered
  return CreateWindowExW(WS_EX_TOPMOST, type.lpszClassName, L"", WS_POPUP | WS_VISIBLE, 0, 0, width, height, nullptr,
                         nullptr, type.hInstance, nullptr);
}

// True when the screen's pixel at x, y is not (nearly) black.
inline bool ScreenLitAt(int x, int y) {
  HDC screen = GetDC(nullptr);
  const COLORREF pixel = GetPixel(screen, x, y);
  ReleaseDC(nullptr, screen);
  return pixel != CLR_INVALID && (GetRValue(pixel) > 16 || GetGValue(pixel) > 16 || GetBValue(pixel) > 16);
}
