// Hostile files, generated here, for every decoder of the album library and
// for the PSD reader: headers that claim far more than the file holds, run
// and delta floods, files of the wrong kind, and truncations at each section.
// Each must give its expected result within the budget of any small file:
// at most 0.25 s of this thread's time and 64 MiB of memory.
#include <windows.h>
#include <objbase.h>
#include <wincodec.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "fixtures.h"
#include "hostile_budget.h"
#include "jpeg_fixtures.h"
#include "picture/refusal.h"
#include "measure.h"
#include "psd_writer.h"
#include "psd_reader.h"
#include "pellmar/saver_libraries.h"
#include "wic_writer.h"
#include "zlib.h"

using namespace album_decoders;
using namespace fixtures;

namespace {

void Put32At(Bytes& file, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) file.at(at + i) = uint8_t(v >> (8 * i));
}
void Put16At(Bytes& file, size_t at, uint32_t v) { file.at(at) = uint8_t(v), file.at(at + 1) = uint8_t(v >> 8); }

Bytes Repeat(std::initializer_list<uint8_t> unit, size_t times) {
  Bytes out;
  for (size_t i = 0; i < times; ++i) out.insert(out.end(), unit.begin(), unit.end());
  return out;
}

// An RLE8 bitmap of the given size over the given stream.
Bytes Rle8(int32_t width, int32_t height, const Bytes& stream, uint32_t compression = 1) {
  return Bmp({.width = width, .height = height, .bits = compression == 2 ? 4u : 8u, .compression = compression,
              .palette = Palette(16), .pixels = stream});
}

// An uncompressed RGB TIFF (one strip, little-endian) of the given size with
// `data` as its strip; compression 1 (none) or 32773 (PackBits).
Bytes Tiff(uint32_t width, uint32_t height, const Bytes& data, uint16_t compression = 1) {
  Bytes file{'I', 'I', 42, 0};
  Put32(file, 8);
  const uint16_t entries = 10;
  const uint32_t bitsAt = 8 + 2 + entries * 12 + 4, dataAt = bitsAt + 6;
  Put16(file, entries);
  const auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    Put16(file, tag), Put16(file, type), Put32(file, count), Put32(file, value);
  };
  entry(256, 4, 1, width);
  entry(257, 4, 1, height);
  entry(258, 3, 3, bitsAt);
  entry(259, 3, 1, compression);
  entry(262, 3, 1, 2);  // RGB
  entry(273, 4, 1, dataAt);
  entry(277, 3, 1, 3);
  entry(278, 4, 1, height);
  entry(279, 4, 1, uint32_t(data.size()));
  entry(284, 3, 1, 1);  // chunky
  Put32(file, 0);
  Put16(file, 8), Put16(file, 8), Put16(file, 8);
  Append(file, data);
  return file;
}

// A little-endian TIFF of one directory: the entries (tag, type, count,
// value; DataAt stands for the offset of `data`, stored after the directory),
// then `data`. `next` is the offset of the next directory.
struct TiffEntry {
  uint16_t tag, type;
  uint32_t count, value;
};
constexpr uint32_t DataAt = 0xFFFFFFFF;
Bytes TiffOf(std::vector<TiffEntry> entries, const Bytes& data, uint32_t next = 0) {
  std::sort(entries.begin(), entries.end(), [](const TiffEntry& a, const TiffEntry& b) { return a.tag < b.tag; });
  Bytes file{'I', 'I', 42, 0};
  Put32(file, 8);
  Put16(file, uint16_t(entries.size()));
  const uint32_t dataAt = uint32_t(8 + 2 + entries.size() * 12 + 4);
  for (const TiffEntry& e : entries)
    Put16(file, e.tag), Put16(file, e.type), Put32(file, e.count), Put32(file, e.value == DataAt ? dataAt : e.value);
  Put32(file, next);
  Append(file, data);
  return file;
}

// A grey picture of one strip or one tile (tiled when tile > 0) holding `data`.
Bytes GreyTiff(uint32_t width, uint32_t height, uint16_t compression, const Bytes& data, uint32_t tile = 0,
               uint32_t next = 0) {
  std::vector<TiffEntry> entries = {{256, 4, 1, width},      {257, 4, 1, height}, {258, 3, 1, 8},
                                    {259, 3, 1, compression}, {262, 3, 1, 1},      {277, 3, 1, 1}};
  if (tile) {
    entries.insert(entries.end(), {{322, 4, 1, tile}, {323, 4, 1, tile}, {324, 4, 1, DataAt},
                                   {325, 4, 1, uint32_t(data.size())}});
  } else {
    entries.insert(entries.end(), {{273, 4, 1, DataAt}, {278, 4, 1, height}, {279, 4, 1, uint32_t(data.size())}});
  }
  return TiffOf(entries, data, next);
}

// A grey JPEG-compressed TIFF (compression 7, or 6 for old-style JPEG) of
// `strips` strips of `rows` rows, every strip the one stream `jpeg`.
Bytes JpegStripsTiff(uint32_t width, uint32_t rows, uint32_t strips, const Bytes& jpeg, uint16_t compression = 7) {
  constexpr uint32_t Entries = 9;
  const uint32_t dataAt = 8 + 2 + Entries * 12 + 4, countsAt = dataAt + strips * 4, jpegAt = countsAt + strips * 4;
  Bytes data;
  for (uint32_t i = 0; i < strips; ++i) Put32(data, jpegAt);
  for (uint32_t i = 0; i < strips; ++i) Put32(data, uint32_t(jpeg.size()));
  Append(data, jpeg);
  return TiffOf({{256, 4, 1, width}, {257, 4, 1, rows * strips}, {258, 3, 1, 8}, {259, 3, 1, compression},
                 {262, 3, 1, 1}, {273, 4, strips, dataAt}, {277, 3, 1, 1}, {278, 4, 1, rows},
                 {279, 4, strips, countsAt}},
                data);
}

// Deflate data of `bytes` equal bytes (zlib's densest stream: about 1032 to 1).
Bytes Deflated(size_t bytes) {
  Bytes out(compressBound(uLong(bytes)));
  const Bytes in(bytes, 0x80);
  uLongf size = uLongf(out.size());
  if (compress2(out.data(), &size, in.data(), uLong(in.size()), 9) != Z_OK) return {};
  out.resize(size);
  return out;
}

// A small picture in another format, written by the imaging component.
Bytes EncodedByWic(const GUID& container, const std::string& path) {
  if (!WriteWithWic(container, std::wstring(path.begin(), path.end()), 64, 64, Bytes(64 * 64 * 3, 0x80))) return {};
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

enum class Via { Bmp = AlbumPictureBmp, Tif = AlbumPictureTif, Pcx = AlbumPicturePcx, Tga = AlbumPictureTga,
                 Pcd = AlbumPicturePcd, Psd = 100 };

struct HostileCase {
  std::string name;
  Via via;
  Bytes file;
  bool picture = false;  // the few that are fine pictures, only large for their size
};

// The file cut at each of the given offsets (the ends of its sections).
void AddCuts(std::vector<HostileCase>& cases, const std::string& name, Via via, const Bytes& file,
             std::initializer_list<size_t> cuts) {
  for (size_t keep : cuts)
    cases.push_back({name + " cut at " + std::to_string(keep), via, Bytes(file.begin(), file.begin() + std::min(keep, file.size()))});
}

std::vector<HostileCase> HostileCases(const std::string& folder) {
  std::vector<HostileCase> cases;
  // ---- BMP, RLE: 18918 x 18918 is just under the 1 GiB picture limit.
  const Bytes endMark{0, 1};
  cases.push_back({"bmp RLE8 18918 x 18918 holding only an end mark", Via::Bmp, Rle8(18918, 18918, endMark)});
  cases.push_back({"bmp RLE8 18918 x 18918 holding no data", Via::Bmp, Rle8(18918, 18918, {})});
  cases.push_back({"bmp RLE4 18918 x 18918 holding only an end mark", Via::Bmp, Rle8(18918, 18918, endMark, 2)});
  cases.push_back({"bmp RLE8 18918 x 18918, top-down, only an end mark", Via::Bmp, Rle8(18918, -18918, endMark)});
  cases.push_back({"bmp RLE8 delta flood", Via::Bmp, Rle8(18918, 18918, Repeat({0, 2, 255, 255}, 480))});
  cases.push_back({"bmp RLE8 end-of-line flood", Via::Bmp, Rle8(18918, 18918, Repeat({0, 0}, 960))});
  // As large as two bytes per 255 pixels allows in 60 KB: a fine picture.
  Bytes fullRows;
  for (int y = 0; y < 300; ++y) {
    Append(fullRows, Repeat({255, 3}, 100));
    Append(fullRows, {0, 0});
  }
  cases.push_back({"bmp RLE8 25500 x 300 in 60 KB, every run full", Via::Bmp, Rle8(25500, 300, fullRows), true});
  cases.push_back({"bmp RLE8 25500 x 300, delta flood within the rows", Via::Bmp,
                   Rle8(25500, 300, Repeat({0, 2, 255, 0, 0, 0}, 10100))});
  const Bytes bmp24 = Bmp({.width = 64, .height = 64, .pixels = Bytes(64 * 64 * 3, 9)});
  Bytes bmpHuge = bmp24;
  Put32At(bmpHuge, 18, 18918), Put32At(bmpHuge, 22, 18918);
  cases.push_back({"bmp 24 bits 18918 x 18918 in 12 KB", Via::Bmp, bmpHuge});
  AddCuts(cases, "bmp RLE8 18918 x 18918", Via::Bmp, Rle8(18918, 18918, endMark), {0, 2, 14, 30, 54, 70});
  AddCuts(cases, "bmp 24 bits", Via::Bmp, bmp24, {10, 14, 30, 54, 1000});
  // ---- PCX: 65535 x 65535, and the largest picture 64 KB of runs can fill.
  const auto pcxHeader = [](uint32_t bits, uint32_t planes, uint32_t width, uint32_t height, uint32_t bytesPerLine) {
    Bytes file(128, 0);
    file[0] = 0x0A, file[1] = 5, file[2] = 1, file[3] = uint8_t(bits), file[65] = uint8_t(planes);
    Put16At(file, 8, width - 1), Put16At(file, 10, height - 1), Put16At(file, 66, bytesPerLine);
    return file;
  };
  Bytes pcxHuge = pcxHeader(8, 3, 65535, 65535, 65535);
  Append(pcxHuge, Repeat({0xFF, 0x10}, 500));
  cases.push_back({"pcx 65535 x 65535 in 1 KB", Via::Pcx, pcxHuge});
  Bytes pcxRuns = pcxHeader(1, 1, 65528, 250, 8191);
  Append(pcxRuns, Repeat({0xFF, 0x00}, 32505));
  // The densest PCX there is: its data backs the picture, which shows (within
  // the budget: its cost is its 49 MB bitmap).
  cases.push_back({"pcx 1 bit 65528 x 250 of full runs in 64 KB", Via::Pcx, pcxRuns, true});
  Bytes pcxGrey = pcxHeader(8, 1, 65534, 31, 65534);
  Append(pcxGrey, Repeat({0xFF, 0x40}, 32250));
  cases.push_back({"pcx 8 bits 65534 x 31 of full runs in 64 KB", Via::Pcx, pcxGrey, true});
  Bytes pcxShort = pcxHeader(1, 1, 65528, 250, 8191);
  Append(pcxShort, Repeat({0xFF, 0x00}, 32000));
  cases.push_back({"pcx 1 bit 65528 x 250, runs short of the last rows", Via::Pcx, pcxShort});
  AddCuts(cases, "pcx", Via::Pcx, pcxRuns, {0, 64, 127, 128, 20000});
  // ---- TGA.
  Bytes tgaHuge = Tga({.type = 10, .width = 65535, .height = 65535, .values = {}});
  Append(tgaHuge, Repeat({0xFF, 1, 2, 3}, 250));
  cases.push_back({"tga RLE 65535 x 65535 in 1 KB", Via::Tga, tgaHuge});
  Bytes tgaRuns = Tga({.type = 11, .depth = 8, .width = 65535, .height = 63, .values = {}});
  Append(tgaRuns, Repeat({0xFF, 0x40}, 32255));
  Append(tgaRuns, {0xC0, 0x40});
  cases.push_back({"tga grey RLE 65535 x 63 of full packets in 64 KB", Via::Tga, tgaRuns, true});
  Bytes tgaColourMap = Tga({.type = 1, .depth = 8, .width = 65535, .height = 65535, .mapEntryBits = 24,
                            .map = Palette(200), .values = {}});
  cases.push_back({"tga colour-mapped 65535 x 65535 with no pixels", Via::Tga, tgaColourMap});
  AddCuts(cases, "tga RLE", Via::Tga, tgaRuns, {0, 3, 12, 17, 18, 30000});
  // ---- Photo CD: a fixed size, but still each section cut.
  const Bytes pcd = Pcd(0);
  AddCuts(cases, "pcd", Via::Pcd, pcd, {0, 0x800, 0x807, 0xE03, PcdBaseImageOffset, PcdBaseImageEnd - 1});
  // ---- PSD: 30000 x 30000, and PackBits rows that expand the most.
  psdtest::Document psd;
  psd.width = 30000, psd.height = 30000, psd.mode = 1, psd.packBits = true;
  Bytes psdHuge = psdtest::Encode(psd);  // no rows at all
  cases.push_back({"psd 30000 x 30000 with no rows", Via::Psd, psdHuge});
  psdtest::Document bitmap;
  bitmap.mode = 0, bitmap.depth = 1, bitmap.width = 30000, bitmap.height = 4000, bitmap.packBits = true;
  bitmap.channels.push_back(Bytes(bitmap.RowBytes() * bitmap.height, 0));
  // PackBits at its densest backs this blank page: it shows, at the cost of its bitmap.
  cases.push_back({"psd 1 bit 30000 x 4000 of blank PackBits rows", Via::Psd, psdtest::Encode(bitmap), true});
  psdtest::Document grey;
  grey.mode = 1, grey.width = 2000, grey.height = 2000;
  grey.channels.push_back(Bytes(2000 * 2000, 0x33));
  const Bytes psdGrey = psdtest::Encode(grey);
  AddCuts(cases, "psd grey", Via::Psd, psdGrey, {0, 4, 26, 30, 34, 38, 40, 1000000});
  // ---- TIFF: other kinds named .tif, sizes the file cannot back, cuts.
  const std::pair<const char*, GUID> others[] = {{"png", GUID_ContainerFormatPng},
                                                  {"jpeg", GUID_ContainerFormatJpeg},
                                                  {"bmp", GUID_ContainerFormatBmp}};
  for (const auto& [name, container] : others) {
    const Bytes bytes = EncodedByWic(container, folder + "\\other." + name);
    EXPECT_FALSE(bytes.empty()) << name;
    cases.push_back({std::string(name) + " named .tif", Via::Tif, bytes});
  }
  const Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF,
                     ',', 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 'D', 1, 0, ';'};
  cases.push_back({"gif named .tif", Via::Tif, gif});
  const Bytes tiff = Tiff(64, 64, Bytes(64 * 64 * 3, 0x55));
  cases.push_back({"tiff 64 x 64", Via::Tif, tiff, true});
  Bytes tiffHuge = Tiff(60000, 60000, Bytes(600, 0x55));
  cases.push_back({"tiff 60000 x 60000 in 1 KB", Via::Tif, tiffHuge});
  cases.push_back({"tiff PackBits 3000 x 3000 in 64 KB", Via::Tif, Tiff(3000, 3000, Repeat({0x81, 0x20}, 32000), 32773)});
  AddCuts(cases, "tiff", Via::Tif, tiff, {0, 4, 8, 60, 140, 5000});
  // Work without pixels: a directory chain that loops (only the first is read),
  // 4000 private tags, a small picture in one huge tile.
  cases.push_back({"tiff 16 x 16 whose directory chain loops onto itself", Via::Tif,
                   GreyTiff(16, 16, 1, Bytes(256, 7), 0, 8), true});
  std::vector<TiffEntry> manyTags = {{256, 4, 1, 16}, {257, 4, 1, 16}, {273, 4, 1, DataAt}, {279, 4, 1, 256}};
  for (uint16_t i = 0; i < 4000; ++i) manyTags.push_back({uint16_t(40000 + i), 3, 1, i});
  cases.push_back({"tiff 16 x 16 with 4000 private tags", Via::Tif, TiffOf(manyTags, Bytes(256, 7))});
  const Bytes bigTile = Deflated(size_t{16384} * 16384);
  cases.push_back({"tiff 16 x 16 in one deflated 16384 x 16384 tile", Via::Tif, GreyTiff(16, 16, 8, bigTile, 16384)});
  // Claims the data cannot meet, and pictures at the edge of the rules.
  cases.push_back({"tiff deflate 15000 x 15000 over 40 KB", Via::Tif, GreyTiff(15000, 15000, 8, Deflated(40000 * 1000))});
  cases.push_back({"tiff deflate 3000 x 3000 over its densest stream", Via::Tif,
                   GreyTiff(3000, 3000, 8, Deflated(size_t{3000} * 3000)), true});
  cases.push_back({"tiff G4 18000 x 18000 over 100 bytes", Via::Tif, GreyTiff(18000, 18000, 4, Bytes(100, 0))});
  cases.push_back({"tiff LZW 18000 x 18000 over 1 KB", Via::Tif, GreyTiff(18000, 18000, 5, Bytes(1000, 0x80))});
  // JPEG data: claims of more blocks than the data can code, a strip whose
  // own frame claims more than the directory, and scans without data in
  // every one of 4096 strips (each stream stops at its 100th scan).
  const JpegFixture greyJpeg{.width = 64, .height = 16, .components = 1};
  const Bytes greyStrip = EncodeJpeg(greyJpeg, FlatSamples(greyJpeg, {90}));
  cases.push_back({"tiff JPEG 30000 x 30000 over 2 KB", Via::Tif, JpegStripsTiff(30000, 30000, 1, Bytes(2000, 0x80))});
  cases.push_back({"tiff old-style JPEG 30000 x 30000 over 2 KB", Via::Tif,
                   JpegStripsTiff(30000, 30000, 1, Bytes(2000, 0x80), 6)});
  cases.push_back({"tiff JPEG 64 x 16 whose strip claims 30000 x 30000", Via::Tif,
                   JpegStripsTiff(64, 16, 1, HeadersOnlyJpeg(greyJpeg, 30000, 30000))});
  JpegFixture progressive = greyJpeg;
  progressive.progressive = true;
  Bytes emptyScans = HeadersOnlyJpeg(progressive, 64, 16);
  AppendEmptyScans(emptyScans, 95);
  cases.push_back({"tiff JPEG 4096 strips of 95 scans without data", Via::Tif, JpegStripsTiff(64, 16, 4096, emptyScans),
                   true});
  Bytes tooManyScans = HeadersOnlyJpeg(progressive, 64, 16);
  AppendEmptyScans(tooManyScans, 400);
  cases.push_back({"tiff JPEG 4096 strips of 400 scans without data", Via::Tif,
                   JpegStripsTiff(64, 16, 4096, tooManyScans)});
  cases.push_back({"tiff JPEG 64 x 65536 in 4096 strips, each the same stream", Via::Tif,
                   JpegStripsTiff(64, 16, 4096, greyStrip), true});
  // A progressive strip of 16384 x 16384 whose data meets the data rule
  // (256 KiB): its 512 MiB of coefficients and the 768 MiB picture are over
  // the 1 GiB of one picture.
  Bytes hugeProgressive = HeadersOnlyJpeg(progressive, 16384, 16384);
  hugeProgressive.resize(300 << 10);
  cases.push_back({"tiff JPEG progressive 16384 x 16384 in one strip of 300 KB", Via::Tif,
                   JpegStripsTiff(16384, 16384, 1, hugeProgressive)});
  return cases;
}

// The picture's pixels, 0 when there is none.
double Decode(Via via, const std::string& path) {
  picture::Picture out;
  const bool ok = via == Via::Psd ? psd::LoadPsdFile(path.c_str(), out)
                                  : DecodeFileByTypeCode(static_cast<int>(via), path.c_str(), out);
  return ok && !out.empty() ? double(out.width) * out.height : 0;
}

TEST(HostileFiles, EachGivesItsResultWithinTheSmallFileBudget) {
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  const auto folder = std::filesystem::temp_directory_path() / "hostile_files";
  std::filesystem::create_directories(folder);
  const auto cases = HostileCases(folder.string());
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (folder / (c.via == Via::Tif ? "hostile.tif" : "hostile.bin")).string();
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(c.file.data()), std::streamsize(c.file.size()));
    Decode(c.via, path);  // once first: the imaging component loads its libraries on first use
    double pixels = 0;
    picture::ClearRefusal();
    const measure::Cost cost = measure::CostOf([&] { pixels = Decode(c.via, path); });
    EXPECT_EQ(pixels > 0, c.picture);
    if (!c.picture) {
      EXPECT_STRNE(picture::LastRefusal(), "") << "every refusal says why";
    }
    EXPECT_LE(cost.seconds, c.picture ? hostile_budget::SecondsFor(pixels) : hostile_budget::ThreadSeconds);
    EXPECT_LE(cost.peakBytes, c.picture ? hostile_budget::PeakFor(pixels * 3) : hostile_budget::PeakBytes);
    std::printf("  %-60s %6.0f ms %7.1f MiB\n", c.name.c_str(), cost.seconds * 1000, cost.peakBytes / 1048576);
  }
  std::filesystem::remove_all(folder);
  CoUninitialize();
}

}  // namespace
