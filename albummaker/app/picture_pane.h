// The open album's pictures: rows of thumbnails with their names and
// folders (a virtual list view), or a grid of thumbnails in its place. It
// lays itself out in the place it is given and draws thumbnails through the
// window, which owns their cache and the work that makes them.
#pragma once
#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <string>
#include <vector>

#include "thumbnail_grid.h"

namespace albummaker {

class PicturePane {
 public:
  // Draws the picture's thumbnail into the square box.
  using DrawThumbnail = std::function<void(HDC dc, const RECT& box, const std::wstring& path)>;

  bool Create(HWND parent, HINSTANCE instance, DrawThumbnail draw);
  ~PicturePane();
  // The thumbnails' side and the window's font and dpi changed.
  void SetLook(UINT dpi, int side, HFONT font);
  void Place(HDWP& positions, const RECT& area);
  // The pictures shown (the pane keeps the pointer); a new set, or none.
  void SetPictures(const std::vector<std::wstring>* pictures);
  void ShowAs(bool grid);
  // Hidden while something else takes its place (the preview).
  void SetVisible(bool visible);
  bool grid() const { return grid_; }
  // The pictures chosen in the rows (the grid chooses none).
  std::vector<std::wstring> Chosen() const;
  // A thumbnail has come: what shows thumbnails now is drawn again.
  void Redraw();
  // For WM_NOTIFY: true when the notice was the pane's, with its result.
  bool OnNotify(NMHDR* header, LRESULT& result);

 private:
  LRESULT OnListDraw(NMLVCUSTOMDRAW* draw);
  void OnDisplayInfo(NMLVDISPINFOW* info);
  size_t count() const { return pictures_ ? pictures_->size() : 0; }

  DrawThumbnail draw_;
  const std::vector<std::wstring>* pictures_ = nullptr;
  HWND list_ = nullptr;
  HIMAGELIST images_ = nullptr;  // only sizes the rows; thumbnails are drawn over it
  ThumbnailGrid gridView_;
  bool grid_ = false;
};

}  // namespace albummaker
