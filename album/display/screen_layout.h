// Which parts of the saver window the monitors show: each monitor's part in
// window coordinates, and the parts that no monitor shows (nothing is
// composed or drawn there). Portable; the Win32 edge is window_screens.h.
#pragma once
#include <vector>

namespace album_display {

struct ScreenRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool Empty() const { return right <= left || bottom <= top; }
  bool operator==(const ScreenRect&) const = default;
};

struct ScreenLayout {
  // The monitors' parts of the window, in window coordinates, left to right
  // (then top to bottom); always at least one when the window is not empty.
  std::vector<ScreenRect> monitors;
  // The parts of the window that no monitor shows, not overlapping.
  std::vector<ScreenRect> unseen;
};

// The layout of a window whose client area lies at windowOnScreen, among
// monitors in the same (virtual-screen) coordinates, which may be negative
// left of or above the primary monitor. A window that meets fewer than two
// monitors, and a window that is oneMonitor (a preview), is one monitor: the
// whole window.
ScreenLayout LayoutScreens(const ScreenRect& windowOnScreen, const std::vector<ScreenRect>& monitors,
                           bool oneMonitor = false);

// The part of area that the rectangles in cover leave, as rectangles that do
// not overlap (bands from top to bottom, left to right within a band).
std::vector<ScreenRect> Uncovered(const ScreenRect& area, const std::vector<ScreenRect>& cover);

// The two halves of area that a pair of pictures takes, left then right, of
// equal width, with PairGap between them (what is left of an odd width goes
// to the gap).
struct PairHalves {
  ScreenRect left, right;
};
PairHalves HalvesOf(const ScreenRect& area);
// A small gap: a hundredth of the width, at least two pixels.
int PairGap(int width);

}  // namespace album_display
