// JPEG pictures made with libjpeg's own compressor: the one JPEG writer of the
// tests, the benchmarks, the fuzzing seeds and the sample-album tool.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct JpegFixture {
  int width = 8;
  int height = 8;
  int components = 3;        // 1 grey, 3 colour, 4 CMYK; 2 kept as they are
  bool storeRgb = false;     // colour kept as RGB (no YCbCr): flat colours come back exactly
  bool ycck = false;         // 4 components stored as YCCK (YCbCr of the complemented first three)
  bool abbreviated = false;  // no tables in the stream: a decoder takes them from EncodeJpegTables
  bool jfif = true;
  int densityUnit = 0;
  int xDensity = 1;
  int yDensity = 1;
  int quality = 90;
  bool progressive = false;
  int restartRows = 0;
  std::vector<std::uint8_t> app1 = {};  // written as an APP1 segment (EXIF) unless empty
  int restartMcus = 0;                  // a restart marker every so many MCUs (restartRows, when set, wins)
  // Sampling factors of the luma of YCbCr pictures (chroma is 1x1): 2 2 is
  // 4:2:0, the library's default; 2 1 is 4:2:2, 1 2 is 4:4:0, 1 1 is 4:4:4.
  int lumaAcross = 2;
  int lumaDown = 2;
};

// Fills row y (width x components samples), top row first.
using RowSource = std::function<void(int y, std::uint8_t* row)>;

std::vector<std::uint8_t> EncodeJpeg(const JpegFixture& fixture, const RowSource& rows);
// Samples are width x height x components bytes, top row first.
std::vector<std::uint8_t> EncodeJpeg(const JpegFixture& fixture, const std::vector<std::uint8_t>& samples);

struct DecodedSamples {
  int width = 0, height = 0, components = 0;
  std::vector<std::uint8_t> samples;  // top row first, unpadded
};

// The tables-only stream that goes with abbreviated streams of the fixture's
// kind and quality.
std::vector<std::uint8_t> EncodeJpegTables(const JpegFixture& fixture);

// The library's own decode with its default parameters, for comparison.
DecodedSamples DecodeJpeg(const std::vector<std::uint8_t>& jpeg);
// The same from a file through the library's stdio source: the benchmarks'
// anchor, the library's floor for a decode into one plain buffer. False when
// the file cannot be opened; `keep`, when given, receives the samples.
bool DecodeJpegFile(const char* path, DecodedSamples* keep = nullptr);

// A flat picture of one sample value per component.
std::vector<std::uint8_t> FlatSamples(const JpegFixture& fixture, std::vector<std::uint8_t> pixel);

// Noise over gradients, like a photo; deterministic for a seed.
RowSource PhotoLikeRows(const JpegFixture& fixture, std::uint32_t seed);
std::vector<std::uint8_t> PhotoLikeSamples(const JpegFixture& fixture, std::uint32_t seed);

// An APP1 "Exif" payload as cameras write it (Intel byte order): IFD0 with
// the orientation, IFD1 with a JPEG thumbnail (compression 6, its offset and
// length). The thumbnail must leave the payload under 64 KiB.
std::vector<std::uint8_t> ExifWithThumbnail(const std::vector<std::uint8_t>& thumbnail, int orientation = 1);

// Offset of the first marker with the given code (0xC0 for SOF0), or npos.
std::size_t FindMarker(const std::vector<std::uint8_t>& jpeg, std::uint8_t code);

// Rewrites the frame header's dimensions.
void PatchDimensions(std::vector<std::uint8_t>& jpeg, std::uint16_t width, std::uint16_t height);

// Hostile files: a claim without the data behind it. The picture's headers,
// with the frame patched to width x height, cut right after its first scan
// header (the SOS segment).
std::vector<std::uint8_t> HeadersOnlyJpeg(const JpegFixture& fixture, std::uint16_t width, std::uint16_t height);
// Appends count copies of the file's first scan header: scans without data.
void AppendEmptyScans(std::vector<std::uint8_t>& jpeg, int count);
// Appends comment segments of bytes bytes in all: data that decodes to nothing.
void AppendComments(std::vector<std::uint8_t>& jpeg, std::size_t bytes);

bool WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
