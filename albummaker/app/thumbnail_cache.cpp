#include "thumbnail_cache.h"

#include <cstring>

namespace albummaker {
namespace {

HBITMAP BitmapOf(const ThumbnailPixels& pixels) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = static_cast<LONG>(pixels.width);
  info.bmiHeader.biHeight = -static_cast<LONG>(pixels.height);  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bitmap) return nullptr;
  const size_t stride = (size_t{pixels.width} * 3 + 3) & ~size_t{3};
  for (uint32_t y = 0; y < pixels.height; ++y)
    std::memcpy(static_cast<uint8_t*>(bits) + y * stride, pixels.bgr.data() + size_t{y} * pixels.width * 3,
                size_t{pixels.width} * 3);
  return bitmap;
}

}  // namespace

std::wstring ThumbnailKey(const std::wstring& path, uint32_t side) { return std::to_wstring(side) + L"|" + path; }

const ThumbnailCache::Item* ThumbnailCache::Find(const std::wstring& key) {
  auto found = items_.find(key);
  if (found == items_.end()) return nullptr;
  uses_.splice(uses_.begin(), uses_, found->second.use);
  return &found->second.item;
}

void ThumbnailCache::Put(const std::wstring& key, const ThumbnailPixels& pixels) {
  if (auto old = items_.find(key); old != items_.end()) Remove(old);
  Stored stored;
  if (!pixels.empty()) {
    stored.item.bitmap = BitmapOf(pixels);
    stored.item.width = static_cast<int>(pixels.width);
    stored.item.height = static_cast<int>(pixels.height);
  }
  stored.bytes = pixels.bgr.size() + 256;
  uses_.push_front(key);
  stored.use = uses_.begin();
  bytes_ += stored.bytes;
  items_.emplace(key, std::move(stored));
  while (bytes_ > budget_ && uses_.size() > 1) Remove(items_.find(uses_.back()));
}

void ThumbnailCache::Remove(std::unordered_map<std::wstring, Stored>::iterator item) {
  if (item->second.item.bitmap) DeleteObject(item->second.item.bitmap);
  bytes_ -= item->second.bytes;
  uses_.erase(item->second.use);
  items_.erase(item);
}

void ThumbnailCache::Clear() {
  for (auto& [key, stored] : items_)
    if (stored.item.bitmap) DeleteObject(stored.item.bitmap);
  items_.clear();
  uses_.clear();
  bytes_ = 0;
}

}  // namespace albummaker
