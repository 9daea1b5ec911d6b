/*
 * Works out which rectangles of a window the monitors show and which they leave over.
 * LayoutScreens clips each monitor to the window, shifts the result into window coordinates and
 * hands the sorted parts to Uncovered, which finds the rest band by band. HalvesOf splits one area
 * for two pictures, using PairGap. Nothing is kept between calls.
 */
#include "screen_layout.h"

#include <algorithm>
#include <utility>

namespace album_display {
namespace {

// Rectangles that do not meet give right <= left or bottom <= top, so test the result with Empty()
// before use.
ScreenRect Intersection(const ScreenRect& a, const ScreenRect& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

}  // namespace

// Cuts area at each top and bottom edge of cover, so within a band a rectangle spans the full
// height or is absent. Area 0,0,100,100 with cover 0,0,60,100 and 60,0,100,50 has bands 0-50 and
// 50-100; only the second leaves a part, 60,50,100,100.
std::vector<ScreenRect> Uncovered(const ScreenRect& area, const std::vector<ScreenRect>& cover) {
  std::vector<ScreenRect> parts;
  if (area.Empty()) return parts;
  std::vector<int> edges = {area.top, area.bottom};
  for (const ScreenRect& rect : cover)
    for (int y : {rect.top, rect.bottom})
      if (y > area.top && y < area.bottom) edges.push_back(y);
  std::sort(edges.begin(), edges.end());
  // A repeated edge would make a band of no height.
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  for (size_t band = 0; band + 1 < edges.size(); ++band) {
    const int top = edges[band], bottom = edges[band + 1];
    std::vector<std::pair<int, int>> covered;  // the columns the monitors cover all through the band
    for (const ScreenRect& rect : cover)
      if (rect.top <= top && rect.bottom >= bottom && rect.right > area.left && rect.left < area.right)
        covered.push_back({std::max(rect.left, area.left), std::min(rect.right, area.right)});
    std::sort(covered.begin(), covered.end());
    const size_t before = parts.size();
    auto add = [&](int left, int right) {
      // A part under one of the band above, column for column, grows it.
      for (size_t i = 0; i < before; ++i)
        if (parts[i].bottom == top && parts[i].left == left && parts[i].right == right) {
          parts[i].bottom = bottom;
          return;
        }
      parts.push_back({left, top, right, bottom});
    };
    int x = area.left;
    for (const auto& [left, right] : covered) {
      if (left > x) add(x, left);
      // An overlapping rectangle may end left of x; max keeps covered columns from being added
      // again.
      x = std::max(x, right);
    }
    if (x < area.right) add(x, area.right);
  }
  return parts;
}

ScreenLayout LayoutScreens(const ScreenRect& windowOnScreen, const std::vector<ScreenRect>& monitors,
                           bool oneMonitor) {
  ScreenLayout layout;
  const ScreenRect whole{0, 0, windowOnScreen.Width(), windowOnScreen.Height()};
  if (whole.Empty()) return layout;
  if (!oneMonitor) {
    for (const ScreenRect& monitor : monitors) {
      const ScreenRect part = Intersection(monitor, windowOnScreen);
      if (part.Empty()) continue;
      const ScreenRect inWindow{part.left - windowOnScreen.left, part.top - windowOnScreen.top,
                                part.right - windowOnScreen.left, part.bottom - windowOnScreen.top};
      // Mirrored monitors show the same pixels: one part.
      if (std::find(layout.monitors.begin(), layout.monitors.end(), inWindow) == layout.monitors.end())
        layout.monitors.push_back(inWindow);
    }
  }
  // Here unseen stays empty, even if the single monitor shows only some of the window.
  if (layout.monitors.size() < 2) {
    layout.monitors = {whole};
    return layout;
  }
  std::sort(layout.monitors.begin(), layout.monitors.end(), [](const ScreenRect& a, const ScreenRect& b) {
    return a.left != b.left ? a.left < b.left : a.top < b.top;
  });
  layout.unseen = Uncovered(whole, layout.monitors);
  return layout;
}

int PairGap(int width) { return std::max(2, width / 100); }

PairHalves HalvesOf(const ScreenRect& area) {
  // Width 1001 has a gap of 10, so each half is 991 / 2 = 495 and 11 columns stay between them.
  const int half = std::max(0, (area.Width() - PairGap(area.Width())) / 2);
  return {{area.left, area.top, area.left + half, area.bottom}, {area.right - half, area.top, area.right, area.bottom}};
}

}  // namespace album_display
