// Hostile PNG and GIF files, made by the tests themselves: chunks and screens
// that claim far more than the file holds, compression bombs, damaged
// compressed data and truncations at each section. Every one must give no
// picture, cheaply. Portable C++ over zlib (which makes the bombs): used by
// the Windows tests and the native sanitizer tests.
#pragma once
#include <zlib.h>

#include <string>
#include <vector>

#include "png_gif_writer.h"

namespace pnggiftest {

// A zlib stream of count zero bytes at about deflate's best ratio (1000:1):
// one compressed mebibyte of zeros, repeated, then the rest.
inline Bytes ZlibZeros(uint64_t count) {
  constexpr size_t Piece = size_t{1} << 20;
  const Bytes zeros(Piece, 0);
  auto deflateZeros = [&](size_t n, int flush) {
    z_stream stream{};
    deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&stream, n) + 64);
    stream.next_in = const_cast<Bytef*>(zeros.data());
    stream.avail_in = static_cast<uInt>(n);
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, flush);
    out.resize(out.size() - stream.avail_out);
    deflateEnd(&stream);
    return out;
  };
  static const Bytes piece = deflateZeros(Piece, Z_SYNC_FLUSH);  // not final, byte-aligned
  Bytes out = {0x78, 0xDA};
  for (; count >= Piece; count -= Piece) out.insert(out.end(), piece.begin(), piece.end());
  const Bytes tail = deflateZeros(static_cast<size_t>(count), Z_FINISH);
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

// Adler-32 of n zero bytes: a stays 1, b adds 1 for each byte.
inline uint32_t AdlerOfZeros(uint64_t n) { return static_cast<uint32_t>(n % 65521) << 16 | 1; }

// A zlib stream of n zeros with its checksum.
inline Bytes ZlibOfZeros(uint64_t n) {
  Bytes out = ZlibZeros(n);
  PutBig(out, AdlerOfZeros(n));
  return out;
}

inline Bytes PngStart(uint32_t width, uint32_t height, uint8_t depth = 8, uint8_t colourType = 2) {
  Bytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  Bytes ihdr;
  PutBig(ihdr, width);
  PutBig(ihdr, height);
  ihdr.insert(ihdr.end(), {depth, colourType, 0, 0, 0});
  PutChunk(out, "IHDR", ihdr);
  return out;
}

// An RGB picture whose rows are all zero (black), its data compressed as far as
// deflate goes, followed by IEND.
inline Bytes BlackPng(uint32_t width, uint32_t height, uint64_t storedRows) {
  Bytes out = PngStart(width, height);
  PutChunk(out, "IDAT", ZlibOfZeros(storedRows * (uint64_t{width} * 3 + 1)));
  PutChunk(out, "IEND", {});
  return out;
}

// A chunk header claiming length bytes, followed by only a few of them.
inline Bytes PngWithClaimingChunk(const char* type, uint32_t length) {
  Bytes out = PngStart(16, 16);
  PutBig(out, length);
  out.insert(out.end(), type, type + 4);
  const char text[] = "Title\0claims";
  out.insert(out.end(), text, text + sizeof text - 1);
  return out;
}

// A good small picture with one more chunk before its data.
inline Bytes PngWithChunk(const char* type, const Bytes& data) {
  const Bytes good = EncodePng({"rgb8", 2, 8});
  Bytes out(good.begin(), good.begin() + 33);  // signature and IHDR
  PutChunk(out, type, data);
  out.insert(out.end(), good.begin() + 33, good.end());
  return out;
}

inline Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct HostileFile {
  std::string name;
  Bytes bytes;
  // A few damaged files still hold every row of their picture: they may give
  // it, as long as they stay within the budget.
  bool holdsPicture = false;
};

// A picture with noise, large enough that its data spans many rows, to cut.
inline Bytes NoisyPng() {
  PngCase noisy{"rgb8", 2, 8};
  noisy.width = 64;
  noisy.height = 48;
  return EncodePng(noisy);
}

inline std::vector<HostileFile> HostilePngs() {
  const Bytes noisy = NoisyPng();
  const Bytes keyword = {'k', 0, 0};  // keyword, compression method 0
  std::vector<HostileFile> files = {
      {"sCAL claiming 2 GiB", PngWithClaimingChunk("sCAL", 0x7FFFFF00)},
      {"tEXt claiming 2 GiB", PngWithClaimingChunk("tEXt", 0x7FFFFF00)},
      {"zTXt claiming 2 GiB", PngWithClaimingChunk("zTXt", 0x7FFFFF00)},
      {"iTXt claiming 2 GiB", PngWithClaimingChunk("iTXt", 0x7FFFFF00)},
      {"iCCP claiming 2 GiB", PngWithClaimingChunk("iCCP", 0x7FFFFF00)},
      {"unknown chunk claiming 2 GiB", PngWithClaimingChunk("prVt", 0x7FFFFF00)},
      {"IDAT claiming 2 GiB", PngWithClaimingChunk("IDAT", 0x7FFFFF00)},
      {"zTXt inflating to 256 MiB", PngWithChunk("zTXt", Concat(keyword, ZlibOfZeros(256u << 20)))},
      {"iCCP inflating to 256 MiB", PngWithChunk("iCCP", Concat(keyword, ZlibOfZeros(256u << 20)))},
      {"iCCP of damaged compressed data", PngWithChunk("iCCP", Concat(keyword, {0x78, 0xDA, 0xFF, 0xFF, 0xFF, 0x13})), true},
      {"100000 x 100000 pixels in a few hundred bytes", BlackPng(100000, 100000, 1)},
      {"20000 x 20000 pixels inflating to 1.2 GB", BlackPng(20000, 20000, 20000)},
      // Black pictures at deflate's densest: their data backs them, so they
      // show, at the cost of their bitmaps.
      {"15000 x 15000 pixels of zeros, 0.65 MB", BlackPng(15000, 15000, 15000), true},
      {"4000 x 4000 pixels of zeros under 64 KiB", BlackPng(4000, 4000, 4000), true},
      {"4000 x 4000 pixels with one row of data", BlackPng(4000, 4000, 1)},
      {"cut in the signature", Cut(noisy, 4)},
      {"cut in IHDR", Cut(noisy, 20)},
      {"cut after IHDR", Cut(noisy, 33)},
      {"cut in the data", Cut(noisy, noisy.size() / 2)},
      {"cut in the data's checksum", Cut(noisy, noisy.size() - 14), true},
      {"damaged data", Patched(noisy, noisy.size() / 2, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
  };
  Bytes manyTexts(noisy.begin(), noisy.begin() + 33);
  for (int i = 0; i < 5000; ++i) PutChunk(manyTexts, "tEXt", {'k', 0, 'v'});
  files.push_back({"5000 text chunks", Concat(manyTexts, Bytes(noisy.begin() + 33, noisy.end()))});
  return files;
}

inline std::vector<HostileFile> HostileGifs() {
  const Bytes indices(48 * 40, 1);
  const Bytes good = Gif(48, 40, {GifImage(0, 0, 48, 40, indices, 0)});
  // The file's sections: header 0-5, screen 6-12, global table 13-24,
  // graphic control 25-32, frame descriptor 33-42, code size 43, data 44-.
  std::vector<HostileFile> files = {
      {"screen of 18000 x 18000 with a one-pixel frame", Gif(18000, 18000, {GifImage(0, 0, 1, 1, {1}, -1)})},
      {"frame of 65535 x 65535 on a small screen", Gif(4, 4, {GifImage(0, 0, 65535, 65535, {1}, -1)})},
      {"frame of 4000 x 4000 from a few codes", Gif(4000, 4000, {GifImage(0, 0, 4000, 4000, {1, 2, 3}, -1)})},
      {"no colour table", Patched(Gif(4, 4, {GifImage(0, 0, 4, 4, Bytes(16, 1), -1)}), 10, {0x00})},
      {"frame of no pixels", Gif(4, 4, {GifImage(0, 0, 0, 0, {}, -1)})},
      {"cut in the header", Cut(good, 4)},
      {"cut in the screen", Cut(good, 9)},
      {"cut in the colour table", Cut(good, 20)},
      {"cut in the graphic control", Cut(good, 29)},
      {"cut in the frame descriptor", Cut(good, 38)},
      {"cut before the data", Cut(good, 44)},
      {"cut in the data", Cut(good, good.size() / 2)},
      {"cut before the last block's end", Cut(good, good.size() - 2)},
      {"code size of 12 bits", Patched(good, 43, {12})},
  };
  return files;
}

// A damaged GIF of the kind that leaked memory in the platform's codec: a
// frame whose data stops halfway.
inline Bytes TruncatedGif() {
  const Bytes good = Gif(200, 150, {GifImage(0, 0, 200, 150, Bytes(200 * 150, 2), -1)});
  return Cut(good, good.size() / 2);
}

}  // namespace pnggiftest
