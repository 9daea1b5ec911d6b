#include "picture.h"

#include <windows.h>

#include <cstdio>
#include <utility>

#include "refusal.h"

namespace picture {

Picture::~Picture() { Free(); }

Picture::Picture(Picture&& other) noexcept { *this = std::move(other); }

Picture& Picture::operator=(Picture&& other) noexcept {
  if (this != &other) {
    Free();
    width = std::exchange(other.width, 0);
    height = std::exchange(other.height, 0);
    block_ = std::exchange(other.block_, nullptr);
    bits_ = std::exchange(other.bits_, nullptr);
    stride_ = std::exchange(other.stride_, 0);
  }
  return *this;
}

void Picture::Free() {
  if (block_) {
    GlobalUnlock(block_);
    GlobalFree(block_);
  }
  width = height = 0;
  block_ = nullptr;
  bits_ = nullptr;
  stride_ = 0;
}

void* Picture::TakeBitmap() {
  void* block = block_;
  if (block) GlobalUnlock(block);
  block_ = nullptr;
  Free();
  return block;
}

bool SizeAllowed(uint64_t width, uint64_t height) {
  if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) return false;
  return BitmapBytes(width, height) <= MaxPictureBytes;
}

bool CheckSize(const char* format, uint64_t width, uint64_t height) {
  if (SizeAllowed(width, height)) return true;
  if (width == 0 || height == 0)
    Refuse("%s: a picture of %llu x %llu pixels", format, static_cast<unsigned long long>(width),
           static_cast<unsigned long long>(height));
  else
    Refuse("%s: %llu x %llu makes a bitmap of %llu bytes, over the cap of %llu", format,
           static_cast<unsigned long long>(width), static_cast<unsigned long long>(height),
           static_cast<unsigned long long>(width > 0x7FFFFFFF || height > 0x7FFFFFFF ? UINT64_MAX
                                                                                       : BitmapBytes(width, height)),
           static_cast<unsigned long long>(MaxPictureBytes));
  return false;
}

bool CheckData(const char* format, const char* claim, uint64_t needed, uint64_t held) {
  if (held >= needed) return true;
  Refuse("%s: %s needs at least %llu bytes of data, the file holds %llu", format, claim,
         static_cast<unsigned long long>(needed), static_cast<unsigned long long>(held));
  return false;
}

bool CheckData(const char* format, uint64_t width, uint64_t height, uint64_t needed, uint64_t held) {
  if (held >= needed) return true;
  char claim[48];
  std::snprintf(claim, sizeof claim, "%llu x %llu", static_cast<unsigned long long>(width),
                static_cast<unsigned long long>(height));
  return CheckData(format, claim, needed, held);
}

bool RefuseDamaged(const char* format) {
  Refuse("%s: damaged, cut short or of a kind not read", format);
  return false;
}

bool Allocate(Picture& picture, uint32_t width, uint32_t height) {
  picture = Picture{};
  if (!SizeAllowed(width, height)) return false;
  const size_t stride = static_cast<size_t>(DibStride(width, 24));
  const size_t imageSize = stride * height;
  // Zero-filled: untouched pixels are black. Fresh pages come zeroed from the
  // system, so this costs nothing for the rows a decoder writes anyway.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(BITMAPINFOHEADER) + imageSize);
  if (!block) {
    Refuse("no memory for a bitmap of %u x %u", width, height);
    return false;
  }
  auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(block));
  if (!header) {
    GlobalFree(block);
    return false;
  }
  header->biSize = sizeof(BITMAPINFOHEADER);
  header->biWidth = static_cast<LONG>(width);
  header->biHeight = static_cast<LONG>(height);
  header->biPlanes = 1;
  header->biBitCount = 24;
  header->biCompression = BI_RGB;
  header->biSizeImage = static_cast<DWORD>(imageSize);
  picture.block_ = block;
  picture.bits_ = reinterpret_cast<uint8_t*>(header + 1);
  picture.stride_ = stride;
  picture.width = width;
  picture.height = height;
  return true;
}

}  // namespace picture
