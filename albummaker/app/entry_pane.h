// The open album's entries: one row each with its kind and what it resolves
// to (a virtual list view), reordered by dragging. It lays itself out in the
// place it is given; the window edits the album.
#pragma once
#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <vector>

#include "album_scan.h"
#include "model/album_document.h"

namespace albummaker {

class EntryPane {
 public:
  // Moves the selected entries before the entry now at `before` (the count: to the end).
  using MoveBefore = std::function<void(size_t before)>;

  bool Create(HWND parent, HINSTANCE instance, MoveBefore move);
  void SetLook(UINT dpi);
  void Place(HDWP& positions, const RECT& area);
  HWND list() const { return list_; }
  // The album shown (kept by pointer; null: none) and what its entries
  // resolve to (null until the first scan is in).
  void SetAlbum(const AlbumDocument* document, const AlbumScan* scan);
  // The entries changed: the rows follow, these selected and the first in view.
  void EntriesChanged(const std::vector<size_t>& select);
  void Redraw() { InvalidateRect(list_, nullptr, TRUE); }
  std::vector<size_t> Selected() const;
  bool AnySelected() const { return ListView_GetSelectedCount(list_) > 0; }
  // For WM_NOTIFY: true when the notice was the pane's, with its result;
  // *selectionChanged when the rows chosen may have changed.
  bool OnNotify(HWND window, NMHDR* header, LRESULT& result, bool* selectionChanged);
  // The window's mouse while an entry is dragged (the window has the capture).
  void OnMouseMove(HWND window, POINT point);
  void OnLButtonUp(HWND window, POINT point);
  void OnCaptureChanged();

 private:
  void OnDisplayInfo(NMLVDISPINFOW* info) const;
  size_t count() const { return document_ ? document_->EntryCount() : 0; }

  MoveBefore move_;
  HWND list_ = nullptr;
  UINT dpi_ = 96;
  const AlbumDocument* document_ = nullptr;
  const AlbumScan* scan_ = nullptr;
  bool dragging_ = false;
  int dropTarget_ = -1;
};

}  // namespace albummaker
