/*
 * Builds and fills the list of an album's exclusions, holding no album data of its own. Show
 * rebuilds the list from the document in the document's order, so a list index is also an
 * exclusion index and the window can hand Selected to RemoveExclusion. Layout measures the label
 * and buttons with the font it is given and adds each move to the caller's deferred batch.
 */
#include "exclusion_pane.h"

#include <commctrl.h>

#include "resource.h"
#include "window_support.h"

namespace albummaker {
namespace {

// "Always left out: @eaDir, .thumbnails, ..." from the album library's own list.
std::wstring AlwaysLeftOut() {
  std::wstring text = L"Always left out: ";
  bool first = true;
  for (std::wstring_view name : albums::FoldersLeftOut) {
    if (!first) text += L", ";
    text += name;
    first = false;
  }
  return text;
}

}  // namespace

void ExclusionPane::Create(HWND parent, HINSTANCE instance) {
  auto child = [&](const wchar_t* className, const wchar_t* text, DWORD style, int id, DWORD exStyle = 0) {
    return CreateWindowExW(exStyle, className, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
  };
  label_ = child(WC_STATICW, L"Left out:", SS_RIGHT | SS_NOPREFIX, 0);
  // The style has no LBS_SORT: sorting would break the match between list rows and exclusion
  // indexes.
  list_ = child(WC_LISTBOXW, L"", WS_TABSTOP | WS_VSCROLL | LBS_NOINTEGRALHEIGHT | LBS_NOTIFY, IDC_EXCLUSION_LIST,
                WS_EX_CLIENTEDGE);
  buttons_.Create(parent, instance, {{ID_EXCLUDE_FOLDER, L"Folder..."}, {ID_EXCLUDE_PICTURE, L"Pictures..."},
                                     {ID_EXCLUDE_FOLDERS_NAMED, L"Every folder named..."}, {ID_EXCLUDE_REMOVE, L"Take back"}});
  note_ = child(WC_STATICW, AlwaysLeftOut().c_str(), SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS, 0);
}

int ExclusionPane::Layout(HDWP& positions, int left, int top, int width, UINT dpi, HFONT font) {
  // Two button rows tall, which at 96 dpi is 26 * 2 + 6 = 58. The list takes the full height, with
  // the buttons above the note at its right.
  const int gap = Scaled(6, dpi), buttonHeight = Scaled(26, dpi), rows = 2;
  const int height = buttonHeight * rows + gap;
  auto place = [&](HWND window, int x, int y, int w, int h) {
    positions = DeferWindowPos(positions, window, nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
  };
  const int labelWidth = TextSize(label_, font, L"Left out:").cx + Scaled(4, dpi);
  place(label_, left, top + Scaled(5, dpi), labelWidth, buttonHeight - Scaled(5, dpi));
  const int listLeft = left + labelWidth + gap;
  // A third of the width, but at 96 dpi never under 120: a width of 600 gives 200, one of 300
  // gives 120.
  const int listWidth = std::max(Scaled(120, dpi), width / 3);
  place(list_, listLeft, top, listWidth, height);
  // The buttons have to be measured before Place uses their widths.
  buttons_.Measure(font, dpi);
  buttons_.Place(positions, listLeft + listWidth + gap, top, buttonHeight, gap);
  const int noteLeft = listLeft + listWidth + gap;
  place(note_, noteLeft, top + buttonHeight + gap + Scaled(4, dpi), std::max(0, left + width - noteLeft),
        buttonHeight - Scaled(4, dpi));
  return top + height;
}

std::wstring ExclusionPane::Describe(const albums::AlbumExclusion& exclusion) {
  if (exclusion.anyFolderNamed) return L"Every folder named \"" + exclusion.path + L"\"";
  return exclusion.path;
}

void ExclusionPane::Show(const AlbumDocument* document) {
  // Read before LB_RESETCONTENT, which drops the selection.
  const int selected = Selected();
  SendMessageW(list_, WM_SETREDRAW, FALSE, 0);
  SendMessageW(list_, LB_RESETCONTENT, 0, 0);
  const size_t count = document ? document->ExclusionCount() : 0;
  for (size_t i = 0; i < count; ++i)
    SendMessageW(list_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Describe(document->Exclusion(i)).c_str()));
  // After the last of three exclusions (index 2) is removed, min(2, 1) selects the new last row.
  // With nothing selected before, selected is -1 and no row is chosen.
  if (selected >= 0 && count) SendMessageW(list_, LB_SETCURSEL, std::min<size_t>(selected, count - 1), 0);
  SendMessageW(list_, WM_SETREDRAW, TRUE, 0);
  // Turning WM_SETREDRAW on again does not repaint what was added meanwhile, so the list is
  // invalidated.
  InvalidateRect(list_, nullptr, TRUE);
  EnableWindow(list_, document != nullptr);
  // Taking back needs only a non-empty list, not a chosen row; the window checks the choice when
  // the command arrives.
  buttons_.Enable([&](int command) { return document && (command != ID_EXCLUDE_REMOVE || count > 0); });
}

// LB_GETCURSEL gives LB_ERR, which is -1, when nothing is selected.
int ExclusionPane::Selected() const { return static_cast<int>(SendMessageW(list_, LB_GETCURSEL, 0, 0)); }

}  // namespace albummaker
