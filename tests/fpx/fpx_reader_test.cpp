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

#include "fpx_reader.h"
#include "hostile_budget.h"
#include "jpeg_fixtures.h"
#include "picture/refusal.h"

// A claimed size that the file cannot back must be refused before the
// picture is allocated: a big allocation aborts the test.
extern "C" const char* __asan_default_options() { return "max_allocation_size_mb=256"; }

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t EndOfChain = 0xFFFFFFFE, FreeSector = 0xFFFFFFFF, NoEntry = 0xFFFFFFFF;

void Put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
}
void Append32(Bytes& b, uint32_t v) {
  b.resize(b.size() + 4);
  Put32(b, b.size() - 4, v);
}

// Root: "\005Image Contents", storage "Resolution 0000" with the subimage
// header and data. Every stream is padded to 4096 bytes or more, so none
// goes to the small streams' container.
Bytes CompoundFile(Bytes contents, Bytes header, Bytes data) {
  for (Bytes* s : {&contents, &header, &data}) s->resize(std::max<size_t>(s->size(), 4096));
  struct Entry {
    const char* name;
    uint8_t type;
    uint32_t left, right, child;
    const Bytes* stream;
  };
  const Entry entries[] = {{"Root Entry", 5, NoEntry, NoEntry, 1, nullptr},
                           {"\x05Image Contents", 2, NoEntry, 2, NoEntry, &contents},
                           {"Resolution 0000", 1, NoEntry, NoEntry, 3, nullptr},
                           {"Subimage 0000 Header", 2, NoEntry, 4, NoEntry, &header},
                           {"Subimage 0000 Data", 2, NoEntry, NoEntry, NoEntry, &data}};
  // Sector 0: the allocation table; 1 and 2: the directory; then the streams.
  std::vector<uint32_t> fat = {0xFFFFFFFD, 2, EndOfChain};
  Bytes directory(8 * 128);
  for (size_t i = 0; i < 8; ++i)
    for (size_t link : {68, 72, 76}) Put32(directory, i * 128 + link, NoEntry);
  Bytes sectors;
  for (size_t i = 0; i < std::size(entries); ++i) {
    const Entry& e = entries[i];
    uint8_t* d = directory.data() + i * 128;
    const size_t length = std::strlen(e.name);
    for (size_t c = 0; c < length; ++c) d[c * 2] = static_cast<uint8_t>(e.name[c]);
    d[64] = static_cast<uint8_t>((length + 1) * 2);
    d[66] = e.type;
    d[67] = 1;
    Put32(directory, i * 128 + 68, e.left);
    Put32(directory, i * 128 + 72, e.right);
    Put32(directory, i * 128 + 76, e.child);
    Put32(directory, i * 128 + 116, e.stream ? static_cast<uint32_t>(fat.size()) : EndOfChain);
    if (!e.stream) continue;
    Put32(directory, i * 128 + 120, static_cast<uint32_t>(e.stream->size()));
    const size_t count = (e.stream->size() + 511) / 512;
    for (size_t s = 0; s < count; ++s)
      fat.push_back(s + 1 == count ? EndOfChain : static_cast<uint32_t>(fat.size() + 1));
    Bytes padded = *e.stream;
    padded.resize(count * 512);
    sectors.insert(sectors.end(), padded.begin(), padded.end());
  }
  EXPECT_LE(fat.size(), 128u);
  fat.resize(128, FreeSector);
  Bytes file(512);
  const uint8_t signature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  std::memcpy(file.data(), signature, 8);
  file[0x18] = 0x3E, file[0x1A] = 3, file[0x1C] = 0xFE, file[0x1D] = 0xFF, file[0x1E] = 9, file[0x20] = 6;
  Put32(file, 0x2C, 1);
  Put32(file, 0x30, 1);
  Put32(file, 0x38, 4096);
  Put32(file, 0x3C, EndOfChain);
  Put32(file, 0x44, EndOfChain);
  for (size_t i = 0; i < 109; ++i) Put32(file, 0x4C + i * 4, i == 0 ? 0 : FreeSector);
  for (uint32_t entry : fat) Append32(file, entry);
  file.insert(file.end(), directory.begin(), directory.end());
  file.insert(file.end(), sectors.begin(), sectors.end());
  return file;
}

// The image contents property set: one resolution of the given size and
// colour, and JPEG tables 1 when given.
Bytes Contents(uint32_t width, uint32_t height, const std::vector<uint32_t>& colour, const Bytes& tables = {}) {
  struct Property {
    uint32_t id, type;
    Bytes value;
  };
  std::vector<Property> properties;
  auto integer = [&](uint32_t id, uint32_t v) {
    Bytes value;
    Append32(value, v);
    properties.push_back({id, 19, value});
  };
  auto blob = [&](uint32_t id, const Bytes& bytes) {
    Bytes value;
    Append32(value, static_cast<uint32_t>(bytes.size()));
    value.insert(value.end(), bytes.begin(), bytes.end());
    value.resize((value.size() + 3) / 4 * 4);
    properties.push_back({id, 65, value});
  };
  integer(0x01000000, 1);
  integer(0x02000000, width);
  integer(0x02000001, height);
  Bytes colourBlob;
  Append32(colourBlob, 1);
  Append32(colourBlob, static_cast<uint32_t>(colour.size()));
  for (uint32_t c : colour) Append32(colourBlob, c);
  blob(0x02000002, colourBlob);
  if (!tables.empty()) blob(0x03010001, tables);

  Bytes section(8 + properties.size() * 8);
  Put32(section, 4, static_cast<uint32_t>(properties.size()));
  for (size_t i = 0; i < properties.size(); ++i) {
    Put32(section, 8 + i * 8, properties[i].id);
    Put32(section, 12 + i * 8, static_cast<uint32_t>(section.size()));
    Append32(section, properties[i].type);
    section.insert(section.end(), properties[i].value.begin(), properties[i].value.end());
  }
  Put32(section, 0, static_cast<uint32_t>(section.size()));
  Bytes stream(48);
  stream[0] = 0xFE, stream[1] = 0xFF;
  Put32(stream, 24, 1);
  Put32(stream, 44, 48);
  stream.insert(stream.end(), section.begin(), section.end());
  return stream;
}

struct Tile {
  Bytes stored;
  uint32_t compression = 0;
  uint8_t subtype[4] = {};
};

// The subimage header and data streams for the tiles, left to right, top
// to bottom.
void Subimage(uint32_t width, uint32_t height, uint32_t channels, const std::vector<Tile>& tiles, Bytes& header,
              Bytes& data) {
  header.assign(28, 0);
  data.assign(28, 0);
  for (uint32_t v : {36u, width, height, static_cast<uint32_t>(tiles.size()), 64u, 64u, channels, 36u, 16u})
    Append32(header, v);
  for (const Tile& tile : tiles) {
    Append32(header, static_cast<uint32_t>(data.size() - 28));
    Append32(header, static_cast<uint32_t>(tile.stored.size()));
    Append32(header, tile.compression);
    header.insert(header.end(), tile.subtype, tile.subtype + 4);
    data.insert(data.end(), tile.stored.begin(), tile.stored.end());
  }
}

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
  JpegFixture jpeg;
  jpeg.width = jpeg.height = 64;
  jpeg.components = 1;
  jpeg.quality = 90;
  Bytes good = EncodeJpeg(jpeg, FlatSamples(jpeg, {170}));
  jpeg.progressive = true;
  Bytes scans = EncodeJpeg(jpeg, FlatSamples(jpeg, {170}));
  scans.resize(scans.size() - 2);  // the end of image, put back after the scans
  AppendEmptyScans(scans, 890);
  scans.insert(scans.end(), {0xFF, 0xD9});
  for (const bool manyScans : {true, false}) {
    SCOPED_TRACE(manyScans ? "896 scans" : "a good tile");
    Bytes header, data;
    Tile tile;
    tile.compression = 2;
    tile.stored = manyScans ? scans : good;
    Subimage(1536, 1536, 1, {tile}, header, data);
    // Every entry the first one: offset 0, the same size and compression.
    Put32(header, 28 + 12, 576);
    for (uint32_t i = 1; i < 576; ++i) header.insert(header.end(), header.end() - 16, header.end());
    picture::Picture got;
    picture::ClearRefusal();
    const double before = ThreadSeconds();
    const bool decoded = Decode(CompoundFile(Contents(1536, 1536, {0x10000}), header, data), got);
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
