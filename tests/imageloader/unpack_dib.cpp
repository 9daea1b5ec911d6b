#include "unpack_dib.h"

#include <cstdlib>
#include <cstring>

#include "win/scoped_handles.h"

// The platform reads the bitmap, not a copy of our display's rules: GDI draws
// the packed bitmap into a 24-bit section of the same size, and the section's
// rows are the picture. Only where the rows start (after the header and the
// colour table) and that the block holds them is worked out here.
bool UnpackDib(HGLOBAL dib, picture::Picture& out) {
  out = picture::Picture{};
  if (!dib) return false;
  const SIZE_T blockSize = GlobalSize(dib);
  picture::GlobalLockGuard lock(dib);
  const uint8_t* data = lock.data();
  if (!data || blockSize < sizeof(BITMAPINFOHEADER)) return false;
  const auto* info = reinterpret_cast<const BITMAPINFO*>(data);
  const BITMAPINFOHEADER& header = info->bmiHeader;
  if (header.biSize < sizeof(BITMAPINFOHEADER) || header.biWidth <= 0 || header.biHeight == 0) return false;
  const uint64_t width = static_cast<uint64_t>(header.biWidth);
  const uint64_t height = static_cast<uint64_t>(std::llabs(static_cast<long long>(header.biHeight)));
  const uint64_t colours = header.biClrUsed ? header.biClrUsed : header.biBitCount <= 8 ? 1u << header.biBitCount : 0;
  const uint64_t pixelOffset = header.biSize + colours * 4;
  if (pixelOffset + picture::DibStride(width, header.biBitCount) * height > blockSize) return false;
  if (!picture::Allocate(out, static_cast<uint32_t>(width), static_cast<uint32_t>(height))) return false;

  BITMAPINFO sectionInfo{};
  sectionInfo.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  sectionInfo.bmiHeader.biWidth = header.biWidth;
  sectionInfo.bmiHeader.biHeight = static_cast<LONG>(height);  // bottom-up, as the picture's rows
  sectionInfo.bmiHeader.biPlanes = 1;
  sectionInfo.bmiHeader.biBitCount = 24;
  sectionInfo.bmiHeader.biCompression = BI_RGB;
  void* sectionBits = nullptr;
  win::GdiObject<HBITMAP> section(CreateDIBSection(nullptr, &sectionInfo, DIB_RGB_COLORS, &sectionBits, nullptr, 0));
  win::MemoryDc dc;  // puts its own bitmap back before the section goes
  if (!section.get() || !sectionBits || !dc.get()) {
    out = picture::Picture{};
    return false;
  }
  SelectObject(dc.get(), section.get());
  const int drawn = SetDIBitsToDevice(dc.get(), 0, 0, static_cast<DWORD>(width), static_cast<DWORD>(height), 0, 0, 0,
                                      static_cast<UINT>(height), data + pixelOffset, info, DIB_RGB_COLORS);
  GdiFlush();
  if (drawn != static_cast<int>(height)) {
    out = picture::Picture{};
    return false;
  }
  const size_t stride = out.stride();
  for (uint32_t y = 0; y < out.height; ++y)
    std::memcpy(out.row(y), static_cast<const uint8_t*>(sectionBits) + (out.height - 1 - y) * stride, width * 3);
  return true;
}
