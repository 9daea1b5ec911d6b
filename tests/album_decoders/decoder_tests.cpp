// The album decoders over bytes: generated pictures of every supported kind
// decode to the expected pixels; damaged ones give no picture.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "fixtures.h"

using namespace album_decoders;
using namespace fixtures;

namespace {

using Decoder = bool (*)(picture::ByteSource&, picture::Picture&);

// Decodes from a heap block of exactly the file's bytes, so that any
// over-read trips the address sanitizer in the native build.
bool DecodeBytes(Decoder decode, const Bytes& file, picture::Picture& out) {
  // An empty file gives a block of no bytes, which new allows; the source then has size 0 and the
  // decoder must refuse it without reading.
  const std::unique_ptr<uint8_t[]> copy(new uint8_t[file.size()]);
  std::copy(file.begin(), file.end(), copy.get());
  picture::MemorySource source(copy.get(), file.size());
  return decode(source, out);
}

// A file and the picture it must decode to. One table serves both the pixel test and the prefix
// test. The default optionalTail is 3 because a BMP row is padded to a multiple of four bytes, so
// up to three at the end may hold no pixel.
struct GoodCase {
  std::string name;
  Decoder decode;
  Bytes file;
  Expected want;
  // Bytes at the end that the picture can do without (a BMP's last row
  // padding, a PCX end palette); a shorter prefix must give no picture.
  size_t optionalTail = 3;
};

struct BadCase {
  std::string name;
  Decoder decode;
  Bytes file;
};

Rgb Indexed(uint32_t x, uint32_t y, uint32_t colours) { return PaletteColour(IndexAt(x, y, colours)); }

// Pixels in TGA file order for the given descriptor.
std::vector<uint32_t> TgaValues(uint8_t descriptor, const std::function<uint32_t(uint32_t, uint32_t)>& value,
                                uint32_t width = W, uint32_t height = H) {
  std::vector<uint32_t> v;
  for (uint32_t r = 0; r < height; ++r)
    for (uint32_t c = 0; c < width; ++c)
      v.push_back(value(descriptor & 0x10 ? width - 1 - c : c, descriptor & 0x20 ? r : height - 1 - r));
  return v;
}

// A picture with runs for the RLE cases: 4-pixel stripes in reading order,
// so runs cross line ends.
Rgb Stripes(uint32_t x, uint32_t y) { return PaletteColour((y * W + x) / 4 % 4 + 1); }

std::vector<GoodCase> BmpCases() {
  std::vector<GoodCase> cases;
  const auto rgb = [](uint32_t x, uint32_t y) { return Bgr24(Ref(x, y)); };
  const Expected ref = Expect(W, H, Ref);

  cases.push_back({"bmp 24 bits bottom-up", DecodeBmp, Bmp({.pixels = BmpRows(W, H, 24, false, rgb)}), ref});
  // A negative height says that the top line comes first, so the rows must be laid out top-down as
  // well; the two settings belong together.
  cases.push_back({"bmp 24 bits top-down", DecodeBmp,
                   Bmp({.height = -int32_t(H), .pixels = BmpRows(W, H, 24, true, rgb)}), ref});
  cases.push_back({"bmp 32 bits", DecodeBmp, Bmp({.bits = 32, .pixels = BmpRows(W, H, 32, false, rgb)}), ref});
  // Five bits per channel lose the low three, so the picture can't equal Ref exactly; the 8 given
  // to Expect is the difference allowed per channel.
  cases.push_back({"bmp 16 bits 5-5-5", DecodeBmp,
                   Bmp({.bits = 16, .pixels = BmpRows(W, H, 16, false, [](uint32_t x, uint32_t y) {
                          return Tga15(Ref(x, y));
                        })}),
                   Expect(W, H, Ref, 8)});
  cases.push_back({"bmp 16 bits bit fields 5-6-5", DecodeBmp,
                   Bmp({.bits = 16, .compression = 3, .masks = {0xF800, 0x07E0, 0x001F},
                        .pixels = BmpRows(W, H, 16, false, [](uint32_t x, uint32_t y) {
                          const Rgb c = Ref(x, y);
                          // Red 200 becomes 200 >> 3 = 25, and 25 << 11 = 0xC800, inside the red
                          // mask 0xF800. Green keeps six bits, which is why it shifts by 2.
                          return uint32_t(c.r >> 3) << 11 | uint32_t(c.g >> 2) << 5 | (c.b >> 3);
                        })}),
                   Expect(W, H, Ref, 8)});
  // 10-bit channels in an unusual order: blue high, red low; in a 108-byte header.
  cases.push_back({"bmp 32 bits bit fields 10-10-10, v4 header", DecodeBmp,
                   Bmp({.headerSize = 108, .bits = 32, .compression = 3,
                        .masks = {0x000003FF, 0x000FFC00, 0x3FF00000},
                        .pixels = BmpRows(W, H, 32, false, [](uint32_t x, uint32_t y) {
                          const Rgb c = Ref(x, y);
                          // Repeats the top two bits below the value, so the full range is used:
                          // 255 gives 1020 | 3 = 1023 and 0 stays 0. Dropping the two low bits
                          // again returns the old value, so this case needs no allowance.
                          const auto ten = [](uint8_t v) { return uint32_t(v) << 2 | v >> 6; };
                          return ten(c.b) << 20 | ten(c.g) << 10 | ten(c.r);
                        })}),
                   ref});
  for (uint32_t bits : {1u, 4u, 8u}) {
    const uint32_t colours = 1u << bits;
    cases.push_back({"bmp " + std::to_string(bits) + " bits palette", DecodeBmp,
                     Bmp({.bits = bits, .palette = Palette(colours),
                          .pixels = BmpRows(W, H, bits, false, [&](uint32_t x, uint32_t y) {
                            return IndexAt(x, y, colours);
                          })}),
                     Expect(W, H, [&](uint32_t x, uint32_t y) { return Indexed(x, y, colours); })});
  }
  // Six palette entries for 8 bits, every index within them.
  cases.push_back({"bmp 8 bits short palette", DecodeBmp,
                   Bmp({.bits = 8, .palette = Palette(6), .declaredColours = 6,
                        .pixels = BmpRows(W, H, 8, false, [](uint32_t x, uint32_t y) { return IndexAt(x, y, 6); })}),
                   Expect(W, H, [](uint32_t x, uint32_t y) { return Indexed(x, y, 6); })});
  // The 12-byte header keeps its sizes in 16-bit fields and its palette in entries of three bytes,
  // not four, so the palette and the pixels lie elsewhere than with the longer headers.
  cases.push_back({"bmp core header 8 bits", DecodeBmp,
                   Bmp({.headerSize = 12, .bits = 8, .palette = Palette(256),
                        .pixels = BmpRows(W, H, 8, false, [](uint32_t x, uint32_t y) { return IndexAt(x, y, 256); })}),
                   Expect(W, H, [](uint32_t x, uint32_t y) { return Indexed(x, y, 256); })});
  cases.push_back({"bmp core header 24 bits", DecodeBmp,
                   Bmp({.headerSize = 12, .pixels = BmpRows(W, H, 24, false, rgb)}), ref});

  // RLE, 6 x 4, bottom line first. Pixels the stream skips stay black, not
  // palette entry 0.
  const Bytes rle8 = {
      6, 1, 0, 0,                    // line 0: six of index 1, end of line
      0, 3, 2, 3, 4, 0, 3, 5, 0, 0,  // line 1: absolute 2 3 4 (padded), three of 5, end of line
      4, 7,                          // line 2: four of 7
      0, 2, 0, 1,                    // delta: up one line (line 3, x 4)
      2, 1, 0, 1};                   // two of 1, end of bitmap
  const int rleIndex[4][6] = {{-1, -1, -1, -1, 1, 1}, {7, 7, 7, 7, -1, -1}, {2, 3, 4, 5, 5, 5}, {1, 1, 1, 1, 1, 1}};
  const auto rleExpected = Expect(6, 4, [&](uint32_t x, uint32_t y) {
    return rleIndex[y][x] < 0 ? Black : PaletteColour(rleIndex[y][x]);
  });
  cases.push_back({"bmp RLE8 runs, absolute, delta", DecodeBmp,
                   Bmp({.width = 6, .height = 4, .bits = 8, .compression = 1, .palette = Palette(16), .pixels = rle8}),
                   rleExpected});
  // Short runs followed by an end of line, a delta and the end of the
  // bitmap: the pixels after them stay black.
  const Bytes rle8Short = {
      2, 3, 0, 0,               // line 0: two of 3, end of line
      1, 5, 0, 2, 2, 0, 1, 6,   // line 1: one of 5, two to the right, one of 6
      0, 1};                    // end of bitmap
  const int shortIndex[2][8] = {{5, -1, -1, 6, -1, -1, -1, -1}, {3, 3, -1, -1, -1, -1, -1, -1}};
  cases.push_back({"bmp RLE8 short runs, then pixels skipped", DecodeBmp,
                   Bmp({.width = 8, .height = 2, .bits = 8, .compression = 1, .palette = Palette(16), .pixels = rle8Short}),
                   Expect(8, 2, [&](uint32_t x, uint32_t y) {
                     return shortIndex[y][x] < 0 ? Black : PaletteColour(shortIndex[y][x]);
                   })});
  // The same picture as rle8. A byte holds two indices, high half first: 0x23 0x40 gives 2, 3 and
  // 4, and its last half is filler. A run such as 6, 0x11 counts pixels, not bytes.
  const Bytes rle4 = {
      6, 0x11, 0, 0,
      0, 3, 0x23, 0x40, 3, 0x55, 0, 0,  // absolute 2 3 4: two bytes, already even
      4, 0x77,
      0, 2, 0, 1,
      2, 0x11, 0, 1};
  cases.push_back({"bmp RLE4 runs, absolute, delta", DecodeBmp,
                   Bmp({.width = 6, .height = 4, .bits = 4, .compression = 2, .palette = Palette(16), .pixels = rle4}),
                   rleExpected});
  return cases;
}

std::vector<GoodCase> PcxCases() {
  std::vector<GoodCase> cases;
  const Expected ref = Expect(W, H, Ref);
  const auto planar24 = [](uint32_t y) {
    // Each line holds the red, green and blue planes one after another, 6 bytes each; what lies
    // past W in a plane is padding and stays 0.
    Bytes line(3 * 6, 0);
    for (uint32_t x = 0; x < W; ++x) {
      const Rgb c = Ref(x, y);
      line[x] = c.r, line[6 + x] = c.g, line[12 + x] = c.b;
    }
    return line;
  };
  cases.push_back({"pcx 24 bits, three planes", DecodePcx, Pcx({.planes = 3, .scanline = planar24}), ref});
  cases.push_back({"pcx 24 bits, uncompressed", DecodePcx, Pcx({.planes = 3, .rle = false, .scanline = planar24}), ref});
  cases.push_back({"pcx 32 bits, alpha plane ignored", DecodePcx,
                   Pcx({.planes = 4, .scanline = [&](uint32_t y) {
                          Bytes line = planar24(y);
                          line.resize(4 * 6, 0x55);
                          return line;
                        }}),
                   ref});

  // Wide enough for long runs: 100 x 3, index x / 10 + y, padded to 102 bytes.
  const auto wideIndex = [](uint32_t x, uint32_t y) { return x / 10 + y * 200; };
  // Row 1 holds the indices 200 to 209, all from 0xC0 up, which the run-length form can't store as
  // plain bytes. In row 2 the index passes 255 and wraps: x = 99 gives 9 + 400 = 409, stored as
  // 153, and the expectation wraps alike. The optional tail is one marker byte and 256 colours of
  // three bytes, 769 in all.
  cases.push_back({"pcx 8 bits, end palette", DecodePcx,
                   Pcx({.width = 100, .bytesPerLine = 102, .endPalette = Palette(256),
                        .scanline = [&](uint32_t y) {
                          Bytes line(102, 0);
                          for (uint32_t x = 0; x < 100; ++x) line[x] = uint8_t(wideIndex(x, y));
                          return line;
                        }}),
                   Expect(100, H, [&](uint32_t x, uint32_t y) { return PaletteColour(wideIndex(x, y) % 256); }),
                   1 + 256 * 3});

  const auto packed4 = [](uint32_t y) {
    Bytes line(6, 0);
    for (uint32_t x = 0; x < W; ++x) line[x / 2] |= uint8_t(IndexAt(x, y, 16) << (x % 2 ? 0 : 4));
    return line;
  };
  const Expected indexed16 = Expect(W, H, [](uint32_t x, uint32_t y) { return Indexed(x, y, 16); });
  cases.push_back({"pcx 4 bits packed, header palette", DecodePcx,
                   Pcx({.bits = 4, .headerPalette = Palette(16), .scanline = packed4}), indexed16});
  cases.push_back({"pcx 4 bits as four planes, header palette", DecodePcx,
                   Pcx({.bits = 1, .planes = 4, .bytesPerLine = 2, .headerPalette = Palette(16),
                        .scanline = [](uint32_t y) {
                          // Plane p carries bit p of the index, leftmost pixel in the top bit.
                          // Index 10 at x = 2 is binary 1010, so it sets bit 5 in planes 1 and 3
                          // and leaves planes 0 and 2 clear.
                          Bytes line(8, 0);
                          for (uint32_t x = 0; x < W; ++x)
                            for (uint32_t p = 0; p < 4; ++p)
                              line[p * 2 + x / 8] |= uint8_t(((IndexAt(x, y, 16) >> p) & 1) << (7 - x % 8));
                          return line;
                        }}),
                   indexed16});
  cases.push_back({"pcx 1 bit, black and white", DecodePcx,
                   Pcx({.bits = 1, .bytesPerLine = 2, .scanline = [](uint32_t y) {
                          Bytes line(2, 0);
                          for (uint32_t x = 0; x < W; ++x) line[0] |= uint8_t(IndexAt(x, y, 2) << (7 - x));
                          return line;
                        }}),
                   Expect(W, H, [](uint32_t x, uint32_t y) {
                     return IndexAt(x, y, 2) ? Rgb{255, 255, 255} : Black;
                   })});
  return cases;
}

std::vector<GoodCase> TgaCases() {
  std::vector<GoodCase> cases;
  const Expected ref = Expect(W, H, Ref);
  const auto rgb = [](uint32_t x, uint32_t y) { return Bgr24(Ref(x, y)); };
  struct Orientation {
    const char* name;
    uint8_t descriptor;
  };
  for (const Orientation o : {Orientation{"bottom-up", 0}, {"top-down", 0x20}, {"right to left", 0x10},
                              {"top-down right to left", 0x30}}) {
    cases.push_back({std::string("tga 24 bits ") + o.name, DecodeTga,
                     Tga({.descriptor = o.descriptor, .values = TgaValues(o.descriptor, rgb)}), ref});
  }
  // 0x28 is top-down, 0x20, with 8 alpha bits, 0x08. The alpha byte is x, different in every
  // column, so alpha that leaked into the colours would show. The id text stands between header
  // and pixels and has to be stepped over.
  cases.push_back({"tga 32 bits, image id, alpha ignored", DecodeTga,
                   Tga({.depth = 32, .descriptor = 0x28, .id = "a picture",
                        .values = TgaValues(0x28, [](uint32_t x, uint32_t y) { return Bgr24(Ref(x, y)) | x << 24; })}),
                   ref});
  // The top bit is no part of the colour: it is set here and clear in the 15-bit case below, and
  // both must give the same picture.
  cases.push_back({"tga 16 bits", DecodeTga,
                   Tga({.depth = 16, .values = TgaValues(0, [](uint32_t x, uint32_t y) { return Tga15(Ref(x, y)) | 0x8000; })}),
                   Expect(W, H, Ref, 7)});
  cases.push_back({"tga 15 bits", DecodeTga,
                   Tga({.depth = 15, .values = TgaValues(0, [](uint32_t x, uint32_t y) { return Tga15(Ref(x, y)); })}),
                   Expect(W, H, Ref, 7)});
  const auto grey = [](uint32_t x, uint32_t y) { return (x * 50 + y * 9) % 256; };
  const Expected greyExpected = Expect(W, H, [&](uint32_t x, uint32_t y) {
    const uint8_t v = uint8_t(grey(x, y));
    return Rgb{v, v, v};
  });
  cases.push_back({"tga grey", DecodeTga, Tga({.type = 3, .depth = 8, .values = TgaValues(0, grey)}), greyExpected});
  cases.push_back({"tga grey RLE", DecodeTga,
                   Tga({.type = 11, .depth = 8, .values = TgaValues(0, [](uint32_t x, uint32_t y) {
                          return (y * W + x) / 4 * 40u;
                        })}),
                   Expect(W, H, [](uint32_t x, uint32_t y) {
                     const uint8_t v = uint8_t((y * W + x) / 4 * 40);
                     return Rgb{v, v, v};
                   })});
  // Top-down order is needed here: the stripes run on from the end of one line to the start of the
  // next, and stay unbroken in the file when the lines are stored in reading order.
  cases.push_back({"tga 24 bits RLE, runs across lines", DecodeTga,
                   Tga({.type = 10, .descriptor = 0x20,
                        .values = TgaValues(0x20, [](uint32_t x, uint32_t y) { return Bgr24(Stripes(x, y)); })}),
                   Expect(W, H, Stripes)});
  cases.push_back({"tga 24 bits RLE, raw packets", DecodeTga,
                   Tga({.type = 10, .values = TgaValues(0, rgb)}), ref});

  // Colour-mapped: the map holds indices 10 to 15.
  for (uint32_t mapBits : {15u, 16u, 24u, 32u}) {
    // Stored indices begin at mapFirst: index 13 means entry 3 of the map, hence the 10 taken off
    // again in the expectation. Maps of 15 and 16 bits have five bits per colour and get an
    // allowance of 7; those of 24 and 32 must match exactly.
    const auto index = [](uint32_t x, uint32_t y) { return 10 + IndexAt(x, y, 6); };
    const auto want = Expect(
        W, H, [&](uint32_t x, uint32_t y) { return PaletteColour(index(x, y) - 10); },
        mapBits <= 16 ? 7 : 0);
    for (uint8_t type : {uint8_t{1}, uint8_t{9}}) {
      cases.push_back({"tga colour-mapped type " + std::to_string(type) + ", " + std::to_string(mapBits) + "-bit map",
                       DecodeTga,
                       Tga({.type = type, .depth = 8, .mapFirst = 10, .mapEntryBits = mapBits, .map = Palette(6),
                            .values = TgaValues(0, index)}),
                       want});
    }
  }
  return cases;
}

std::vector<GoodCase> PcdCases() {
  std::vector<GoodCase> cases;
  // Where the stored top-left marker lands once the picture is upright.
  struct Rotation {
    uint8_t orientation;
    bool sideways;
    bool markerRight, markerBottom;
  };
  // The marker is stored at the top left. Value 1 turns the picture a quarter to the left and
  // brings it to the bottom left, 2 a half turn to the bottom right, 3 a quarter to the right to
  // the top right.
  for (const Rotation r : {Rotation{0, false, false, false}, {1, true, false, true}, {2, false, true, true},
                           {3, true, true, false}}) {
    const uint32_t w = r.sideways ? 512 : 768, h = r.sideways ? 768 : 512;
    // Bit 0x08 is set on top of the orientation, so value 1 is passed as 9; the picture must come
    // out the same, which a decoder comparing the whole byte would miss.
    cases.push_back({"pcd orientation " + std::to_string(r.orientation), DecodePcd,
                     Pcd(r.orientation | 0x08),
                     Expect(w, h, [&](uint32_t x, uint32_t y) {
                       const bool inX = r.markerRight ? x >= w - 2 : x < 2;
                       const bool inY = r.markerBottom ? y >= h - 2 : y < 2;
                       return inX && inY ? PcdMarker : PcdGrey;
                     })});
  }
  return cases;
}

std::vector<GoodCase> AllGoodCases() {
  std::vector<GoodCase> all;
  for (auto&& part : {BmpCases(), PcxCases(), TgaCases(), PcdCases()})
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Sets a little-endian field in a copy of the file.
Bytes With(Bytes file, size_t offset, std::initializer_list<uint8_t> bytes) {
  // Takes the file by value, so the good one stays whole. With(bmp, 18, {0x30, 0x75, 0, 0}) puts
  // 0x7530 = 30000 in the width. A field past the end makes the file longer: the packet set at 18
  // follows directly on an 18-byte TGA header.
  if (file.size() < offset + bytes.size()) file.resize(offset + bytes.size());
  std::copy(bytes.begin(), bytes.end(), file.begin() + offset);
  return file;
}
Bytes Cut(Bytes file, size_t keep) {
  file.resize(std::min(file.size(), keep));
  return file;
}

std::vector<BadCase> BadCases() {
  const auto rgb = [](uint32_t x, uint32_t y) { return Bgr24(Ref(x, y)); };
  const Bytes bmp = Bmp({.pixels = BmpRows(W, H, 24, false, rgb)});
  const Bytes pcx = Pcx({.planes = 3, .scanline = [](uint32_t) { return Bytes(18, 0x40); }});
  const Bytes pcx8 = Pcx({.width = 100, .bytesPerLine = 100, .endPalette = Palette(256),
                          .scanline = [](uint32_t) { return Bytes(100, 7); }});
  const Bytes tga = Tga({.values = TgaValues(0, rgb)});
  const Bytes tgaRle = Tga({.type = 10, .values = TgaValues(0, rgb)});
  const Bytes pcd = Pcd(0);
  const auto rle = [](Bytes stream) {
    return Bmp({.width = 6, .height = 4, .bits = 8, .compression = 1, .palette = Palette(16), .pixels = stream});
  };
  // Palette indices past the palette (six entries) or outside the colour map
  // (indices 10 to 15).
  const Bytes bmpShortPalette = Bmp({.bits = 8, .palette = Palette(6), .declaredColours = 6,
                                     .pixels = BmpRows(W, H, 8, false, [](uint32_t, uint32_t) { return 6; })});
  const auto tgaMapped = [](uint8_t type, uint32_t index) {
    return Tga({.type = type, .depth = 8, .mapFirst = 10, .mapEntryBits = 24, .map = Palette(6),
                .values = TgaValues(0, [=](uint32_t, uint32_t) { return index; })});
  };
  // Several rows aim at the arithmetic. A height of 0x80000000 has no positive counterpart in 32
  // bits, so it can't simply be negated. 0x7FFFFFFF by 0x7FFFFFFF overflows 32 bits when
  // multiplied; 30000 x 30000 does not, but asks for far more pixels than the file could hold. The
  // TGA packet 0x84 stands for 4 + 1 = 5 pixels where the 2 x 2 picture has 4.
  return {
      {"bmp palette index past the palette", DecodeBmp, bmpShortPalette},
      {"bmp RLE8 palette index past the palette", DecodeBmp,
       Bmp({.width = 6, .height = 4, .bits = 8, .compression = 1, .palette = Palette(6), .declaredColours = 6,
            .pixels = {6, 9, 0, 1}})},
      {"tga index below the colour map", DecodeTga, tgaMapped(1, 9)},
      {"tga index past the colour map", DecodeTga, tgaMapped(1, 16)},
      {"tga RLE index past the colour map", DecodeTga, tgaMapped(9, 16)},
      {"empty bmp", DecodeBmp, {}},
      {"bmp without signature", DecodeBmp, With(bmp, 0, {'X', 'M'})},
      {"bmp truncated pixels", DecodeBmp, Cut(bmp, bmp.size() - 20)},
      {"bmp truncated header", DecodeBmp, Cut(bmp, 30)},
      {"bmp huge declared size", DecodeBmp, With(bmp, 18, {0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0x7F})},
      {"bmp 30000 x 30000 in a small file", DecodeBmp, With(bmp, 18, {0x30, 0x75, 0, 0, 0x30, 0x75, 0, 0})},
      {"bmp zero height", DecodeBmp, With(bmp, 22, {0, 0, 0, 0})},
      {"bmp negative width", DecodeBmp, With(bmp, 18, {0xFB, 0xFF, 0xFF, 0xFF})},
      {"bmp lowest height", DecodeBmp, With(bmp, 22, {0, 0, 0, 0x80})},
      {"bmp 7 bits", DecodeBmp, With(bmp, 28, {7, 0})},
      {"bmp bit fields at 8 bits", DecodeBmp, With(bmp, 28, {8, 0, 3, 0})},
      {"bmp embedded JPEG", DecodeBmp, With(bmp, 30, {4})},
      {"bmp pixel offset past the end", DecodeBmp, With(bmp, 10, {0, 0, 1, 0})},
      {"bmp RLE8 run past the row", DecodeBmp, rle({7, 1, 0, 1})},
      {"bmp RLE8 absolute run past the row", DecodeBmp, rle({4, 1, 0, 3, 1, 2, 3, 0, 0, 1})},
      {"bmp RLE8 delta past the row", DecodeBmp, rle({0, 2, 7, 0, 0, 1})},
      {"bmp RLE8 delta past the last line", DecodeBmp, rle({0, 2, 0, 5, 1, 1, 0, 1})},
      {"bmp RLE8 line past the last", DecodeBmp, rle({0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 1})},
      {"bmp RLE8 absolute run cut off", DecodeBmp, rle({0, 5, 1, 2})},
      {"bmp RLE8 without end", DecodeBmp, rle({6, 1, 0, 0})},
      {"empty pcx", DecodePcx, {}},
      {"pcx truncated", DecodePcx, Cut(pcx, pcx.size() - 3)},
      {"pcx header only", DecodePcx, Cut(pcx, 128)},
      {"pcx huge declared size", DecodePcx, With(With(pcx, 8, {0xFE, 0xFF, 0xFE, 0xFF}), 66, {0xFF, 0xFF})},
      {"pcx many lines, palette bytes as data", DecodePcx, With(pcx8, 10, {0xFF, 0x7F})},
      {"pcx end before start", DecodePcx, With(pcx, 4, {10, 0})},
      {"pcx bytes per line short of the width", DecodePcx, With(pcx, 66, {2, 0})},
      {"pcx zero bytes per line", DecodePcx, With(pcx, 66, {0, 0})},
      {"pcx 5 bits", DecodePcx, With(pcx, 3, {5})},
      {"pcx 8 bits in 2 planes", DecodePcx, With(pcx, 65, {2})},
      {"pcx wrong maker byte", DecodePcx, With(pcx, 0, {0x0B})},
      {"pcx unknown encoding", DecodePcx, With(pcx, 2, {2})},
      {"empty tga", DecodeTga, {}},
      {"tga truncated", DecodeTga, Cut(tga, tga.size() - 1)},
      {"tga RLE truncated", DecodeTga, Cut(tgaRle, tgaRle.size() - 1)},
      {"tga huge declared size", DecodeTga, With(tga, 12, {0xFF, 0xFF, 0xFF, 0xFF})},
      {"tga zero width", DecodeTga, With(tga, 12, {0, 0})},
      {"tga RLE packet past the last pixel", DecodeTga,
       With(Tga({.type = 10, .width = 2, .height = 2, .values = {}}), 18, {0x84, 1, 2, 3})},
      {"tga no image", DecodeTga, With(tga, 2, {0})},
      {"tga compressed type 32", DecodeTga, With(tga, 2, {32})},
      {"tga 12 bits", DecodeTga, With(tga, 16, {12})},
      {"tga colour-mapped without a map", DecodeTga, With(With(tga, 2, {1}), 16, {8})},
      {"tga colour map past the end", DecodeTga,
       Cut(Tga({.type = 1, .depth = 8, .mapEntryBits = 24, .map = Palette(200), .values = {}}), 100)},
      {"tga 20-bit map entries", DecodeTga,
       With(Tga({.type = 1, .depth = 8, .mapEntryBits = 24, .map = Palette(2), .values = TgaValues(0, [](uint32_t x, uint32_t y) { return IndexAt(x, y, 2); })}), 7, {20})},
      {"tga id past the end", DecodeTga, With(Cut(tga, 18), 0, {200})},
      {"empty pcd", DecodePcd, {}},
      {"pcd bad signature", DecodePcd, With(pcd, 0x800, {'P', 'C', 'D', '_', 'X'})},
      {"pcd truncated base image", DecodePcd, Cut(pcd, pcd.size() - 1)},
      {"pcd header only", DecodePcd, Cut(pcd, 0x30000)},
  };
}

TEST(AlbumDecoders, GeneratedPicturesDecodeToTheirPixels) {
  for (const GoodCase& c : AllGoodCases()) {
    SCOPED_TRACE(c.name);
    picture::Picture got;
    ASSERT_TRUE(DecodeBytes(c.decode, c.file, got));
    ExpectPicture(got, c.want);
  }
}

// Wide PCX files whose runs take every form a writer may give them (split
// anywhere, across line ends, escaped single bytes, empty runs, literal
// stretches of every length), so that the loops that take many bytes at a
// time run: this processor's fastest loops and the baseline ones both give
// the lines' exact pixels.
TEST(AlbumDecoders, PcxRunsOfEveryFormDecodeExactlyWithEitherLoops) {
  struct Kind {
    const char* name;
    uint32_t planes, width;
  };
  const Kind kinds[] = {{"24 bits", 3, 1001}, {"8 bits, end palette", 1, 2999}};
  // Lambdas that capture nothing turn into plain function pointers, so each can be passed as a
  // Decoder with the choice of loops fixed inside.
  const Decoder loops[] = {
      [](picture::ByteSource& f, picture::Picture& o) { return DecodePcx(f, o, PcxKernels::Fastest); },
      [](picture::ByteSource& f, picture::Picture& o) { return DecodePcx(f, o, PcxKernels::Baseline); }};
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    const uint32_t height = 23, bytesPerLine = kind.width + 1;  // even, as writers keep it
    const size_t lineBytes = size_t{bytesPerLine} * kind.planes;
    uint32_t seed = 7;
    // A fixed seed gives the same file in each run, so a failure can be repeated. The low bits of
    // such a generator repeat after a few steps, so the lowest 8 are dropped. n must not be 0.
    const auto random = [&](uint32_t n) {
      seed = seed * 1664525u + 1013904223u;
      return (seed >> 8) % n;
    };
    // Stretches of noise, of one byte and of slow gradients.
    Bytes lines;
    while (lines.size() < lineBytes * height) {
      // Form 0 is noise, 1 repeats one byte, 2 climbs by one for every three bytes, wrapping at
      // 256. Between them they give literal stretches, long runs and runs of three.
      const uint32_t length = 1 + random(200), form = random(3), start = random(256);
      for (uint32_t i = 0; i < length; ++i)
        lines.push_back(uint8_t(form == 0 ? random(256) : form == 1 ? start : start + i / 3));
    }
    lines.resize(lineBytes * height);
    Bytes data;
    for (size_t i = 0; i < lines.size();) {
      // 0xC0 is a run of length 0: the byte after it is read and nothing is written. i does not
      // move.
      if (random(50) == 0) data.insert(data.end(), {0xC0, uint8_t(random(256))});
      size_t run = 1;
      while (i + run < lines.size() && run < 63 && lines[i + run] == lines[i]) ++run;
      // Takes any part of the run, so equal bytes are split at arbitrary places; 63 is the most
      // that the six count bits hold.
      const size_t take = 1 + random(uint32_t(run));
      // A byte from 0xC0 up must go out as a run even when single, or it would be read as a count:
      // 0xC8 becomes 0xC1 0xC8. Now and then a smaller byte is escaped too, which is allowed.
      if (take > 1 || lines[i] >= 0xC0 || random(8) == 0)
        data.insert(data.end(), {uint8_t(0xC0 | take), lines[i]});
      else
        data.push_back(lines[i]);
      i += take;
    }
    // The fixture writes the file uncompressed, which yields a proper header and end palette at
    // known places. The data between them is then exchanged for the runs made above.
    Bytes file = Pcx({.planes = kind.planes, .width = kind.width, .height = height, .bytesPerLine = bytesPerLine,
                      .rle = false, .endPalette = kind.planes == 1 ? Palette(256) : std::vector<Rgb>{},
                      .scanline = [&](uint32_t y) {
                        return Bytes(lines.begin() + y * lineBytes, lines.begin() + (y + 1) * lineBytes);
                      }});
    // Copied before the resize throws it away. With three planes there is no palette and the copy
    // is empty.
    const Bytes endPalette(file.begin() + 128 + lines.size(), file.end());
    file.resize(128);
    file[2] = 1;
    file.insert(file.end(), data.begin(), data.end());
    file.insert(file.end(), endPalette.begin(), endPalette.end());
    const Expected want = Expect(kind.width, height, [&](uint32_t x, uint32_t y) {
      const uint8_t* line = &lines[y * lineBytes];
      return kind.planes == 3 ? Rgb{line[x], line[bytesPerLine + x], line[2 * bytesPerLine + x]}
                              : PaletteColour(line[x]);
    });
    for (const Decoder decode : loops) {
      SCOPED_TRACE(decode == loops[0] ? "fastest loops" : "baseline loops");
      picture::Picture got;
      ASSERT_TRUE(DecodeBytes(decode, file, got));
      ExpectPicture(got, want);
    }
  }
}

TEST(AlbumDecoders, DamagedPicturesGiveNoPicture) {
  for (const BadCase& c : BadCases()) {
    SCOPED_TRACE(c.name);
    picture::Picture got;
    got.width = 1;  // must be cleared
    EXPECT_FALSE(DecodeBytes(c.decode, c.file, got));
    EXPECT_TRUE(got.empty());
  }
}

// Every prefix of every good file gives no picture, and no crash or
// over-read (the native build runs this under the address sanitizer).
TEST(AlbumDecoders, EveryPrefixGivesNoPicture) {
  for (const GoodCase& c : AllGoodCases()) {
    if (c.file.size() > 4096) continue;  // Photo CD: its own cases above
    SCOPED_TRACE(c.name);
    // The tail is added on the left, since an unsigned size less the tail would wrap for a very
    // short file. A file of 100 bytes with a tail of 3 is tried up to 96 bytes; with 97 it may
    // already be complete.
    for (size_t keep = 0; keep + c.optionalTail < c.file.size(); ++keep) {
      picture::Picture got;
      const Bytes cut(c.file.begin(), c.file.begin() + keep);
      EXPECT_FALSE(DecodeBytes(c.decode, cut, got)) << "the first " << keep << " of " << c.file.size() << " bytes";
    }
  }
}

// The one byte reader over a file and over memory: the same fields from the
// same bytes whatever the buffer's edges, and the first failure sticks.
TEST(ByteReader, ReadsFilesAndMemoryAlikeAndAFailureSticks) {
  const auto path = std::filesystem::temp_directory_path() / "album_decoders_read.bin";
  Bytes bytes(3000000);
  // The pattern repeats after 251 bytes, a prime, so data taken from a place off by a power of two
  // does not look right by chance.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i % 251);
  {
    // Binary mode keeps Windows from turning each byte 10 into two; the block closes the stream,
    // so the whole file is written out before it is opened for reading.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  // Held by pointer so that it can be closed before the end of the test: Windows does not normally
  // delete a file that is open.
  auto file = std::make_unique<picture::FileSource>(path.string().c_str());
  ASSERT_TRUE(file->opened());
  picture::MemorySource memory(bytes.data(), bytes.size());
  for (picture::ByteSource* source : {static_cast<picture::ByteSource*>(file.get()), static_cast<picture::ByteSource*>(&memory)}) {
    ASSERT_EQ(source->Size(), bytes.size());
    // Starts at offset 5, where the pattern makes the value equal to the offset: 5, then 6 and 7,
    // then 8 to 11, which leaves the reader at 12.
    picture::ByteReader in(*source, 5);
    EXPECT_EQ(in.U8(), 5);
    EXPECT_EQ(in.U16LE(), 6 | 7 << 8);
    EXPECT_EQ(in.U32BE(), 0x08090A0Bu);
    // Across the buffer's edge, then a large read straight from the source.
    ASSERT_TRUE(in.Skip(picture::ByteReader::MaxSpan - 20));
    const uint64_t at = in.offset();
    // 12 + MaxSpan - 20 = MaxSpan - 8, so the span of 100 begins 8 bytes before offset MaxSpan and
    // ends 92 after it.
    EXPECT_EQ(at, picture::ByteReader::MaxSpan - 8);
    const uint8_t* span = in.Span(100);
    ASSERT_NE(span, nullptr);
    EXPECT_TRUE(std::equal(span, span + 100, bytes.begin() + at));
    Bytes large(1500000);
    ASSERT_TRUE(in.Bytes(large.data(), large.size()));
    EXPECT_TRUE(std::equal(large.begin(), large.end(), bytes.begin() + at + 100));
    EXPECT_EQ(in.U8(), bytes[at + 100 + large.size()]);
    // Two bytes before the end: the 16-bit read below takes exactly the rest, and reading up to
    // the last byte is not yet a failure.
    ASSERT_TRUE(in.Seek(2999998));
    EXPECT_EQ(in.remaining(), 2u);
    EXPECT_EQ(in.U16BE(), bytes[2999998] << 8 | bytes[2999999]);
    EXPECT_TRUE(in.ok());
    // Past the end: zeros from now on, even after a seek back.
    EXPECT_EQ(in.U8(), 0);
    EXPECT_FALSE(in.ok());
    // Offset 0 is valid, but the reader has failed already and refuses it.
    EXPECT_FALSE(in.Seek(0));
    EXPECT_EQ(in.U32LE(), 0u);
    EXPECT_EQ(in.Span(1), nullptr);
    EXPECT_EQ(in.remaining(), 0u);
    // Skips and seeks beyond the end fail at once.
    picture::ByteReader skipping(*source);
    EXPECT_FALSE(skipping.Skip(bytes.size() + 1));
    EXPECT_FALSE(skipping.ok());
    picture::ByteReader seeking(*source, bytes.size() + 1);
    EXPECT_FALSE(seeking.ok());
  }
  file.reset();  // closes the file
  picture::FileSource missing((path.string() + ".missing").c_str());
  EXPECT_FALSE(missing.opened());
  // A reader over a source that did not open behaves like one past the end: zeros and a failed
  // state, no crash.
  picture::ByteReader none(missing);
  EXPECT_EQ(none.U8(), 0);
  EXPECT_FALSE(none.ok());
  EXPECT_FALSE(picture::FileSource("").opened());
  std::filesystem::remove(path);
}

}  // namespace
