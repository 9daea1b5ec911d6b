// Writers of the test pictures in the BMP, PCX and TGA formats, shared by the
// decoder tests, the fuzzers' seed writers and the sample-album tool. Each
// format has one writer; its fields describe the file, so that tests can also
// write damaged or unusual files. Portable C++, no test framework.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace fixtures {

using Bytes = std::vector<uint8_t>;

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
};
constexpr Rgb Black{0, 0, 0};

inline void Put8(Bytes& out, uint32_t v) { out.push_back(static_cast<uint8_t>(v)); }
inline void Put16(Bytes& out, uint32_t v) { Put8(out, v), Put8(out, v >> 8); }
inline void Put32(Bytes& out, uint32_t v) { Put16(out, v), Put16(out, v >> 16); }
inline void Append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// The size of the decoder tests' pictures: 5 x 3 (odd width: rows need padding).
constexpr uint32_t W = 5, H = 3;

// ---- BMP ----

// Rows in file order (bottom-up unless topDown), padded to 4 bytes. `value`
// gives the palette index, or the packed pixel for 16 and 32 bits, or 0xRRGGBB.
inline Bytes BmpRows(uint32_t width, uint32_t height, uint32_t bits, bool topDown,
                     const std::function<uint32_t(uint32_t, uint32_t)>& value) {
  Bytes out;
  const size_t stride = (size_t{width} * bits + 31) / 32 * 4;
  for (uint32_t r = 0; r < height; ++r) {
    const uint32_t y = topDown ? r : height - 1 - r;
    Bytes row(stride, 0);
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t v = value(x, y);
      switch (bits) {
        case 1: case 4: case 8: {
          const size_t bit = size_t{x} * bits;
          row[bit / 8] |= static_cast<uint8_t>(v << (8 - bits - bit % 8));
          break;
        }
        case 16: row[2 * x] = uint8_t(v), row[2 * x + 1] = uint8_t(v >> 8); break;
        case 24: row[3 * x] = uint8_t(v), row[3 * x + 1] = uint8_t(v >> 8), row[3 * x + 2] = uint8_t(v >> 16); break;
        case 32: for (int i = 0; i < 4; ++i) row[4 * x + i] = uint8_t(v >> (8 * i)); break;
      }
    }
    Append(out, row);
  }
  return out;
}

struct BmpFields {
  uint32_t headerSize = 40;  // 12 (core), 40 or 108
  int32_t width = W, height = H;
  uint32_t bits = 24;
  uint32_t compression = 0;
  std::vector<Rgb> palette = {};
  uint32_t declaredColours = 0;
  std::vector<uint32_t> masks = {};  // red, green, blue
  Bytes pixels = {};
};

inline Bytes Bmp(const BmpFields& s) {
  Bytes header;
  Put32(header, s.headerSize);
  if (s.headerSize == 12) {
    Put16(header, s.width), Put16(header, s.height), Put16(header, 1), Put16(header, s.bits);
  } else {
    Put32(header, s.width), Put32(header, s.height), Put16(header, 1), Put16(header, s.bits);
    Put32(header, s.compression), Put32(header, uint32_t(s.pixels.size()));
    Put32(header, 2835), Put32(header, 2835), Put32(header, s.declaredColours), Put32(header, 0);
    // In a 40-byte header the masks follow it; later headers hold them.
    for (uint32_t m : s.masks) Put32(header, m);
    while (header.size() < s.headerSize) Put8(header, 0);
  }
  for (const Rgb& c : s.palette) {
    Put8(header, c.b), Put8(header, c.g), Put8(header, c.r);
    if (s.headerSize != 12) Put8(header, 0);
  }
  Bytes file{'B', 'M'};
  Put32(file, uint32_t(14 + header.size() + s.pixels.size()));
  Put32(file, 0);
  Put32(file, uint32_t(14 + header.size()));
  Append(file, header);
  Append(file, s.pixels);
  return file;
}

// ---- PCX ----

// RLE of one scanline: runs of up to 63, single bytes of 0xC0 and above as runs.
inline void PcxRle(Bytes& out, const Bytes& line) {
  for (size_t i = 0; i < line.size();) {
    size_t n = 1;
    while (i + n < line.size() && line[i + n] == line[i] && n < 63) ++n;
    if (n > 1 || line[i] >= 0xC0) Put8(out, 0xC0 | n);
    Put8(out, line[i]);
    i += n;
  }
}

struct PcxFields {
  uint8_t version = 5;
  uint32_t bits = 8, planes = 1;
  uint32_t width = W, height = H;
  uint32_t bytesPerLine = 6;
  bool rle = true;
  std::vector<Rgb> headerPalette;
  std::vector<Rgb> endPalette;
  std::function<Bytes(uint32_t y)> scanline;  // bytesPerLine * planes bytes
};

inline Bytes Pcx(const PcxFields& s) {
  Bytes file{0x0A, s.version, uint8_t(s.rle ? 1 : 0), uint8_t(s.bits)};
  Put16(file, 0), Put16(file, 0), Put16(file, s.width - 1), Put16(file, s.height - 1);
  Put16(file, 72), Put16(file, 72);
  for (size_t i = 0; i < 16; ++i) {
    const Rgb c = i < s.headerPalette.size() ? s.headerPalette[i] : Black;
    Put8(file, c.r), Put8(file, c.g), Put8(file, c.b);
  }
  Put8(file, 0), Put8(file, s.planes), Put16(file, s.bytesPerLine), Put16(file, 1);
  file.resize(128, 0);
  for (uint32_t y = 0; y < s.height; ++y) {
    const Bytes line = s.scanline(y);
    if (s.rle) PcxRle(file, line); else Append(file, line);
  }
  if (!s.endPalette.empty()) {
    Put8(file, 0x0C);
    for (uint32_t i = 0; i < 256; ++i) {
      const Rgb c = i < s.endPalette.size() ? s.endPalette[i] : Black;
      Put8(file, c.r), Put8(file, c.g), Put8(file, c.b);
    }
  }
  return file;
}

// ---- TGA ----

struct TgaFields {
  uint8_t type = 2;
  uint32_t depth = 24;
  uint32_t width = W, height = H;
  uint8_t descriptor = 0;  // bit 5: top-down, bit 4: right to left
  std::string id;
  uint32_t mapFirst = 0, mapEntryBits = 0;
  std::vector<Rgb> map;
  std::vector<uint32_t> values;  // pixel values in file order
};

inline void TgaPixel(Bytes& out, uint32_t bits, uint32_t v) {
  for (uint32_t i = 0; i < (bits + 7) / 8; ++i) Put8(out, v >> (8 * i));
}
inline uint32_t Tga15(Rgb c) { return uint32_t(c.r >> 3) << 10 | uint32_t(c.g >> 3) << 5 | (c.b >> 3); }
inline uint32_t Bgr24(Rgb c) { return uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b; }

inline Bytes Tga(const TgaFields& s) {
  Bytes file;
  Put8(file, s.id.size()), Put8(file, s.map.empty() ? 0 : 1), Put8(file, s.type);
  Put16(file, s.mapFirst), Put16(file, s.map.size()), Put8(file, s.mapEntryBits);
  Put16(file, 0), Put16(file, 0), Put16(file, s.width), Put16(file, s.height);
  Put8(file, s.depth), Put8(file, s.descriptor);
  file.insert(file.end(), s.id.begin(), s.id.end());
  for (const Rgb& c : s.map) TgaPixel(file, s.mapEntryBits, s.mapEntryBits <= 16 ? Tga15(c) : Bgr24(c) | 0xFF000000);
  if (s.type < 9) {
    for (uint32_t v : s.values) TgaPixel(file, s.depth, v);
    return file;
  }
  // RLE over the whole pixel stream, so packets cross lines.
  for (size_t i = 0; i < s.values.size();) {
    size_t n = 1;
    while (i + n < s.values.size() && s.values[i + n] == s.values[i] && n < 128) ++n;
    if (n > 1) {
      Put8(file, 0x80 | (n - 1));
      TgaPixel(file, s.depth, s.values[i]);
    } else {
      size_t raw = 1;
      while (i + raw < s.values.size() && raw < 128 &&
             (i + raw + 1 >= s.values.size() || s.values[i + raw + 1] != s.values[i + raw]))
        ++raw;
      Put8(file, raw - 1);
      for (size_t k = 0; k < raw; ++k) TgaPixel(file, s.depth, s.values[i + k]);
      n = raw;
    }
    i += n;
  }
  return file;
}

}  // namespace fixtures
