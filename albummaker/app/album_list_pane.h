// The albums of the album folder: one row each with its name (edited in
// place to rename it), its picture count and a few thumbnails; the album the
// saver shows in bold. It lays itself out in the place it is given; the
// window decides what choosing, renaming and deleting do.
#pragma once
#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <string>
#include <vector>

#include "album_catalog.h"
#include "win/scoped_handles.h"

namespace albummaker {

class AlbumListPane {
 public:
  // Draws the picture's thumbnail into the square box.
  using DrawThumbnail = std::function<void(HDC dc, const RECT& box, const std::wstring& path)>;

  // albums and saverAlbum (the saver's `Album`) are the window's, read when drawn.
  bool Create(HWND parent, HINSTANCE instance, const std::vector<AlbumSummary>* albums, const std::wstring* saverAlbum,
              DrawThumbnail draw);
  ~AlbumListPane();
  void SetLook(UINT dpi, int previewSide, int previews, HFONT font);
  void Place(HDWP& positions, const RECT& area);
  HWND list() const { return list_; }
  // The rows again, from the albums; row selected when it is one (-1: none).
  void Fill(int row);
  // The row's summary came.
  void ShowSummary(int row);
  int Selected() const { return ListView_GetNextItem(list_, -1, LVNI_SELECTED); }
  void Select(int row);
  void EditName(int row);
  bool Editing() const { return ListView_GetEditControl(list_) != nullptr; }
  // For NM_CUSTOMDRAW from the list: the previews and the bold name.
  LRESULT OnCustomDraw(NMLVCUSTOMDRAW* draw);

 private:
  HWND list_ = nullptr;
  const std::vector<AlbumSummary>* albums_ = nullptr;
  const std::wstring* saverAlbum_ = nullptr;
  DrawThumbnail draw_;
  HIMAGELIST images_ = nullptr;  // only sizes the rows; thumbnails are drawn over it
  win::GdiObject<HFONT> boldFont_;
  UINT dpi_ = 96;
  int previewSide_ = 32;
};

}  // namespace albummaker
