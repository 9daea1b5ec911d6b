// The show's settings of the open album (order, transition and its length,
// pan and zoom, enlarging, captions): a label and a list to choose from for
// each, in rows that wrap to the width they are given. One table
// (show_settings_pane.cpp) says what each offers; the values are read from
// and written to the album's own setting lines (AlbumDocument).
#pragma once
#include <windows.h>

#include <vector>

#include "albums/album_text.h"
#include "model/album_document.h"

namespace albummaker {

// The child id of a setting's list.
constexpr int SettingControlId(albums::SettingId id) { return 2100 + static_cast<int>(id); }

class ShowSettingsPane {
 public:
  void Create(HWND parent, HINSTANCE instance);
  // Places the labels and lists from (left, top) within width, wrapping
  // into rows; returns the bottom of the last row.
  int Layout(HDWP& positions, int left, int top, int width, UINT dpi, HFONT font);
  // Shows the document's values; disabled without an album.
  void Show(const AlbumDocument* document);
  // For a WM_COMMAND from the pane: true when the user chose a value.
  bool Chosen(HWND control, int code, albums::SettingId& id, int& value) const;

 private:
  struct Control {
    HWND label = nullptr, list = nullptr;
  };
  std::vector<Control> controls_;  // one per row of the table
};

}  // namespace albummaker
