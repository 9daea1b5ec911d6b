// Writes small PNG and GIF files for the tests, byte by byte: PNG with stored
// deflate blocks, CRC and Adler checksums; GIF with three-bit LZW codes. Also
// the expected pixels of each PNG kind. Portable C++: used by the Windows
// tests, the native sanitizer tests and the fuzzers' seed writer.
#pragma once
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace pnggiftest {

using Bytes = std::vector<uint8_t>;

// ---- PNG files, written byte by byte: stored deflate blocks, CRC, Adler.

inline uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0xFFFFFFFF) {
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
  }
  return crc;
}

inline void PutBig(Bytes& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

inline void PutChunk(Bytes& out, const char* type, const Bytes& data) {
  PutBig(out, static_cast<uint32_t>(data.size()));
  Bytes body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  PutBig(out, Crc32(body.data(), body.size()) ^ 0xFFFFFFFF);
}

inline Bytes StoredZlib(const Bytes& data) {
  Bytes out = {0x78, 0x01};
  size_t at = 0;
  do {
    const size_t block = std::min<size_t>(65535, data.size() - at);
    out.push_back(at + block == data.size() ? 1 : 0);
    out.insert(out.end(), {static_cast<uint8_t>(block), static_cast<uint8_t>(block >> 8),
                           static_cast<uint8_t>(~block), static_cast<uint8_t>(~block >> 8)});
    out.insert(out.end(), data.begin() + at, data.begin() + at + block);
    at += block;
  } while (at < data.size());
  uint32_t a = 1, b = 0;
  for (uint8_t byte : data) a = (a + byte) % 65521, b = (b + a) % 65521;
  PutBig(out, b << 16 | a);
  return out;
}

constexpr uint32_t PngWidth = 11, PngHeight = 7;

struct PngCase {
  const char* name;
  uint8_t colourType;  // 0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGBA
  uint8_t depth;
  bool interlaced = false;
  bool transparency = false;  // tRNS: palette alphas, or a grey / RGB key colour
  uint32_t width = PngWidth;
  uint32_t height = PngHeight;
};

inline unsigned ChannelsOf(uint8_t colourType) {
  return colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
}

// A palette as long as the depth allows, up to 40 entries, and alphas for a
// little over half of it: the rest stay opaque.
inline unsigned PaletteSize(uint8_t depth) { return std::min(40u, 1u << depth); }
inline Bytes PaletteOf(uint8_t depth) {
  Bytes plte;
  for (unsigned i = 0; i < PaletteSize(depth); ++i)
    plte.insert(plte.end(), {uint8_t(i * 47 + 3), uint8_t(i * 91 + 7), uint8_t(i * 13 + 100)});
  return plte;
}
inline Bytes PaletteAlphas(uint8_t depth) {
  Bytes trns;
  for (unsigned i = 0; i < PaletteSize(depth) / 2 + 1; ++i) trns.push_back(std::array<uint8_t, 3>{0, 255, 128}[i % 3]);
  return trns;
}
// The stored sample of channel c at x, y. 16-bit samples are b * 257, which
// narrows to b by any rounding; alpha cycles through transparent, opaque and
// two partial values.
inline uint16_t PngSample(const PngCase& png, uint32_t x, uint32_t y, unsigned c) {
  const bool alpha = (png.colourType == 4 && c == 1) || (png.colourType == 6 && c == 3);
  const unsigned max = (1u << png.depth) - 1;
  unsigned value = alpha ? std::array<unsigned, 4>{0, 255, 128, 60}[(x + y) % 4]
                         : (x * 23 + y * 41 + c * 67 + 10) & 255;
  if (png.depth < 8) value = (x * 3 + y * 5 + c) % (max + 1);
  if (png.colourType == 3) value %= PaletteSize(png.depth);
  return static_cast<uint16_t>(png.depth == 16 ? value * 257 : value);
}

constexpr uint16_t GreyKey = 10;  // grey (x * 23 + y * 41 + 10) & 255 hits it at 0, 0

inline Bytes EncodePng(const PngCase& png) {
  const unsigned channels = ChannelsOf(png.colourType);
  Bytes raw;
  auto putRows = [&](uint32_t x0, uint32_t y0, uint32_t dx, uint32_t dy) {
    if (x0 >= png.width || y0 >= png.height) return;
    for (uint32_t y = y0; y < png.height; y += dy) {
      raw.push_back(0);  // filter: none
      unsigned bits = 0, acc = 0;
      for (uint32_t x = x0; x < png.width; x += dx) {
        for (unsigned c = 0; c < channels; ++c) {
          const uint16_t v = PngSample(png, x, y, c);
          if (png.depth == 16) {
            raw.insert(raw.end(), {uint8_t(v >> 8), uint8_t(v)});
          } else {
            acc = acc << png.depth | v;
            bits += png.depth;
            if (bits == 8) raw.push_back(uint8_t(acc)), acc = bits = 0;
          }
        }
      }
      if (bits) raw.push_back(uint8_t(acc << (8 - bits)));
    }
  };
  if (png.interlaced) {
    static const uint32_t passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                          {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    for (const auto& p : passes) putRows(p[0], p[1], p[2], p[3]);
  } else {
    putRows(0, 0, 1, 1);
  }

  Bytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  Bytes ihdr;
  PutBig(ihdr, png.width);
  PutBig(ihdr, png.height);
  ihdr.insert(ihdr.end(), {png.depth, png.colourType, 0, 0, uint8_t(png.interlaced ? 1 : 0)});
  PutChunk(out, "IHDR", ihdr);
  if (png.colourType == 3) PutChunk(out, "PLTE", PaletteOf(png.depth));
  if (png.transparency) {
    if (png.colourType == 3) PutChunk(out, "tRNS", PaletteAlphas(png.depth));
    if (png.colourType == 0) PutChunk(out, "tRNS", {uint8_t(GreyKey >> 8), uint8_t(GreyKey)});
  }
  PutChunk(out, "IDAT", StoredZlib(raw));
  PutChunk(out, "IEND", {});
  return out;
}

inline Bytes ExpectedPng(const PngCase& png) {
  const Bytes plte = PaletteOf(png.depth), trns = PaletteAlphas(png.depth);
  const unsigned max = (1u << png.depth) - 1;
  auto to8 = [&](uint16_t v) { return png.depth == 16 ? v / 257 : v * 255 / max; };
  Bytes bgr;
  for (uint32_t y = 0; y < png.height; ++y) {
    for (uint32_t x = 0; x < png.width; ++x) {
      unsigned r, g, b, a = 255;
      const uint16_t s0 = PngSample(png, x, y, 0);
      switch (png.colourType) {
        case 3:
          r = plte[s0 * 3], g = plte[s0 * 3 + 1], b = plte[s0 * 3 + 2];
          if (png.transparency && s0 < trns.size()) a = trns[s0];
          break;
        case 2:
        case 6:
          r = to8(s0), g = to8(PngSample(png, x, y, 1)), b = to8(PngSample(png, x, y, 2));
          if (png.colourType == 6) a = to8(PngSample(png, x, y, 3));
          break;
        default:
          r = g = b = to8(s0);
          if (png.colourType == 4) a = to8(PngSample(png, x, y, 1));
          if (png.transparency && s0 == GreyKey) a = 0;
          break;
      }
      for (unsigned v : {b, g, r}) bgr.push_back(uint8_t((v * a + 127) / 255));
    }
  }
  return bgr;
}


// ---- GIF: packed LZW bytes as the file stores them: sub-blocks of
// `blockSize` bytes (1 to 255), then the block terminator.
inline Bytes GifSubBlocks(const Bytes& packed, size_t blockSize = 255) {
  Bytes out;
  for (size_t at = 0; at < packed.size(); at += blockSize) {
    const size_t n = std::min(blockSize, packed.size() - at);
    out.push_back(uint8_t(n));
    out.insert(out.end(), packed.begin() + at, packed.begin() + at + n);
  }
  out.push_back(0);
  return out;
}

// ---- GIF: one code per clear code keeps the LZW codes at three bits.

inline Bytes GifImage(uint16_t left, uint16_t top, uint16_t width, uint16_t height, const Bytes& indices,
               int transparent) {
  Bytes out;
  if (transparent >= 0) out.insert(out.end(), {0x21, 0xF9, 4, 0x01, 0, 0, uint8_t(transparent), 0});
  out.insert(out.end(), {0x2C, uint8_t(left), uint8_t(left >> 8), uint8_t(top), uint8_t(top >> 8), uint8_t(width),
                         uint8_t(width >> 8), uint8_t(height), uint8_t(height >> 8), 0});
  std::vector<unsigned> codes;
  for (uint8_t index : indices) codes.insert(codes.end(), {4u, index});
  codes.push_back(5);
  Bytes packed;
  unsigned acc = 0, bits = 0;
  for (unsigned code : codes) {
    acc |= code << bits;
    bits += 3;
    while (bits >= 8) packed.push_back(uint8_t(acc)), acc >>= 8, bits -= 8;
  }
  if (bits) packed.push_back(uint8_t(acc));
  out.push_back(2);
  const Bytes blocks = GifSubBlocks(packed);
  out.insert(out.end(), blocks.begin(), blocks.end());
  return out;
}

// ---- GIF with LZW data as encoders write it: codes from codeSize + 1 bits
// up to 12, the width counted as giflib's decoder counts it; a clear code
// first and whenever the table is full, or with `deferClear` the full table
// kept; also a clear code after every `clearEvery` codes when not 0. The
// data: the minimum code size, sub-blocks of `blockSize` bytes, terminator.
struct GifLzwOptions {
  int codeSize = 8;  // 1 to 8; every index below 1 << codeSize
  bool deferClear = false;
  uint32_t clearEvery = 0;
  size_t blockSize = 255;  // 1 to 255
  bool endCode = true;
};

inline Bytes GifLzwData(const Bytes& indices, const GifLzwOptions& options) {
  const uint32_t clear = 1u << options.codeSize, end = clear + 1;
  Bytes packed;
  uint32_t acc = 0, bits = 0, width = 0, limit = 0, running = 0, next = 0, sinceClear = 0;
  std::unordered_map<uint32_t, uint32_t> dictionary;  // (prefix code << 8 | index) to code
  const auto emit = [&](uint32_t code) {
    acc |= code << bits;
    bits += width;
    while (bits >= 8) packed.push_back(uint8_t(acc)), acc >>= 8, bits -= 8;
    if (running < 4097 && ++running > limit && width < 12) limit <<= 1, ++width;
  };
  const auto restart = [&] {
    width = options.codeSize + 1, limit = 1u << width, running = next = end + 1, sinceClear = 0;
    dictionary.clear();
  };
  restart();
  emit(clear);
  restart();
  uint32_t current = indices.empty() ? 0 : indices[0];
  for (size_t i = 1; i < indices.size(); ++i) {
    const uint32_t key = current << 8 | indices[i];
    if (const auto found = dictionary.find(key); found != dictionary.end()) {
      current = found->second;
      continue;
    }
    emit(current);
    if (options.clearEvery && ++sinceClear >= options.clearEvery) {
      emit(clear);
      restart();
    } else if (next < 4096) {
      dictionary[key] = next++;
    } else if (!options.deferClear) {
      emit(clear);
      restart();
    }
    current = indices[i];
  }
  emit(current);
  if (options.endCode) emit(end);
  if (bits) packed.push_back(uint8_t(acc));
  Bytes out = {uint8_t(options.codeSize)};
  const Bytes blocks = GifSubBlocks(packed, options.blockSize);
  out.insert(out.end(), blocks.begin(), blocks.end());
  return out;
}

inline Bytes Gif(uint16_t screenWidth, uint16_t screenHeight, const std::vector<Bytes>& images) {
  Bytes out = {'G', 'I', 'F', '8', '9', 'a', uint8_t(screenWidth), uint8_t(screenWidth >> 8), uint8_t(screenHeight),
               uint8_t(screenHeight >> 8), 0x81, 0, 0};
  // Red, green, blue, white.
  out.insert(out.end(), {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255});
  for (const auto& image : images) out.insert(out.end(), image.begin(), image.end());
  out.push_back(';');
  return out;
}


inline Bytes Cut(Bytes bytes, size_t size) {
  bytes.resize(size);
  return bytes;
}
inline Bytes Patched(Bytes bytes, size_t offset, const Bytes& patch) {
  std::copy(patch.begin(), patch.end(), bytes.begin() + offset);
  return bytes;
}
// A PNG header with other sizes and a valid checksum, so the sizes are what
// the decoder refuses.
inline Bytes PngSized(Bytes png, uint32_t width, uint32_t height) {
  Bytes sizes;
  PutBig(sizes, width);
  PutBig(sizes, height);
  png = Patched(png, 16, sizes);
  Bytes crc;
  PutBig(crc, Crc32(png.data() + 12, 17) ^ 0xFFFFFFFF);
  return Patched(png, 29, crc);
}

}  // namespace pnggiftest
