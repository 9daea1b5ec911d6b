// Thumbnails of generated pictures in several formats, checked by pixels:
// JPEG through the DC scanner and the scaled decode, BMP through the album
// library's decoder, PSD through our reader, PNG through the image-loader
// library.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "picture_writers.h"
#include "png_gif_writer.h"
#include "psd_writer.h"
#include "jpeg_fixtures.h"
#include "thumbnails/thumbnail.h"

namespace albummaker {
namespace {

using Bytes = std::vector<uint8_t>;

struct Rgb {
  uint8_t r, g, b;
};
// Four flat quadrants: red, green / blue, white.
constexpr Rgb Quadrants[4] = {{200, 30, 40}, {20, 180, 60}, {30, 50, 210}, {240, 240, 240}};

// The index is row times 2 plus column, matching the order of Quadrants. In a 64 x 48 picture (31,
// 23) gives 0, red; (32, 23) gives 1, green; (0, 24) gives 2, blue. With an odd side the right or
// bottom half gets the extra pixel.
Rgb QuadrantAt(uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
  return Quadrants[(y >= height / 2 ? 2 : 0) + (x >= width / 2 ? 1 : 0)];
}

Bytes QuadrantBmp(uint32_t width, uint32_t height) {
  return fixtures::Bmp({.width = static_cast<int32_t>(width),
                        .height = static_cast<int32_t>(height),
                        .pixels = fixtures::BmpRows(width, height, 24, false, [&](uint32_t x, uint32_t y) {
                          // Packs the colour as 0xRRGGBB for BmpRows: the red quadrant (200, 30,
                          // 40) becomes 0xC81E28.
                          const Rgb c = QuadrantAt(x, y, width, height);
                          return uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b;
                        })});
}

// An RGB PNG with stored (uncompressed) deflate blocks.
Bytes QuadrantPng(uint32_t width, uint32_t height) {
  // The unpacked image data: per row one filter byte and then width x 3 sample bytes, so 64 x 48
  // pixels make 48 x 193 = 9264 bytes. Without the filter byte every row after the first would be
  // read shifted.
  Bytes raw;
  for (uint32_t y = 0; y < height; ++y) {
    raw.push_back(0);  // no filter
    for (uint32_t x = 0; x < width; ++x) {
      const Rgb c = QuadrantAt(x, y, width, height);
      raw.insert(raw.end(), {c.r, c.g, c.b});
    }
  }
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes header;
  pnggiftest::PutBig(header, width), pnggiftest::PutBig(header, height);
  // Completes the 13 bytes of IHDR after the two sizes: 8 bits per sample, colour type 2 (RGB),
  // then the standard compression and filter methods and no interlacing. It has to agree with the
  // three bytes per pixel written above.
  header.insert(header.end(), {8, 2, 0, 0, 0});
  pnggiftest::PutChunk(png, "IHDR", header);
  pnggiftest::PutChunk(png, "IDAT", pnggiftest::StoredZlib(raw));
  pnggiftest::PutChunk(png, "IEND", {});
  return png;
}

Bytes QuadrantPsd(uint32_t width, uint32_t height) {
  psdtest::Document document;
  document.width = width, document.height = height;
  document.channels.resize(3);
  // The channel is the outer loop because the document keeps separate planes: all the reds
  // top-down, then the greens, then the blues, with width x height values in each.
  for (unsigned c = 0; c < 3; ++c)
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < width; ++x) {
        const Rgb q = QuadrantAt(x, y, width, height);
        document.channels[c].push_back(c == 0 ? q.r : c == 1 ? q.g : q.b);
      }
  return psdtest::Encode(document);
}

// The quadrants as RGB samples, rows top-down, for the JPEG fixtures.
std::vector<uint8_t> QuadrantSamples(uint32_t width, uint32_t height) {
  std::vector<uint8_t> samples;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const Rgb c = QuadrantAt(x, y, width, height);
      samples.insert(samples.end(), {c.r, c.g, c.b});
    }
  return samples;
}

Bytes QuadrantJpeg(uint32_t width, uint32_t height) {
  // The JpegDcImage tests expect the DC scanner to refuse a storeRgb file, so pictures made here
  // exercise the library's scaled decode. The scanner's own thumbnails are checked in
  // DcScanGivesTheLibrarysThumbnail.
  JpegFixture fixture{.width = static_cast<int>(width), .height = static_cast<int>(height), .storeRgb = true,
                      .quality = 95};
  return EncodeJpeg(fixture, QuadrantSamples(width, height));
}

// The thumbnail holds B, G, R with no padding between rows, hence red at index 2 and an offset of
// (y * width + x) * 3. The point must lie inside the thumbnail, so callers assert its size first.
// The default tolerance leaves room for JPEG loss.
void ExpectColour(const ThumbnailPixels& pixels, uint32_t x, uint32_t y, Rgb expected, int tolerance = 8) {
  const uint8_t* pixel = &pixels.bgr[(size_t{y} * pixels.width + x) * 3];
  EXPECT_NEAR(pixel[2], expected.r, tolerance) << x << "," << y;
  EXPECT_NEAR(pixel[1], expected.g, tolerance) << x << "," << y;
  EXPECT_NEAR(pixel[0], expected.b, tolerance) << x << "," << y;
}

// The folder lives as long as the suite, the files as long as one test. Write records each path,
// TearDown deletes the files, and the folder goes last, since RemoveDirectoryW removes none but an
// empty one.
class ThumbnailTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // The process ID keeps test processes running at the same time out of each other's files. The
    // closing backslash matters: names are appended to folder_ as they are.
    folder_ = std::wstring(temp) + L"pellmar_thumbs_" + std::to_wstring(GetCurrentProcessId()) + L"\\";
    CreateDirectoryW(folder_.c_str(), nullptr);
  }
  std::wstring Write(const wchar_t* name, const Bytes& bytes) {
    const std::wstring path = folder_ + name;
    // CREATE_ALWAYS lets a loop write the same name again for its next case. The file is opened
    // without sharing, so the handle has to be closed before a reader can open the path.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    // A name written twice is listed twice. TearDown's second delete then finds no file, and its
    // result is ignored.
    written_.push_back(path);
    return path;
  }
  void TearDown() override {
    for (const std::wstring& path : written_) DeleteFileW(path.c_str());
  }
  static void TearDownTestSuite() { RemoveDirectoryW(folder_.c_str()); }

  // Static because gtest makes a new fixture object for every test, while the folder is created
  // once. written_ is a plain member and so starts empty in each test.
  static inline std::wstring folder_;
  std::vector<std::wstring> written_;
  ImageLoaderLibrary imageLoader_{PELLMAR_IMAGE_LOADER_FOLDER};
};

struct FormatCase {
  const wchar_t* name;
  // Makes the file's bytes from width and height, so that one loop serves all the formats.
  Bytes (*make)(uint32_t, uint32_t);
  uint32_t width, height, maxSide;
  // The largest error allowed per channel. It is 0 for the lossless formats: reducing 64 x 48 to
  // 16 x 12 takes 4 x 4 source pixels for each result, and the quadrant edges at 32 and 24 fall
  // between such groups.
  int tolerance;
};

TEST_F(ThumbnailTest, QuadrantsComeThroughEveryReader) {
  const FormatCase cases[] = {
      {L"photo.jpg", QuadrantJpeg, 800, 600, 40, 8},  // decoded at 1/8, then reduced
      {L"large.jpg", QuadrantJpeg, 4000, 3000, 40, 8},  // 445 KB: read from the file in several blocks
      {L"scan.bmp", QuadrantBmp, 64, 48, 16, 0},
      {L"layers.psd", QuadrantPsd, 64, 48, 16, 0},
      {L"shot.png", QuadrantPng, 64, 48, 16, 0},
      {L"small.png", QuadrantPng, 8, 6, 16, 0},  // never enlarged
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(std::string(c.name, c.name + wcslen(c.name)));
    const std::wstring path = Write(c.name, c.make(c.width, c.height));
    ThumbnailPixels thumbnail;
    ASSERT_TRUE(MakeThumbnail(path, c.maxSide, imageLoader_, thumbnail));
    uint32_t width, height;
    // The expected size comes from the function that FitThumbnail's own test pins down: 800 x 600
    // within 40 gives 40 x 30, while 8 x 6 within 16 stays 8 x 6.
    FitThumbnail(c.width, c.height, c.maxSide, width, height);
    ASSERT_EQ(thumbnail.width, width);
    ASSERT_EQ(thumbnail.height, height);
    ASSERT_EQ(thumbnail.bgr.size(), size_t{width} * height * 3);
    // The centre of each quadrant has its colour.
    for (uint32_t qy = 0; qy < 2; ++qy)
      for (uint32_t qx = 0; qx < 2; ++qx)
        ExpectColour(thumbnail, width / 4 + qx * width / 2, height / 4 + qy * height / 2, Quadrants[qy * 2 + qx],
                     c.tolerance);
  }
}

TEST_F(ThumbnailTest, BadFilesGiveNoThumbnail) {
  Bytes truncated = QuadrantJpeg(64, 48);
  truncated.resize(truncated.size() / 3);
  Bytes lyingBmp = QuadrantBmp(64, 48);
  lyingBmp[18] = 0xFF, lyingBmp[19] = 0xFF, lyingBmp[20] = 0xFF;  // a width far beyond the data
  const std::wstring paths[] = {
      Write(L"garbage.jpg", Bytes(100, 0x5A)),
      Write(L"truncated-header.jpg", Bytes{0xFF, 0xD8, 0xFF}),
      Write(L"lying.bmp", lyingBmp),
      Write(L"garbage.png", Bytes(64, 1)),
      Write(L"right bytes, wrong ending.jpx", QuadrantJpeg(16, 16)),
      folder_ + L"missing.jpg",
  };
  for (const std::wstring& path : paths) {
    ThumbnailPixels thumbnail;
    EXPECT_FALSE(MakeThumbnail(path, 32, imageLoader_, thumbnail)) << path.size();
    EXPECT_TRUE(thumbnail.empty());
  }
  // The saver shows a .jpeg through a rendition of the same bytes: so has it a thumbnail.
  ThumbnailPixels renamed;
  EXPECT_TRUE(MakeThumbnail(Write(L"same bytes, other ending.jpeg", QuadrantJpeg(16, 16)), 32, imageLoader_, renamed));
  // A truncated photo decodes what is there (the library fills the rest) or nothing; never a crash.
  ThumbnailPixels partial;
  MakeThumbnail(Write(L"truncated.jpg", truncated), 32, imageLoader_, partial);
}

// A photo of one colour whose camera stored a thumbnail of other colours:
// red on the left, green on the right. Which of them comes back tells which
// was decoded.
constexpr Rgb PhotoBlue = {30, 50, 210}, StoredLeft = {200, 30, 40}, StoredRight = {20, 180, 60};

// Red fills the columns below width / 2 and green the rest, so a test can tell both that the
// stored picture was used and which way it was turned.
Bytes StoredThumbnail(int width, int height) {
  const JpegFixture fixture{.width = width, .height = height, .storeRgb = true, .quality = 95};
  std::vector<uint8_t> samples;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const Rgb c = x < width / 2 ? StoredLeft : StoredRight;
      samples.insert(samples.end(), {c.r, c.g, c.b});
    }
  return EncodeJpeg(fixture, samples);
}

// The photo is blue all over, a colour the stored thumbnail lacks, and its 4:3 shape is what a
// stored thumbnail has to match to stand in for it.
Bytes PhotoWithApp1(const Bytes& app1) {
  const JpegFixture fixture{.width = 800, .height = 600, .storeRgb = true, .quality = 95, .app1 = app1};
  return EncodeJpeg(fixture, FlatSamples(fixture, {PhotoBlue.r, PhotoBlue.g, PhotoBlue.b}));
}

TEST_F(ThumbnailTest, CameraThumbnailStandsInForThePhotoWhenItFits) {
  // The stored thumbnail's length entry sits at byte 66 of the APP1 payload.
  auto lyingLength = [] {
    Bytes app1 = ExifWithThumbnail(StoredThumbnail(160, 120));
    // The four bytes read the same in either byte order, 0x00FFFF00 or 16776960. An APP1 segment
    // cannot pass 65535 bytes, so this length must run beyond it.
    app1[66] = 0x00, app1[67] = 0xFF, app1[68] = 0xFF, app1[69] = 0x00;
    return app1;
  };
  auto cutShort = [] {
    Bytes stored = StoredThumbnail(160, 120);
    stored.resize(stored.size() / 2);
    return ExifWithThumbnail(stored);
  };
  auto garbage = [] {
    Bytes stored = StoredThumbnail(160, 120);
    // Leaves the first third and the two bytes of the end marker, so the damage lies inside a
    // picture that still begins and ends properly. In the pattern 0xFF is followed by 0x06, which
    // is neither a stuffed zero nor a restart marker.
    for (size_t i = stored.size() / 3; i < stored.size() - 2; ++i) stored[i] = static_cast<uint8_t>(i * 7);
    return ExifWithThumbnail(stored);
  };
  const struct {
    const char* name;
    Bytes app1;
    // False means that the photo itself must be decoded. A bad or unsuitable stored thumbnail
    // never makes the whole thumbnail fail, so the loop asserts success for every case.
    bool storedUsed;
  } cases[] = {
      {"fits", ExifWithThumbnail(StoredThumbnail(160, 120)), true},
      {"larger than the list shows", ExifWithThumbnail(StoredThumbnail(320, 240)), true},
      {"length past the segment", lyingLength(), false},
      {"cut short", cutShort(), false},
      {"corrupt data", garbage(), false},
      {"another shape (bars)", ExifWithThumbnail(StoredThumbnail(160, 90)), false},
      {"too small for the list", ExifWithThumbnail(StoredThumbnail(40, 30)), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ThumbnailPixels thumbnail;
    ASSERT_TRUE(MakeThumbnail(Write(L"camera.jpg", PhotoWithApp1(c.app1)), 96, imageLoader_, thumbnail));
    ASSERT_EQ(thumbnail.width, 96u);
    ASSERT_EQ(thumbnail.height, 72u);
    // The middle of the 96 columns is 48, so x = 20 and x = 76 lie well inside the two halves.
    // Blue at both points means the photo was decoded, red and then green the stored thumbnail.
    ExpectColour(thumbnail, 20, 36, c.storedUsed ? StoredLeft : PhotoBlue);
    ExpectColour(thumbnail, 76, 36, c.storedUsed ? StoredRight : PhotoBlue);
  }
}

TEST_F(ThumbnailTest, CameraThumbnailIsTurnedAsThePhotoWouldBe) {
  // Orientation 6: the stored pixels turn a quarter clockwise, so the left
  // (red) half ends on top.
  ThumbnailPixels thumbnail;
  const Bytes photo = PhotoWithApp1(ExifWithThumbnail(StoredThumbnail(160, 120), 6));
  ASSERT_TRUE(MakeThumbnail(Write(L"upright.jpg", photo), 96, imageLoader_, thumbnail));
  // The size alone would not show which picture was used, as the turned photo also fits 72 x 96.
  // Red above row 48 and green below it prove that the stored one was taken and turned clockwise.
  ASSERT_EQ(thumbnail.width, 72u);
  ASSERT_EQ(thumbnail.height, 96u);
  ExpectColour(thumbnail, 36, 20, StoredLeft);
  ExpectColour(thumbnail, 36, 76, StoredRight);
}

TEST_F(ThumbnailTest, ProgressivePhotoAtAnEighthComesFromItsFirstScans) {
  JpegFixture fixture{.width = 800, .height = 600, .storeRgb = true, .quality = 95, .progressive = true};
  Bytes progressive = EncodeJpeg(fixture, QuadrantSamples(800, 600));
  ThumbnailPixels thumbnail;
  ASSERT_TRUE(MakeThumbnail(Write(L"progressive.jpg", progressive), 40, imageLoader_, thumbnail));
  ASSERT_EQ(thumbnail.width, 40u);
  ASSERT_EQ(thumbnail.height, 30u);
  for (uint32_t q = 0; q < 4; ++q) ExpectColour(thumbnail, 10 + (q % 2) * 20, 7 + (q / 2) * 15, Quadrants[q]);
  // Cut after its first scans, the picture still gives its colours at an eighth.
  const size_t secondScan = [&] {
    size_t first = FindMarker(progressive, 0xDA);
    for (size_t i = first + 2; i + 1 < progressive.size(); ++i)
      if (progressive[i] == 0xFF && progressive[i + 1] == 0xDA) return i;
    return progressive.size();
  }();
  // What remains has no end marker. The first scan carries the DC values, the averages of the 8 x
  // 8 blocks, and an eighth needs no more: 100 x 75 pixels, reduced to 40 x 30.
  progressive.resize(secondScan);
  ThumbnailPixels cut;
  ASSERT_TRUE(MakeThumbnail(Write(L"progressive-cut.jpg", progressive), 40, imageLoader_, cut));
  for (uint32_t q = 0; q < 4; ++q) ExpectColour(cut, 10 + (q % 2) * 20, 7 + (q / 2) * 15, Quadrants[q]);
}

// The largest and the mean difference of two thumbnails of the same size,
// over every channel.
struct Difference {
  int largest = 0;
  double mean = 0;
};
// Runs over the bytes of a and reads b at the same places, so callers assert equal width and
// height first. Differences of 0, 0 and 3 give largest 3 and mean 1. Two empty thumbnails give a
// mean of 0 instead of dividing by zero.
Difference Compare(const ThumbnailPixels& a, const ThumbnailPixels& b) {
  Difference d;
  uint64_t sum = 0;
  for (size_t i = 0; i < a.bgr.size(); ++i) {
    const int difference = std::abs(int(a.bgr[i]) - int(b.bgr[i]));
    d.largest = std::max(d.largest, difference), sum += static_cast<uint64_t>(difference);
  }
  d.mean = a.bgr.empty() ? 0 : double(sum) / double(a.bgr.size());
  return d;
}

// across and down are the luma sampling factors: 1, 1 is 4:4:4; 2, 1 is 4:2:2; 1, 2 is 4:4:0 and
// 2, 2 is 4:2:0. A restartMcus of 0 writes no restart markers.
JpegFixture Sampled(int width, int height, int quality, int across, int down, int restartMcus = 0) {
  return {.width = width, .height = height, .quality = quality, .restartMcus = restartMcus, .lumaAcross = across,
          .lumaDown = down};
}

// Photos at 1/8 come from the DC scanner: the same thumbnail as the
// library's scaled decode. Baseline 4:2:0 differs a little where the
// thumbnail keeps the chroma's finest detail (the noise of these pictures):
// at 1/8 the library makes that chroma from a 2 x 2 transform. A progressive
// photo's first scan has no such detail.
TEST_F(ThumbnailTest, DcScanGivesTheLibrarysThumbnail) {
  const struct {
    const char* name;
    JpegFixture fixture;
    // Small enough in each case that the longer side is more than 8 times as long (800 / 96 is
    // about 8.3), so a 1/8 decode still has enough pixels. A new case has to keep to this or it no
    // longer tests the eighths.
    uint32_t maxSide;
  } cases[] = {
      {"grey", {.width = 1001, .height = 333, .components = 1, .quality = 50}, 96},
      {"4:4:4", Sampled(800, 600, 100, 1, 1), 96},
      {"4:2:2", Sampled(777, 555, 90, 2, 1), 64},
      {"4:4:0 with restarts", Sampled(555, 777, 90, 1, 2, 5), 64},
      {"4:2:0", Sampled(1203, 805, 90, 2, 2), 96},
      {"4:4:4 thin", Sampled(4000, 23, 90, 1, 1), 96},
      {"progressive 4:2:0", [] {
         JpegFixture f = Sampled(1203, 805, 90, 2, 2);
         f.progressive = true;
         return f;
       }(), 96},
      {"progressive grey with restarts", {.width = 900, .height = 700, .components = 1, .progressive = true,
                                          .restartRows = 2}, 64},
      {"4:2:0 with restarts, turned", [] {
         JpegFixture f = Sampled(960, 640, 75, 2, 2, 3);
         f.app1 = ExifWithThumbnail(StoredThumbnail(48, 32), 6);  // too small to stand in: only the orientation counts
         return f;
       }(), 96},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring path = Write(L"baseline.jpg", EncodeJpeg(c.fixture, PhotoLikeRows(c.fixture, 9)));
    ThumbnailPixels scanned, library;
    ASSERT_TRUE(MakeJpegThumbnail(path, c.maxSide, scanned));
    // The same file is read twice and the last argument alone differs, so any difference in pixels
    // comes from how the eighths were made.
    ASSERT_TRUE(MakeJpegThumbnail(path, c.maxSide, library, JpegEighths::LibraryScaledDecode));
    ASSERT_EQ(scanned.width, library.width);
    ASSERT_EQ(scanned.height, library.height);
    const Difference difference = Compare(scanned, library);
    if (c.fixture.components == 3 && c.fixture.lumaAcross == 2 && c.fixture.lumaDown == 2 && !c.fixture.progressive) {
      EXPECT_LE(difference.mean, 1.0);
      EXPECT_LE(difference.largest, 8);
    } else {
      EXPECT_EQ(difference.largest, 0);
    }
  }
}

// Data the scanner will not read goes to the library from the start: the
// same thumbnail as the library's alone, or none from either.
TEST_F(ThumbnailTest, DamagedBaselinePhotoGivesTheLibrarysThumbnailOrNone) {
  // Luma sampling of 1, 1 avoids the chroma difference of 4:2:0, which is why the results can be
  // compared byte for byte below. An MCU is then one 8 x 8 block per component, 80 to a row, with
  // a restart after every 8.
  const JpegFixture fixture = Sampled(640, 480, 90, 1, 1, 8);
  const Bytes good = EncodeJpeg(fixture, PhotoLikeRows(fixture, 4));
  // The scan header takes 14 bytes: 2 for the marker, 2 for the length, 1 for the component count,
  // 3 x 2 for the components and 3 closing bytes. The compressed data starts right behind it.
  const size_t data = FindMarker(good, 0xDA) + 14;
  const size_t restart = FindMarker(good, 0xD3);
  // If the marker were not found, restart + 1 would wrap round to 0 and the case below would
  // damage the file's first byte instead.
  ASSERT_NE(restart, std::string::npos);
  auto changed = [&](size_t at, uint8_t value) {
    Bytes bytes = good;
    bytes[at] = value;
    return bytes;
  };
  const struct {
    const char* name;
    Bytes jpeg;
  } cases[] = {
      {"cut halfway", Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2))},
      {"cut in the first MCU", Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(data + 2))},
      {"restart marker out of order", changed(restart + 1, 0xD5)},
      {"a corrupt byte", changed(data + 1000, good[data + 1000] ^ 0x44)},
      {"an end marker amid the data", [&] { Bytes b = changed(data + 500, 0xFF); b[data + 501] = 0xD9; return b; }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring path = Write(L"damaged.jpg", c.jpeg);
    ThumbnailPixels scanned, library;
    const bool scannedOk = MakeJpegThumbnail(path, 64, scanned);
    // Both ways have to agree on whether there is a thumbnail at all. When neither gives one the
    // case is settled, and there are no pixels to compare.
    ASSERT_EQ(scannedOk, MakeJpegThumbnail(path, 64, library, JpegEighths::LibraryScaledDecode));
    if (!scannedOk) continue;
    ASSERT_EQ(scanned.width, library.width);
    ASSERT_EQ(scanned.height, library.height);
    EXPECT_EQ(scanned.bgr, library.bgr);
  }
}

TEST(FitThumbnail, KeepsTheShapeWithinTheSide) {
  const struct {
    // The picture's size, the side it must fit in, and the expected result. 10000 x 1 within 96
    // would scale to a height of about 0.01, and the expected 1 shows that a side never drops to
    // 0. 50 x 40 must not be enlarged.
    uint32_t w, h, side, fw, fh;
  } cases[] = {{6000, 4000, 96, 96, 64}, {4000, 6000, 96, 64, 96}, {50, 40, 96, 50, 40},
               {10000, 1, 96, 96, 1},   {1, 10000, 96, 1, 96},     {96, 96, 96, 96, 96}};
  for (const auto& c : cases) {
    uint32_t w, h;
    FitThumbnail(c.w, c.h, c.side, w, h);
    EXPECT_EQ(w, c.fw);
    EXPECT_EQ(h, c.fh);
  }
}

}  // namespace
}  // namespace albummaker
