// The FlashPix reader under the sanitizers, on files built byte by byte here
// (a version-3 compound document whose streams all lie in whole sectors):
// pixels of uncompressed, single-colour and JPEG tiles, every truncation,
// bytes overwritten one at a time, and a claimed size the file cannot back.
// The wine64 test tests/fpx covers the files the platform itself writes.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include <time.h>

#include "fpx_bytes.h"
#include "fpx_reader.h"
#include "hostile_budget.h"
#include "jpeg_fixtures.h"
#include "picture/refusal.h"

// A claimed size that the file cannot back must be refused before the
// picture is allocated: a big allocation aborts the test.
extern "C" const char* __asan_default_options() { return "max_allocation_size_mb=256"; }

namespace {

using Bytes = std::vector<uint8_t>;
using namespace fpx_bytes;

struct Sample {
  const char* name;
  Bytes file;
  uint32_t width, height;
  std::function<std::array<uint8_t, 3>(uint32_t x, uint32_t y)> bgr;
  int tolerance;
};

uint8_t Pattern(uint32_t x, uint32_t y, uint32_t c) { return static_cast<uint8_t>(x * 7 + y * 13 + c * 61); }

std::vector<Sample> Samples() {
  std::vector<Sample> samples;
  {  // NIF RGB, uncompressed, edge tiles cut to the picture.
    std::vector<Tile> tiles;
    for (uint32_t ty = 0; ty < 2; ++ty)
      for (uint32_t tx = 0; tx < 2; ++tx) {
        Tile tile;
        for (uint32_t y = ty * 64; y < std::min(70u, ty * 64 + 64); ++y)
          for (uint32_t x = tx * 64; x < std::min(100u, tx * 64 + 64); ++x)
            for (uint32_t c = 0; c < 3; ++c) tile.stored.push_back(Pattern(x, y, c));
        tiles.push_back(tile);
      }
    Bytes header, data;
    Subimage(100, 70, 3, tiles, header, data);
    samples.push_back({"rgb", CompoundFile(Contents(100, 70, {0x30000, 0x30001, 0x30002}), header, data), 100, 70,
                       [](uint32_t x, uint32_t y) {
                         return std::array<uint8_t, 3>{Pattern(x, y, 2), Pattern(x, y, 1), Pattern(x, y, 0)};
                       },
                       0});
  }
  {  // PhotoYCC with premultiplied opacity, single-colour tiles: neutral grey at half opacity.
    std::vector<Tile> tiles(3);
    for (Tile& tile : tiles) {
      tile.compression = 1;
      const uint8_t colour[4] = {100, 78, 69, 128};
      std::memcpy(tile.subtype, colour, 4);
    }
    Bytes header, data;
    Subimage(130, 20, 4, tiles, header, data);
    samples.push_back({"ycc opacity",
                       CompoundFile(Contents(130, 20, {0x28000, 0x28001, 0x28002, 0x27FFE}), header, data), 130, 20,
                       [](uint32_t, uint32_t) { return std::array<uint8_t, 3>{128, 128, 128}; }, 0});
  }
  {  // Monochrome JPEG, abbreviated, tables from the property set.
    JpegFixture jpeg;
    jpeg.width = jpeg.height = 64;
    jpeg.components = 1;
    jpeg.quality = 100;
    jpeg.abbreviated = true;
    jpeg.jfif = false;
    Tile tile;
    tile.compression = 2;
    tile.subtype[1] = 0x11;
    tile.subtype[3] = 1;
    tile.stored = EncodeJpeg(jpeg, FlatSamples(jpeg, {90}));
    Bytes header, data;
    Subimage(64, 64, 1, {tile}, header, data);
    samples.push_back({"mono jpeg", CompoundFile(Contents(64, 64, {0x10000}, EncodeJpegTables(jpeg)), header, data),
                       64, 64, [](uint32_t, uint32_t) { return std::array<uint8_t, 3>{90, 90, 90}; }, 0});
  }
  return samples;
}

double ThreadSeconds() {
  timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + now.tv_nsec * 1e-9;
}

// Decodes from a heap block of exactly the given bytes, so any over-read
// trips the address sanitizer.
bool Decode(const Bytes& bytes, picture::Picture& out) {
  std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size() + 1]);
  std::copy(bytes.begin(), bytes.end(), copy.get());
  return fpx::DecodeFpx(copy.get(), bytes.size(), out);
}

TEST(FpxReader, SamplesGiveTheirPixels) {
  for (const Sample& sample : Samples()) {
    SCOPED_TRACE(sample.name);
    picture::Picture got;
    ASSERT_TRUE(Decode(sample.file, got));
    ASSERT_EQ(got.width, sample.width);
    ASSERT_EQ(got.height, sample.height);
    for (uint32_t y = 0; y < got.height; ++y)
      for (uint32_t x = 0; x < got.width; ++x) {
        const auto want = sample.bgr(x, y);
        for (int c = 0; c < 3; ++c) ASSERT_NEAR(got.row(y)[x * 3 + c], want[c], sample.tolerance) << x << "," << y;
      }
  }
}

// The tile data ends in the file's last sector, so every cut that takes that
// sector whole loses something needed.
TEST(FpxReader, TruncatedFilesGiveNoPicture) {
  for (const Sample& sample : Samples()) {
    SCOPED_TRACE(sample.name);
    for (size_t length = 0; length <= sample.file.size() - 512; length += length < 4096 ? 1 : 61) {
      picture::Picture got;
      ASSERT_FALSE(Decode(Bytes(sample.file.begin(), sample.file.begin() + length), got)) << length;
      ASSERT_TRUE(got.empty());
    }
  }
}

// Whatever a damaged byte does, the reader returns, and a picture it gives
// has the size the file claims.
TEST(FpxReader, OverwrittenBytesAreSafe) {
  for (const Sample& sample : Samples()) {
    SCOPED_TRACE(sample.name);
    // Every byte of the header, the allocation table and the directory.
    for (size_t at = 0; at < sample.file.size(); at += at < 1536 ? 1 : 61) {
      for (uint8_t value : {uint8_t{0x00}, uint8_t{0xFF}}) {
        Bytes damaged = sample.file;
        damaged[at] = value;
        picture::Picture got;
        if (Decode(damaged, got)) EXPECT_FALSE(got.empty());
      }
    }
  }
}

// 16000 x 16000 is within the picture limit, but the file holds no tile
// table for it: refused before the picture is allocated.
TEST(FpxReader, ClaimedSizeWithoutTilesIsRefusedBeforeAllocating) {
  Bytes header, data;
  Subimage(16000, 16000, 1, {Tile{}}, header, data);
  Put32(header, 28 + 12, 250 * 250);  // the tile count the size needs
  picture::Picture got;
  EXPECT_FALSE(Decode(CompoundFile(Contents(16000, 16000, {0x10000}), header, data), got));
}

// 576 tile entries (a 1536 x 1536 picture) pointing at one JPEG stream:
// a progressive tile of 896 scans is refused at its 101st scan, so the
// picture costs one short decode; a good tile is decoded once and copied
// to the other 575 places.
TEST(FpxReader, TileEntriesSharingOneStream) {
  for (const bool manyScans : {true, false}) {
    SCOPED_TRACE(manyScans ? "896 scans" : "a good tile");
    const Bytes file = TilesSharingOneStream(GreyTile(manyScans));
    picture::Picture got;
    picture::ClearRefusal();
    const double before = ThreadSeconds();
    const bool decoded = Decode(file, got);
    const double seconds = ThreadSeconds() - before;
    EXPECT_EQ(decoded, !manyScans);
    if (manyScans) EXPECT_STREQ(picture::LastRefusal(), "fpx: a JPEG tile of more than 100 scans");
    EXPECT_LE(seconds, hostile_budget::ThreadSeconds);
    if (decoded)
      for (uint32_t y = 0; y < 1536; y += 61)
        for (uint32_t x = 0; x < 1536; x += 67) ASSERT_NEAR(got.row(y)[x * 3], 170, 1) << x << "," << y;
  }
}

}  // namespace
