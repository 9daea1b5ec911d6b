// A row of push buttons that carry command ids, each as wide as its text in
// the window's font: made once, measured again when the font changes, and
// placed left to right where the layout says.
#pragma once
#include <windows.h>

#include <initializer_list>
#include <utility>
#include <vector>

namespace albummaker {

class ButtonRow {
 public:
  using Command = std::pair<int, const wchar_t*>;  // command id, text

  // False when a button could not be made.
  bool Create(HWND parent, HINSTANCE instance, std::initializer_list<Command> commands);
  // The font changed (and the dpi): the buttons are measured again.
  void Measure(HFONT font, UINT dpi);
  // Places the buttons from (x, y), height high and gap apart; returns the
  // x after the last one.
  int Place(HDWP& positions, int x, int y, int height, int gap) const;
  // Enables each button by its command.
  template <typename Rule>
  void Enable(Rule enabled) const {
    for (const Button& button : buttons_) EnableWindow(button.window, enabled(button.command));
  }

 private:
  struct Button {
    HWND window;
    int command;
    const wchar_t* text;
    int width = 0;
  };
  std::vector<Button> buttons_;
};

}  // namespace albummaker
