/*
 * Samples the picture coarsely, darkens and blurs that small copy, then enlarges it into a fill as
 * large as the place. Both MakeBlurredFill overloads check their sizes, describe the picture as an
 * OrientedWalk (a start index and a step for each shown axis) and hand it to MakeFill, so turned
 * and upright pictures share one path. DrawFillAround later copies finished rows from the fill,
 * whose pixel 0,0 belongs to the top left corner of area. Nothing is kept between calls.
 */
#include "blur_fill.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "motion.h"

namespace album_display {
namespace {

// The fill is worked out at this fraction of the place's size.
constexpr int Reduction = 16;
// Three box blurs of this radius (at the reduced size) come close to a
// Gaussian of about two thirds of it.
constexpr int BlurRadius = 3;
// Together the passes reach 3 * 3 = 9 reduced pixels each way, about 144 pixels of the place.
constexpr int BlurPasses = 3;
// Each reduced pixel averages this many samples a side of its part of the picture.
constexpr int SamplesPerSide = 4;

uint32_t Channel(uint32_t pixel, int shift) { return (pixel >> shift) & 0xFF; }

// One box blur of radius BlurRadius along a line of count pixels, step apart,
// the line's ends repeated past its edges.
void BoxBlurLine(uint32_t* line, int count, ptrdiff_t step, std::vector<uint32_t>& copy) {
  // The line is overwritten as it is blurred, while the window still needs the old values behind
  // it, so the reads go to a copy. The caller's vector is reused from line to line to spare
  // allocations. count must be at least 1, or the clamp below has no valid range.
  copy.resize(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) copy[i] = line[i * step];
  const int window = 2 * BlurRadius + 1;
  uint32_t sum[3] = {};
  auto at = [&](int i) { return copy[static_cast<size_t>(std::clamp(i, 0, count - 1))]; };
  // The window around pixel 0: indices -3 to 3, of which -3 to 0 all read the first pixel.
  for (int i = -BlurRadius; i <= BlurRadius; ++i)
    for (int c = 0; c < 3; ++c) sum[c] += Channel(at(i), 8 * c);
  for (int i = 0; i < count; ++i) {
    line[i * step] = (sum[0] / window) | (sum[1] / window) << 8 | (sum[2] / window) << 16;
    const uint32_t leaving = at(i - BlurRadius), entering = at(i + BlurRadius + 1);
    // The unsigned difference may wrap, but the sum comes out right: the leaving value is still
    // part of it, so the true result is never below 0.
    for (int c = 0; c < 3; ++c) sum[c] += Channel(entering, 8 * c) - Channel(leaving, 8 * c);
  }
}

}  // namespace

namespace {

// Needs positive sizes and a walk that stays inside source; the callers check what they can of
// this.
bool MakeFill(const uint32_t* source, OrientedWalk walk, int width, int height, Pixels32& out) {
  try {
    // The shown picture scaled to cover the place, its middle kept: the part
    // of it that the place shows, in shown pixels.
    const double cover = std::max(double(width) / walk.shownWidth, double(height) / walk.shownHeight);
    const double partWidth = width / cover, partHeight = height / cover;
    const double partLeft = (walk.shownWidth - partWidth) / 2, partTop = (walk.shownHeight - partHeight) / 2;

    Pixels32 small;
    // Rounded up and at least 1, as the blur needs a pixel in each line: 1920 x 1080 becomes 120 x
    // 68.
    small.width = std::max(1, (width + Reduction - 1) / Reduction);
    small.height = std::max(1, (height + Reduction - 1) / Reduction);
    small.pixels.resize(static_cast<size_t>(small.width) * small.height);
    for (int y = 0; y < small.height; ++y) {
      for (int x = 0; x < small.width; ++x) {
        uint32_t sum[3] = {};
        for (int sy = 0; sy < SamplesPerSide; ++sy)
          for (int sx = 0; sx < SamplesPerSide; ++sx) {
            // Samples sit at the middles of a 4 x 4 grid in the reduced pixel, hence the 0.5. The
            // clamp below keeps a position rounded onto the far edge inside the picture.
            const double u = partLeft + (x + (sx + 0.5) / SamplesPerSide) * partWidth / small.width;
            const double v = partTop + (y + (sy + 0.5) / SamplesPerSide) * partHeight / small.height;
            const ptrdiff_t px = std::clamp<ptrdiff_t>(static_cast<ptrdiff_t>(u), 0, walk.shownWidth - 1);
            const ptrdiff_t py = std::clamp<ptrdiff_t>(static_cast<ptrdiff_t>(v), 0, walk.shownHeight - 1);
            const uint32_t pixel = source[walk.base + px * walk.stepX + py * walk.stepY];
            for (int c = 0; c < 3; ++c) sum[c] += Channel(pixel, 8 * c);
          }
        uint32_t pixel = 0;
        for (int c = 0; c < 3; ++c)
          pixel |= (sum[c] / (SamplesPerSide * SamplesPerSide) * BlurFillBrightness / 256) << (8 * c);
        small.pixels[static_cast<size_t>(y) * small.width + x] = pixel;
      }
    }
    std::vector<uint32_t> line;
    for (int pass = 0; pass < BlurPasses; ++pass) {
      for (int y = 0; y < small.height; ++y) BoxBlurLine(&small.pixels[size_t(y) * small.width], small.width, 1, line);
      // A column is a line whose pixels lie small.width apart.
      for (int x = 0; x < small.width; ++x) BoxBlurLine(&small.pixels[x], small.height, small.width, line);
    }
    // Enlarged to the place with the display's own bilinear resampling.
    out.width = width;
    out.height = height;
    out.pixels.resize(static_cast<size_t>(width) * height);
    ResampleScratch scratch;
    const SourceView whole{0, 0, double(small.width), double(small.height)};
    ResampleView(small, whole, out.pixels.data(), width, width, height, scratch);
    return true;
  } catch (const std::bad_alloc&) {
    // out may already carry the new width and height without the pixels for them, so it must not
    // be drawn after a false.
    return false;
  }
}

}  // namespace

bool MakeBlurredFill(const Pixels32& picture, int orientation, int width, int height, Pixels32& out) {
  // The product is taken in size_t, so large pictures do not overflow int. An orientation outside
  // 2 to 8 is read as 1, upright.
  if (picture.width <= 0 || picture.height <= 0 || width <= 0 || height <= 0 ||
      picture.pixels.size() < size_t(picture.width) * picture.height)
    return false;
  return MakeFill(picture.pixels.data(),
                  WalkOriented(orientation >= 2 && orientation <= 8 ? orientation : 1, picture.width, picture.height),
                  width, height, out);
}

bool MakeBlurredFill(const uint32_t* pixels, ptrdiff_t stride, int pictureWidth, int pictureHeight, int width,
                     int height, Pixels32& out) {
  // The buffer's length is unknown here: the caller must make sure that pictureHeight rows, stride
  // apart, can be read.
  if (!pixels || pictureWidth <= 0 || pictureHeight <= 0 || width <= 0 || height <= 0) return false;
  return MakeFill(pixels, OrientedWalk{0, 1, stride, pictureWidth, pictureHeight}, width, height, out);
}

void DrawFillAround(const Pixels32& fill, const RECT& area, const RECT& picture, const RECT& clip, uint32_t* frame,
                    int frameWidth) {
  // The top and bottom bars take the full width and the side bars only the picture's rows, so with
  // the picture inside area no pixel is copied twice.
  const RECT bars[] = {{area.left, area.top, area.right, picture.top},
                       {area.left, picture.bottom, area.right, area.bottom},
                       {area.left, picture.top, picture.left, picture.bottom},
                       {picture.right, picture.top, area.right, picture.bottom}};
  for (const RECT& bar : bars) {
    RECT drawn;
    // Only clip bounds the writes to frame, so clip must lie within it.
    if (!IntersectRect(&drawn, &bar, &clip)) continue;
    for (int y = drawn.top; y < drawn.bottom; ++y) {
      const int fy = y - area.top, fx = drawn.left - area.left;
      // A row that the fill does not span completely is left out whole, not shortened.
      if (fy < 0 || fy >= fill.height || fx < 0 || drawn.right - area.left > fill.width) continue;
      std::memcpy(frame + ptrdiff_t{y} * frameWidth + drawn.left, fill.pixels.data() + size_t(fy) * fill.width + fx,
                  size_t(drawn.right - drawn.left) * 4);
    }
  }
}

}  // namespace album_display
