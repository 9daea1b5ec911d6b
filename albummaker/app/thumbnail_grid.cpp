/*
 * Paints a scrolling grid of which only the number of cells and the scroll offset top_ are kept.
 * Handle turns keys and scroll bar messages into OnVScroll codes and the wheel into whole rows;
 * these end in ScrollTo, which clamps top_, moves the bar and asks for a repaint. OnPaint works
 * out the indices in view from top_ and the cell size and calls draw_ and name_ for each. The
 * owner's callbacks therefore have to answer for each index below the last SetCount.
 */
#include "thumbnail_grid.h"

#include <windowsx.h>

#include <algorithm>

#include "win/scoped_handles.h"
#include "window_support.h"

namespace albummaker {
namespace {

constexpr wchar_t ClassName[] = L"PellmarThumbnailGrid";

}  // namespace

HWND ThumbnailGrid::Create(HWND parent, HINSTANCE instance, int id, DrawThumbnail draw, NameOf name) {
  draw_ = std::move(draw);
  name_ = std::move(name);
  if (!Register(instance, ClassName)) return nullptr;
  return CreateWindowExW(WS_EX_CLIENTEDGE, ClassName, L"", WS_CHILD | WS_VSCROLL | WS_TABSTOP, 0, 0, 0, 0, parent,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, this);
}

void ThumbnailGrid::SetCount(size_t count) {
  count_ = count;
  top_ = 0;
  UpdateScrollBar();
  InvalidateRect(window_, nullptr, FALSE);
}

void ThumbnailGrid::SetLook(int side, HFONT font) {
  side_ = side;
  font_ = font;
  margin_ = std::max(4, side / 16);
  const int height = TextSize(window_, font, L"Ag").cy;
  textHeight_ = height > 0 ? height : 16;
  UpdateScrollBar();
  InvalidateRect(window_, nullptr, FALSE);
}

int ThumbnailGrid::Columns() const {
  RECT client{};
  GetClientRect(window_, &client);
  // At least one column, as ContentHeight divides by this even while the window is narrower than a
  // cell.
  return std::max(1, static_cast<int>(client.right) / CellWidth());
}

long long ThumbnailGrid::ContentHeight() const {
  // Rounds up: 10 pictures in 4 columns make (10 + 3) / 4 = 3 rows.
  const long long rows = (static_cast<long long>(count_) + Columns() - 1) / Columns();
  return rows * CellHeight();
}

size_t ThumbnailGrid::FirstVisible() const {
  return std::min(count_, static_cast<size_t>(top_ / CellHeight()) * Columns());
}

size_t ThumbnailGrid::EndVisible() const {
  RECT client{};
  GetClientRect(window_, &client);
  // Rounds up so that a row cut off at the bottom counts: with cells 130 high, top_ 100 and a
  // client height of 300, 529 / 130 gives 4 rows.
  const long long lastRow = (top_ + client.bottom + CellHeight() - 1) / CellHeight();
  return std::min(count_, static_cast<size_t>(lastRow) * Columns());
}

LRESULT ThumbnailGrid::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT:
      OnPaint();
      return 0;
    case WM_ERASEBKGND:
      return 1;  // the paint covers every pixel
    case WM_SIZE:
      OnSize();
      return 0;
    case WM_VSCROLL:
      OnVScroll(LOWORD(wParam));
      return 0;
    case WM_MOUSEWHEEL:
      OnMouseWheel(GET_WHEEL_DELTA_WPARAM(wParam));
      return 0;
    case WM_LBUTTONDOWN:
      SetFocus(window_);
      return 0;
    case WM_GETDLGCODE:
      // Without this a dialog-style message loop would use the arrow keys to move the focus.
      return DLGC_WANTARROWS;
    case WM_KEYDOWN:
      switch (wParam) {
        case VK_UP: OnVScroll(SB_LINEUP); return 0;
        case VK_DOWN: OnVScroll(SB_LINEDOWN); return 0;
        case VK_PRIOR: OnVScroll(SB_PAGEUP); return 0;
        case VK_NEXT: OnVScroll(SB_PAGEDOWN); return 0;
        case VK_HOME: OnVScroll(SB_TOP); return 0;
        case VK_END: OnVScroll(SB_BOTTOM); return 0;
      }
      break;
  }
  return DefWindowProcW(window_, message, wParam, lParam);
}

void ThumbnailGrid::OnPaint() {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window_, &paint);
  RECT client{};
  GetClientRect(window_, &client);
  // Drawn off screen, then put up at once: no flicker while it scrolls.
  win::MemoryDc memory;
  win::GdiObject<HBITMAP> canvas(CreateCompatibleBitmap(dc, std::max(1L, client.right), std::max(1L, client.bottom)));
  SelectObject(memory.get(), canvas.get());
  FillRect(memory.get(), &client, GetSysColorBrush(COLOR_WINDOW));
  if (font_) SelectObject(memory.get(), font_);
  SetBkMode(memory.get(), TRANSPARENT);
  SetTextColor(memory.get(), GetSysColor(COLOR_WINDOWTEXT));
  const int columns = Columns();
  for (size_t index = FirstVisible(), end = EndVisible(); index < end; ++index) {
    const long long row = static_cast<long long>(index) / columns;
    const int x = static_cast<int>(index % columns) * CellWidth();
    const int y = static_cast<int>(row * CellHeight() - top_);
    const RECT box = {x + margin_, y + margin_, x + margin_ + side_, y + margin_ + side_};
    draw_(memory.get(), box, index);
    RECT text = {x + 2, box.bottom + margin_, x + CellWidth() - 2, box.bottom + margin_ + textHeight_};
    const std::wstring name = name_(index);
    DrawTextW(memory.get(), name.c_str(), static_cast<int>(name.size()), &text,
              DT_CENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
  }
  BitBlt(dc, 0, 0, client.right, client.bottom, memory.get(), 0, 0, SRCCOPY);
  EndPaint(window_, &paint);
}

void ThumbnailGrid::OnSize() {
  // A wider window has fewer rows, so the old top_ may lie past the new end. ScrollTo returns
  // early when top_ still fits, which is why the bar and the repaint follow here in any case.
  ScrollTo(top_);
  UpdateScrollBar();
  InvalidateRect(window_, nullptr, FALSE);
}

void ThumbnailGrid::OnVScroll(int code) {
  RECT client{};
  GetClientRect(window_, &client);
  // A page keeps half a cell of the previous view, and is at least one cell in a low window.
  const long long page = std::max<long long>(CellHeight(), client.bottom - CellHeight() / 2);
  switch (code) {
    case SB_LINEUP: ScrollTo(top_ - CellHeight() / 2); break;
    case SB_LINEDOWN: ScrollTo(top_ + CellHeight() / 2); break;
    case SB_PAGEUP: ScrollTo(top_ - page); break;
    case SB_PAGEDOWN: ScrollTo(top_ + page); break;
    case SB_TOP: ScrollTo(0); break;
    case SB_BOTTOM: ScrollTo(ContentHeight()); break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: {
      SCROLLINFO info{};
      info.cbSize = sizeof info;
      // The message itself carries only 16 bits of the position; nTrackPos has all 32.
      info.fMask = SIF_TRACKPOS;
      GetScrollInfo(window_, SB_VERT, &info);
      ScrollTo(info.nTrackPos);
      break;
    }
  }
}

void ThumbnailGrid::OnMouseWheel(int delta) {
  // Fine wheels send parts of a notch: three deltas of 40 move nothing, nothing, then one row. The
  // rest keeps its sign, so turning back cancels it.
  wheelRest_ += delta;
  const int notches = wheelRest_ / WHEEL_DELTA;
  wheelRest_ -= notches * WHEEL_DELTA;
  ScrollTo(top_ - static_cast<long long>(notches) * CellHeight());
}

void ThumbnailGrid::ScrollTo(long long top) {
  RECT client{};
  GetClientRect(window_, &client);
  top = std::clamp<long long>(top, 0, std::max<long long>(0, ContentHeight() - client.bottom));
  if (top == top_) return;
  top_ = top;
  UpdateScrollBar();
  InvalidateRect(window_, nullptr, FALSE);
}

void ThumbnailGrid::UpdateScrollBar() {
  if (!window_) return;
  RECT client{};
  GetClientRect(window_, &client);
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  // SIF_DISABLENOSCROLL greys the bar out instead of hiding it, so the client width, and with it
  // Columns(), does not change when the content comes to fit.
  info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
  info.nMin = 0;
  // The range includes nMax, so the last pixel row is the height less one.
  info.nMax = static_cast<int>(std::min<long long>(ContentHeight(), 0x7FFFFFFF)) - 1;
  info.nPage = static_cast<UINT>(std::max(0L, client.bottom));
  info.nPos = static_cast<int>(top_);
  SetScrollInfo(window_, SB_VERT, &info, TRUE);
}

}  // namespace albummaker
