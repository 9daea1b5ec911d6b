/*
 * Keeps a report list whose rows match, by index, the album summaries in a vector the window owns.
 * Create stores pointers to that vector and to the saver's album name, so both must stay alive
 * while the list is filled or drawn. Fill must run again when the vector's order or size changes,
 * because ShowSummary and OnCustomDraw look albums up by row number. Names and counts are list
 * text, while thumbnails are painted over finished rows at the side length SetLook stored.
 */
#include "album_list_pane.h"

#include <algorithm>

#include "text/path.h"
#include "album_folder.h"
#include "resource.h"
#include "window_support.h"

namespace albummaker {

bool AlbumListPane::Create(HWND parent, HINSTANCE instance, const std::vector<AlbumSummary>* albums,
                           const std::wstring* saverAlbum, DrawThumbnail draw) {
  albums_ = albums;
  saverAlbum_ = saverAlbum;
  draw_ = std::move(draw);
  list_ = CreateReportList(parent, instance, IDC_ALBUM_LIST, LVS_SINGLESEL | LVS_EDITLABELS,
                           {{L"Album", LVCFMT_LEFT}, {L"Pictures", LVCFMT_RIGHT}, {L"Preview", LVCFMT_LEFT}});
  return list_ != nullptr;
}

AlbumListPane::~AlbumListPane() {
  if (images_) ImageList_Destroy(images_);
}

void AlbumListPane::SetLook(UINT dpi, int previewSide, int previews, HFONT font) {
  dpi_ = dpi;
  previewSide_ = previewSide;
  LOGFONTW bold{};
  GetObjectW(font, sizeof bold, &bold);
  bold.lfWeight = FW_BOLD;
  boldFont_.reset(CreateFontIndirectW(&bold));
  if (images_) ImageList_Destroy(images_);
  // In report view the height of the small image list sets the row height, so one-pixel-wide
  // images make room for the thumbnails: previewSide 32 with a Scaled(4, dpi) of 4 gives 36.
  images_ = ImageList_Create(1, previewSide + Scaled(4, dpi), ILC_COLOR24, 1, 1);
  ListView_SetImageList(list_, images_, LVSIL_SMALL);
  ListView_SetColumnWidth(list_, 0, Scaled(100, dpi));
  ListView_SetColumnWidth(list_, 1, Scaled(64, dpi));
  ListView_SetColumnWidth(list_, 2, previews * (previewSide + Scaled(4, dpi)) + Scaled(8, dpi));
}

void AlbumListPane::Place(HDWP& positions, const RECT& area) {
  // DeferWindowPos may return a different handle, so the caller's own variable is replaced.
  positions = DeferWindowPos(positions, list_, nullptr, area.left, area.top, std::max(0L, area.right - area.left),
                             std::max(0L, area.bottom - area.top), SWP_NOZORDER | SWP_NOACTIVATE);
}

void AlbumListPane::Fill(int row) {
  ListView_DeleteAllItems(list_);
  for (size_t i = 0; i < albums_->size(); ++i) {
    const std::wstring& name = (*albums_)[i].name;
    const std::wstring text = name.size() > 4 ? name.substr(0, name.size() - 4) : name;
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_IMAGE;
    item.iItem = static_cast<int>(i);
    item.pszText = const_cast<wchar_t*>(text.c_str());
    item.iImage = I_IMAGENONE;
    SendMessageW(list_, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    // A row without a summary keeps a blank count until ShowSummary is called for it.
    if ((*albums_)[i].summarized) ShowSummary(static_cast<int>(i));
  }
  if (row >= 0) Select(row);
}

void AlbumListPane::ShowSummary(int row) {
  if (row < 0 || static_cast<size_t>(row) >= albums_->size()) return;
  const AlbumSummary& album = (*albums_)[row];
  const std::wstring text = album.readable ? std::to_wstring(album.pictures) : L"unreadable";
  LVITEMW item{};
  item.iSubItem = 1;
  item.pszText = const_cast<wchar_t*>(text.c_str());
  SendMessageW(list_, LVM_SETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
  // The previews are painted and not list text, so the whole row has to be drawn again.
  ListView_RedrawItems(list_, row, row);
}

void AlbumListPane::Select(int row) {
  ListView_SetItemState(list_, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  ListView_EnsureVisible(list_, row, FALSE);
}

void AlbumListPane::EditName(int row) {
  // The list must have the focus before a label edit can start.
  SetFocus(list_);
  ListView_EditLabel(list_, row);
}

LRESULT AlbumListPane::OnCustomDraw(NMLVCUSTOMDRAW* draw) {
  const size_t row = draw->nmcd.dwItemSpec;
  switch (draw->nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
      return CDRF_NOTIFYITEMDRAW;
    case CDDS_ITEMPREPAINT:
      // The album the saver shows stands out in bold.
      if (row < albums_->size() && text::SamePath((*albums_)[row].name, *saverAlbum_)) {
        SelectObject(draw->nmcd.hdc, boldFont_.get());
        return CDRF_NEWFONT | CDRF_NOTIFYPOSTPAINT;
      }
      return CDRF_NOTIFYPOSTPAINT;
    case CDDS_ITEMPOSTPAINT: {
      if (row >= albums_->size()) return CDRF_DODEFAULT;
      RECT cell{};
      // The message reads its request from the rectangle: top is the subitem, here the preview
      // column, and left the part wanted.
      cell.top = 2;
      cell.left = LVIR_BOUNDS;
      if (!SendMessageW(list_, LVM_GETSUBITEMRECT, row, reinterpret_cast<LPARAM>(&cell))) return CDRF_DODEFAULT;
      int x = cell.left + Scaled(4, dpi_);
      for (const std::wstring& path : (*albums_)[row].preview) {
        // Centres the square: a cell from 100 to 136 with a side of 32 gives a top of 102 and a
        // bottom of 134.
        RECT box = {x, cell.top + (cell.bottom - cell.top - previewSide_) / 2, x + previewSide_, 0};
        box.bottom = box.top + previewSide_;
        draw_(draw->nmcd.hdc, box, path);
        x += previewSide_ + Scaled(4, dpi_);
      }
      return CDRF_DODEFAULT;
    }
    default:
      return CDRF_DODEFAULT;
  }
}

}  // namespace albummaker
