// The DC scanner against libjpeg itself: its DC values against the library's
// own coefficients (jpeg_read_coefficients), and its DC image against the
// library's 1/8 decode, over a table of generated pictures; damaged data is
// refused or read exactly as the library reads it. Built natively (with the
// sanitizers, over Debian's libjpeg-turbo) and into the wine64 thumbnail test
// (over the library the program links).
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "jpeg_fixtures.h"
#include "jpeg_library.h"
#include "thumbnails/jpeg_dc_image.h"

namespace albummaker {
namespace {

using Bytes = std::vector<uint8_t>;

using Library = JpegLibrary;

// The scanner over a whole file: the library reads the headers, the scanner
// the data from there on. The data comes in pieces of `piece` bytes, so that
// every seam of the reader is crossed.
bool Scan(const Bytes& jpeg, JpegDcScanHeader& header, std::vector<JpegDcPlane>& planes, size_t piece = 0) {
  Library library(jpeg);
  if (setjmp(library.errors.recovery)) return false;
  jpeg_read_header(&library.decompressor, TRUE);
  if (!JpegDcHeaderFromLibrary(library.decompressor, header)) return false;
  const uint8_t* next = library.decompressor.src->next_input_byte;
  size_t left = library.decompressor.src->bytes_in_buffer;
  const JpegDataSource source = [&](const uint8_t*& data, size_t& size) {
    if (left == 0) return false;
    size = piece == 0 ? left : std::min(piece, left);
    data = next;
    next += size, left -= size;
    return true;
  };
  return ScanJpegDc(header, source, planes);
}

struct LibraryDc {
  bool ok = false;
  std::vector<JpegDcPlane> planes;  // over whole MCUs, as the library keeps them
};

// Block 0 of every block the library decodes, in the scanner's layout.
LibraryDc DcFromLibrary(const Bytes& jpeg) {
  LibraryDc result;
  Library library(jpeg);
  jpeg_decompress_struct& d = library.decompressor;
  if (setjmp(library.errors.recovery)) return result;
  jpeg_read_header(&d, TRUE);
  jvirt_barray_ptr* arrays = jpeg_read_coefficients(&d);
  const bool interleaved = d.num_components > 1;
  for (int c = 0; c < d.num_components; ++c) {
    const jpeg_component_info& component = d.comp_info[c];
    const int h = interleaved ? component.h_samp_factor : 1, v = interleaved ? component.v_samp_factor : 1;
    JpegDcPlane plane;
    plane.blocksAcross = (component.width_in_blocks + h - 1) / h * h;
    plane.blocksDown = (component.height_in_blocks + v - 1) / v * v;
    for (JDIMENSION y = 0; y < plane.blocksDown; ++y) {
      JBLOCKARRAY row = (*d.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&d), arrays[c], y, 1, FALSE);
      for (JDIMENSION x = 0; x < plane.blocksAcross; ++x) plane.dc.push_back(row[0][x][0]);
    }
    result.planes.push_back(std::move(plane));
  }
  jpeg_finish_decompress(&d);
  result.ok = true;
  return result;
}

// The library's 1/8 decode as the thumbnails used it: BGR, no fancy
// upsampling, the exact integer transform.
DecodedSamples EighthFromLibrary(const Bytes& jpeg) {
  DecodedSamples out;
  Library library(jpeg);
  jpeg_decompress_struct& d = library.decompressor;
  if (setjmp(library.errors.recovery)) return DecodedSamples{};
  jpeg_read_header(&d, TRUE);
  d.scale_num = 1, d.scale_denom = 8;
  d.dct_method = JDCT_ISLOW;
  d.do_fancy_upsampling = FALSE;
  d.out_color_space = JCS_EXT_BGR;
  // A progressive file as the thumbnails read it: its first scan alone.
  const bool firstScan = d.progressive_mode;
  if (firstScan) d.buffered_image = TRUE, d.do_block_smoothing = FALSE;
  jpeg_start_decompress(&d);
  if (firstScan) {
    int read;
    do {
      read = jpeg_consume_input(&d);
    } while (read != JPEG_SCAN_COMPLETED && read != JPEG_REACHED_EOI && read != JPEG_SUSPENDED);
    jpeg_start_output(&d, d.input_scan_number);
  }
  out.width = static_cast<int>(d.output_width), out.height = static_cast<int>(d.output_height), out.components = 3;
  out.samples.resize(size_t(out.width) * out.height * 3);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = out.samples.data() + size_t{d.output_scanline} * out.width * 3;
    jpeg_read_scanlines(&d, &row, 1);
  }
  if (firstScan)
    jpeg_abort_decompress(&d);
  else
    jpeg_finish_decompress(&d);
  return out;
}

void ExpectSameDc(const std::vector<JpegDcPlane>& scanned, const LibraryDc& library) {
  ASSERT_TRUE(library.ok);
  ASSERT_EQ(scanned.size(), library.planes.size());
  for (size_t c = 0; c < scanned.size(); ++c) {
    SCOPED_TRACE("component " + std::to_string(c));
    ASSERT_EQ(scanned[c].blocksAcross, library.planes[c].blocksAcross);
    ASSERT_EQ(scanned[c].blocksDown, library.planes[c].blocksDown);
    for (size_t i = 0; i < scanned[c].dc.size(); ++i)
      ASSERT_EQ(scanned[c].dc[i], library.planes[c].dc[i])
          << "block " << i % scanned[c].blocksAcross << "," << i / scanned[c].blocksAcross;
  }
}

struct PictureCase {
  const char* name;
  JpegFixture fixture;
  size_t piece;  // 0: the data in one piece
};

JpegFixture Grey(int width, int height, int quality) {
  return {.width = width, .height = height, .components = 1, .quality = quality};
}
JpegFixture Colour(int width, int height, int quality, int across, int down) {
  return {.width = width, .height = height, .quality = quality, .lumaAcross = across, .lumaDown = down};
}
JpegFixture WithRestarts(JpegFixture fixture, int mcus, int rows = 0) {
  fixture.restartMcus = mcus, fixture.restartRows = rows;
  return fixture;
}
// The library's simple progression: the DC coefficients but their last bit
// first, of every component in one scan.
JpegFixture Progressive(JpegFixture fixture) {
  fixture.progressive = true;
  return fixture;
}

const PictureCase Pictures[] = {
    {"grey 1x1", Grey(1, 1, 90), 0},
    {"grey 17x9 q50", Grey(17, 9, 50), 0},
    {"grey 1000x3 q100", Grey(1000, 3, 100), 7},
    {"4:4:4 17x9 q100", Colour(17, 9, 100, 1, 1), 0},
    {"4:4:4 203x101 q50", Colour(203, 101, 50, 1, 1), 1},
    {"4:2:2 33x17 q90", Colour(33, 17, 90, 2, 1), 0},
    {"4:4:0 17x33 q90", Colour(17, 33, 90, 1, 2), 0},
    {"4:2:0 1x1", Colour(1, 1, 90, 2, 2), 0},
    {"4:2:0 1000x3 q90", Colour(1000, 3, 90, 2, 2), 0},
    {"4:2:0 3x1000 q100", Colour(3, 1000, 100, 2, 2), 3},
    {"4:2:0 301x203 q90", Colour(301, 203, 90, 2, 2), 4096},
    {"grey restart every 5 blocks", WithRestarts(Grey(67, 45, 90), 5), 0},
    {"4:2:0 restart every MCU", WithRestarts(Colour(45, 37, 90, 2, 2), 1), 2},
    {"4:2:0 restart every 7 MCUs", WithRestarts(Colour(301, 203, 90, 2, 2), 7), 0},
    {"4:4:4 restart every row", WithRestarts(Colour(130, 70, 50, 1, 1), 0, 1), 0},
    {"4:2:2 restart every 2 rows q100", WithRestarts(Colour(250, 90, 100, 2, 1), 0, 2), 0},
    {"progressive grey", Progressive(Grey(67, 45, 90)), 0},
    {"progressive 4:2:0", Progressive(Colour(301, 203, 90, 2, 2)), 5},
    {"progressive 4:4:4 restart every 3 MCUs", Progressive(WithRestarts(Colour(99, 50, 75, 1, 1), 3)), 0},
};

TEST(JpegDcImage, DcValuesAreTheLibrarys) {
  for (const PictureCase& c : Pictures) {
    SCOPED_TRACE(c.name);
    const Bytes jpeg = EncodeJpeg(c.fixture, PhotoLikeRows(c.fixture, 11));
    JpegDcScanHeader header;
    std::vector<JpegDcPlane> planes;
    ASSERT_TRUE(Scan(jpeg, header, planes, c.piece));
    LibraryDc library = DcFromLibrary(jpeg);
    // A progressive file's first scan leaves out the last bits.
    for (JpegDcPlane& plane : library.planes)
      for (int16_t& dc : plane.dc) dc = static_cast<int16_t>(dc >> header.pointTransform << header.pointTransform);
    ExpectSameDc(planes, library);
  }
}

// Gentle gradients, a different one in each channel.
RowSource SmoothRows(const JpegFixture& fixture) {
  return [fixture](int y, uint8_t* row) {
    for (int x = 0; x < fixture.width; ++x)
      for (int c = 0; c < fixture.components; ++c)
        *row++ =
            static_cast<uint8_t>((x * (c + 1) + y * (3 - c)) * 200 / (4 * (fixture.width + fixture.height)) + 20 * c);
  };
}

TEST(JpegDcImage, PixelsAreTheLibrarysEighth) {
  for (const PictureCase& c : Pictures) {
    SCOPED_TRACE(c.name);
    const Bytes jpeg = EncodeJpeg(c.fixture, SmoothRows(c.fixture));
    JpegDcScanHeader header;
    std::vector<JpegDcPlane> planes;
    ASSERT_TRUE(Scan(jpeg, header, planes));
    const DecodedSamples eighth = EighthFromLibrary(jpeg);
    uint32_t width, height;
    JpegDcImageSize(header, width, height);
    ASSERT_EQ(int(width), eighth.width);
    ASSERT_EQ(int(height), eighth.height);
    std::vector<uint8_t> row(size_t{width} * 3);
    int largest = 0;
    uint64_t sum = 0;
    for (uint32_t y = 0; y < height; ++y) {
      JpegDcRowToBgr(header, planes, y, row.data());
      for (size_t i = 0; i < row.size(); ++i) {
        const int difference = std::abs(int(row[i]) - int(eighth.samples[size_t{y} * width * 3 + i]));
        largest = std::max(largest, difference), sum += static_cast<uint64_t>(difference);
      }
    }
    // At 1/8 the library makes 4:2:0 chroma with a 2 x 2 transform, which the
    // DC alone cannot match: on gradients the pixels differ by a little.
    // Everything else is the same, and so is a progressive file's first scan.
    if (c.fixture.components == 3 && c.fixture.lumaAcross == 2 && c.fixture.lumaDown == 2 && !c.fixture.progressive) {
      EXPECT_LE(double(sum) / (double(width) * height * 3), 2.5);
      EXPECT_LE(largest, 10);
    } else {
      EXPECT_EQ(largest, 0);
    }
  }
}

// Damaged data: the scanner refuses it, or reads it as the library does (a
// changed byte may still be valid data, an end marker is not needed).
TEST(JpegDcImage, DamagedDataIsRefusedOrReadAsTheLibraryReadsIt) {
  const JpegFixture fixture = WithRestarts(Colour(160, 96, 90, 2, 2), 4);
  const Bytes good = EncodeJpeg(fixture, PhotoLikeRows(fixture, 3));
  const size_t data = FindMarker(good, 0xDA) + 14;  // the scan header of three components is 14 bytes long
  const size_t firstRestart = FindMarker(good, 0xD0);
  ASSERT_NE(firstRestart, std::string::npos);
  auto cut = [&](size_t size) { return Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size)); };
  auto changed = [&](size_t at, uint8_t value) {
    Bytes bytes = good;
    bytes[at] = value;
    return bytes;
  };
  auto withMarker = [&](size_t at, uint8_t code) {
    Bytes bytes = changed(at, 0xFF);
    bytes[at + 1] = code;
    return bytes;
  };
  auto filled = [&](size_t from, uint8_t value) {  // up to the end marker
    Bytes bytes = good;
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end() - 2, value);
    return bytes;
  };
  auto withoutFirstRestart = [&] {
    Bytes bytes = good;
    bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(firstRestart),
                bytes.begin() + static_cast<std::ptrdiff_t>(firstRestart) + 2);
    return bytes;
  };
  const struct {
    const char* name;
    Bytes jpeg;
    bool refused;  // or else read as the library reads it
  } cases[] = {
      {"cut in the first MCU", cut(data + 3), true},
      {"cut halfway", cut(data + (good.size() - data) / 2), true},
      {"cut before the end marker", cut(good.size() - 2), false},
      {"cut in the last MCU", cut(good.size() - 4), true},
      {"restart marker out of order", changed(firstRestart + 1, 0xD3), true},
      {"restart marker missing", withoutFirstRestart(), true},
      {"a restart marker amid the data", withMarker(data + 40, 0xD5), true},
      {"end of image amid the data", withMarker(data + 40, 0xD9), true},
      {"a changed byte early", changed(data + 5, good[data + 5] ^ 0x5A), false},
      {"a changed byte late", changed(good.size() - 30, good[good.size() - 30] ^ 0x21), false},
      {"zeros over the data", filled(data, 0), false},
      {"ones over the data", filled(data + 100, 0x7F), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    JpegDcScanHeader header;
    std::vector<JpegDcPlane> planes;
    const bool scanned = Scan(c.jpeg, header, planes, 5);
    if (c.refused) {
      EXPECT_FALSE(scanned);
    } else if (scanned) {
      ExpectSameDc(planes, DcFromLibrary(c.jpeg));
    }
  }
}

// A header claiming 60000 x 60000 over a kilobyte of data (zero bits: whole
// blocks of small coefficients) is refused when the data ends, having held
// memory for the rows the data reached, not for the picture claimed.
TEST(JpegDcImage, MemoryFollowsTheDataNotTheClaimedSize) {
  Bytes jpeg = HeadersOnlyJpeg(Colour(16, 16, 90, 2, 2), 60000, 60000);
  jpeg.insert(jpeg.end(), 1000, 0);
  JpegDcScanHeader header;
  std::vector<JpegDcPlane> planes;
  EXPECT_FALSE(Scan(jpeg, header, planes));
  size_t bytes = 0;
  for (const JpegDcPlane& plane : planes) bytes += plane.dc.capacity() * sizeof(int16_t);
  EXPECT_GT(bytes, 0u);  // the scan did start
  EXPECT_LT(bytes, size_t{1} << 20);
}

// Files the scanner leaves to the library.
TEST(JpegDcImage, OtherKindsOfFileAreLeftToTheLibrary) {
  const JpegFixture rgb{.width = 64, .height = 48, .storeRgb = true};
  const JpegFixture cmyk{.width = 64, .height = 48, .components = 4};
  const JpegFixture luma4x2 = Colour(64, 48, 90, 4, 2);
  for (const JpegFixture& fixture : {rgb, Progressive(rgb), cmyk, luma4x2}) {
    JpegDcScanHeader header;
    std::vector<JpegDcPlane> planes;
    EXPECT_FALSE(Scan(EncodeJpeg(fixture, PhotoLikeRows(fixture, 1)), header, planes));
  }
}

}  // namespace
}  // namespace albummaker
