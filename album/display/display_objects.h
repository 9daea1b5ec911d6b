// What the display holds for a window, for checking that it frees it all.
#pragma once
#include <windows.h>

#include <vector>

#include "frame_pacer.h"

namespace album_display {

// The GDI objects (bitmaps, memory DC) the display holds for the window now;
// empty when it holds none.
std::vector<HGDIOBJ> DisplayGdiObjects(HWND window);

// What the display is doing for the window now.
struct DisplayActivity {
  unsigned framesPresented = 0;  // since the display was made
  PacingMethod pacing = PacingMethod::None;
  bool moving = false;      // a picture is under pan and zoom
  bool transition = false;  // a transition is running
  unsigned captionsRedrawn = 0;  // captions drawn again as the minute turned
};
DisplayActivity DisplayActivityOf(HWND window);

}  // namespace album_display
