/*
 * Shows the entries in a list view that stores no text: the control knows only a row count and
 * asks for cells through LVN_GETDISPINFOW, which OnDisplayInfo answers from the document and the
 * scan. Both are borrowed pointers, so the owner has to call SetAlbum before either goes away, and
 * EntriesChanged after editing the entries to keep the row count in step. A drag begins in
 * OnNotify, follows the captured mouse in OnMouseMove and ends in OnLButtonUp or OnCaptureChanged.
 * The drop position goes out through move_, and the pane itself leaves the album unchanged.
 */
#include "entry_pane.h"

#include <algorithm>
#include <string>

#include "resource.h"
#include "window_support.h"

namespace albummaker {

bool EntryPane::Create(HWND parent, HINSTANCE instance, MoveBefore move) {
  move_ = std::move(move);
  list_ = CreateReportList(parent, instance, IDC_ENTRY_LIST, LVS_OWNERDATA,
                           {{L"Entry", LVCFMT_LEFT}, {L"Kind", LVCFMT_LEFT}, {L"Resolves to", LVCFMT_LEFT}});
  return list_ != nullptr;
}

void EntryPane::SetLook(UINT dpi) {
  dpi_ = dpi;
  ListView_SetColumnWidth(list_, 0, Scaled(300, dpi));
  ListView_SetColumnWidth(list_, 1, Scaled(150, dpi));
  ListView_SetColumnWidth(list_, 2, Scaled(280, dpi));
}

void EntryPane::Place(HDWP& positions, const RECT& area) {
  // In a very small window the area's bottom can lie above its top, so the size is held at 0 or
  // more.
  positions = DeferWindowPos(positions, list_, nullptr, area.left, area.top, std::max(0L, area.right - area.left),
                             std::max(0L, area.bottom - area.top), SWP_NOZORDER | SWP_NOACTIVATE);
}

void EntryPane::SetAlbum(const AlbumDocument* document, const AlbumScan* scan) {
  // Worked out before the members change, as it compares the old pointer with the new. When the
  // same document still has as many rows as the list, the count is not set again, so a finished
  // scan leaves the scroll position alone.
  const bool sameCount = document_ == document && document && static_cast<int>(count()) == ListView_GetItemCount(list_);
  document_ = document;
  scan_ = scan;
  if (!sameCount) ListView_SetItemCountEx(list_, static_cast<int>(count()), 0);
  Redraw();
}

void EntryPane::EntriesChanged(const std::vector<size_t>& select) {
  // The selection belongs to row numbers, not to entries; after a move or removal the old marks
  // would sit on other entries, so index -1 clears them on all rows first.
  ListView_SetItemState(list_, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
  ListView_SetItemCountEx(list_, static_cast<int>(count()), LVSICF_NOSCROLL);
  for (size_t i : select) ListView_SetItemState(list_, static_cast<int>(i), LVIS_SELECTED, LVIS_SELECTED);
  if (!select.empty()) {
    ListView_SetItemState(list_, static_cast<int>(select.front()), LVIS_FOCUSED, LVIS_FOCUSED);
    ListView_EnsureVisible(list_, static_cast<int>(select.front()), FALSE);
  }
  Redraw();
}

std::vector<size_t> EntryPane::Selected() const {
  std::vector<size_t> selected;
  // Each search goes on after the last hit, so the rows come out in ascending order. The window
  // relies on this when it takes front() and back() as the lowest and highest row.
  for (int i = ListView_GetNextItem(list_, -1, LVNI_SELECTED); i >= 0; i = ListView_GetNextItem(list_, i, LVNI_SELECTED))
    selected.push_back(static_cast<size_t>(i));
  return selected;
}

bool EntryPane::OnNotify(HWND window, NMHDR* header, LRESULT& result, bool* selectionChanged) {
  if (header->hwndFrom != list_) return false;
  result = 0;
  switch (header->code) {
    case LVN_GETDISPINFOW:
      OnDisplayInfo(reinterpret_cast<NMLVDISPINFOW*>(header));
      break;
    case LVN_BEGINDRAG:
      dragging_ = true;
      dropTarget_ = -1;
      // The window takes the capture, not the list, because it is the window that passes mouse
      // messages on to OnMouseMove and OnLButtonUp.
      SetCapture(window);
      break;
    case LVN_ITEMCHANGED:
      *selectionChanged = true;
      break;
  }
  return true;
}

void EntryPane::OnDisplayInfo(NMLVDISPINFOW* info) const {
  const size_t index = static_cast<size_t>(info->item.iItem);
  // The control may ask for something other than text, or for a row past the end of the document;
  // its buffer is then left as it is.
  if (!(info->item.mask & LVIF_TEXT) || index >= count() || !info->item.pszText || info->item.cchTextMax <= 0) return;
  std::wstring text;
  const albums::AlbumEntry& entry = document_->Entry(index);
  // The scan arrives later than the document, so it may be absent or shorter; a row without a
  // status shows "..." for what it resolves to.
  const EntryStatus* status = scan_ && index < scan_->entries.size() ? &scan_->entries[index] : nullptr;
  switch (info->item.iSubItem) {
    case 0:
      text = document_->EntryText(index);
      break;
    // An entry whose own kind is not a folder still reads "Folder" once the scan has found a
    // folder there.
    case 1:
      if (entry.kind == albums::EntryKind::FolderTree)
        text = L"Folder and subfolders";
      else if (entry.kind == albums::EntryKind::Folder || (status && status->state == EntryState::Folder))
        text = L"Folder";
      else
        text = L"Picture";
      break;
    default:
      if (!status) {
        text = L"...";
      } else if (status->state == EntryState::Missing) {
        text = L"Missing";
      } else if (status->state == EntryState::NotAPicture) {
        text = L"Not a picture the screen saver shows";
      } else if (status->state == EntryState::Picture) {
        text = !status->pictures          ? L"Left out"
               : status->throughRendition ? L"Picture, shown through a rendition"
                                          : L"Picture";
      } else {
        text = Counted(status->pictures, L"picture", L"pictures");
        if (status->throughRendition)
          text += L", " + std::to_wstring(status->throughRendition) + L" shown through a rendition";
      }
  }
  // Cuts the text to cchTextMax - 1 characters plus the closing null, so a long entry stays within
  // the control's buffer.
  lstrcpynW(info->item.pszText, text.c_str(), info->item.cchTextMax);
}

// Drag and drop: the selected entries go before the entry under the pointer
// (after it when the pointer is on its lower half).
void EntryPane::OnMouseMove(HWND window, POINT point) {
  if (!dragging_) return;
  // The point comes in the window's coordinates, while the hit test and the edge tests below need
  // the list's.
  MapWindowPoints(window, list_, &point, 1);
  LVHITTESTINFO hit{};
  hit.pt = point;
  const int target = ListView_HitTest(list_, &hit);
  if (target != dropTarget_) {
    if (dropTarget_ >= 0) ListView_SetItemState(list_, dropTarget_, 0, LVIS_DROPHILITED);
    if (target >= 0) ListView_SetItemState(list_, target, LVIS_DROPHILITED, LVIS_DROPHILITED);
    dropTarget_ = target;
  }
  // Near the top or bottom edge the list scrolls.
  RECT client;
  GetClientRect(list_, &client);
  // This runs on mouse moves only, so a pointer held still at the edge does not go on scrolling.
  if (point.y < Scaled(16, dpi_)) ListView_Scroll(list_, 0, -Scaled(8, dpi_));
  if (point.y > client.bottom - Scaled(8, dpi_)) ListView_Scroll(list_, 0, Scaled(8, dpi_));
}

void EntryPane::OnLButtonUp(HWND window, POINT point) {
  if (!dragging_) return;
  // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED at once; OnCaptureChanged then
  // returns at its first test.
  dragging_ = false;
  ReleaseCapture();
  ListView_SetItemState(list_, -1, 0, LVIS_DROPHILITED);
  MapWindowPoints(window, list_, &point, 1);
  RECT client;
  GetClientRect(list_, &client);
  if (!PtInRect(&client, point)) return;
  LVHITTESTINFO hit{};
  hit.pt = point;
  const int target = ListView_HitTest(list_, &hit);
  // With no row under the pointer, below the last one for example, this stays the count and the
  // entries go to the end.
  size_t before = count();
  if (target >= 0) {
    RECT item;
    ListView_GetItemRect(list_, target, &item, LVIR_BOUNDS);
    // If row 3 spans y 40 to 60, a release at 45 gives 3 and one at 55 gives 4.
    before = static_cast<size_t>(target) + (point.y > (item.top + item.bottom) / 2 ? 1 : 0);
  }
  move_(before);
}

// The capture was lost without a button release, so the drag ends and nothing moves.
void EntryPane::OnCaptureChanged() {
  if (!dragging_) return;
  dragging_ = false;
  ListView_SetItemState(list_, -1, 0, LVIS_DROPHILITED);
}

}  // namespace albummaker
