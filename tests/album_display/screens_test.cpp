// The portable parts of showing a picture on every monitor: which part of the
// saver window each monitor shows (and which no monitor shows), and which
// monitor takes the next picture with screens = each.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen_layout.h"
#include "screen_turns.h"

using namespace album_display;

namespace {

// Writes rectangles as "[left,top right,bottom]", so that a failed comparison prints the
// coordinates. The order of the list counts as well.
std::string Text(const std::vector<ScreenRect>& rects) {
  std::string text;
  for (const ScreenRect& r : rects)
    text += "[" + std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.right) + "," +
            std::to_string(r.bottom) + "]";
  return text;
}

// Adds up the areas one by one, so a region covered twice counts twice. The width is widened first
// to keep the product from overflowing an int.
long long AreaOf(const std::vector<ScreenRect>& rects) {
  long long area = 0;
  for (const ScreenRect& r : rects) area += static_cast<long long>(r.Width()) * r.Height();
  return area;
}

// Right and bottom edges are exclusive: rectangles that only touch, such as 0 to 10 and 10 to 20,
// do not overlap.
bool Overlap(const ScreenRect& a, const ScreenRect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

}  // namespace

// Monitors come in on the virtual screen and go out shifted by the window's top left corner. With
// a window starting at -768, the primary at 0 to 1024 becomes 768 to 1792.
TEST(ScreenLayout, MonitorsInWindowCoordinatesAndThePartsNoneShows) {
  struct Case {
    const char* what;
    ScreenRect window;  // on the virtual screen
    std::vector<ScreenRect> monitors;
    // When true, the whole window counts as one monitor and the list has no effect. The preview
    // row runs from 900 to 1152, across the border at 1024, and still gives one part of 252 by
    // 189.
    bool oneMonitor;
    // Cut to the window, mirrored ones merged, and ordered by their left edge whatever the order
    // of the input. An empty monitor list gives the whole window as one part.
    std::vector<ScreenRect> parts;   // expected, in window coordinates
    // Ordered from the top down, then from left to right: in the row of three, the strip above the
    // middle monitor comes before the two strips at the bottom.
    std::vector<ScreenRect> unseen;  // expected
  };
  const Case cases[] = {
      {"landscape beside a taller portrait", {0, 0, 1792, 1024}, {{0, 0, 1024, 768}, {1024, 0, 1792, 1024}}, false,
       {{0, 0, 1024, 768}, {1024, 0, 1792, 1024}}, {{0, 768, 1024, 1024}}},
      {"the primary on the right: the left one at negative coordinates", {-768, 0, 1024, 1024},
       {{0, 0, 1024, 768}, {-768, 0, 0, 1024}}, false, {{0, 0, 768, 1024}, {768, 0, 1792, 768}},
       {{768, 768, 1792, 1024}}},
      {"one above the primary, narrower, centred", {0, -600, 1280, 1024}, {{0, 0, 1280, 1024}, {240, -600, 1040, 0}},
       false, {{0, 600, 1280, 1624}, {240, 0, 1040, 600}}, {{0, 0, 240, 600}, {1040, 0, 1280, 600}}},
      {"three side by side, the middle one lower", {0, 0, 3000, 1100},
       {{0, 0, 1000, 1000}, {1000, 100, 2000, 1100}, {2000, 0, 3000, 1000}}, false,
       {{0, 0, 1000, 1000}, {1000, 100, 2000, 1100}, {2000, 0, 3000, 1000}},
       {{1000, 0, 2000, 100}, {0, 1000, 1000, 1100}, {2000, 1000, 3000, 1100}}},
      {"same-size monitors fill the window", {0, 0, 2048, 768}, {{1024, 0, 2048, 768}, {0, 0, 1024, 768}}, false,
       {{0, 0, 1024, 768}, {1024, 0, 2048, 768}}, {}},
      {"mirrored monitors are one", {0, 0, 1024, 768}, {{0, 0, 1024, 768}, {0, 0, 1024, 768}}, false,
       {{0, 0, 1024, 768}}, {}},
      {"a window on one monitor", {100, 100, 500, 400}, {{0, 0, 1024, 768}, {1024, 0, 1792, 1024}}, false,
       {{0, 0, 400, 300}}, {}},
      {"the preview is one monitor, wherever it lies", {900, 100, 1152, 289},
       {{0, 0, 1024, 768}, {1024, 0, 1792, 1024}}, true, {{0, 0, 252, 189}}, {}},
      {"no monitors known", {0, 0, 800, 600}, {}, false, {{0, 0, 800, 600}}, {}},
      {"monitors outside the window are left out", {0, 0, 1024, 768},
       {{0, 0, 1024, 768}, {1024, 0, 1792, 1024}, {-1000, 0, -10, 500}}, false, {{0, 0, 1024, 768}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ScreenLayout layout = LayoutScreens(c.window, c.monitors, c.oneMonitor);
    EXPECT_EQ(Text(layout.monitors), Text(c.parts));
    EXPECT_EQ(Text(layout.unseen), Text(c.unseen));
    // Together they tile the window.
    EXPECT_EQ(AreaOf(layout.monitors) + AreaOf(layout.unseen),
              static_cast<long long>(c.window.Width()) * c.window.Height());
    // The sum of areas alone could hide a gap behind an overlap of the same size, so hidden and
    // shown parts are also compared pair by pair.
    for (const ScreenRect& hidden : layout.unseen)
      for (const ScreenRect& shown : layout.monitors) EXPECT_FALSE(Overlap(hidden, shown));
  }
  // Left equals right here, so there is nothing to lay out although a monitor covers the spot.
  // This differs from an empty monitor list, which still yields the window.
  EXPECT_TRUE(LayoutScreens({10, 10, 10, 50}, {{0, 0, 100, 100}}).monitors.empty()) << "an empty window";
}

TEST(ScreenLayout, UncoveredPartsTileWhatIsLeft) {
  // A ring around a hole, and a cover that spills over the area.
  const std::vector<ScreenRect> ring = Uncovered({0, 0, 30, 30}, {{10, 10, 20, 20}});
  // Full-width strips lie above and below the hole, with the two side pieces between them: 300 +
  // 100 + 100 + 300 = 800, which is 900 less the hole's 100.
  EXPECT_EQ(Text(ring), "[0,0 30,10][0,10 10,20][20,10 30,20][0,20 30,30]");
  // A cover is cut to the area, so one that reaches over all four edges leaves nothing.
  EXPECT_TRUE(Uncovered({0, 0, 30, 30}, {{-5, -5, 40, 40}}).empty());
  EXPECT_EQ(Text(Uncovered({0, 0, 30, 30}, {})), "[0,0 30,30]");
}

// A picture may skip the monitor that is due in favour of one of its own shape further on, but a
// monitor that was skipped takes the next picture that reaches it, whatever its shape.
TEST(ScreenTurns, PicturesGoToTheMonitorsInTurnAndToTheirShapeWhenOneIsDueSoon) {
  using S = Shape;
  struct Case {
    const char* what;
    std::vector<Shape> monitors;
    std::vector<Shape> pictures;
    // The index of the monitor that takes each picture, in the order of the pictures.
    std::vector<size_t> expected;
  };
  const S L = S::Landscape, P = S::Portrait, Q = S::Square;
  // Landscapes on {L, P} show the rule: the first goes to 0, the second passes monitor 1 and goes
  // to 0 again, and the third must go to 1 because it was passed already. That gives 0, 0, 1, and
  // then the same again.
  const Case cases[] = {
      {"same shapes: strictly in turn", {L, L, L}, {L, P, P, L, Q, P, L}, {0, 1, 2, 0, 1, 2, 0}},
      {"a portrait goes to the portrait monitor due next", {L, P}, {P, L, P, L}, {1, 0, 1, 0}},
      {"landscapes go to the landscape monitor, passing the other at most once in a row", {L, P},
       {L, L, L, L, L, L}, {0, 0, 1, 0, 0, 1}},
      {"portraits likewise", {L, P}, {P, P, P, P, P}, {1, 0, 1, 1, 0}},
      {"square pictures take the turn as it comes", {L, P}, {Q, Q, Q}, {0, 1, 0}},
      {"three monitors: a portrait due two turns ahead is taken", {L, L, P}, {L, P, L, L, P, P},
       {0, 2, 1, 0, 2, 1}},
      {"a portrait monitor three turns ahead is too far", {L, L, L, P}, {P, L, L, P}, {0, 1, 2, 3}},
      {"one monitor takes every picture", {P}, {L, P, L}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Turns carry over from call to call, so each row needs its own object and its pictures in
    // order.
    ScreenTurns turns(c.monitors);
    std::vector<size_t> got;
    for (Shape picture : c.pictures) got.push_back(turns.Next(picture));
    EXPECT_EQ(got, c.expected);
  }
  // Without monitors the answer is still 0, so a caller must not use it as an index before
  // checking that there is a monitor.
  EXPECT_EQ(ScreenTurns().Next(Shape::Portrait), 0u);
}

TEST(ScreenTurns, EveryMonitorKeepsGettingPicturesWhateverTheirShapes) {
  // Long runs of one shape on mixed monitors: every monitor takes a picture
  // at least every other turn of its own.
  const std::vector<Shape> monitors = {Shape::Landscape, Shape::Portrait, Shape::Landscape};
  for (Shape shape : {Shape::Landscape, Shape::Portrait}) {
    ScreenTurns turns(monitors);
    // Holds the number of the last picture each monitor took, or -1 for none so far.
    std::vector<int> lastTaken(monitors.size(), -1);
    for (int n = 0; n < 60; ++n) {
      const size_t monitor = turns.Next(shape);
      // Stops the test before a bad index is used to write into lastTaken.
      ASSERT_LT(monitor, monitors.size());
      lastTaken[monitor] = n;
      // Two rounds of three monitors allow a distance of six pictures. The check starts at picture
      // 10, where each monitor must have taken number 4 or later, so one that never got a picture
      // fails.
      for (size_t m = 0; m < monitors.size(); ++m)
        if (n >= 10) EXPECT_GE(lastTaken[m], n - 2 * static_cast<int>(monitors.size())) << "monitor " << m;
    }
  }
}

// Nearly equal sides count as square: one percent taller is still Square, three percent is
// Portrait. A size of zero by zero also gives Square.
TEST(ScreenTurns, ShapesOfPicturesAndMonitors) {
  EXPECT_EQ(ShapeOf(1024, 768), Shape::Landscape);
  EXPECT_EQ(ShapeOf(768, 1024), Shape::Portrait);
  EXPECT_EQ(ShapeOf(1000, 1010), Shape::Square);
  EXPECT_EQ(ShapeOf(1000, 1030), Shape::Portrait);
  EXPECT_EQ(ShapeOf(0, 0), Shape::Square);
}

// pairs = yes: which pictures make a pair (as shown, turned by their EXIF
// orientation), which monitors take one, and the two halves it gets.
TEST(PortraitPairs, PicturesPairWhenBothShowTallerThanWide) {
  struct Case {
    const char* what;
    // The size as stored, before the orientation is applied.
    int width, height, orientation;
    Shape shown;
  };
  // A quarter turn swaps the sides, so 4000 by 3000 with orientation 6 is judged as 3000 by 4000.
  // Values that do not turn by a quarter, and unknown ones, leave the sides alone.
  const Case cases[] = {
      {"a portrait as stored", 3000, 4000, 1, Shape::Portrait},
      {"a landscape as stored", 4000, 3000, 1, Shape::Landscape},
      {"stored wide, shown turned a quarter (orientation 6)", 4000, 3000, 6, Shape::Portrait},
      {"stored wide, turned the other way (8)", 4000, 3000, 8, Shape::Portrait},
      {"stored tall, turned a quarter: a landscape", 3000, 4000, 6, Shape::Landscape},
      {"upside down (3) keeps its shape", 3000, 4000, 3, Shape::Portrait},
      {"mirrored (2) keeps its shape", 4000, 3000, 2, Shape::Landscape},
      {"an unknown orientation leaves it as stored", 3000, 4000, 9, Shape::Portrait},
      {"nearly square", 1000, 1010, 6, Shape::Square},
  };
  for (const Case& c : cases) EXPECT_EQ(ShownShape(c.width, c.height, c.orientation), c.shown) << c.what;
  EXPECT_TRUE(MakePair(Shape::Portrait, Shape::Portrait));
  // Tried in both places, since one portrait is not enough whichever of the two pictures it is.
  for (Shape other : {Shape::Landscape, Shape::Square}) {
    EXPECT_FALSE(MakePair(Shape::Portrait, other));
    EXPECT_FALSE(MakePair(other, Shape::Portrait));
  }
}

// Width must be strictly greater than height, so a square monitor and an empty size are refused.
TEST(PortraitPairs, OnlyMonitorsWiderThanTallTakePairs) {
  EXPECT_TRUE(MonitorTakesPairs(1024, 768));
  EXPECT_TRUE(MonitorTakesPairs(3840, 1080));
  EXPECT_TRUE(MonitorTakesPairs(152, 112)) << "the display settings' preview";
  EXPECT_FALSE(MonitorTakesPairs(768, 1024)) << "a monitor turned to portrait";
  EXPECT_FALSE(MonitorTakesPairs(1024, 1024));
  EXPECT_FALSE(MonitorTakesPairs(0, 0));
}

// The halves stay in the coordinates of the area, so a monitor that starts at 1024 gets a left
// half starting at 1024.
TEST(PortraitPairs, TwoEqualHalvesWithASmallGapBetween) {
  struct Case {
    ScreenRect area;
    ScreenRect left, right;
  };
  // Equal widths come first and the gap takes what is left: 1024 gives 507 + 10 + 507, and 1023
  // gives 506 + 11 + 506.
  const Case cases[] = {
      {{0, 0, 1024, 768}, {0, 0, 507, 768}, {517, 0, 1024, 768}},        // a gap of 10
      {{1024, 0, 2944, 1080}, {1024, 0, 1974, 1080}, {1994, 0, 2944, 1080}},  // a second monitor: 20
      {{0, 0, 1023, 768}, {0, 0, 506, 768}, {517, 0, 1023, 768}},        // an odd width: the gap takes the rest
      {{0, 0, 152, 112}, {0, 0, 75, 112}, {77, 0, 152, 112}},            // a preview: at least 2
      {{0, 0, 1, 1}, {0, 0, 0, 1}, {1, 0, 1, 1}},                        // too small: empty halves, no overlap
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Text({c.area}));
    const PairHalves halves = HalvesOf(c.area);
    EXPECT_EQ(Text({halves.left, halves.right}), Text({c.left, c.right}));
    EXPECT_EQ(halves.left.Width(), halves.right.Width());
    EXPECT_FALSE(Overlap(halves.left, halves.right));
    // An area only one pixel wide cannot hold a gap of two, so its own width is the limit there.
    EXPECT_GE(halves.right.left - halves.left.right, std::min(2, c.area.Width()));
  }
}
