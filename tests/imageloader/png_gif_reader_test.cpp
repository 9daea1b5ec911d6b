// The PNG and GIF readers under the sanitizers: every PNG kind's pixels, the
// first GIF frame, the hostile files, and reading from a file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "gif_reader.h"
#include "giflib_rows.h"
#include "hostile_png_gif.h"
#include "picture/refusal.h"
#include "png_reader.h"

// A claim that the file cannot back must be refused before the picture is
// allocated: an allocation over 64 MiB aborts the test.
extern "C" const char* __asan_default_options() { return "max_allocation_size_mb=64"; }

namespace {

using namespace pnggiftest;

// Decodes from a heap block of exactly the given bytes, so any over-read
// trips the address sanitizer.
template <typename DecodeFn>
bool Decode(DecodeFn decode, const Bytes& bytes, picture::Picture& out) {
  std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size() + 1]);
  std::copy(bytes.begin(), bytes.end(), copy.get());
  return decode(copy.get(), bytes.size(), out);
}

void ExpectPixels(picture::Picture& got, uint32_t width, uint32_t height, const Bytes& bgr, int tolerance) {
  ASSERT_EQ(got.width, width);
  ASSERT_EQ(got.height, height);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t i = 0; i < width * 3; ++i)
      ASSERT_LE(std::abs(int{got.row(y)[i]} - int{bgr[size_t{y} * width * 3 + i]}), tolerance)
          << "pixel " << i / 3 << "," << y << " channel " << i % 3;
}

TEST(PngReader, EveryKindGivesItsPixels) {
  const PngCase cases[] = {
      {"grey1", 0, 1}, {"grey4", 0, 4}, {"grey16", 0, 16}, {"grey8-key", 0, 8, false, true},
      {"rgb8", 2, 8}, {"rgb16", 2, 16}, {"palette2", 3, 2}, {"palette8-trns", 3, 8, false, true},
      {"greyalpha8", 4, 8}, {"rgba16", 6, 16}, {"rgb8-interlaced", 2, 8, true},
      {"palette4-trns-interlaced", 3, 4, true, true}, {"rgba8-interlaced", 6, 8, true},
      {"rgb8-interlaced-1x1", 2, 8, true, false, 1, 1}, {"rgba8-interlaced-3x9", 6, 8, true, false, 3, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    picture::Picture got;
    ASSERT_TRUE(Decode(png::DecodePng, EncodePng(c), got));
    ExpectPixels(got, c.width, c.height, ExpectedPng(c), 1);
  }
}

TEST(GifReader, FirstFrameAtItsOffsetOnBlack) {
  // A 3 x 2 frame at 3, 1 on a 5 x 4 screen: its last column is off the
  // screen. Index 0 (red) is transparent; the interlaced twin stores rows in
  // the same order for two rows.
  const Bytes file = Gif(5, 4, {GifImage(3, 1, 3, 2, {0, 1, 2, 3, 0, 1}, 0)});
  picture::Picture got;
  ASSERT_TRUE(Decode(gif::DecodeGif, file, got));
  Bytes bgr(5 * 4 * 3, 0);
  auto put = [&](int x, int y, Bytes pixel) { std::copy(pixel.begin(), pixel.end(), bgr.begin() + (y * 5 + x) * 3); };
  put(4, 1, {0, 255, 0});
  put(3, 2, {255, 255, 255});
  ExpectPixels(got, 5, 4, bgr, 0);
}

TEST(GifReader, InterlacedRowsGoBackInOrder) {
  // Ten rows stored in the four-pass order 0 8 | 4 | 2 6 | 1 3 5 7 9; row y
  // has colour index y % 4.
  const uint32_t order[10] = {0, 8, 4, 2, 6, 1, 3, 5, 7, 9};
  Bytes indices;
  for (uint32_t y : order) indices.push_back(static_cast<uint8_t>(y % 4));
  Bytes image = GifImage(0, 0, 1, 10, indices, -1);
  image[9] = 0x40;  // the descriptor's flags: interlaced
  picture::Picture got;
  ASSERT_TRUE(Decode(gif::DecodeGif, Gif(1, 10, {image}), got));
  const uint8_t colours[4][3] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {255, 255, 255}};
  for (uint32_t y = 0; y < 10; ++y) EXPECT_EQ(0, std::memcmp(got.row(y), colours[y % 4], 3)) << "row " << y;
}

// A first frame as an encoder writes it: `data` is its LZW data (code size,
// sub-blocks, terminator); a local colour table of 256 when `localColours`
// is not empty, else the screen's own.
Bytes GifWithData(uint16_t screenWidth, uint16_t screenHeight, const Bytes& screenColours, uint16_t left, uint16_t top,
                  uint16_t width, uint16_t height, bool interlaced, const Bytes& localColours, int transparent,
                  const Bytes& data) {
  Bytes out = {'G', 'I', 'F', '8', '9', 'a', uint8_t(screenWidth), uint8_t(screenWidth >> 8), uint8_t(screenHeight),
               uint8_t(screenHeight >> 8), uint8_t(screenColours.empty() ? 0 : 0xF7), 0, 0};
  out.insert(out.end(), screenColours.begin(), screenColours.end());
  if (transparent >= 0) out.insert(out.end(), {0x21, 0xF9, 4, 0x01, 0, 0, uint8_t(transparent), 0});
  const uint8_t flags = uint8_t((interlaced ? 0x40 : 0) | (localColours.empty() ? 0 : 0x87));
  out.insert(out.end(), {0x2C, uint8_t(left), uint8_t(left >> 8), uint8_t(top), uint8_t(top >> 8), uint8_t(width),
                         uint8_t(width >> 8), uint8_t(height), uint8_t(height >> 8), flags});
  out.insert(out.end(), localColours.begin(), localColours.end());
  out.insert(out.end(), data.begin(), data.end());
  out.push_back(';');
  return out;
}

// Rows in the order an interlaced frame stores them.
std::vector<uint32_t> StoredRows(uint32_t height, bool interlaced) {
  std::vector<uint32_t> rows;
  static const uint32_t start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
  for (int pass = 0; pass < (interlaced ? 4 : 1); ++pass)
    for (uint32_t y = interlaced ? start[pass] : 0; y < height; y += interlaced ? step[pass] : 1) rows.push_back(y);
  return rows;
}

// Random pictures through the LZW encoder, in every way an encoder may write
// them: each code size; clear codes often, when the table fills, or never
// (the full table kept); small sub-blocks; no end code; long runs (long
// strings) and noise (a full table); interlaced, transparent, partly off the
// screen, local colour tables. The reader must give giflib's own decode, and
// both the encoded picture.
TEST(GifReader, SameAsGiflibOnEncodedPictures) {
  std::mt19937 random(20261216);
  const auto below = [&](uint32_t n) { return static_cast<uint32_t>(random() % n); };
  for (int round = 0; round < 150; ++round) {
    GifLzwOptions options;
    options.codeSize = 1 + int(below(8));
    options.deferClear = below(3) == 0;
    options.clearEvery = below(5) == 0 ? 1 + below(400) : 0;
    options.blockSize = below(3) == 0 ? 1 + below(255) : 255;
    options.endCode = below(4) != 0;
    const uint16_t width = uint16_t(1 + below(round % 10 == 0 ? 1200 : 260)), height = uint16_t(1 + below(160));
    const uint16_t screenWidth = uint16_t(1 + below(width + 20)), screenHeight = uint16_t(1 + below(height + 20));
    const uint16_t left = uint16_t(below(screenWidth + 2)), top = uint16_t(below(screenHeight + 2));
    const bool interlaced = below(2) == 0;
    const uint32_t indexCount = 1u << options.codeSize;
    const int transparent = below(3) == 0 ? int(below(indexCount)) : -1;
    Bytes screenColours(256 * 3), localColours;
    for (auto& c : screenColours) c = uint8_t(random());
    if (below(3) == 0) {
      localColours.resize(256 * 3);
      for (auto& c : localColours) c = uint8_t(random());
    }
    // Rows of runs and noise, in row order, then stored in the frame's order.
    const uint32_t noisy = below(4);
    std::vector<Bytes> rows(height, Bytes(width));
    for (auto& row : rows) {
      uint8_t value = uint8_t(below(indexCount));
      for (auto& index : row) {
        if (below(8) < noisy * 2 + 1) value = uint8_t(below(indexCount));
        index = value;
      }
    }
    Bytes stored;
    for (uint32_t y : StoredRows(height, interlaced)) stored.insert(stored.end(), rows[y].begin(), rows[y].end());
    const Bytes file = GifWithData(screenWidth, screenHeight, screenColours, left, top, width, height, interlaced,
                                   localColours, transparent, GifLzwData(stored, options));
    SCOPED_TRACE("round " + std::to_string(round));

    giflibrows::Screen expected;
    ASSERT_TRUE(giflibrows::Decode(file.data(), file.size(), expected, uint64_t{1} << 24));
    // giflib's decode is the encoded picture.
    const Bytes& colours = localColours.empty() ? screenColours : localColours;
    for (uint32_t y = 0; y < height && top + y < screenHeight; ++y)
      for (uint32_t x = 0; x < width && left + x < screenWidth; ++x) {
        const uint8_t index = rows[y][x];
        const uint8_t* got = &expected.bgr[(size_t{top + y} * screenWidth + left + x) * 3];
        const uint8_t* rgb = &colours[index * 3];
        const bool black = int(index) == transparent;
        ASSERT_EQ(got[0], black ? 0 : rgb[2]) << x << "," << y;
        ASSERT_EQ(got[1], black ? 0 : rgb[1]) << x << "," << y;
        ASSERT_EQ(got[2], black ? 0 : rgb[0]) << x << "," << y;
      }
    picture::Picture got;
    ASSERT_TRUE(Decode(gif::DecodeGif, file, got));
    ExpectPixels(got, screenWidth, screenHeight, expected.bgr, 0);
  }
}

// Damaged LZW data: where giflib fails, the reader gives no picture; where
// giflib decodes, the reader gives the same pixels, except for a code past
// the table (giflib makes pixels up; the reader refuses).
TEST(GifReader, DamagedDataAsGiflibOrNoPicture) {
  const Bytes colours = [] {
    Bytes c(256 * 3);
    for (size_t i = 0; i < c.size(); ++i) c[i] = uint8_t(i * 7);
    return c;
  }();
  Bytes stored(40 * 30);
  for (size_t i = 0; i < stored.size(); ++i) stored[i] = uint8_t(i / 7 % 5 + i % 3);
  // Codes of 3 bits from the 2-bit code size: a clear (4), then literals.
  const auto data = [](std::initializer_list<uint8_t> bytes) {
    Bytes d = {2, uint8_t(bytes.size())};
    d.insert(d.end(), bytes);
    d.push_back(0);
    return d;
  };
  const Bytes good = GifLzwData(stored, {});
  Bytes earlyTerminator = {good[0], 100};  // the first 100 bytes, then the terminator
  earlyTerminator.insert(earlyTerminator.end(), good.begin() + 2, good.begin() + 102);
  earlyTerminator.push_back(0);
  Bytes shortData = good;  // the data ends, then the trailer
  shortData.resize(good.size() / 2);
  Bytes noTerminator = good;  // the pixels complete, the terminator missing
  noTerminator.pop_back();
  struct Case {
    const char* name;
    uint16_t width, height;
    Bytes data;
    enum { Same, NoPicture } want;
  };
  const Case cases[] = {
      {"good", 40, 30, good, Case::Same},
      {"data ends early", 40, 30, shortData, Case::NoPicture},
      {"block terminator early", 40, 30, earlyTerminator, Case::NoPicture},
      {"no block terminator", 40, 30, noTerminator, Case::NoPicture},
      {"longer than the frame", 2, 2, good, Case::Same},
      // Clear, 1, 2, end: three codes for a 4-pixel frame.
      {"end code before the last pixel", 4, 1, data({0x8C, 0x0A}), Case::NoPicture},
      // Clear, then code 6 with no string before it.
      {"entry code first", 2, 1, data({0x34, 0x00}), Case::NoPicture},
      // Clear, 1, then code 7 while 6 is the entry being made.
      {"code past the table", 3, 1, data({0xCC, 0x01}), Case::NoPicture},
      // Clear, 1, 6 (the entry being made: 1 1), end.
      {"code of the entry being made", 3, 1, data({0x8C, 0x0B}), Case::Same},
      {"code size 9", 2, 1, Bytes{9, 1, 0, 0}, Case::NoPicture},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = GifWithData(c.width, c.height, colours, 0, 0, c.width, c.height, false, {}, -1, c.data);
    giflibrows::Screen reference;
    const bool giflibDecodes = giflibrows::Decode(file.data(), file.size(), reference, 1u << 20);
    picture::Picture got;
    const bool decoded = Decode(gif::DecodeGif, file, got);
    if (c.want == Case::Same) {
      ASSERT_TRUE(giflibDecodes);
      ASSERT_TRUE(decoded);
      ExpectPixels(got, c.width, c.height, reference.bgr, 0);
    } else {
      EXPECT_FALSE(decoded);
      EXPECT_TRUE(got.empty());
    }
  }
}

// LZW data of the given codes, the code width grown as giflib grows it; the
// data's minimum code size, sub-blocks of 255 bytes, terminator.
Bytes LzwCodes(int codeSize, const std::vector<uint32_t>& codes) {
  const uint32_t clear = 1u << codeSize, end = clear + 1;
  Bytes packed;
  uint32_t acc = 0, bits = 0, width = 0, limit = 0, running = 0;
  const auto restart = [&] { width = codeSize + 1, limit = 1u << width, running = end + 1; };
  restart();
  for (const uint32_t code : codes) {
    acc |= code << bits;
    for (bits += width; bits >= 8; bits -= 8) packed.push_back(uint8_t(acc)), acc >>= 8;
    if (running < 4097 && ++running > limit && width < 12) limit <<= 1, ++width;
    if (code == clear) restart();
  }
  if (bits) packed.push_back(uint8_t(acc));
  Bytes out = {uint8_t(codeSize)};
  const Bytes blocks = GifSubBlocks(packed);
  out.insert(out.end(), blocks.begin(), blocks.end());
  return out;
}

// A frame wider than the screen, whose visible part ends at the picture's
// last byte (the top row is the last in memory, 4 pixels need no padding):
// the strings after it, outside the picture, are decoded and dropped, and
// none is read from past the picture's end.
TEST(GifReader, FrameCutAtThePicturesLastByte) {
  Bytes colours(256 * 3);
  for (size_t i = 0; i < colours.size(); ++i) colours[i] = uint8_t(i * 7 + 1);
  // Clear; 0 1 2 3 to the screen's edge; 9, the entry being made (3 3), and
  // more 3s outside it; codes after the last pixel; end.
  std::vector<uint32_t> codes = {4, 0, 1, 2, 3, 9, 10, 11};
  codes.insert(codes.end(), 40, 3);
  codes.push_back(5);
  const uint16_t frameWidth = 4 + 2 + 3 + 4;
  const Bytes file = GifWithData(4, 1, colours, 0, 0, frameWidth, 1, false, {}, -1, LzwCodes(2, codes));
  giflibrows::Screen reference;
  ASSERT_TRUE(giflibrows::Decode(file.data(), file.size(), reference, 1u << 20));
  picture::Picture got;
  ASSERT_TRUE(Decode(gif::DecodeGif, file, got));
  ExpectPixels(got, 4, 1, reference.bgr, 0);
}

// Files are read in pieces of 64 KiB, and the sub-blocks straddle them: a
// file gives the picture its bytes give from memory, and a file cut short
// anywhere gives none.
TEST(GifReader, FileReadInPieces) {
  std::mt19937 random(20261218);
  const uint16_t width = 640, height = 400;
  Bytes indices(size_t{width} * height), colours(256 * 3);
  for (auto& index : indices) index = uint8_t(random());
  for (size_t i = 0; i < colours.size(); ++i) colours[i] = uint8_t(i * 5);
  GifLzwOptions options;
  options.blockSize = 254;
  const Bytes whole =
      GifWithData(width, height, colours, 0, 0, width, height, false, {}, -1, GifLzwData(indices, options));
  ASSERT_GT(whole.size(), size_t{3} << 16);
  picture::Picture expected;
  ASSERT_TRUE(Decode(gif::DecodeGif, whole, expected));
  Bytes expectedBgr;
  for (uint32_t y = 0; y < height; ++y)
    expectedBgr.insert(expectedBgr.end(), expected.row(y), expected.row(y) + size_t{width} * 3);
  struct Case {
    const char* name;
    size_t size;
    bool loads;
  };
  const Case cases[] = {
      {"whole", whole.size(), true},
      {"without the trailer", whole.size() - 1, true},
      {"without the block terminator", whole.size() - 2, false},
      {"cut at the first piece's end", size_t{1} << 16, false},
      {"cut a byte later", (size_t{1} << 16) + 1, false},
      {"cut in the third piece", (size_t{2} << 16) + 1000, false},
  };
  const auto path = std::filesystem::temp_directory_path() / "pellmar_gif_pieces.gif";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(whole.data(), 1, c.size, file);
    std::fclose(file);
    picture::Picture got;
    ASSERT_EQ(gif::LoadGifFile(path.c_str(), got), c.loads);
    if (c.loads) ExpectPixels(got, width, height, expectedBgr, 0);
  }
  std::filesystem::remove(path);
}

// The data rule's reason, as the trace shows it.
TEST(PngGifReaders, RefusalNamesTheRuleAndItsNumbers) {
  picture::Picture got;
  picture::ClearRefusal();
  const Bytes claim = BlackPng(15000, 15000, 1);
  EXPECT_FALSE(png::DecodePng(claim.data(), claim.size(), got));
  EXPECT_EQ(std::string(picture::LastRefusal()),
            "png: 15000 x 15000 needs at least 654085 bytes of data, the file holds " +
                std::to_string(claim.size() - 33));
  picture::ClearRefusal();
  const Bytes huge = BlackPng(100000, 100000, 1);
  EXPECT_FALSE(png::DecodePng(huge.data(), huge.size(), got));
  EXPECT_STREQ(picture::LastRefusal(), "png: 100000 x 100000 makes a bitmap of 30000000040 bytes, over the cap of 1073741824");
}

TEST(PngGifReaders, HostileFilesGiveNoPicture) {
  struct Kind {
    const char* name;
    bool (*decode)(const uint8_t*, size_t, picture::Picture&);
    std::vector<HostileFile> files;
  };
  const Kind kinds[] = {{"png", png::DecodePng, HostilePngs()}, {"gif", gif::DecodeGif, HostileGifs()}};
  for (const auto& kind : kinds)
    for (const auto& file : kind.files) {
      // A real picture of a large file may pass this program's allocation
      // cap; the wine64 table (imageloader_test) decodes those.
      if (file.holdsPicture && file.bytes.size() > (64u << 10)) continue;
      SCOPED_TRACE(std::string(kind.name) + ": " + file.name);
      picture::Picture got;
      picture::ClearRefusal();
      EXPECT_EQ(Decode(kind.decode, file.bytes, got), file.holdsPicture);
      EXPECT_EQ(got.empty(), !file.holdsPicture);
      // Every refusal says why, naming its format.
      if (!file.holdsPicture) {
        EXPECT_EQ(std::string(picture::LastRefusal()).rfind(kind.name, 0), 0u) << picture::LastRefusal();
      }
    }
}

TEST(PngGifReaders, ReadFromFiles) {
  const auto folder = std::filesystem::temp_directory_path();
  struct Case {
    const char* name;
    Bytes bytes;
    bool (*load)(const char*, picture::Picture&);
    bool loads;
  };
  const Case cases[] = {
      {"good.png", EncodePng({"rgb8", 2, 8}), png::LoadPngFile, true},
      {"cut.png", Cut(NoisyPng(), 100), png::LoadPngFile, false},
      {"good.gif", Gif(5, 4, {GifImage(1, 1, 3, 2, {0, 1, 2, 3, 0, 1}, 0)}), gif::LoadGifFile, true},
      {"cut.gif", TruncatedGif(), gif::LoadGifFile, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = folder / (std::string("pellmar_png_gif_") + c.name);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(c.bytes.data(), 1, c.bytes.size(), file);
    std::fclose(file);
    picture::Picture got;
    EXPECT_EQ(c.load(path.c_str(), got), c.loads);
    std::filesystem::remove(path);
  }
  picture::Picture got;
  EXPECT_FALSE(png::LoadPngFile((folder / "pellmar_no_such.png").c_str(), got));
  EXPECT_FALSE(gif::LoadGifFile((folder / "pellmar_no_such.gif").c_str(), got));
}

}  // namespace
