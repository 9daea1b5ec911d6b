// TGA: colour-mapped (8 or 16-bit indices into a 15, 16, 24 or 32-bit map),
// true-colour (15, 16, 24, 32 bits) and grey (8 bits, or 16 with alpha),
// raw or RLE, any origin corner. Alpha is ignored. An index outside the map
// makes the file bad. RLE packets may cross lines (older writers do that); a packet
// past the last pixel makes the file bad.
#include <algorithm>
#include <vector>

#include "album_decoders.h"
#include "colour.h"

namespace album_decoders {

using picture::ByteReader;

namespace {

constexpr size_t HeaderSize = 18;

Bgr Colour15(uint32_t v) {
  const auto scale = [](uint32_t five) { return static_cast<uint8_t>((five << 3) | (five >> 2)); };
  return Bgr{scale(v & 31), scale((v >> 5) & 31), scale((v >> 10) & 31)};
}

Bgr ColourAt(const uint8_t* p, uint32_t bytes) {
  if (bytes == 2) return Colour15(U16At(p));
  return Bgr{p[0], p[1], p[2]};
}

struct TgaLayout {
  uint32_t width = 0, height = 0;
  uint32_t depth = 0, pixelBytes = 0;
  uint8_t baseType = 0;  // 1 colour-mapped, 2 true-colour, 3 grey
  bool rle = false;
  bool topDown = false, rightToLeft = false;
  uint32_t mapFirst = 0;
  std::vector<Bgr> map;
  mutable bool indexOutsideMap = false;  // set while decoding

  Bgr ColourOf(const uint8_t* p) const {
    switch (baseType) {
      case 1: {
        const uint32_t index = depth == 8 ? p[0] : U16At(p);
        if (index >= mapFirst && index - mapFirst < map.size()) return map[index - mapFirst];
        indexOutsideMap = true;
        return Bgr{};
      }
      case 3: return Bgr{p[0], p[0], p[0]};
      default: return ColourAt(p, pixelBytes);
    }
  }
  // Row `fileRow` in file order (rows from the bottom unless bit 5 is set).
  uint8_t* Row(picture::Picture& out, uint32_t fileRow) const {
    return out.row(topDown ? fileRow : height - 1 - fileRow);
  }
};

bool ReadLayout(ByteReader& in, TgaLayout& tga) {
  const uint8_t* header = in.Span(HeaderSize);
  if (!header) return false;
  const uint8_t idLength = header[0], mapType = header[1], imageType = header[2];
  tga.mapFirst = U16At(header + 3);
  const uint32_t mapLength = U16At(header + 5), mapEntryBits = header[7];
  tga.width = U16At(header + 12), tga.height = U16At(header + 14), tga.depth = header[16];
  const uint8_t descriptor = header[17];
  if (mapType > 1 || tga.width == 0 || tga.height == 0) return false;

  tga.rle = imageType >= 9;
  tga.baseType = tga.rle ? imageType - 8 : imageType;
  tga.pixelBytes = (tga.depth + 7) / 8;
  switch (tga.baseType) {
    case 1:
      if (mapType != 1 || (tga.depth != 8 && tga.depth != 16)) return false;
      break;
    case 2:
      if (tga.depth != 15 && tga.depth != 16 && tga.depth != 24 && tga.depth != 32) return false;
      break;
    case 3:
      if (tga.depth != 8 && tga.depth != 16) return false;
      break;
    default:
      return false;
  }
  // Pixels come in file order: rows from the bottom unless bit 5 is set, each
  // row from the left unless bit 4 is set.
  tga.topDown = descriptor & 0x20;
  tga.rightToLeft = descriptor & 0x10;

  if (!in.Skip(idLength)) return false;
  if (mapType == 1 && mapLength > 0) {
    if (mapEntryBits != 15 && mapEntryBits != 16 && mapEntryBits != 24 && mapEntryBits != 32) return false;
    const uint32_t entryBytes = (mapEntryBits + 7) / 8;
    std::vector<uint8_t> spare;
    const uint8_t* entries = ReadRow(in, size_t{mapLength} * entryBytes, spare);
    if (!entries) return false;
    if (tga.baseType == 1) {
      tga.map.resize(mapLength);
      for (uint32_t i = 0; i < mapLength; ++i) tga.map[i] = ColourAt(entries + i * entryBytes, entryBytes);
    }
  }
  return in.ok();
}

bool DecodeRaw(ByteReader& in, const TgaLayout& tga, picture::Picture& out) {
  const size_t rowBytes = size_t{tga.width} * tga.pixelBytes;
  std::vector<uint8_t> spare;
  for (uint32_t y = 0; y < tga.height; ++y) {
    uint8_t* dst = tga.Row(out, y);
    if (tga.depth == 24) {
      // Stored as the bitmap keeps it: straight into place.
      if (!in.Bytes(dst, rowBytes)) return false;
      if (tga.rightToLeft)
        for (uint32_t l = 0, r = tga.width - 1; l < r; ++l, --r) std::swap_ranges(dst + 3 * l, dst + 3 * l + 3, dst + 3 * r);
      continue;
    }
    const uint8_t* src = ReadRow(in, rowBytes, spare);
    if (!src) return false;
    const int step = tga.rightToLeft ? -3 : 3;
    uint8_t* pixel = tga.rightToLeft ? dst + size_t{tga.width - 1} * 3 : dst;
    for (uint32_t x = 0; x < tga.width; ++x, pixel += step, src += tga.pixelBytes) Put(pixel, tga.ColourOf(src));
  }
  return true;
}

// RLE packets, which may cross rows: a repeated pixel or a run of raw ones.
bool DecodeRle(ByteReader& in, const TgaLayout& tga, picture::Picture& out) {
  const int step = tga.rightToLeft ? -3 : 3;
  uint32_t y = 0, x = 0;  // file row and column of the next pixel
  uint8_t* pixel = nullptr;
  const auto startRow = [&] { pixel = tga.Row(out, y) + (tga.rightToLeft ? size_t{tga.width - 1} * 3 : 0); };
  startRow();
  const uint64_t pixels = uint64_t{tga.width} * tga.height;
  uint64_t n = 0;
  while (n < pixels) {
    const uint8_t packet = in.U8();
    const uint32_t count = (packet & 0x7F) + 1u;
    const bool repeat = packet & 0x80;
    const uint8_t* data = in.Span(repeat ? tga.pixelBytes : size_t{count} * tga.pixelBytes);
    if (!data || count > pixels - n) return false;
    const Bgr repeated = repeat ? tga.ColourOf(data) : Bgr{};
    for (uint32_t k = 0; k < count; ++k) {
      Put(pixel, repeat ? repeated : tga.ColourOf(data + size_t{k} * tga.pixelBytes));
      pixel += step;
      if (++x == tga.width && ++y < tga.height) {
        x = 0;
        startRow();
      }
    }
    n += count;
  }
  return true;
}

}  // namespace

bool DecodeTga(picture::ByteSource& file, picture::Picture& out) {
  out = picture::Picture{};
  ByteReader in(file);
  TgaLayout tga;
  if (!ReadLayout(in, tga)) return picture::RefuseDamaged("tga");

  // Refuse, before allocating, a picture the data cannot possibly fill: an
  // RLE packet (a byte and a pixel) repeats a pixel at most 128 times.
  const uint64_t pixels = uint64_t{tga.width} * tga.height;
  const uint64_t needed = tga.rle ? (pixels + 127) / 128 * (1 + tga.pixelBytes) : pixels * tga.pixelBytes;
  if (!picture::CheckSize("tga", tga.width, tga.height) ||
      !picture::CheckData("tga", tga.width, tga.height, needed, in.remaining()) ||
      !picture::Allocate(out, tga.width, tga.height))
    return false;

  const bool ok = (tga.rle ? DecodeRle(in, tga, out) : DecodeRaw(in, tga, out)) && !tga.indexOutsideMap;
  if (ok) return true;
  out = picture::Picture{};
  return picture::RefuseDamaged("tga");
}

}  // namespace album_decoders
