// The blurred fill of the bars: the picture's own colours, darkened, in
// their places, the picture turned by its orientation.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "blur_fill.h"
#include "measure.h"

namespace album_display {
namespace {

constexpr uint32_t Red = 0xFF0000, Blue = 0x0000FF;

uint32_t Darkened(uint32_t colour) {
  uint32_t out = 0;
  for (int c = 0; c < 3; ++c) out |= (((colour >> (8 * c)) & 0xFF) * BlurFillBrightness / 256) << (8 * c);
  return out;
}

int Channel(uint32_t pixel, int c) { return static_cast<int>((pixel >> (8 * c)) & 0xFF); }

// Left half red, right half blue.
Pixels32 Halves(int width, int height) {
  Pixels32 picture{width, height, std::vector<uint32_t>(size_t(width) * height)};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) picture.pixels[size_t(y) * width + x] = x < width / 2 ? Red : Blue;
  return picture;
}

TEST(BlurFill, OneColourGivesThatColourDarkened) {
  const Pixels32 grey{40, 30, std::vector<uint32_t>(40 * 30, 0x808080)};
  for (const SIZE place : {SIZE{1, 1}, SIZE{7, 300}, SIZE{640, 480}}) {
    Pixels32 fill;
    ASSERT_TRUE(MakeBlurredFill(grey, 1, place.cx, place.cy, fill));
    ASSERT_EQ(fill.width, place.cx);
    ASSERT_EQ(fill.height, place.cy);
    for (uint32_t pixel : fill.pixels)
      for (int c = 0; c < 3; ++c) ASSERT_LE(std::abs(Channel(pixel, c) - Channel(Darkened(0x808080), c)), 1);
  }
}

TEST(BlurFill, ColoursKeepTheirPlacesAndTheOrientationTurnsThem) {
  const struct {
    int orientation;
    uint32_t left, right;
  } cases[] = {{1, Red, Blue}, {2, Blue, Red}, {3, Blue, Red}, {0, Red, Blue}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.orientation);
    Pixels32 fill;
    ASSERT_TRUE(MakeBlurredFill(Halves(160, 90), c.orientation, 640, 360, fill));
    const uint32_t left = fill.pixels[180 * 640 + 2], right = fill.pixels[180 * 640 + 637];
    EXPECT_EQ(left, Darkened(c.left));
    EXPECT_EQ(right, Darkened(c.right));
    // Soft where the halves meet: neither colour alone.
    const uint32_t middle = fill.pixels[180 * 640 + 320];
    EXPECT_GT(Channel(middle, 0), 20);
    EXPECT_GT(Channel(middle, 2), 20);
  }
  // Turned a quarter (6), the halves lie above and below each other.
  Pixels32 fill;
  ASSERT_TRUE(MakeBlurredFill(Halves(160, 90), 6, 360, 640, fill));
  EXPECT_EQ(fill.pixels[2 * 360 + 180], Darkened(Red));
  EXPECT_EQ(fill.pixels[637 * 360 + 180], Darkened(Blue));
}

TEST(BlurFill, NothingToFillIsRefused) {
  Pixels32 fill;
  EXPECT_FALSE(MakeBlurredFill(Pixels32{}, 1, 100, 100, fill));
  EXPECT_FALSE(MakeBlurredFill(Halves(4, 4), 1, 0, 100, fill));
}

}  // namespace
}  // namespace album_display
