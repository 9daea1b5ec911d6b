// BMP: core (12-byte) and info (40-byte and later) headers; 1, 4, 8, 16, 24
// and 32 bits; uncompressed, RLE8, RLE4 and bit fields. A palette index past
// the palette makes the file bad; pixels an RLE picture never sets are black.
#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "album_decoders.h"
#include "colour.h"

namespace album_decoders {

using picture::ByteReader;

namespace {

constexpr uint32_t CompressionRgb = 0;
constexpr uint32_t CompressionRle8 = 1;
constexpr uint32_t CompressionRle4 = 2;
constexpr uint32_t CompressionBitFields = 3;
constexpr uint32_t CompressionAlphaBitFields = 6;

struct BmpLayout {
  uint32_t width = 0;
  uint32_t height = 0;
  bool topDown = false;
  uint32_t bitCount = 0;
  uint32_t compression = CompressionRgb;
  uint32_t masks[3] = {};  // red, green, blue
  std::vector<Bgr> palette;
  uint64_t pixelOffset = 0;
  mutable bool indexPastPalette = false;  // set while decoding
};

// One colour channel of a bit-field pixel, scaled to 0..255.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  uint32_t max = 0;

  explicit Channel(uint32_t m) : mask(m) {
    if (mask != 0) {
      shift = std::countr_zero(mask);
      max = mask >> shift;
    }
  }
  uint8_t operator()(uint32_t pixel) const {
    if (max == 0) return 0;
    const uint64_t v = (pixel & mask) >> shift;
    return static_cast<uint8_t>((v * 255 + max / 2) / max);
  }
};

bool ReadLayout(ByteReader& in, BmpLayout& bmp) {
  const uint64_t fileSize = in.source().Size();
  // The file header, the info header's fields and the masks that may follow it.
  uint8_t h[66] = {};
  if (!in.Bytes(h, 18) || h[0] != 'B' || h[1] != 'M') return false;
  const uint32_t dataOffset = U32At(h + 10);
  const uint32_t headerSize = U32At(h + 14);
  if (headerSize > fileSize - 14 || (headerSize != 12 && headerSize < 40)) return false;
  if (!in.Bytes(h + 18, std::min<uint32_t>(headerSize, 52) - 4)) return false;

  size_t paletteEntrySize = 4;
  uint32_t paletteCount = 0;
  int64_t height = 0;
  if (headerSize == 12) {  // the old core header
    bmp.width = U16At(h + 18);
    height = U16At(h + 20);
    bmp.bitCount = U16At(h + 24);
    paletteEntrySize = 3;
  } else {
    const int32_t width = static_cast<int32_t>(U32At(h + 18));
    if (width <= 0) return false;
    bmp.width = static_cast<uint32_t>(width);
    height = static_cast<int32_t>(U32At(h + 22));
    bmp.bitCount = U16At(h + 28);
    bmp.compression = U32At(h + 30);
    paletteCount = U32At(h + 46);
  }
  if (height < 0) {
    bmp.topDown = true;
    height = -height;
  }
  if (height == 0 || height > 0x7FFFFFFF) return false;
  bmp.height = static_cast<uint32_t>(height);

  switch (bmp.bitCount) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: return false;
  }
  uint64_t paletteStart = 14 + uint64_t{headerSize};
  switch (bmp.compression) {
    case CompressionRgb:
      if (bmp.bitCount == 16) {
        bmp.masks[0] = 0x7C00, bmp.masks[1] = 0x03E0, bmp.masks[2] = 0x001F;
      } else if (bmp.bitCount == 32) {
        bmp.masks[0] = 0xFF0000, bmp.masks[1] = 0xFF00, bmp.masks[2] = 0xFF;
      }
      break;
    case CompressionRle8:
      if (bmp.bitCount != 8) return false;
      break;
    case CompressionRle4:
      if (bmp.bitCount != 4) return false;
      break;
    case CompressionBitFields:
    case CompressionAlphaBitFields:
      if (bmp.bitCount != 16 && bmp.bitCount != 32) return false;
      // A plain info header is followed by the masks; later headers hold them.
      if (headerSize == 40) {
        if (!in.Bytes(h + 54, 12)) return false;
        paletteStart += bmp.compression == CompressionAlphaBitFields ? 16 : 12;
      } else if (headerSize < 52) {
        return false;
      }
      for (int i = 0; i < 3; ++i) bmp.masks[i] = U32At(h + 54 + 4 * i);
      break;
    default:
      return false;  // embedded JPEG or PNG, or unknown
  }

  if (bmp.bitCount <= 8) {
    const uint32_t depthCount = 1u << bmp.bitCount;
    if (paletteCount == 0 || paletteCount > depthCount) paletteCount = depthCount;
    // Some writers declare the full palette but store less before the pixels.
    if (dataOffset > paletteStart) {
      paletteCount = static_cast<uint32_t>(
          std::min<uint64_t>(paletteCount, (dataOffset - paletteStart) / paletteEntrySize));
    }
    const uint8_t* entries = in.Seek(paletteStart) ? in.Span(paletteCount * paletteEntrySize) : nullptr;
    if (!entries) return false;
    bmp.palette.resize(paletteCount);
    for (uint32_t i = 0; i < paletteCount; ++i) {
      const uint8_t* entry = entries + i * paletteEntrySize;
      bmp.palette[i] = Bgr{entry[0], entry[1], entry[2]};
    }
    paletteStart += paletteCount * paletteEntrySize;
  }
  // An offset of 0 (or one inside the headers) means right after the palette.
  bmp.pixelOffset = dataOffset >= paletteStart ? dataOffset : paletteStart;
  return in.Seek(bmp.pixelOffset);
}

Bgr PaletteColour(const BmpLayout& bmp, uint32_t index) {
  if (index < bmp.palette.size()) return bmp.palette[index];
  bmp.indexPastPalette = true;
  return Bgr{};
}

uint8_t* OutputRow(picture::Picture& out, const BmpLayout& bmp, uint32_t fileRow) {
  return out.row(bmp.topDown ? fileRow : bmp.height - 1 - fileRow);
}

// One stored row of an uncompressed bitmap (other than 24 bits) to pixels.
void ConvertRow(const BmpLayout& bmp, const uint8_t* src, uint8_t* dst) {
  const uint32_t width = bmp.width;
  switch (bmp.bitCount) {
    case 1:
      for (uint32_t x = 0; x < width; ++x, dst += 3) Put(dst, PaletteColour(bmp, (src[x >> 3] >> (7 - (x & 7))) & 1));
      return;
    case 4:
      for (uint32_t x = 0; x < width; ++x, dst += 3) Put(dst, PaletteColour(bmp, (src[x >> 1] >> ((x & 1) ? 0 : 4)) & 15));
      return;
    case 8:
      for (uint32_t x = 0; x < width; ++x, dst += 3) Put(dst, PaletteColour(bmp, src[x]));
      return;
  }
  if (bmp.bitCount == 32 && bmp.masks[0] == 0xFF0000 && bmp.masks[1] == 0xFF00 && bmp.masks[2] == 0xFF) {
    for (uint32_t x = 0; x < width; ++x, dst += 3, src += 4) dst[0] = src[0], dst[1] = src[1], dst[2] = src[2];
    return;
  }
  const Channel red(bmp.masks[0]), green(bmp.masks[1]), blue(bmp.masks[2]);
  for (uint32_t x = 0; x < width; ++x, dst += 3) {
    const uint32_t pixel = bmp.bitCount == 16 ? U16At(src + 2 * x) : U32At(src + 4 * x);
    dst[0] = blue(pixel), dst[1] = green(pixel), dst[2] = red(pixel);
  }
}

bool DecodeUncompressed(ByteReader& in, const BmpLayout& bmp, picture::Picture& out) {
  const uint64_t rowBits = uint64_t{bmp.width} * bmp.bitCount;
  const uint64_t rowBytes = (rowBits + 7) / 8;
  const uint64_t stride = picture::DibStride(bmp.width, bmp.bitCount);
  // The last row's padding may be missing.
  if (!picture::CheckSize("bmp", bmp.width, bmp.height) ||
      !picture::CheckData("bmp", bmp.width, bmp.height, stride * (bmp.height - 1) + rowBytes, in.remaining()) ||
      !picture::Allocate(out, bmp.width, bmp.height))
    return false;

  if (bmp.bitCount == 24 && !bmp.topDown) {
    // Stored exactly as the packed bitmap keeps its rows: one read straight
    // into place, then the padding cleared as the bitmap has it.
    uint8_t* first = out.row(bmp.height - 1);
    if (!in.Bytes(first, static_cast<size_t>(stride * (bmp.height - 1) + rowBytes))) return false;
    for (uint32_t y = 0; y < bmp.height; ++y) std::memset(first + y * stride + rowBytes, 0, stride - rowBytes);
    return true;
  }
  std::vector<uint8_t> spare;
  for (uint32_t y = 0; y < bmp.height; ++y) {
    uint8_t* dst = OutputRow(out, bmp, y);
    if (bmp.bitCount == 24) {
      if (!in.Bytes(dst, rowBytes)) return false;
    } else {
      const uint8_t* src = ReadRow(in, rowBytes, spare);
      if (!src) return false;
      ConvertRow(bmp, src, dst);
    }
    if (y + 1 < bmp.height && !in.Skip(stride - rowBytes)) return false;
  }
  return true;
}

// The fewest bytes RLE data can hold for the picture: a run covers at most
// 255 pixels in two bytes, and every row must be written. (A writer could skip
// rows by deltas or end early, but then most of its picture is black; such a
// file is refused rather than let a few bytes claim a gigabyte picture.)
uint64_t FewestRleBytes(const BmpLayout& bmp) {
  return uint64_t{bmp.height} * ((uint64_t{bmp.width} + 254) / 255) * 2;
}

// The palette as 4-byte entries (blue, green, red, 0) for the RLE decoder, so
// that a pixel is one 4-byte store. Consecutive pixels overlap by a byte,
// which the next pixel overwrites; the last pixel of a run is stored as 3
// bytes, so nothing past the run is touched. Indices past the palette give
// black and mark the file bad.
struct WidePalette {
  uint32_t entry[256] = {};
  uint32_t count = 0;

  explicit WidePalette(const BmpLayout& bmp) : count(static_cast<uint32_t>(bmp.palette.size())) {
    for (uint32_t i = 0; i < count; ++i)
      entry[i] = uint32_t{bmp.palette[i].b} | uint32_t{bmp.palette[i].g} << 8 | uint32_t{bmp.palette[i].r} << 16;
  }
  uint32_t operator()(const BmpLayout& bmp, uint32_t index) const {
    if (index >= count) bmp.indexPastPalette = true;
    return entry[index];
  }
};

inline void Store4(uint8_t* pixel, uint32_t bgr) { std::memcpy(pixel, &bgr, 4); }
inline void Store3(uint8_t* pixel, uint32_t bgr) {
  pixel[0] = static_cast<uint8_t>(bgr);
  pixel[1] = static_cast<uint8_t>(bgr >> 8);
  pixel[2] = static_cast<uint8_t>(bgr >> 16);
}

// RLE8 and RLE4: runs, end of line, end of bitmap, delta and absolute runs.
// A run or delta past the row or the last line makes the file bad.
bool DecodeRle(ByteReader& in, const BmpLayout& bmp, picture::Picture& out) {
  if (!picture::CheckSize("bmp", bmp.width, bmp.height) ||
      !picture::CheckData("bmp", bmp.width, bmp.height, FewestRleBytes(bmp), in.remaining()) ||
      !picture::Allocate(out, bmp.width, bmp.height))
    return false;
  const bool four = bmp.compression == CompressionRle4;
  const WidePalette palette(bmp);
  uint32_t x = 0, y = 0;
  uint8_t* row = OutputRow(out, bmp, 0);
  // Pixels from x up to here may hold a short run's spare stores; they must
  // be black unless written.
  uint32_t scribbledTo = 0;
  // Room for `count` (at least 1) more pixels in the current row, or false.
  const auto runFits = [&](uint32_t count) { return y < bmp.height && count <= bmp.width - x; };
  // An encoded run: one colour (two alternating ones in RLE4).
  const auto writeRun = [&](uint32_t count, uint8_t value) {
    if (!runFits(count)) return false;
    uint8_t* dst = row + size_t{x} * 3;
    uint8_t* const last = dst + size_t{count - 1} * 3;
    if (four) {
      const uint32_t colours[2] = {palette(bmp, value >> 4), count > 1 ? palette(bmp, value & 15) : 0};
      for (uint32_t i = 0; dst != last; ++i, dst += 3) Store4(dst, colours[i & 1]);
      Store3(last, colours[(count - 1) & 1]);
    } else if (count <= 4 && bmp.width - x >= 4) {
      // A short run (most of a dithered picture's): four pixels stored
      // regardless. Those past the run are written again by what follows, or
      // cleared when the row is left (see `moveTo`).
      const uint32_t colour = palette(bmp, value);
      Store4(dst, colour), Store4(dst + 3, colour), Store4(dst + 6, colour), Store3(dst + 9, colour);
      scribbledTo = std::max(scribbledTo, x + 4);
    } else {
      const uint32_t colour = palette(bmp, value);
      for (; dst != last; dst += 3) Store4(dst, colour);
      Store3(last, colour);
    }
    x += count;
    return true;
  };
  const auto writeLiteral = [&](uint32_t count, const uint8_t* literal) {
    if (!runFits(count)) return false;
    uint8_t* dst = row + size_t{x} * 3;
    if (four) {
      for (uint32_t i = 0; i < count; ++i, dst += 3)
        Store3(dst, palette(bmp, i & 1 ? literal[i / 2] & 15 : literal[i / 2] >> 4));
    } else {
      if (palette.count < 256) {
        uint8_t highest = 0;
        for (uint32_t i = 0; i < count; ++i) highest = std::max(highest, literal[i]);
        palette(bmp, highest);
      }
      for (uint32_t i = 0; i + 1 < count; ++i, dst += 3) Store4(dst, palette.entry[literal[i]]);
      Store3(dst, palette.entry[literal[count - 1]]);
    }
    x += count;
    return true;
  };
  const auto clearScribbles = [&] {
    if (scribbledTo > x) std::memset(row + size_t{x} * 3, 0, size_t{scribbledTo - x} * 3);
    scribbledTo = 0;
  };
  const auto moveTo = [&](uint32_t newX, uint32_t newY) {
    clearScribbles();
    x = newX;
    if (newY != y && newY < bmp.height) row = OutputRow(out, bmp, newY);
    y = newY;
  };
  for (;;) {
    const uint8_t count = in.U8(), value = in.U8();
    // Data ended without the end-of-bitmap mark: fine only once every line is done.
    if (!in.ok()) {
      if (y < bmp.height) return false;
      clearScribbles();
      return true;
    }
    if (count > 0) {
      if (!writeRun(count, value)) return false;
    } else if (value == 0) {  // end of line
      if (y + 1 > bmp.height) return false;
      moveTo(0, y + 1);
    } else if (value == 1) {  // end of bitmap
      clearScribbles();
      return true;
    } else if (value == 2) {  // delta
      const uint32_t dx = in.U8(), dy = in.U8();
      if (!in.ok() || dx > bmp.width - x || dy > bmp.height - y) return false;
      moveTo(x + dx, y + dy);
    } else {  // absolute run of `value` pixels, padded to a 16-bit boundary
      const size_t bytes = four ? (value + 1u) / 2 : value;
      const uint8_t* literal = in.Span(bytes);
      if (!literal) return false;
      if (!writeLiteral(value, literal)) return false;
      if (bytes & 1) in.Skip(1);  // a missing pad byte ends the data
    }
  }
}

}  // namespace

bool DecodeBmp(picture::ByteSource& file, picture::Picture& out) {
  out = picture::Picture{};
  ByteReader in(file);
  BmpLayout bmp;
  if (!ReadLayout(in, bmp)) return picture::RefuseDamaged("bmp");
  const bool rle = bmp.compression == CompressionRle8 || bmp.compression == CompressionRle4;
  const bool ok = (rle ? DecodeRle(in, bmp, out) : DecodeUncompressed(in, bmp, out)) && !bmp.indexPastPalette;
  if (ok) return true;
  out = picture::Picture{};
  return picture::RefuseDamaged("bmp");
}

}  // namespace album_decoders
