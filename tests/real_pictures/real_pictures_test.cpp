// Real pictures that compress very well (one colour, gradients, a logo on
// white, a grey text page, 1-bit scans, title cards; 4K to 64 megapixels),
// written by common programs (write_real_pictures.py, run by CTest first):
// each must decode exactly, as Pillow decodes it. Each sits at or near the
// edge of its decoder's data rule, which the old ratio rules refused. The
// cost of each decode is printed beside it (thread time, peak committed
// memory against its bitmap), for the record only.
#include <gtest/gtest.h>
#include <windows.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "album_decoders.h"
#include "gif_reader.h"
#include "jpeg_loader.h"
#include "measure.h"
#include "pellmar/saver_libraries.h"
#include "picture/refusal.h"
#include "png_reader.h"
#include "psd_reader.h"

namespace {

struct RealPicture {
  std::string name, decoder;
  uint32_t width = 0, height = 0;
  uint32_t crc = 0;  // of Pillow's decode: blue, green, red rows top to bottom
};

std::string Folder() {
  std::string folder = "Z:" REAL_PICTURES_DIR;
  for (char& c : folder)
    if (c == '/') c = '\\';
  return folder + "\\";
}

std::vector<RealPicture> Listed() {
  std::vector<RealPicture> pictures;
  std::ifstream listing(Folder() + "pictures.txt");
  std::string line;
  while (std::getline(listing, line)) {
    std::istringstream fields(line);
    RealPicture p;
    fields >> p.name >> p.decoder >> p.width >> p.height >> std::hex >> p.crc;
    if (fields) pictures.push_back(p);
  }
  return pictures;
}

struct Decoded {
  bool ok = false;
  uint32_t width = 0, height = 0, crc = 0;
};

// The CRC of rows given top to bottom as blue, green, red.
class RowCrc {
 public:
  void Add(const uint8_t* bgr, size_t bytes) { crc_ = crc32(crc_, bgr, static_cast<uInt>(bytes)); }
  uint32_t value() const { return static_cast<uint32_t>(crc_); }

 private:
  uLong crc_ = crc32(0, nullptr, 0);
};

Decoded FromPicture(bool ok, const picture::Picture& picture) {
  Decoded d;
  if (!ok || picture.empty()) return d;
  RowCrc crc;
  for (uint32_t y = 0; y < picture.height; ++y) crc.Add(picture.row(y), size_t{picture.width} * 3);
  return {true, picture.width, picture.height, crc.value()};
}

// The saver's JPEG loader gives a packed bitmap: 24-bit, or 8-bit grey with its palette.
Decoded FromJpegBitmap(INT_PTR result) {
  Decoded d;
  if (result == 0 || result == JpegCannotOpen) return d;
  const HGLOBAL block = reinterpret_cast<HGLOBAL>(result);
  const auto* header = static_cast<const BITMAPINFOHEADER*>(GlobalLock(block));
  const uint32_t width = static_cast<uint32_t>(header->biWidth), height = static_cast<uint32_t>(header->biHeight);
  const unsigned bits = header->biBitCount;
  const auto* palette = reinterpret_cast<const RGBQUAD*>(header + 1);
  const uint8_t* rows = reinterpret_cast<const uint8_t*>(header) + header->biSize + (bits == 8 ? 1024 : 0);
  const size_t stride = (size_t{width} * (bits / 8) + 3) & ~size_t{3};
  RowCrc crc;
  std::vector<uint8_t> bgr(size_t{width} * 3);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = rows + size_t{height - 1 - y} * stride;
    if (bits == 24) {
      crc.Add(row, bgr.size());
      continue;
    }
    for (uint32_t x = 0; x < width; ++x) {
      bgr[x * 3] = palette[row[x]].rgbBlue, bgr[x * 3 + 1] = palette[row[x]].rgbGreen;
      bgr[x * 3 + 2] = palette[row[x]].rgbRed;
    }
    crc.Add(bgr.data(), bgr.size());
  }
  GlobalUnlock(block);
  GlobalFree(block);
  return {true, width, height, crc.value()};
}

Decoded Decode(const RealPicture& p) {
  const std::string path = Folder() + p.name;
  picture::Picture out;
  if (p.decoder == "jpeg") return FromJpegBitmap(LoadJpegPicture(path.c_str()));
  if (p.decoder == "png") return FromPicture(png::LoadPngFile(path.c_str(), out), out);
  if (p.decoder == "gif") return FromPicture(gif::LoadGifFile(path.c_str(), out), out);
  if (p.decoder == "psd") return FromPicture(psd::LoadPsdFile(path.c_str(), out), out);
  const int type = p.decoder == "pcx" ? AlbumPicturePcx : p.decoder == "bmp" ? AlbumPictureBmp : AlbumPictureTga;
  return FromPicture(album_decoders::DecodeFileByTypeCode(type, path.c_str(), out), out);
}

TEST(RealPictures, EachDecodesExactlyAsPillowDoes) {
  const std::vector<RealPicture> pictures = Listed();
  ASSERT_GE(pictures.size(), 31u) << "pictures.txt in " << Folder();
  for (const RealPicture& p : pictures) {
    SCOPED_TRACE(p.name);
    picture::ClearRefusal();
    Decoded got;
    const measure::Cost cost = measure::CostOf([&] { got = Decode(p); });
    ASSERT_TRUE(got.ok) << "no picture: " << picture::LastRefusal();
    EXPECT_EQ(got.width, p.width);
    EXPECT_EQ(got.height, p.height);
    EXPECT_EQ(got.crc, p.crc) << "the pixels differ from Pillow's";
    WIN32_FILE_ATTRIBUTE_DATA file{};
    GetFileAttributesExA((Folder() + p.name).c_str(), GetFileExInfoStandard, &file);
    const double megapixels = double(p.width) * p.height / 1e6;
    std::printf("  %-32s %5.1f MP from %8lu bytes: %6.3f s (%.3f s/MP), peak %.2f x its bitmap\n", p.name.c_str(),
                megapixels, file.nFileSizeLow, cost.seconds, cost.seconds / megapixels,
                cost.peakBytes / (megapixels * 3e6));
  }
}

}  // namespace
