// What the open album leaves out of its folders: its "exclude = ..." lines
// in a list, with the commands that add and take back exclusions, and the
// folders always left out. It lays itself out in the place it is given; the
// window runs the commands (they ask the user through prompts.h).
#pragma once
#include <windows.h>

#include <string>

#include "button_row.h"
#include "model/album_document.h"

namespace albummaker {

class ExclusionPane {
 public:
  void Create(HWND parent, HINSTANCE instance);
  // Places the pane from (left, top) within width; returns its bottom.
  int Layout(HDWP& positions, int left, int top, int width, UINT dpi, HFONT font);
  // Shows the document's exclusions; disabled without an album.
  void Show(const AlbumDocument* document);
  // The exclusion chosen in the list, or -1.
  int Selected() const;
  HWND list() const { return list_; }

  // The words the list shows for an exclusion.
  static std::wstring Describe(const albums::AlbumExclusion& exclusion);

 private:
  HWND label_ = nullptr, list_ = nullptr, note_ = nullptr;
  ButtonRow buttons_;
};

}  // namespace albummaker
