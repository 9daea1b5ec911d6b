// Fitting a packed bitmap to a rectangle: reading the bitmap where it lies,
// area-averaging (down) or bilinear (up) resampling, EXIF orientation.
#pragma once
#include <windows.h>

#include <cstdint>
#include <vector>

#include "exif_orientation.h"

namespace album_display {

// A packed bitmap read in place (the memory stays the caller's, locked).
struct DibView {
  int width = 0;
  int height = 0;
  int bits = 0;
  bool topDown = false;
  size_t stride = 0;
  const uint8_t* pixels = nullptr;
  RGBQUAD palette[256] = {};
  unsigned colours = 0;
};

// Checks the packed bitmap in data (size bytes): 1, 4, 8, 24 or 32 bits,
// uncompressed, every row inside the block. False for anything else.
bool ReadDibView(const uint8_t* data, size_t size, DibView& view);

// Row y (top-down) of the bitmap as 24-bit pixels (blue, green, red): the
// stored row itself at 24 bits, otherwise expanded into scratch (3 bytes a
// pixel); colour indexes past the palette read as black.
const uint8_t* DibRow(const DibView& view, int y, uint8_t* scratch);

// 32-bit pixels (blue, green, red, unused), top-down rows without padding.
struct Pixels32 {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
};

// The size of the picture (already turned by orientation) fitted into a
// width x height box with its aspect kept; at least 1 x 1.
SIZE FittedSize(int pictureWidth, int pictureHeight, int boxWidth, int boxHeight);

// Resamples the bitmap to width x height: area averaging where it shrinks,
// bilinear where it grows. The memory out already holds is reused when it is
// large enough. False when memory is short.
bool ScaleDib(const DibView& source, int width, int height, Pixels32& out);
// The same, straight into rows of outStride pixels.
bool ScaleDib(const DibView& source, int width, int height, uint32_t* out, ptrdiff_t outStride);

// How a width x height picture is walked to show it turned by its EXIF
// orientation (1 to 8; others leave it): shown pixel (x, y), within
// shownWidth x shownHeight, is source pixel base + x * stepX + y * stepY.
struct OrientedWalk {
  ptrdiff_t base, stepX, stepY, shownWidth, shownHeight;
};
OrientedWalk WalkOriented(int orientation, ptrdiff_t width, ptrdiff_t height);

// Copies picture, turned by its EXIF orientation, into the 32-bit frame
// (frameWidth pixels a row) with its top-left corner at (left, top).
void PlaceOriented(const Pixels32& picture, int orientation, uint32_t* frame, int frameWidth, int left,
                   int top);

}  // namespace album_display
