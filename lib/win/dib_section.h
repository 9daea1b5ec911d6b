// The display's drawing surface: a 32-bit top-down DIB section (one uint32_t
// a pixel, blue in the low byte, the top row first, no row padding).
#pragma once
#include <windows.h>

#include <cstdint>

namespace win {

// A width x height section, its pixels at *pixels; null (and *pixels null)
// when it cannot be made. DeleteObject releases it.
inline HBITMAP CreateTopDownDibSection(int width, int height, uint32_t** pixels) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  const HBITMAP section = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  *pixels = section ? static_cast<uint32_t*>(bits) : nullptr;
  return section;
}

}  // namespace win
