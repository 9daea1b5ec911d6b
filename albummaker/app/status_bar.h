// The window's status bar: what the last action did on the left, and on the
// right how many of the open album's pictures the show takes through a
// rendition (a .heic, .webp or .jpeg, or a path the saver cannot take).
#pragma once
#include <windows.h>

#include <string>

namespace albummaker {

class StatusBar {
 public:
  bool Create(HWND parent, HINSTANCE instance, int id);
  HWND window() const { return window_; }
  // The parent's size changed: the bar follows it, its parts too.
  void Resize(UINT dpi);
  void Say(const std::wstring& text);
  // The open album's pictures: how many of them go through a rendition
  // (nothing is said when none does).
  void ShowRenditions(size_t throughRendition, size_t pictures);

 private:
  HWND window_ = nullptr;
};

// "1 of 3 pictures is shown through a rendition"; empty for none.
std::wstring RenditionCountText(size_t throughRendition, size_t pictures);

}  // namespace albummaker
