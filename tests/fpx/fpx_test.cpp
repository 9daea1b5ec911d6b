// FlashPix pictures through KoDll.dll's KoLoadFpxFile, as the saver calls it.
// Every fixture is written by the test through the platform's structured
// storage; the good ones are also left, with our decode, for the Pillow
// cross-check (pillow_crosscheck.py, run by CTest after this program).
#include <gtest/gtest.h>
#include <windows.h>
#include <objbase.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fpx_writer.h"
#include "pellmar/saver_libraries.h"
#include "unpack_dib.h"
#include "win/late_bound.h"

namespace {

using namespace fpxtest;
using Bytes = std::vector<uint8_t>;

std::string WindowsPath(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return "Z:" + path;
}

KoLoadFileProc LoadFpx() {
  static const KoLoadFileProc load = [] {
    const HMODULE module = LoadLibraryA(WindowsPath(KODLL_PATH).c_str());
    return win::late_bound::KoLoadFpxFile.In(module);
  }();
  return load;
}

std::string TempPath(const std::string& name) {
  char folder[MAX_PATH];
  GetTempPathA(MAX_PATH, folder);
  return std::string(folder) + "fpx_test_" + name;
}

bool WriteBytes(const std::string& path, const Bytes& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

// KoLoadFpxFile's picture, unpacked; false for -1. Any other failure (0, a
// malformed bitmap) fails the test.
bool Load(const std::string& path, picture::Picture& out) {
  out = picture::Picture{};
  EXPECT_NE(LoadFpx(), nullptr);
  if (!LoadFpx()) return false;
  const DibHandle dib = LoadFpx()(path.c_str());
  if (dib == NoPictureHandle()) return false;
  EXPECT_NE(dib, nullptr) << "failures must give -1, not 0";
  if (!dib) return false;
  EXPECT_TRUE(UnpackDib(dib, out));
  GlobalFree(dib);
  return true;
}

// ---- What the fixtures hold, and what should come out.

enum class Content { Pattern, FlatTiles, PhotoLike };

uint8_t Clamp(double v) { return v <= 0 ? 0 : v >= 255 ? 255 : static_cast<uint8_t>(v + 0.5); }

uint8_t Alpha(uint32_t x, uint32_t y) { return std::array<uint8_t, 4>{0, 255, 128, 60}[(x / 3 + y) % 4]; }

// Stored channel c at x, y of a picture with `channels` channels at level
// `level` (each level differs, so a wrong level is seen).
uint8_t Sample(Content content, uint32_t level, uint32_t x, uint32_t y, unsigned c) {
  switch (content) {
    case Content::Pattern: return static_cast<uint8_t>(x * 7 + y * 13 + c * 61 + level * 29);
    case Content::FlatTiles: return static_cast<uint8_t>((x / 64) * 97 + (y / 64) * 53 + c * 71 + level * 29 + 20);
    case Content::PhotoLike: {  // smooth waves and a little noise
      const uint32_t noise = ((x * 2654435761u) ^ (y * 40503u + c * 977u + level)) * 1664525u >> 30;
      return Clamp(128 + 90 * std::sin(x / 17.0 + c) * std::cos(y / 23.0 - c) + noise);
    }
  }
  return 0;
}

struct Case {
  const char* name;
  uint32_t space;
  bool opacity = false;
  bool premultiplied = false;
  Tiles tiles = Tiles::Raw;
  bool cut = false;  // edge tiles cut to the picture
  Content content = Content::Pattern;
  uint32_t width = 100, height = 70;
  int tolerance = 0;
  JpegFixture jpeg = {};
  bool view = true;
  bool pillow = true;  // Pillow reads it (see the table)
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

Level MakeLevel(const Case& c, uint32_t index, uint32_t width, uint32_t height) {
  Level level;
  level.width = width;
  level.height = height;
  const unsigned channels = (c.space == Monochrome ? 1 : 3) + (c.opacity ? 1 : 0);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t pattern = c.content == Content::Pattern ? Alpha(x, y) : Sample(c.content, index, x, y, 3);
      const uint8_t alpha = c.opacity ? pattern : 255;
      for (unsigned ch = 0; ch < channels; ++ch) {
        uint8_t value = Sample(c.content, index, x, y, ch);
        if (c.opacity && ch + 1 == channels) value = alpha;
        else if (c.premultiplied) value = static_cast<uint8_t>((value * alpha + 127) / 255);
        level.samples.push_back(value);
      }
    }
  return level;
}

// The full picture last; each level half the next, until one tile holds it.
FpxPicture MakePicture(const Case& c) {
  FpxPicture picture;
  picture.colour = ColourOf(c.space, c.opacity, c.premultiplied);
  picture.tiles = c.tiles;
  picture.cutEdges = c.cut;
  picture.jpeg = c.jpeg;
  picture.viewStorage = c.view;
  std::vector<std::pair<uint32_t, uint32_t>> sizes = {{c.width, c.height}};
  while (std::max(sizes.back().first, sizes.back().second) > 64)
    sizes.push_back({(sizes.back().first + 1) / 2, (sizes.back().second + 1) / 2});
  for (size_t i = sizes.size(); i-- > 0;)
    picture.levels.push_back(
        MakeLevel(c, static_cast<uint32_t>(picture.levels.size()), sizes[i].first, sizes[i].second));
  return picture;
}

// The stored channels of one pixel shown over black, as blue, green, red.
std::array<uint8_t, 3> OverBlack(uint32_t space, bool opacity, bool premultiplied, const uint8_t* s) {
  const unsigned colourChannels = space == Monochrome ? 1 : 3;
  const double a = opacity ? s[colourChannels] / 255.0 : 1.0;
  double r = s[0], g = s[0], b = s[0];
  if (space == NifRgb) r = s[0], g = s[1], b = s[2];
  if (space == PhotoYcc) {
    const double k = premultiplied ? a : 1.0;  // the neutral chroma scales with premultiplied colour
    const double luma = 1.3584 * s[0], c1 = 2.2179 * (s[1] - 156 * k), c2 = 1.8215 * (s[2] - 137 * k);
    r = Clamp(luma + c2), g = Clamp(luma - 0.194 * c1 - 0.509 * c2), b = Clamp(luma + c1);
  }
  if (opacity && !premultiplied) r = r * a, g = g * a, b = b * a;
  if (premultiplied) r = std::min(r, a * 255), g = std::min(g, a * 255), b = std::min(b, a * 255);
  return {Clamp(b), Clamp(g), Clamp(r)};
}

void ExpectPicture(const Case& c, const Level& full, const picture::Picture& got) {
  ASSERT_EQ(got.width, full.width);
  ASSERT_EQ(got.height, full.height);
  const unsigned channels = static_cast<unsigned>(full.samples.size() / (size_t{full.width} * full.height));
  int worst = 0;
  for (uint32_t y = 0; y < full.height; ++y)
    for (uint32_t x = 0; x < full.width; ++x) {
      const auto want =
          OverBlack(c.space, c.opacity, c.premultiplied, full.samples.data() + (size_t{y} * full.width + x) * channels);
      for (int k = 0; k < 3; ++k) {
        const int difference = std::abs(int{got.row(y)[x * 3 + k]} - int{want[k]});
        if (difference > c.tolerance)
          FAIL() << "pixel " << x << "," << y << " channel " << k << ": " << int{got.row(y)[x * 3 + k]} << " for "
                 << int{want[k]};
        worst = std::max(worst, difference);
      }
    }
}

// Keeps a good fixture as a seed for the native fuzzer (docs/fuzzing.md).
void LeaveSeed(const std::string& name, const std::string& fpxPath) {
  const std::string folder = WindowsPath(FPX_SEED_DIR);
  CreateDirectoryA(folder.c_str(), nullptr);
  EXPECT_TRUE(CopyFileA(fpxPath.c_str(), (folder + "\\" + name + ".fpx").c_str(), FALSE));
}

// Leaves the file and our decode for the Pillow cross-check.
void LeaveForCrossCheck(const Case& c, const std::string& fpxPath, const picture::Picture& got) {
  const std::string folder = WindowsPath(FPX_CROSSCHECK_DIR);
  CreateDirectoryA(folder.c_str(), nullptr);
  const std::string base = folder + "\\" + c.name;
  ASSERT_TRUE(CopyFileA(fpxPath.c_str(), (base + ".fpx").c_str(), FALSE));
  Bytes rows;
  for (uint32_t y = 0; y < got.height; ++y) rows.insert(rows.end(), got.row(y), got.row(y) + got.width * 3);
  ASSERT_TRUE(WriteBytes(base + ".bgr", rows));
  const std::string line = std::string(c.name) + " " + std::to_string(got.width) + " " + std::to_string(got.height) +
                           " " + std::to_string(c.space) + "\n";
  std::FILE* manifest = std::fopen((folder + "\\manifest.txt").c_str(), "ab");
  ASSERT_NE(manifest, nullptr);
  std::fputs(line.c_str(), manifest);
  std::fclose(manifest);
}

JpegFixture Jpeg(int quality, bool storeRgb, bool abbreviated = true, bool ycck = false) {
  JpegFixture jpeg;
  jpeg.quality = quality;
  jpeg.storeRgb = storeRgb;
  jpeg.abbreviated = abbreviated;
  jpeg.ycck = ycck;
  jpeg.jfif = false;
  return jpeg;
}

// Flat tiles at quality 100 come back exactly unless a YCbCr transform
// rounds on the way (2 levels at most). Pillow reads edge tiles only when
// they are cut to the picture (it takes padded ones for cut ones, and
// overruns its buffer on padded JPEG tiles), and neither single-colour tiles
// nor opacity that is not premultiplied, nor JPEG tiles of four channels in
// YCCK; those cases are left out of the cross-check.
const Case Cases[] = {
    {.name = "rgb_raw", .space = NifRgb, .cut = true},
    {.name = "rgb_raw_padded_edges", .space = NifRgb, .pillow = false},
    {.name = "rgb_raw_in_root", .space = NifRgb, .cut = true, .width = 130, .height = 64, .view = false,
     .pillow = false},
    {.name = "mono_raw", .space = Monochrome, .cut = true},
    {.name = "ycc_raw", .space = PhotoYcc, .cut = true},
    {.name = "rgb_opacity_raw", .space = NifRgb, .opacity = true, .premultiplied = true, .cut = true},
    {.name = "mono_opacity_raw", .space = Monochrome, .opacity = true, .premultiplied = true, .cut = true},
    {.name = "ycc_opacity_raw", .space = PhotoYcc, .opacity = true, .premultiplied = true, .cut = true},
    {.name = "rgb_opacity_straight_raw", .space = NifRgb, .opacity = true, .pillow = false},
    {.name = "mono_opacity_straight_raw", .space = Monochrome, .opacity = true, .pillow = false},
    {.name = "ycc_opacity_straight_raw", .space = PhotoYcc, .opacity = true, .pillow = false},
    {.name = "rgb_single_colour", .space = NifRgb, .tiles = Tiles::SingleWhereFlat, .content = Content::FlatTiles,
     .width = 200, .height = 150, .pillow = false},
    {.name = "ycc_opacity_single_colour", .space = PhotoYcc, .opacity = true, .premultiplied = true,
     .tiles = Tiles::SingleWhereFlat, .content = Content::FlatTiles, .width = 200, .height = 150, .pillow = false},
    {.name = "rgb_jpeg_flat", .space = NifRgb, .tiles = Tiles::Jpeg, .cut = true, .content = Content::FlatTiles,
     .width = 200, .height = 150, .jpeg = Jpeg(100, true)},
    {.name = "rgb_jpeg_padded_edges", .space = NifRgb, .tiles = Tiles::Jpeg, .content = Content::FlatTiles,
     .width = 200, .height = 150, .jpeg = Jpeg(100, true), .pillow = false},
    {.name = "rgb_jpeg_ycbcr_flat", .space = NifRgb, .tiles = Tiles::Jpeg, .content = Content::FlatTiles,
     .width = 256, .height = 192, .tolerance = 2, .jpeg = Jpeg(100, false)},
    {.name = "rgb_jpeg_own_tables", .space = NifRgb, .tiles = Tiles::Jpeg, .content = Content::FlatTiles,
     .width = 128, .height = 64, .tolerance = 2, .jpeg = Jpeg(100, false, false)},
    {.name = "rgb_jpeg_photo", .space = NifRgb, .tiles = Tiles::Jpeg, .cut = true, .content = Content::PhotoLike,
     .width = 300, .height = 200, .tolerance = 12, .jpeg = Jpeg(90, false)},
    {.name = "mono_jpeg", .space = Monochrome, .tiles = Tiles::Jpeg, .cut = true, .content = Content::PhotoLike,
     .width = 200, .height = 150, .tolerance = 12, .jpeg = Jpeg(90, false)},
    {.name = "mono_opacity_jpeg", .space = Monochrome, .opacity = true, .premultiplied = true, .tiles = Tiles::Jpeg,
     .content = Content::FlatTiles, .width = 256, .height = 128, .jpeg = Jpeg(100, false)},
    {.name = "ycc_jpeg", .space = PhotoYcc, .tiles = Tiles::Jpeg, .content = Content::FlatTiles, .width = 256,
     .height = 128, .jpeg = Jpeg(100, true)},
    {.name = "ycc_opacity_jpeg", .space = PhotoYcc, .opacity = true, .premultiplied = true, .tiles = Tiles::Jpeg,
     .content = Content::FlatTiles, .width = 256, .height = 128, .jpeg = Jpeg(100, false)},
    {.name = "rgb_opacity_jpeg_ycck", .space = NifRgb, .opacity = true, .premultiplied = true, .tiles = Tiles::Jpeg,
     .content = Content::FlatTiles, .width = 256, .height = 128, .tolerance = 2,
     .jpeg = Jpeg(100, false, true, true), .pillow = false},
    {.name = "rgb_opacity_jpeg", .space = NifRgb, .opacity = true, .premultiplied = true, .tiles = Tiles::Jpeg,
     .content = Content::FlatTiles, .width = 256, .height = 128, .jpeg = Jpeg(100, false)},
};

// One-pixel pictures whose colour is worked out by hand: PhotoYCC's neutral
// chroma is grey, premultiplied colour is shown as stored (but never
// brighter than its opacity), straight colour is multiplied by its opacity.
TEST(FpxColour, KnownPixels) {
  struct Known {
    std::vector<uint32_t> colour;
    Bytes samples;
    std::array<uint8_t, 3> bgr;
  };
  const Known known[] = {
      {ColourOf(PhotoYcc, false, false), {100, 156, 137}, {136, 136, 136}},
      {ColourOf(PhotoYcc, true, true), {50, 78, 69, 128}, {68, 68, 68}},
      {ColourOf(PhotoYcc, false, false), {0, 0, 0}, {0, 194, 0}},
      {ColourOf(NifRgb, true, false), {200, 100, 50, 128}, {25, 50, 100}},
      {ColourOf(NifRgb, true, true), {100, 50, 25, 128}, {25, 50, 100}},
      {ColourOf(NifRgb, true, true), {200, 100, 50, 128}, {50, 100, 128}},
      {ColourOf(Monochrome, true, false), {255, 51}, {51, 51, 51}},
  };
  for (const Known& k : known) {
    SCOPED_TRACE(&k - known);
    FpxPicture fixture;
    fixture.colour = k.colour;
    fixture.levels = {Level{1, 1, k.samples}};
    const std::string path = TempPath("known.fpx");
    ASSERT_TRUE(WriteFpx(path, fixture));
    picture::Picture got;
    ASSERT_TRUE(Load(path, got));
    ASSERT_EQ(got.width, 1u);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(got.row(0)[c], k.bgr[c], 1) << "channel " << c;
    LeaveSeed("known_" + std::to_string(&k - known), path);
  }
}

// Past the picture size limit the next resolution down is shown; the full
// one need not even be stored.
TEST(FpxResolutions, TakesTheLargestWithinTheLimit) {
  const Case c = {.name = "limit", .space = NifRgb};
  FpxPicture fixture = MakePicture(c);
  Level huge;
  huge.width = huge.height = 70000;
  huge.stored = false;
  fixture.levels.push_back(huge);
  const std::string path = TempPath("limit.fpx");
  ASSERT_TRUE(WriteFpx(path, fixture));
  picture::Picture got;
  ASSERT_TRUE(Load(path, got));
  ExpectPicture(c, fixture.levels[fixture.levels.size() - 2], got);
}

class FpxCases : public testing::TestWithParam<Case> {};

TEST_P(FpxCases, ShowsTheFullResolution) {
  const Case& c = GetParam();
  const FpxPicture fixture = MakePicture(c);
  const std::string path = TempPath(std::string(c.name) + ".fpx");
  ASSERT_TRUE(WriteFpx(path, fixture));
  picture::Picture got;
  ASSERT_TRUE(Load(path, got));
  ExpectPicture(c, fixture.levels.back(), got);
  LeaveSeed(c.name, path);
  if (c.pillow && !HasFailure()) LeaveForCrossCheck(c, path, got);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FpxCases, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// ---- Damaged files: each gives -1.

uint32_t Get32(const Bytes& b, size_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}
void Set32(Bytes& b, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(value >> (8 * i));
}
size_t Find(const Bytes& b, const Bytes& pattern, size_t from = 0) {
  const auto found = std::search(b.begin() + static_cast<ptrdiff_t>(from), b.end(), pattern.begin(), pattern.end());
  return found == b.end() ? std::string::npos : static_cast<size_t>(found - b.begin());
}
Bytes Le32s(std::initializer_list<uint32_t> values) {
  Bytes out(values.size() * 4);
  size_t at = 0;
  for (uint32_t v : values) Set32(out, at, v), at += 4;
  return out;
}

// Where the compound document keeps things, from the header.
size_t FatEntry(const Bytes& file, uint32_t sector) { return (size_t{Get32(file, 0x4C)} + 1) * 512 + sector * 4; }
uint32_t FirstDirectorySector(const Bytes& file) { return Get32(file, 0x30); }
size_t RootEntry(const Bytes& file) { return (size_t{FirstDirectorySector(file)} + 1) * 512; }
// The largest stream entry of that name (the full resolution's).
size_t EntryOf(const Bytes& file, const char* name) {
  Bytes utf16;
  for (const char* c = name; *c; ++c) utf16.insert(utf16.end(), {static_cast<uint8_t>(*c), 0});
  size_t best = std::string::npos;
  for (size_t at = Find(file, utf16); at != std::string::npos; at = Find(file, utf16, at + 1))
    if (best == std::string::npos || Get32(file, at + 120) > Get32(file, best + 120)) best = at;
  return best;
}
// The full resolution's subimage header fields, found by their values.
size_t Fields(const Bytes& file, uint32_t width, uint32_t height) { return Find(file, Le32s({36, width, height})); }
// Tile entries, found by their values: the small streams' sectors need not
// lie one after another, but an entry never straddles two of them.
size_t SecondRawTile(const Bytes& file) { return Find(file, Le32s({64 * 64 * 3, 64 * 64 * 3, 0, 0})); }
size_t OnlyJpegTile(const Bytes& file) { return Find(file, {2, 0, 0, 0, 0, 0x11, 0, 1}) - 8; }

struct Damage {
  const char* name;
  bool jpeg;  // damages the JPEG fixture, else the uncompressed one
  std::function<void(Bytes&)> apply;
};

const Damage Damages[] = {
    {"directory chain loops", false,
     [](Bytes& f) { Set32(f, FatEntry(f, FirstDirectorySector(f)), FirstDirectorySector(f)); }},
    {"directory chain points past the end", false,
     [](Bytes& f) { Set32(f, FatEntry(f, FirstDirectorySector(f)), 0x00FFFFF0); }},
    {"data chain loops", false,
     [](Bytes& f) {
       const uint32_t start = Get32(f, EntryOf(f, "Subimage 0000 Data") + 116);
       Set32(f, FatEntry(f, start), start);
     }},
    {"data stream starts past the end", false,
     [](Bytes& f) { Set32(f, EntryOf(f, "Subimage 0000 Data") + 116, 0x00FFFFF0); }},
    {"data stream longer than its chain", false,
     [](Bytes& f) {
       const size_t entry = EntryOf(f, "Subimage 0000 Data");
       Set32(f, entry + 120, Get32(f, entry + 120) + 0x10000);
     }},
    {"small streams' container loops", false,
     [](Bytes& f) {
       const uint32_t start = Get32(f, RootEntry(f) + 116);
       Set32(f, FatEntry(f, start), start);
     }},
    {"more allocation table sectors than the file holds", false, [](Bytes& f) { Set32(f, 0x2C, 0x00100000); }},
    {"not a compound document", false, [](Bytes& f) { f[0] = 'X'; }},
    {"width disagrees with the property set", false, [](Bytes& f) { Set32(f, Fields(f, 100, 70) + 4, 101); }},
    {"tile count disagrees with the size", false, [](Bytes& f) { Set32(f, Fields(f, 100, 70) + 12, 5); }},
    {"channel count disagrees with the colour", false, [](Bytes& f) { Set32(f, Fields(f, 100, 70) + 24, 4); }},
    {"tiles of another size", false, [](Bytes& f) { Set32(f, Fields(f, 100, 70) + 16, 32); }},
    {"tile past the end of its stream", false, [](Bytes& f) { Set32(f, SecondRawTile(f), 0x7FFFFF00); }},
    {"tile size wrong for its pixels", false,
     [](Bytes& f) {
       const size_t size = SecondRawTile(f) + 4;
       Set32(f, size, Get32(f, size) - 1);
     }},
    {"unknown compression", false, [](Bytes& f) { Set32(f, SecondRawTile(f) + 8, 7); }},
    {"unknown colour space", false,
     [](Bytes& f) {
       const Bytes colour = Le32s({1, 3, NifRgb << 16});
       for (size_t at = Find(f, colour); at != std::string::npos; at = Find(f, colour, at + 1)) f[at + 10] = 7;
     }},
        // An abbreviated tile starts with its frame header; 12-bit samples are refused.
    {"JPEG tile libjpeg refuses", true, [](Bytes& f) { f[Find(f, {0xFF, 0xD8, 0xFF, 0xC0}) + 6] = 12; }},
    {"JPEG tile without its tables", true, [](Bytes& f) { f[OnlyJpegTile(f) + 15] = 0; }},
    {"JPEG tile naming a missing table", true, [](Bytes& f) { f[OnlyJpegTile(f) + 15] = 2; }},
    {"JPEG tile cut short", true,
     [](Bytes& f) {
       const size_t size = OnlyJpegTile(f) + 4;
       Set32(f, size, Get32(f, size) / 2);
     }},
};

TEST(FpxDamage, GivesNoPicture) {
  // The JPEG picture is one tile, at one resolution: its only tile entry is
  // found by its values.
  const Case rawCase = {.name = "damage_raw", .space = NifRgb};
  const Case jpegCase = {.name = "damage_jpeg", .space = NifRgb, .tiles = Tiles::Jpeg, .cut = true,
                         .content = Content::FlatTiles, .width = 64, .height = 64, .jpeg = Jpeg(100, true)};
  Bytes good[2];
  for (const Case* c : {&rawCase, &jpegCase}) {
    const std::string path = TempPath(std::string(c->name) + ".fpx");
    ASSERT_TRUE(WriteFpx(path, MakePicture(*c)));
    picture::Picture got;
    ASSERT_TRUE(Load(path, got)) << "the undamaged file loads";
    good[c == &jpegCase] = ReadFileBytes(path);
  }
  for (const Damage& damage : Damages) {
    Bytes file = good[damage.jpeg];
    damage.apply(file);
    ASSERT_NE(file, good[damage.jpeg]) << damage.name;
    const std::string path = TempPath("damaged.fpx");
    ASSERT_TRUE(WriteBytes(path, file));
    picture::Picture got;
    EXPECT_FALSE(Load(path, got)) << damage.name;
  }
  // Cut short anywhere that holds what the picture needs.
  for (size_t size : {size_t{0}, size_t{100}, size_t{512}, size_t{1536}, good[0].size() / 2, good[1].size() / 2}) {
    const Bytes& whole = size == good[1].size() / 2 ? good[1] : good[0];
    const std::string path = TempPath("cut.fpx");
    ASSERT_TRUE(WriteBytes(path, Bytes(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(size))));
    picture::Picture got;
    EXPECT_FALSE(Load(path, got)) << "cut to " << size << " bytes";
  }
  picture::Picture got;
  EXPECT_FALSE(Load(TempPath("missing.fpx"), got));
}

}  // namespace
