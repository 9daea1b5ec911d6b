// Thumbnails kept for the session as bitmaps, the least recently drawn
// given up first once they pass a byte budget (a folder of 10,000 pictures
// must not hold 10,000 bitmaps). Used on the window's thread only.
#pragma once
#include <windows.h>

#include <list>
#include <string>
#include <unordered_map>

#include "thumbnails/thumbnail.h"

namespace albummaker {

class ThumbnailCache {
 public:
  explicit ThumbnailCache(size_t budgetBytes) : budget_(budgetBytes) {}
  ~ThumbnailCache() { Clear(); }
  ThumbnailCache(const ThumbnailCache&) = delete;
  ThumbnailCache& operator=(const ThumbnailCache&) = delete;

  struct Item {
    HBITMAP bitmap = nullptr;  // null: the picture could not be read
    int width = 0, height = 0;
  };

  // The item for key, marked as just used; null when there is none.
  const Item* Find(const std::wstring& key);
  // Stores the thumbnail (an empty one records a picture that cannot be read).
  void Put(const std::wstring& key, const ThumbnailPixels& pixels);
  void Clear();
  size_t bytes() const { return bytes_; }

 private:
  struct Stored {
    Item item;
    size_t bytes = 0;
    std::list<std::wstring>::iterator use;
  };
  void Remove(std::unordered_map<std::wstring, Stored>::iterator item);
  size_t budget_;
  size_t bytes_ = 0;
  std::list<std::wstring> uses_;  // most recent first
  std::unordered_map<std::wstring, Stored> items_;
};

// The key of a thumbnail: its path and its size.
std::wstring ThumbnailKey(const std::wstring& path, uint32_t side);

}  // namespace albummaker
