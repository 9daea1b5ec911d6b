// The album decoders' test pictures (Photo CD written here, BMP, PCX and
// TGA by picture_writers.h) and the pictures the tests expect back. Portable:
// used by the Windows and the native tests.
#pragma once
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "album_decoders.h"
#include "picture_writers.h"

namespace fixtures {

// The expected picture, top-down; `tolerance` allows for formats with fewer
// bits per channel.
struct Expected {
  uint32_t width = 0, height = 0;
  std::vector<Rgb> pixels;
  int tolerance = 0;
};

using PixelFunction = std::function<Rgb(uint32_t x, uint32_t y)>;

inline Expected Expect(uint32_t width, uint32_t height, const PixelFunction& pixel, int tolerance = 0) {
  Expected e{width, height, {}, tolerance};
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) e.pixels.push_back(pixel(x, y));
  return e;
}

inline void ExpectPicture(const picture::Picture& got, const Expected& want) {
  ASSERT_EQ(got.width, want.width);
  ASSERT_EQ(got.height, want.height);
  ASSERT_FALSE(got.empty());
  for (uint32_t y = 0; y < want.height; ++y) {
    // The packed bitmap's row padding stays zero.
    for (size_t i = size_t{want.width} * 3; i < got.stride(); ++i) ASSERT_EQ(got.row(y)[i], 0) << "row " << y;
    for (uint32_t x = 0; x < want.width; ++x) {
      const uint8_t* p = got.row(y) + size_t{x} * 3;
      const Rgb w = want.pixels[size_t{y} * want.width + x];
      const auto within = [&](uint8_t a, uint8_t b) { return std::abs(int{a} - int{b}) <= want.tolerance; };
      if (!within(p[2], w.r) || !within(p[1], w.g) || !within(p[0], w.b)) {
        FAIL() << "pixel (" << x << ", " << y << ") is rgb(" << int{p[2]} << ", " << int{p[1]} << ", "
               << int{p[0]} << "), expected rgb(" << int{w.r} << ", " << int{w.g} << ", " << int{w.b} << ")";
      }
    }
  }
}

// A 5 x 3 true-colour picture (odd width: rows need padding) and a palette.
inline Rgb Ref(uint32_t x, uint32_t y) {
  return Rgb{uint8_t(30 + 50 * x), uint8_t(200 - 70 * y), uint8_t((x * 37 + y * 91 + 7) % 256)};
}
inline Rgb PaletteColour(uint32_t i) {
  return Rgb{uint8_t(i * 16 + 3), uint8_t(255 - i * 9), uint8_t(i * 77 % 256)};
}
inline std::vector<Rgb> Palette(uint32_t count) {
  std::vector<Rgb> p;
  for (uint32_t i = 0; i < count; ++i) p.push_back(PaletteColour(i));
  return p;
}
// The palette index of (x, y) in the indexed pictures.
inline uint32_t IndexAt(uint32_t x, uint32_t y, uint32_t colours) { return (x + 3 * y) % colours; }

// ---- Photo CD ----

// Luma 100 with neutral chroma everywhere (grey 136), except the stored
// picture's top-left 2 x 2 block, whose chroma makes it red (251, 77, 136).
constexpr Rgb PcdGrey{136, 136, 136};
constexpr Rgb PcdMarker{251, 77, 136};

inline Bytes Pcd(uint8_t orientation, size_t extraBytes = 0) {
  Bytes file(album_decoders::PcdBaseImageEnd + extraBytes, 0);
  std::memcpy(&file[0x800], "PCD_IPI", 7);
  file[0xE02] = orientation;
  for (size_t group = 0; group < 256; ++group) {
    uint8_t* g = &file[album_decoders::PcdBaseImageOffset + group * 768 * 3];
    std::memset(g, 100, 768 * 2);
    std::memset(g + 768 * 2, 156, 384);
    std::memset(g + 768 * 2 + 384, 137, 384);
  }
  file[album_decoders::PcdBaseImageOffset + 768 * 2 + 384] = 200;
  return file;
}

}  // namespace fixtures
