// The window's slow work, on three worker queues whose results come back as
// posted messages: thumbnails (the open album's pictures and the album
// list's previews, kept in one cache for the session), album summaries, and
// what the open album's entries resolve to. Every result carries its queue's
// generation, so that one for an album the user has left is dropped. Used
// on the window's thread.
#pragma once
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "album_scan.h"
#include "thumbnail_cache.h"
#include "thumbnails/background_queue.h"
#include "thumbnails/thumbnail.h"

namespace albummaker {

// Messages the workers post to the window; lParam owns the result (TakeResult).
constexpr UINT WM_THUMBNAIL_READY = WM_APP + 1;
constexpr UINT WM_SCAN_READY = WM_APP + 2;
constexpr UINT WM_SUMMARY_READY = WM_APP + 3;

enum class ThumbnailTarget { Pictures, Albums };

struct ThumbnailResult {
  ThumbnailTarget target;
  uint64_t generation;
  std::wstring key;
  ThumbnailPixels pixels;
};

struct ScanResult {
  uint64_t generation;
  AlbumScan scan;
};

struct SummaryResult {
  uint64_t generation;
  std::wstring name;  // the album's file name
  bool readable;
  size_t pictures;
  std::vector<std::wstring> preview;
};

// The result a worker posted with the message.
template <typename Result>
std::unique_ptr<Result> TakeResult(LPARAM lParam) {
  return std::unique_ptr<Result>(reinterpret_cast<Result*>(lParam));
}

class BackgroundWork {
 public:
  // Thumbnails kept for the session: a budget in bytes, smaller where the
  // address space is.
  static constexpr size_t CacheBudget = sizeof(void*) == 8 ? size_t{192} << 20 : size_t{48} << 20;

  explicit BackgroundWork(ImageLoaderLibrary& imageLoader) : imageLoader_(imageLoader) {}
  // The window the results are posted to.
  void PostTo(HWND window) { window_ = window; }
  // True when nothing waits and nothing runs.
  bool Idle() const { return pictureWork_.Idle() && albumWork_.Idle() && scanWork_.Idle(); }

  // What the album's entries resolve to (ScanAlbum), in place of any earlier request.
  void RequestScan(albums::AlbumText album, std::wstring albumFolder);
  void CancelScan() { scanWork_.Cancel(); }
  bool IsCurrent(const ScanResult& result) const { return result.generation == scanWork_.generation(); }

  // The summaries of the albums (file names in folder), in place of any earlier ones.
  void RequestSummaries(const std::wstring& folder, const std::vector<std::wstring>& names, size_t previewCount);
  bool IsCurrent(const SummaryResult& result) const { return result.generation == albumWork_.generation(); }

  // Draws the thumbnail centred in the box (an empty frame for a picture that
  // cannot be read), or asks for it when it is not made yet.
  void DrawThumbnail(HDC dc, const RECT& box, const std::wstring& path, uint32_t side, ThumbnailTarget target);
  void RequestThumbnail(ThumbnailTarget target, const std::wstring& path, uint32_t side);
  // Keeps a thumbnail that came; false when it is for pictures the user has left.
  bool Keep(const ThumbnailResult& result);
  // The open album's thumbnails still to be made are no longer wanted (another album, other pictures).
  void DropPictureThumbnails();
  // The thumbnails' sides changed (another dpi): those asked for are of the old sides.
  void ForgetPending() {
    picturePending_.clear();
    albumPending_.clear();
  }

 private:
  BackgroundQueue& QueueOf(ThumbnailTarget target) { return target == ThumbnailTarget::Pictures ? pictureWork_ : albumWork_; }
  std::unordered_set<std::wstring>& PendingOf(ThumbnailTarget target) {
    return target == ThumbnailTarget::Pictures ? picturePending_ : albumPending_;
  }

  HWND window_ = nullptr;
  ImageLoaderLibrary& imageLoader_;
  ThumbnailCache cache_{CacheBudget};
  // Thumbnail keys asked for and not yet back, one set per queue: a queue's
  // Cancel drops its waiting jobs, so their keys must go with them.
  std::unordered_set<std::wstring> picturePending_, albumPending_;
  // Last, so that they stop (and drop their jobs) before what their jobs use goes.
  BackgroundQueue pictureWork_{2000};  // thumbnails of the open album
  BackgroundQueue albumWork_{2000};    // album summaries and their previews
  BackgroundQueue scanWork_{4};        // what the open album's entries resolve to
};

}  // namespace albummaker
