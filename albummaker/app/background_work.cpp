/*
 * Turns requests for scans, summaries and thumbnails into jobs on worker queues and judges what
 * comes back. A job takes the window handle and the queue's generation by value when it is queued,
 * so it does not read the object's window handle later. Drawing drives the thumbnails:
 * DrawThumbnail looks in the cache, a miss becomes one pending request, and Keep moves the posted
 * pixels into the cache for the next drawing. Wherever a queue is cancelled here, other than for a
 * scan, its pending set is cleared with it.
 */
#include "background_work.h"

#include <algorithm>

#include "win/scoped_handles.h"

namespace albummaker {
namespace {

// Posts a result to the window; the result goes when the window is gone.
template <typename Result>
void PostResult(HWND window, UINT message, std::unique_ptr<Result> result) {
  // Ownership passes to the message only once the post has succeeded, and TakeResult picks it up
  // from lParam. If the post fails, the unique_ptr still holds the result and frees it on return.
  if (PostMessageW(window, message, 0, reinterpret_cast<LPARAM>(result.get()))) result.release();
}

}  // namespace

void BackgroundWork::RequestScan(albums::AlbumText album, std::wstring albumFolder) {
  const uint64_t generation = scanWork_.Cancel();
  HWND window = window_;
  scanWork_.Add([window, generation, album = std::move(album), folder = std::move(albumFolder)] {
    auto result = std::make_unique<ScanResult>();
    result->generation = generation;
    result->scan = ScanAlbum(album, folder);
    PostResult(window, WM_SCAN_READY, std::move(result));
  });
}

void BackgroundWork::RequestSummaries(const std::wstring& folder, const std::vector<std::wstring>& names,
                                      size_t previewCount) {
  const uint64_t generation = albumWork_.Cancel();
  albumPending_.clear();
  // Newest first: the first album is asked for last.
  for (auto name = names.rbegin(); name != names.rend(); ++name) {
    // For names A, B, C the jobs are added as C, B, A, so a queue that takes the newest first
    // summarizes A first.
    HWND window = window_;
    albumWork_.Add([window, generation, name = *name, path = folder + *name, previewCount] {
      auto result = std::make_unique<SummaryResult>();
      result->generation = generation;
      result->name = name;
      result->readable = SummarizeAlbum(path, previewCount, result->pictures, result->preview);
      PostResult(window, WM_SUMMARY_READY, std::move(result));
    });
  }
}

void BackgroundWork::RequestThumbnail(ThumbnailTarget target, const std::wstring& path, uint32_t side) {
  const std::wstring key = ThumbnailKey(path, side);
  auto& pending = PendingOf(target);
  // insert().second is false for a key already pending, so repeated repaints of one missing
  // thumbnail queue a single job.
  if (cache_.Find(key) || !pending.insert(key).second) return;
  BackgroundQueue& queue = QueueOf(target);
  const uint64_t generation = queue.generation();
  HWND window = window_;
  ImageLoaderLibrary* imageLoader = &imageLoader_;
  queue.Add(
      [window, target, generation, key, path, side, imageLoader, &queue] {
        if (queue.generation() != generation) return;  // the user moved on while it waited
        auto result = std::make_unique<ThumbnailResult>();
        result->target = target;
        result->generation = generation;
        result->key = key;
        MakeThumbnail(path, side, *imageLoader, result->pixels);
        PostResult(window, WM_THUMBNAIL_READY, std::move(result));
      },
      // Given way to newer requests: asked for again when next drawn.
      [&pending, key] { pending.erase(key); });
}

bool BackgroundWork::Keep(const ThumbnailResult& result) {
  // A stale result leaves the pending set alone: its key was cleared along with the Cancel, and
  // the same key may have been asked for again since.
  if (result.generation != QueueOf(result.target).generation()) return false;
  PendingOf(result.target).erase(result.key);
  // An unreadable picture is cached too, as an item without a bitmap; otherwise each repaint would
  // ask for it again.
  cache_.Put(result.key, result.pixels);
  return true;
}

void BackgroundWork::DropPictureThumbnails() {
  pictureWork_.Cancel();
  picturePending_.clear();
}

void BackgroundWork::DrawThumbnail(HDC dc, const RECT& box, const std::wstring& path, uint32_t side,
                                   ThumbnailTarget target) {
  const ThumbnailCache::Item* item = cache_.Find(ThumbnailKey(path, side));
  if (!item) {
    RequestThumbnail(target, path, side);
    return;
  }
  const int boxWidth = box.right - box.left, boxHeight = box.bottom - box.top;
  if (!item->bitmap) {
    // A picture that cannot be read: an empty frame.
    RECT frame = {box.left + boxWidth / 4, box.top + boxHeight / 4, box.right - boxWidth / 4, box.bottom - boxHeight / 4};
    // In a box 100 wide that starts at 0 the frame runs from 25 to 75.
    FrameRect(dc, &frame, GetSysColorBrush(COLOR_GRAYTEXT));
    return;
  }
  win::MemoryDc memory;  // puts its own bitmap back when it goes
  SelectObject(memory.get(), item->bitmap);
  // The bitmap is never scaled: 96 by 64 in a box of 100 by 100 goes to (2, 18), and a larger one
  // is cut at its right and bottom.
  const int width = std::min(item->width, boxWidth), height = std::min(item->height, boxHeight);
  BitBlt(dc, box.left + (boxWidth - width) / 2, box.top + (boxHeight - height) / 2, width, height, memory.get(), 0, 0,
         SRCCOPY);
}

}  // namespace albummaker
