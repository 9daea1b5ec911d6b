// LoadJpegPicture on pictures made with libjpeg's compressor: the packed
// bitmaps it builds and the failures it reports. The same tables run under
// wine64 (the real global memory) and natively under the sanitizers.
#include "counted_global_memory.h"
#include "hostile_budget.h"
#include "picture/refusal.h"
#include "jpeg_fixtures.h"
#include "jpeg_loader.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include "measure.h"
#else
#include <time.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

std::string TempPath(const std::string& name) {
  return (std::filesystem::temp_directory_path() / ("pellmar_jpeg_" + name)).string();
}

struct LoadOutcome {
  INT_PTR result;
  GlobalMemoryCounts counts;
  std::string errors;  // what the library wrote to standard error
};

LoadOutcome LoadPath(const std::string& path) {
  CountedGlobalMemory = {};
  testing::internal::CaptureStderr();
  const INT_PTR result = LoadJpegPicture(path.c_str());
  std::string errors = testing::internal::GetCapturedStderr();
  return {result, CountedGlobalMemory, errors};
}

LoadOutcome LoadBytes(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  const std::string path = TempPath(name);
  EXPECT_TRUE(WriteFileBytes(path, bytes));
  LoadOutcome outcome = LoadPath(path);
  std::remove(path.c_str());
  return outcome;
}

long Lines(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }

// Top half one pixel, bottom half another.
std::vector<std::uint8_t> TwoHalves(const JpegFixture& fixture, std::vector<std::uint8_t> top,
                                    std::vector<std::uint8_t> bottom) {
  std::vector<std::uint8_t> samples;
  for (int y = 0; y < fixture.height; ++y)
    for (int x = 0; x < fixture.width; ++x) {
      const auto& pixel = y < fixture.height / 2 ? top : bottom;
      samples.insert(samples.end(), pixel.begin(), pixel.end());
    }
  return samples;
}

enum class Pixels { Any, RedOverBlue, WhiteOverBlack };

struct DecodedCase {
  const char* name;
  JpegFixture fixture;
  Pixels pixels;
  WORD bitCount;
  DWORD stride;
  DWORD imageBytes;
  DWORD blockBytes;
  LONG xPelsPerMeter;
  LONG yPelsPerMeter;
};

const DecodedCase DecodedCases[] = {
    {"colour_5x2", {.width = 5, .height = 2}, Pixels::Any, 24, 16, 32, 82, 0, 0},
    {"grey_1x1", {.width = 1, .height = 1, .components = 1}, Pixels::Any, 8, 4, 4, 1078, 0, 0},
    {"dpi_72_96", {.densityUnit = 1, .xDensity = 72, .yDensity = 96}, Pixels::Any, 24, 24, 192, 242, 2834, 3779},
    {"dpi_1", {.densityUnit = 1, .xDensity = 1, .yDensity = 1}, Pixels::Any, 24, 24, 192, 242, 39, 39},
    {"dots_per_cm_28", {.densityUnit = 2, .xDensity = 28, .yDensity = 28}, Pixels::Any, 24, 24, 192, 242, 2800, 2800},
    {"unit_0", {.densityUnit = 0, .xDensity = 72, .yDensity = 72}, Pixels::Any, 24, 24, 192, 242, 0, 0},
    {"unit_3", {.densityUnit = 3, .xDensity = 72, .yDensity = 72}, Pixels::Any, 24, 24, 192, 242, 0, 0},
    {"no_jfif", {.jfif = false, .densityUnit = 1, .xDensity = 72, .yDensity = 72}, Pixels::Any, 24, 24, 192, 242, 0, 0},
    {"red_over_blue", {.width = 8, .height = 16, .storeRgb = true, .quality = 100}, Pixels::RedOverBlue,
     24, 24, 384, 434, 0, 0},
    {"grey_white_over_black", {.width = 8, .height = 16, .components = 1, .quality = 100}, Pixels::WhiteOverBlack,
     8, 8, 128, 1202, 0, 0},
};

void PrintTo(const DecodedCase& c, std::ostream* out) { *out << c.name; }

class DecodedPicture : public testing::TestWithParam<DecodedCase> {};

TEST_P(DecodedPicture, PackedBitmapAsComputed) {
  const DecodedCase& c = GetParam();
  std::vector<std::uint8_t> samples;
  switch (c.pixels) {
    case Pixels::Any: samples = PhotoLikeSamples(c.fixture, 3); break;
    case Pixels::RedOverBlue: samples = TwoHalves(c.fixture, {255, 0, 0}, {0, 0, 255}); break;
    case Pixels::WhiteOverBlack: samples = TwoHalves(c.fixture, {255}, {0}); break;
  }
  const LoadOutcome load = LoadBytes(c.name, EncodeJpeg(c.fixture, samples));
  ASSERT_NE(load.result, 0);
  ASSERT_NE(load.result, JpegCannotOpen);
  EXPECT_EQ(load.errors, "");
  EXPECT_EQ(load.counts.allocs, 1);
  EXPECT_EQ(load.counts.frees, 0);
  EXPECT_EQ(load.counts.locks, load.counts.unlocks);
  EXPECT_EQ(load.counts.lastAllocFlags, UINT{GMEM_MOVEABLE | GMEM_ZEROINIT});
  EXPECT_EQ(load.counts.lastAllocBytes, c.blockBytes);

  HGLOBAL block = reinterpret_cast<HGLOBAL>(load.result);
  ASSERT_GE(GlobalSize(block), c.blockBytes);
  const auto* bits = static_cast<const BYTE*>(GlobalLock(block));
  ASSERT_NE(bits, nullptr);
  BITMAPINFOHEADER header;
  std::memcpy(&header, bits, sizeof header);
  EXPECT_EQ(header.biSize, 40u);
  EXPECT_EQ(header.biWidth, c.fixture.width);
  EXPECT_EQ(header.biHeight, c.fixture.height);
  EXPECT_EQ(header.biPlanes, 1);
  EXPECT_EQ(header.biBitCount, c.bitCount);
  EXPECT_EQ(header.biCompression, DWORD{BI_RGB});
  EXPECT_EQ(header.biSizeImage, c.imageBytes);
  EXPECT_EQ(header.biXPelsPerMeter, c.xPelsPerMeter);
  EXPECT_EQ(header.biYPelsPerMeter, c.yPelsPerMeter);
  EXPECT_EQ(header.biClrUsed, c.bitCount == 8 ? 256u : 0u);
  EXPECT_EQ(header.biClrImportant, 0u);

  const BYTE* pixels = bits + 40;
  if (c.bitCount == 8) {
    for (int i = 0; i < 256; ++i) {
      const BYTE expected[4] = {BYTE(i), BYTE(i), BYTE(i), 0};
      ASSERT_EQ(std::memcmp(pixels + 4 * i, expected, 4), 0) << "palette entry " << i;
    }
    pixels += 1024;
  }
  const DWORD rowBytes = static_cast<DWORD>(c.fixture.width) * c.bitCount / 8;
  for (int row = 0; row < c.fixture.height; ++row)
    for (DWORD i = rowBytes; i < c.stride; ++i)
      EXPECT_EQ(pixels[row * c.stride + i], 0) << "padding of row " << row;
  for (int i = 0; i < 10; ++i) EXPECT_EQ(pixels[c.imageBytes + i], 0) << "spare byte " << i;

  // The first row in memory is the picture's bottom row; colour is blue, green, red.
  const BYTE* bottom = pixels;
  const BYTE* top = pixels + (c.fixture.height - 1) * c.stride;
  for (int x = 0; x < c.fixture.width; ++x) {
    if (c.pixels == Pixels::RedOverBlue) {
      EXPECT_EQ(std::vector<BYTE>(bottom + 3 * x, bottom + 3 * x + 3), (std::vector<BYTE>{255, 0, 0}));
      EXPECT_EQ(std::vector<BYTE>(top + 3 * x, top + 3 * x + 3), (std::vector<BYTE>{0, 0, 255}));
    } else if (c.pixels == Pixels::WhiteOverBlack) {
      EXPECT_EQ(bottom[x], 0);
      EXPECT_EQ(top[x], 255);
    }
  }
  GlobalUnlock(block);
  GlobalFree(block);
}

INSTANTIATE_TEST_SUITE_P(Jpeg, DecodedPicture, testing::ValuesIn(DecodedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every pixel as the library decodes it: rows reversed, red and blue swapped.
struct VariantCase {
  const char* name;
  JpegFixture fixture;
};

const VariantCase VariantCases[] = {
    {"colour_420_odd_width", {.width = 13, .height = 11}},
    {"colour_rgb", {.width = 7, .height = 5, .storeRgb = true}},
    {"grey_odd_width", {.width = 13, .height = 11, .components = 1}},
    {"progressive", {.width = 21, .height = 9, .progressive = true}},
    {"restart_markers", {.width = 16, .height = 24, .restartRows = 1}},
};

void PrintTo(const VariantCase& c, std::ostream* out) { *out << c.name; }

class LibraryPixels : public testing::TestWithParam<VariantCase> {};

TEST_P(LibraryPixels, StoredBottomUpInBlueGreenRed) {
  const VariantCase& c = GetParam();
  const std::vector<std::uint8_t> jpeg = EncodeJpeg(c.fixture, PhotoLikeSamples(c.fixture, 6));
  const DecodedSamples reference = DecodeJpeg(jpeg);
  const LoadOutcome load = LoadBytes(c.name, jpeg);
  ASSERT_NE(load.result, 0);
  HGLOBAL block = reinterpret_cast<HGLOBAL>(load.result);
  const auto* bits = static_cast<const BYTE*>(GlobalLock(block));
  const BYTE* pixels = bits + 40 + (reference.components == 1 ? 1024 : 0);
  const std::size_t rowBytes = static_cast<std::size_t>(reference.width) * reference.components;
  const std::size_t stride = (rowBytes + 3) & ~std::size_t{3};
  for (int y = 0; y < reference.height; ++y) {
    const std::uint8_t* expected = reference.samples.data() + y * rowBytes;
    const BYTE* stored = pixels + (reference.height - 1 - y) * stride;
    for (std::size_t i = 0; i < rowBytes; ++i) {
      const std::size_t source = reference.components == 3 ? i - i % 3 + (2 - i % 3) : i;
      ASSERT_EQ(stored[i], expected[source]) << "row " << y << " byte " << i;
    }
  }
  GlobalUnlock(block);
  GlobalFree(block);
}

INSTANTIATE_TEST_SUITE_P(Jpeg, LibraryPixels, testing::ValuesIn(VariantCases),
                         [](const auto& info) { return std::string(info.param.name); });

std::vector<std::uint8_t> EmptyFile() { return {}; }

std::vector<std::uint8_t> NotAJpeg() {
  const std::string text = "BM\x36\0\0\0 this is not a JPEG picture";
  return {text.begin(), text.end()};
}

std::vector<std::uint8_t> Cmyk() {
  const JpegFixture fixture{.components = 4};
  return EncodeJpeg(fixture, PhotoLikeSamples(fixture, 1));
}

// A second frame header after the scan: the library meets it only in
// jpeg_finish_decompress, once every row has been stored.
std::vector<std::uint8_t> ErrorWhileFinishing() {
  const JpegFixture fixture{.width = 16, .height = 16};
  std::vector<std::uint8_t> jpeg = EncodeJpeg(fixture, PhotoLikeSamples(fixture, 2));
  const std::size_t sof = FindMarker(jpeg, 0xC0);
  const std::size_t length = 2 + (jpeg[sof + 2] << 8 | jpeg[sof + 3]);
  const std::vector<std::uint8_t> frame(jpeg.begin() + sof, jpeg.begin() + sof + length);
  jpeg.insert(jpeg.end() - 2, frame.begin(), frame.end());
  return jpeg;
}

std::vector<std::uint8_t> Resized(JpegFixture fixture, std::uint16_t width, std::uint16_t height) {
  std::vector<std::uint8_t> jpeg = EncodeJpeg(fixture, PhotoLikeSamples(fixture, 4));
  PatchDimensions(jpeg, width, height);
  return jpeg;
}

// Block beyond 32 bits.
std::vector<std::uint8_t> OversizedColour() { return Resized({}, 65500, 65500); }
// Block within 32 bits (1.6 GB) but above the loader's limit.
std::vector<std::uint8_t> OversizedGrey() { return Resized({.components = 1}, 40000, 40000); }
// Multi-scan: the library would buffer the whole image while starting.
std::vector<std::uint8_t> OversizedProgressive() { return Resized({.progressive = true}, 30000, 30000); }
// Multi-scan with a block within the limit (588 MB), whose coefficients would
// take the library 1.2 GB while starting: what the block leaves of the 1 GiB
// is the library's ceiling. Comments make the file as long as a real one.
std::vector<std::uint8_t> ProgressiveBeyondLibraryMemory() {
  std::vector<std::uint8_t> jpeg = Resized({.storeRgb = true, .progressive = true}, 14000, 14000);
  AppendComments(jpeg, 1200000);  // data enough for 1 bit a block
  return jpeg;
}

enum class File { Missing, PathTooLong, Bytes };

struct FailureCase {
  const char* name;
  File file;
  std::vector<std::uint8_t> (*bytes)();
  INT_PTR result;
  int allocs;  // every block allocated is freed again
  bool libraryMessage;
};

const FailureCase FailureCases[] = {
    {"missing_file", File::Missing, nullptr, JpegCannotOpen, 0, false},
    {"path_too_long", File::PathTooLong, nullptr, 0, 0, false},
    {"empty_file", File::Bytes, EmptyFile, 0, 0, true},
    {"not_a_jpeg", File::Bytes, NotAJpeg, 0, 0, true},
    {"cmyk", File::Bytes, Cmyk, 0, 0, false},
    {"error_while_finishing", File::Bytes, ErrorWhileFinishing, 0, 1, true},
    {"oversized_colour", File::Bytes, OversizedColour, 0, 0, false},
    {"oversized_grey", File::Bytes, OversizedGrey, 0, 0, false},
    {"oversized_progressive", File::Bytes, OversizedProgressive, 0, 0, false},
    {"progressive_beyond_library_memory", File::Bytes, ProgressiveBeyondLibraryMemory, 0, 0, true},
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class FailedLoad : public testing::TestWithParam<FailureCase> {};

TEST_P(FailedLoad, ReportsAndLeavesNothingBehind) {
  const FailureCase& c = GetParam();
  LoadOutcome load{};
  switch (c.file) {
    case File::Missing: load = LoadPath(TempPath("no_such_picture.jpg")); break;
    case File::PathTooLong: load = LoadPath(TempPath(std::string(130, 'x') + ".jpg")); break;
    case File::Bytes: load = LoadBytes(c.name, c.bytes()); break;
  }
  EXPECT_EQ(load.result, c.result);
  EXPECT_EQ(load.counts.allocs, c.allocs);
  EXPECT_EQ(load.counts.frees, c.allocs);
  EXPECT_EQ(load.counts.locks, load.counts.unlocks);
  if (c.libraryMessage)
    EXPECT_EQ(Lines(load.errors), 1) << load.errors;
  else
    EXPECT_EQ(load.errors, "");
}

INSTANTIATE_TEST_SUITE_P(Jpeg, FailedLoad, testing::ValuesIn(FailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TruncatedJpeg, GivesFullSizePictureAndOneWarning) {
  const JpegFixture fixture{.width = 64, .height = 64};
  std::vector<std::uint8_t> jpeg = EncodeJpeg(fixture, PhotoLikeSamples(fixture, 5));
  jpeg.resize(jpeg.size() * 3 / 5);
  const LoadOutcome load = LoadBytes("truncated", jpeg);
  ASSERT_NE(load.result, 0);
  EXPECT_EQ(Lines(load.errors), 1) << load.errors;
  EXPECT_EQ(load.counts.allocs, 1);
  EXPECT_EQ(load.counts.lastAllocBytes, 50u + 64 * 64 * 3);
  HGLOBAL block = reinterpret_cast<HGLOBAL>(load.result);
  BITMAPINFOHEADER header;
  std::memcpy(&header, GlobalLock(block), sizeof header);
  GlobalUnlock(block);
  EXPECT_EQ(header.biWidth, 64);
  EXPECT_EQ(header.biHeight, 64);
  GlobalFree(block);
}

// This thread's processor time by the kernel's count (under Wine in 10 ms
// steps, fine against a budget of a quarter second).
double ThreadCpuSeconds() {
#ifdef _WIN32
  return measure::WineThreadSeconds();
#else
  timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + now.tv_nsec * 1e-9;
#endif
}

std::vector<std::uint8_t> ProgressiveClaim() { return HeadersOnlyJpeg({.progressive = true}, 18880, 18880); }
std::vector<std::uint8_t> BaselineClaim() { return HeadersOnlyJpeg({}, 18900, 18900); }
std::vector<std::uint8_t> EmptyScansOverClaim() {
  std::vector<std::uint8_t> jpeg = ProgressiveClaim();
  AppendEmptyScans(jpeg, 500);
  return jpeg;
}
// The largest pictures a file just under 64 KiB may claim, filled with data
// that decodes to nothing: each is decoded, as filler, within the budget.
std::vector<std::uint8_t> FilledToSmallLimit(std::vector<std::uint8_t> jpeg) {
  AppendComments(jpeg, 65535 - jpeg.size());
  return jpeg;
}
std::vector<std::uint8_t> ProgressiveAtMemoryLimit() {
  std::vector<std::uint8_t> jpeg = HeadersOnlyJpeg({.progressive = true}, 1600, 1600);
  AppendEmptyScans(jpeg, SaverJpegLimits.maxScans - 1);
  return FilledToSmallLimit(jpeg);
}
std::vector<std::uint8_t> EmptyScansPastLimit() {
  std::vector<std::uint8_t> jpeg = HeadersOnlyJpeg({.progressive = true}, 1600, 1600);
  AppendEmptyScans(jpeg, 1000);
  return FilledToSmallLimit(jpeg);
}
std::vector<std::uint8_t> GreyAtMemoryLimit() { return FilledToSmallLimit(HeadersOnlyJpeg({.components = 1}, 4000, 4000)); }
std::vector<std::uint8_t> ColourAtMemoryLimit() { return FilledToSmallLimit(HeadersOnlyJpeg({}, 2360, 2360)); }
std::vector<std::uint8_t> ColourPastMemoryLimit() { return FilledToSmallLimit(HeadersOnlyJpeg({}, 2400, 2400)); }
std::vector<std::uint8_t> ProgressivePastMemoryLimit() {
  return FilledToSmallLimit(HeadersOnlyJpeg({.progressive = true}, 1700, 1700));
}

// The largest pictures 64 KiB can hold at the densest codings: a
// progressive colour one (1 bit a block) with 100 empty scans, a baseline
// one (2 bits a block), and one just past it.
std::vector<std::uint8_t> ProgressiveAtDataRule() {
  std::vector<std::uint8_t> jpeg = HeadersOnlyJpeg({.progressive = true}, 4600, 4600);
  AppendEmptyScans(jpeg, SaverJpegLimits.maxScans - 1);
  return FilledToSmallLimit(jpeg);
}
std::vector<std::uint8_t> BaselineAtDataRule() { return FilledToSmallLimit(HeadersOnlyJpeg({}, 3300, 3300)); }
std::vector<std::uint8_t> BaselinePastDataRule() { return FilledToSmallLimit(HeadersOnlyJpeg({}, 3400, 3400)); }

struct HostileCase {
  const char* name;
  std::vector<std::uint8_t> (*bytes)();
  bool picture;
};

const HostileCase HostileCases[] = {
    {"progressive_420_18880_headers_only", ProgressiveClaim, false},
    {"baseline_18900_headers_only", BaselineClaim, false},
    {"progressive_18880_500_empty_scans", EmptyScansOverClaim, false},
    {"progressive_1600_1000_empty_scans", EmptyScansPastLimit, false},
    {"progressive_1600_100_empty_scans", ProgressiveAtMemoryLimit, true},
    // Data that could hold these pictures at the densest coding: they decode
    // (as filler), at the cost of pictures of their size.
    {"progressive_1700_no_data", ProgressivePastMemoryLimit, true},
    {"grey_4000_no_data", GreyAtMemoryLimit, true},
    {"colour_2360_no_data", ColourAtMemoryLimit, true},
    {"colour_2400_no_data", ColourPastMemoryLimit, true},
    {"progressive_4600_100_empty_scans", ProgressiveAtDataRule, true},
    {"baseline_3300_no_data", BaselineAtDataRule, true},
    {"baseline_3400_no_data", BaselinePastDataRule, false},
};

void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.name; }

class HostileFile : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileFile, StaysWithinBudget) {
  const HostileCase& c = GetParam();
  const std::vector<std::uint8_t> jpeg = c.bytes();
  ASSERT_LT(jpeg.size(), 64u * 1024);
  const std::string path = TempPath(c.name);
  ASSERT_TRUE(WriteFileBytes(path, jpeg));

  LoadOutcome load{};
  double cpu = 0;
  picture::ClearRefusal();
  const auto measured = [&] {
    const double cpuBefore = ThreadCpuSeconds();
    load = LoadPath(path);
    cpu = ThreadCpuSeconds() - cpuBefore;
  };
#ifdef _WIN32
  const double peak = measure::PeakRise(measure::Memory::WorkingSet, measured);
#else
  measured();  // the sanitizer build runs several times slower and keeps freed memory: results only
#endif
  std::remove(path.c_str());

  EXPECT_EQ(load.result != 0, c.picture);
  EXPECT_NE(load.result, JpegCannotOpen);
  if (!c.picture) {
    EXPECT_EQ(std::string(picture::LastRefusal()).rfind("jpeg: ", 0), 0u) << picture::LastRefusal();
  }
  EXPECT_EQ(load.counts.frees, c.picture ? 0 : load.counts.allocs);
  EXPECT_EQ(load.counts.locks, load.counts.unlocks);
#ifdef _WIN32
  std::printf("%s: %zu bytes, %.2f s, peak working set +%.1f MiB\n", c.name, jpeg.size(), cpu, peak / 1048576.0);
  // A picture may cost what one of its size costs: its bitmap and the
  // library's coefficients (128 bytes a block for a progressive file).
  double pixels = 0;
  if (load.result != 0) {
    const auto* header = static_cast<const BITMAPINFOHEADER*>(GlobalLock(reinterpret_cast<HGLOBAL>(load.result)));
    pixels = double(header->biWidth) * header->biHeight;
    GlobalUnlock(reinterpret_cast<HGLOBAL>(load.result));
  }
  EXPECT_LE(cpu, c.picture ? hostile_budget::SecondsFor(pixels) : hostile_budget::ThreadSeconds);
  EXPECT_LE(peak, c.picture ? hostile_budget::PeakFor(pixels * 3 + pixels / 64 * 1.5 * 128) : hostile_budget::PeakBytes);
#endif
  if (load.result != 0) GlobalFree(reinterpret_cast<HGLOBAL>(load.result));
}

INSTANTIATE_TEST_SUITE_P(Jpeg, HostileFile, testing::ValuesIn(HostileCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A file cut at each of its markers: cut before its first scan's data it gives
// no picture, after it a full-size one with filler in the missing part.
TEST(TruncatedJpeg, AtEachMarker) {
  const JpegFixture fixture{.width = 48, .height = 40, .progressive = true, .restartRows = 1};
  const std::vector<std::uint8_t> jpeg = EncodeJpeg(fixture, PhotoLikeSamples(fixture, 7));
  const std::size_t firstScan = FindMarker(jpeg, 0xDA);
  for (std::size_t cut = 0; cut + 1 < jpeg.size(); ++cut) {
    if (jpeg[cut] != 0xFF || jpeg[cut + 1] == 0x00) continue;
    SCOPED_TRACE(cut);
    const LoadOutcome load = LoadBytes("cut", std::vector<std::uint8_t>(jpeg.begin(), jpeg.begin() + cut));
    EXPECT_EQ(load.result != 0, cut > firstScan);
    EXPECT_EQ(load.counts.frees, load.result != 0 ? 0 : load.counts.allocs);
    EXPECT_EQ(load.counts.locks, load.counts.unlocks);
    if (load.result != 0) GlobalFree(reinterpret_cast<HGLOBAL>(load.result));
  }
}

}  // namespace
