// The open album's pictures as a grid of thumbnails with their names, like
// a file window's large icons. Virtual: it holds only the count, and draws
// the cells on screen through the caller, so 50,000 pictures cost what the
// dozens in view cost.
#pragma once
#include <windows.h>

#include <functional>
#include <string>

#include "win/window.h"

namespace albummaker {

class ThumbnailGrid : public win::Window {
 public:
  // Draws the thumbnail of the picture at index into the square box.
  using DrawThumbnail = std::function<void(HDC dc, const RECT& box, size_t index)>;
  using NameOf = std::function<std::wstring(size_t index)>;

  HWND Create(HWND parent, HINSTANCE instance, int id, DrawThumbnail draw, NameOf name);
  // The number of pictures; the view goes back to the top when it changes.
  void SetCount(size_t count);
  // The thumbnails' side and the font of the names (the dpi changed).
  void SetLook(int side, HFONT font);
  size_t count() const { return count_; }
  // The first and one past the last index with a cell on screen.
  size_t FirstVisible() const;
  size_t EndVisible() const;

 private:
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnPaint();
  void OnSize();
  void OnVScroll(int code);
  void OnMouseWheel(int delta);
  void ScrollTo(long long top);
  void UpdateScrollBar();
  int Columns() const;
  int CellWidth() const { return side_ + margin_ * 2; }
  int CellHeight() const { return side_ + margin_ * 3 + textHeight_; }
  long long ContentHeight() const;

  DrawThumbnail draw_;
  NameOf name_;
  HFONT font_ = nullptr;
  size_t count_ = 0;
  int side_ = 96, margin_ = 6, textHeight_ = 16;
  long long top_ = 0;  // the pixel row of the content at the top of the window
  int wheelRest_ = 0;
};

}  // namespace albummaker
