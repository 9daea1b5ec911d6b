// Which monitor shows the next picture when every monitor shows its own
// (screens = each): the monitors take new pictures in turn, the one that has
// waited longest first, and a picture goes to a monitor of its own shape
// (portrait to portrait, landscape to landscape) when one is due soon.
// Deterministic and portable.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace album_display {

enum class Shape { Square, Landscape, Portrait };

// Portrait when taller than wide, landscape when wider than tall, square
// when the sides differ by less than a fiftieth.
Shape ShapeOf(int width, int height);

// The shape of a picture of width x height stored pixels as it is shown,
// stood upright by its EXIF orientation (5 to 8 swap its sides).
Shape ShownShape(int width, int height, int orientation);

// Two portraits in a row share a monitor wider than tall, side by side
// (pairs = yes); a square or portrait monitor shows them one at a time.
bool MonitorTakesPairs(int width, int height);
bool MakePair(Shape first, Shape second);

// A picture of this shape looks its best on a monitor of that shape (a
// square one on any).
bool ShapesSuit(Shape picture, Shape monitor);

// A matching monitor is taken when it is due within this many turns.
constexpr size_t SoonTurns = 2;

class ScreenTurns {
 public:
  ScreenTurns() = default;
  // The monitors' shapes, in the order they take their turns.
  explicit ScreenTurns(std::vector<Shape> monitors);

  size_t Monitors() const { return shapes_.size(); }
  // The monitor that shows the next picture, of the given shape. The first
  // monitor due takes it unless it does not suit the picture and one that
  // does is due within SoonTurns; a monitor is passed over at most once in a
  // row. 0 when there are no monitors.
  size_t Next(Shape picture);

 private:
  std::vector<Shape> shapes_;
  std::vector<uint64_t> lastTurn_;     // the turn each monitor last took a picture; 0: never
  std::vector<unsigned> passedOver_;   // times in a row it was due and another took the picture
  uint64_t turn_ = 0;
};

}  // namespace album_display
