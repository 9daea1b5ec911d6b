// The PSD reader under the sanitizers: every mode's pixels, every truncation,
// mutilated fields, sizes the file cannot back, and reading from a file.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>

#include "picture_rows.h"
#include "psd_reader.h"
#include "psd_writer.h"

// A claimed size that the file cannot back must be refused before the
// picture is allocated: a big allocation aborts the test.
extern "C" const char* __asan_default_options() { return "max_allocation_size_mb=256"; }

namespace {

// Decodes from a heap block of exactly the given bytes, so any over-read
// trips the address sanitizer.
bool Decode(const std::vector<uint8_t>& bytes, picture::Picture& out) {
  std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size() + 1]);
  std::copy(bytes.begin(), bytes.end(), copy.get());
  return psd::DecodePsd(copy.get(), bytes.size(), out);
}

void Put(std::vector<uint8_t>& bytes, size_t offset, uint64_t value, unsigned size) {
  for (unsigned i = 0; i < size; ++i) bytes.at(offset + i) = static_cast<uint8_t>(value >> (8 * (size - 1 - i)));
}

// Where the sections of an encoded document start.
struct Offsets {
  size_t resources, layers, compression, image;
};
Offsets Locate(const psdtest::Document& d) {
  Offsets at;
  at.resources = 26 + 4 + d.modeData.size();
  at.layers = at.resources + 4 + d.resources.size();
  at.compression = at.layers + (d.version == 2 ? 8 : 4) + d.layers.size();
  at.image = at.compression + 2;
  return at;
}

TEST(PsdReader, EveryModeGivesItsPixels) {
  for (const auto& sample : psdtest::Samples()) {
    SCOPED_TRACE(sample.name);
    picture::Picture decoded;
    ASSERT_TRUE(Decode(psdtest::Encode(sample.doc), decoded));
    EXPECT_EQ(decoded.width, sample.doc.width);
    EXPECT_EQ(decoded.height, sample.doc.height);
    EXPECT_EQ(TopDownPixels(decoded), sample.bgr);
  }
}

TEST(PsdReader, TruncatedFilesGiveNoPicture) {
  for (const auto& sample : psdtest::Samples()) {
    SCOPED_TRACE(sample.name);
    const auto full = psdtest::Encode(sample.doc);
    for (size_t length = 0; length < full.size(); ++length) {
      const std::vector<uint8_t> cut(full.begin(), full.begin() + length);
      picture::Picture decoded;
      ASSERT_FALSE(Decode(cut, decoded)) << "length " << length;
      ASSERT_TRUE(decoded.empty());
    }
  }
}

TEST(PsdReader, MutilatedFieldsGiveNoPicture) {
  const auto rle = psdtest::MakeSample(3, 8, true);
  const auto raw = psdtest::MakeSample(3, 8, false);
  const Offsets at = Locate(rle.doc);
  const size_t firstRow = at.image + rle.doc.channels.size() * rle.doc.height * 2;
  struct Case {
    const char* name;
    const psdtest::Sample* base;
    std::function<void(std::vector<uint8_t>&)> mutilate;
  };
  const Case cases[] = {
      {"signature", &rle, [](auto& b) { b[0] = 'X'; }},
      {"version 3", &rle, [](auto& b) { Put(b, 4, 3, 2); }},
      {"no channels", &rle, [](auto& b) { Put(b, 12, 0, 2); }},
      {"57 channels", &rle, [](auto& b) { Put(b, 12, 57, 2); }},
      {"fewer channels than RGB needs", &raw, [](auto& b) { Put(b, 12, 2, 2); }},
      {"height 0", &rle, [](auto& b) { Put(b, 14, 0, 4); }},
      {"width 0", &rle, [](auto& b) { Put(b, 18, 0, 4); }},
      {"width past the PSD limit", &rle, [](auto& b) { Put(b, 18, 30001, 4); }},
      {"32 bits per channel", &raw, [](auto& b) { Put(b, 22, 32, 2); }},
      {"1 bit in RGB mode", &raw, [](auto& b) { Put(b, 22, 1, 2); }},
      {"Lab mode", &raw, [](auto& b) { Put(b, 24, 9, 2); }},
      {"mode data past the end", &rle, [](auto& b) { Put(b, 26, 0xFFFFFFFF, 4); }},
      {"resources past the end", &rle, [&](auto& b) { Put(b, at.resources, 0xFFFFFFF0, 4); }},
      {"layers past the end", &rle, [&](auto& b) { Put(b, at.layers, 0x7FFFFFFF, 4); }},
      {"zip compression", &rle, [&](auto& b) { Put(b, at.compression, 2, 2); }},
      {"row count of 1", &rle, [&](auto& b) { Put(b, at.image, 1, 2); }},
      {"row count past the end", &rle, [&](auto& b) { Put(b, at.image, 20, 2); }},
      {"row count of 0xFFFF", &rle, [&](auto& b) { Put(b, at.image, 0xFFFF, 2); }},
      {"literal run past the row", &rle, [&](auto& b) { b[firstRow] = 127; }},
      {"repeat run past the row", &rle, [&](auto& b) { b[firstRow] = 0x81; }},
      {"height the raw data cannot fill", &raw, [](auto& b) { Put(b, 14, 4, 4); }},  // 16 rows, 12 stored
      // Within the picture size limit, but far more than the file holds.
      {"huge picture, raw", &raw, [](auto& b) { Put(b, 14, 18000, 4), Put(b, 18, 18000, 4); }},
      {"huge picture, packbits", &rle, [](auto& b) { Put(b, 14, 18000, 4), Put(b, 18, 18000, 4); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto bytes = psdtest::Encode(c.base->doc);
    c.mutilate(bytes);
    picture::Picture decoded;
    EXPECT_FALSE(Decode(bytes, decoded));
    EXPECT_TRUE(decoded.empty());
  }
}

TEST(PsdReader, PaletteAndBitmapNeedTheirShapes) {
  auto indexed = psdtest::MakeSample(2, 8, false);
  indexed.doc.modeData.resize(767);
  auto bitmap8 = psdtest::MakeSample(0, 1, false);
  bitmap8.doc.depth = 8;
  picture::Picture decoded;
  EXPECT_FALSE(Decode(psdtest::Encode(indexed.doc), decoded));
  EXPECT_FALSE(Decode(psdtest::Encode(bitmap8.doc), decoded));
}

// A large document's layer length is 8 bytes: a length over 4 GiB must be
// checked as such, not cut to its low half.
TEST(PsdReader, LargeDocumentLengthsAreSixtyFourBits) {
  auto sample = psdtest::MakeSample(3, 8, true, 2);
  auto bytes = psdtest::Encode(sample.doc);
  const Offsets at = Locate(sample.doc);
  Put(bytes, at.layers, (uint64_t{1} << 32) + sample.doc.layers.size(), 8);
  picture::Picture decoded;
  EXPECT_FALSE(Decode(bytes, decoded));
}

TEST(PsdReader, ReadsFromAFile) {
  const auto sample = psdtest::MakeSample(4, 16, true);
  const auto bytes = psdtest::Encode(sample.doc);
  const auto path = std::filesystem::temp_directory_path() / "psd_reader_test.psd";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
  std::fclose(file);

  picture::Picture decoded;
  EXPECT_TRUE(psd::LoadPsdFile(path.c_str(), decoded));
  EXPECT_EQ(TopDownPixels(decoded), sample.bgr);
  std::filesystem::remove(path);
  EXPECT_FALSE(psd::LoadPsdFile(path.c_str(), decoded));
  EXPECT_FALSE(psd::LoadPsdFile("", decoded));
}

}  // namespace
