#include "picture_pane.h"

#include <commctrl.h>

#include <algorithm>

#include "text/path.h"
#include "album_folder.h"
#include "resource.h"
#include "win/scoped_handles.h"
#include "window_support.h"

namespace albummaker {

bool PicturePane::Create(HWND parent, HINSTANCE instance, DrawThumbnail draw) {
  draw_ = std::move(draw);
  // Rows of thumbnails in a report view: a virtual icon view costs time for
  // every item on some systems, a report view only for the rows on screen.
  list_ = CreateReportList(parent, instance, IDC_PICTURE_LIST, LVS_OWNERDATA,
                           {{L"Picture", LVCFMT_LEFT}, {L"Folder", LVCFMT_LEFT}});
  const HWND grid = gridView_.Create(
      parent, instance, IDC_PICTURE_GRID,
      [this](HDC dc, const RECT& box, size_t index) {
        if (index < count()) draw_(dc, box, (*pictures_)[index]);
      },
      [this](size_t index) { return index < count() ? text::NameOf((*pictures_)[index]) : std::wstring(); });
  return list_ && grid;
}

PicturePane::~PicturePane() {
  if (images_) ImageList_Destroy(images_);
}

void PicturePane::SetLook(UINT dpi, int side, HFONT font) {
  if (images_) ImageList_Destroy(images_);
  images_ = ImageList_Create(side, side, ILC_COLOR24, 1, 1);
  {
    win::GdiObject<HBITMAP> blank(CreateCompatibleBitmap(win::WindowDc(nullptr).get(), side, side));
    {
      win::MemoryDc memory;
      SelectObject(memory.get(), blank.get());
      RECT all = {0, 0, side, side};
      FillRect(memory.get(), &all, GetSysColorBrush(COLOR_WINDOW));
    }
    ImageList_Add(images_, blank.get(), nullptr);
  }
  ListView_SetImageList(list_, images_, LVSIL_SMALL);
  ListView_SetColumnWidth(list_, 0, Scaled(320, dpi));
  ListView_SetColumnWidth(list_, 1, Scaled(400, dpi));
  gridView_.SetLook(side, font);
}

void PicturePane::Place(HDWP& positions, const RECT& area) {
  for (HWND view : {list_, gridView_.window()})
    positions = DeferWindowPos(positions, view, nullptr, area.left, area.top, std::max(0L, area.right - area.left),
                               std::max(0L, area.bottom - area.top), SWP_NOZORDER | SWP_NOACTIVATE);
}

void PicturePane::SetPictures(const std::vector<std::wstring>* pictures) {
  pictures_ = pictures;
  ListView_SetItemCountEx(list_, static_cast<int>(count()), 0);
  InvalidateRect(list_, nullptr, TRUE);
  gridView_.SetCount(count());
}

void PicturePane::ShowAs(bool grid) {
  if (grid == grid_) return;
  grid_ = grid;
  HWND shown = grid ? gridView_.window() : list_, hidden = grid ? list_ : gridView_.window();
  const bool focused = GetFocus() == hidden;
  ShowWindow(hidden, SW_HIDE);
  ShowWindow(shown, SW_SHOW);
  if (focused) SetFocus(shown);
}

void PicturePane::SetVisible(bool visible) {
  ShowWindow(grid_ ? gridView_.window() : list_, visible ? SW_SHOW : SW_HIDE);
}

std::vector<std::wstring> PicturePane::Chosen() const {
  std::vector<std::wstring> chosen;
  if (grid_ || !IsWindowVisible(list_)) return chosen;
  for (int row = ListView_GetNextItem(list_, -1, LVNI_SELECTED); row >= 0 && static_cast<size_t>(row) < count();
       row = ListView_GetNextItem(list_, row, LVNI_SELECTED))
    chosen.push_back((*pictures_)[static_cast<size_t>(row)]);
  return chosen;
}

void PicturePane::Redraw() { InvalidateRect(grid_ ? gridView_.window() : list_, nullptr, FALSE); }

bool PicturePane::OnNotify(NMHDR* header, LRESULT& result) {
  if (header->hwndFrom != list_) return false;
  result = 0;
  if (header->code == NM_CUSTOMDRAW) result = OnListDraw(reinterpret_cast<NMLVCUSTOMDRAW*>(header));
  if (header->code == LVN_GETDISPINFOW) OnDisplayInfo(reinterpret_cast<NMLVDISPINFOW*>(header));
  return true;
}

LRESULT PicturePane::OnListDraw(NMLVCUSTOMDRAW* draw) {
  switch (draw->nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
      return CDRF_NOTIFYITEMDRAW;
    case CDDS_ITEMPREPAINT:
      return CDRF_NOTIFYPOSTPAINT;
    case CDDS_ITEMPOSTPAINT: {
      const size_t index = draw->nmcd.dwItemSpec;
      if (index >= count()) return CDRF_DODEFAULT;
      RECT icon{};
      icon.left = LVIR_ICON;
      if (!SendMessageW(list_, LVM_GETITEMRECT, index, reinterpret_cast<LPARAM>(&icon))) return CDRF_DODEFAULT;
      draw_(draw->nmcd.hdc, icon, (*pictures_)[index]);
      return CDRF_DODEFAULT;
    }
    default:
      return CDRF_DODEFAULT;
  }
}

void PicturePane::OnDisplayInfo(NMLVDISPINFOW* info) {
  const size_t index = static_cast<size_t>(info->item.iItem);
  if (index >= count()) return;
  const std::wstring& path = (*pictures_)[index];
  if ((info->item.mask & LVIF_TEXT) && info->item.pszText && info->item.cchTextMax > 0)
    lstrcpynW(info->item.pszText, (info->item.iSubItem == 0 ? text::NameOf(path) : text::FolderOf(path)).c_str(),
              info->item.cchTextMax);
  if (info->item.mask & LVIF_IMAGE) info->item.iImage = 0;
}

}  // namespace albummaker
