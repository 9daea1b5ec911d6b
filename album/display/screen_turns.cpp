/*
 * Sorts pictures and monitors into shapes and deals pictures out to monitors. ScreenTurns carries
 * state from one Next call to the next, so call it once per picture, in show order.
 */
#include "screen_turns.h"

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <utility>

#include "exif_orientation.h"

namespace album_display {

Shape ShapeOf(int width, int height) {
  // 1000 x 981 is square (950 < 1000), 1000 x 980 is not. The 1 makes 0 x 0 square.
  if (std::abs(width - height) * 50 < std::max({width, height, 1})) return Shape::Square;
  return width > height ? Shape::Landscape : Shape::Portrait;
}

Shape ShownShape(int width, int height, int orientation) {
  return OrientationSwapsSides(orientation) ? ShapeOf(height, width) : ShapeOf(width, height);
}

bool MonitorTakesPairs(int width, int height) { return ShapeOf(width, height) == Shape::Landscape; }

bool MakePair(Shape first, Shape second) { return first == Shape::Portrait && second == Shape::Portrait; }

bool ShapesSuit(Shape picture, Shape monitor) {
  return picture == Shape::Square || monitor == Shape::Square || picture == monitor;
}

ScreenTurns::ScreenTurns(std::vector<Shape> monitors)
    : shapes_(std::move(monitors)), lastTurn_(shapes_.size(), 0), passedOver_(shapes_.size(), 0) {}

size_t ScreenTurns::Next(Shape picture) {
  if (shapes_.empty()) return 0;
  // The monitors in the order they are due: longest waiting first, then by place.
  std::vector<size_t> due(shapes_.size());
  std::iota(due.begin(), due.end(), size_t{0});
  // Stable, so monitors that have never had a turn keep their place order.
  std::stable_sort(due.begin(), due.end(), [this](size_t a, size_t b) { return lastTurn_[a] < lastTurn_[b]; });
  size_t chosen = due[0];
  // With a landscape and a portrait monitor, a first portrait picture goes to monitor 1; a second
  // goes to monitor 0, already passed over once.
  if (passedOver_[due[0]] == 0 && !ShapesSuit(picture, shapes_[due[0]])) {
    for (size_t i = 1; i < std::min(SoonTurns, due.size()); ++i)
      if (ShapesSuit(picture, shapes_[due[i]])) {
        chosen = due[i];
        break;
      }
  }
  for (size_t i = 0; due[i] != chosen; ++i) ++passedOver_[due[i]];
  passedOver_[chosen] = 0;
  // Incremented first, so 0 still means never.
  lastTurn_[chosen] = ++turn_;
  return chosen;
}

}  // namespace album_display
