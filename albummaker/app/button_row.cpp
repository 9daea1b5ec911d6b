/*
 * Makes child buttons from command and text pairs, then sizes and places them in separate steps;
 * Measure has to run before Place, since a button starts with width 0.
 */
#include "button_row.h"

#include <commctrl.h>

#include "window_support.h"

namespace albummaker {

bool ButtonRow::Create(HWND parent, HINSTANCE instance, std::initializer_list<Command> commands) {
  for (auto [command, text] : commands) {
    HWND window = CreateWindowExW(0, WC_BUTTONW, text, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 0, 0,
                                  parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(command)), instance, nullptr);
    if (!window) return false;
    // Only the text's pointer is kept, for later measuring, so the strings must outlive the row,
    // as literals do.
    buttons_.push_back({window, command, text});
  }
  return true;
}

void ButtonRow::Measure(HFONT font, UINT dpi) {
  for (Button& button : buttons_) button.width = TextSize(button.window, font, button.text).cx + Scaled(20, dpi);
}

int ButtonRow::Place(HDWP& positions, int x, int y, int height, int gap) const {
  for (const Button& button : buttons_) {
    positions = DeferWindowPos(positions, button.window, nullptr, x, y, button.width, height,
                               SWP_NOZORDER | SWP_NOACTIVATE);
    // Widths 50 and 60 from x 8 with gap 6 put the buttons at 8 and 64 and return 130, one gap
    // past the last.
    x += button.width + gap;
  }
  return x;
}

}  // namespace albummaker
