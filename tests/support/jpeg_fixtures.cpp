#include "jpeg_fixtures.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <jpeglib.h>

namespace {

// Sets the compressor up for the fixture, up to its quality tables.
void SetUpCompressor(jpeg_compress_struct& compressor, const JpegFixture& fixture) {
  compressor.image_width = static_cast<JDIMENSION>(fixture.width);
  compressor.image_height = static_cast<JDIMENSION>(fixture.height);
  compressor.input_components = fixture.components;
  compressor.in_color_space = fixture.components == 1   ? JCS_GRAYSCALE
                              : fixture.components == 4 ? JCS_CMYK
                              : fixture.components == 3 ? JCS_RGB
                                                        : JCS_UNKNOWN;
  jpeg_set_defaults(&compressor);
  if (fixture.storeRgb) jpeg_set_colorspace(&compressor, JCS_RGB);
  if (fixture.ycck) jpeg_set_colorspace(&compressor, JCS_YCCK);
  if (compressor.jpeg_color_space == JCS_YCbCr) {
    compressor.comp_info[0].h_samp_factor = fixture.lumaAcross;
    compressor.comp_info[0].v_samp_factor = fixture.lumaDown;
  }
  jpeg_set_quality(&compressor, fixture.quality, TRUE);
}

// A compressor set up for the fixture and writing to memory; `write` writes
// the stream, and the bytes written are returned.
std::vector<std::uint8_t> CompressToMemory(const JpegFixture& fixture,
                                           const std::function<void(jpeg_compress_struct&)>& write) {
  jpeg_compress_struct compressor{};
  jpeg_error_mgr errors{};
  compressor.err = jpeg_std_error(&errors);
  jpeg_create_compress(&compressor);
  unsigned char* buffer = nullptr;
  unsigned long bytes = 0;
  jpeg_mem_dest(&compressor, &buffer, &bytes);
  SetUpCompressor(compressor, fixture);
  write(compressor);
  jpeg_destroy_compress(&compressor);
  std::vector<std::uint8_t> written(buffer, buffer + bytes);
  std::free(buffer);
  return written;
}

}  // namespace

std::vector<std::uint8_t> EncodeJpegTables(const JpegFixture& fixture) {
  return CompressToMemory(fixture, [](jpeg_compress_struct& compressor) { jpeg_write_tables(&compressor); });
}

std::vector<std::uint8_t> EncodeJpeg(const JpegFixture& fixture, const RowSource& rows) {
  return CompressToMemory(fixture, [&](jpeg_compress_struct& compressor) {
    // A JFIF segment would announce YCbCr, so RGB pictures go without one.
    compressor.write_JFIF_header = fixture.jfif && !fixture.storeRgb && !fixture.abbreviated ? TRUE : FALSE;
    compressor.density_unit = static_cast<UINT8>(fixture.densityUnit);
    compressor.X_density = static_cast<UINT16>(fixture.xDensity);
    compressor.Y_density = static_cast<UINT16>(fixture.yDensity);
    compressor.restart_in_rows = fixture.restartRows;
    if (fixture.restartMcus > 0) compressor.restart_interval = static_cast<unsigned>(fixture.restartMcus);
    if (fixture.progressive) jpeg_simple_progression(&compressor);
    if (fixture.abbreviated) jpeg_suppress_tables(&compressor, TRUE);

    jpeg_start_compress(&compressor, fixture.abbreviated ? FALSE : TRUE);
    if (!fixture.app1.empty())
      jpeg_write_marker(&compressor, JPEG_APP0 + 1, fixture.app1.data(), static_cast<unsigned>(fixture.app1.size()));
    std::vector<std::uint8_t> row(static_cast<std::size_t>(fixture.width) * fixture.components);
    while (compressor.next_scanline < compressor.image_height) {
      rows(static_cast<int>(compressor.next_scanline), row.data());
      JSAMPROW rowPointer = row.data();
      jpeg_write_scanlines(&compressor, &rowPointer, 1);
    }
    jpeg_finish_compress(&compressor);
  });
}

std::vector<std::uint8_t> EncodeJpeg(const JpegFixture& fixture, const std::vector<std::uint8_t>& samples) {
  const std::size_t rowBytes = static_cast<std::size_t>(fixture.width) * fixture.components;
  return EncodeJpeg(fixture, [&](int y, std::uint8_t* row) {
    std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(y * rowBytes), rowBytes, row);
  });
}

namespace {

// Reads the picture from the source set on `decompressor` with the library's
// default parameters: every row straight into one buffer, as many rows a call
// as the library gives. The buffer is not cleared first, so that the decode
// costs what the library's decode costs; `keep` receives a copy of it.
void DecodeFromSource(jpeg_decompress_struct& decompressor, DecodedSamples* keep) {
  jpeg_read_header(&decompressor, TRUE);
  jpeg_start_decompress(&decompressor);
  const std::size_t stride = std::size_t{decompressor.output_width} * decompressor.output_components;
  const std::unique_ptr<JSAMPLE[]> pixels(new JSAMPLE[stride * decompressor.output_height]);
  std::vector<JSAMPROW> rows(decompressor.output_height);
  for (std::size_t y = 0; y < rows.size(); ++y) rows[y] = pixels.get() + y * stride;
  while (decompressor.output_scanline < decompressor.output_height)
    jpeg_read_scanlines(&decompressor, rows.data() + decompressor.output_scanline,
                        decompressor.output_height - decompressor.output_scanline);
  if (keep != nullptr) {
    *keep = {static_cast<int>(decompressor.output_width), static_cast<int>(decompressor.output_height),
             decompressor.output_components, std::vector<std::uint8_t>(pixels.get(), pixels.get() + stride * rows.size())};
  }
  jpeg_finish_decompress(&decompressor);
}

}  // namespace

DecodedSamples DecodeJpeg(const std::vector<std::uint8_t>& jpeg) {
  jpeg_decompress_struct decompressor{};
  jpeg_error_mgr errors{};
  decompressor.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&decompressor);
  jpeg_mem_src(&decompressor, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  DecodedSamples decoded;
  DecodeFromSource(decompressor, &decoded);
  jpeg_destroy_decompress(&decompressor);
  return decoded;
}

bool DecodeJpegFile(const char* path, DecodedSamples* keep) {
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  jpeg_decompress_struct decompressor{};
  jpeg_error_mgr errors{};
  decompressor.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&decompressor);
  jpeg_stdio_src(&decompressor, file);
  DecodeFromSource(decompressor, keep);
  jpeg_destroy_decompress(&decompressor);
  std::fclose(file);
  return true;
}

std::vector<std::uint8_t> FlatSamples(const JpegFixture& fixture, std::vector<std::uint8_t> pixel) {
  std::vector<std::uint8_t> samples;
  samples.reserve(static_cast<std::size_t>(fixture.width) * fixture.height * pixel.size());
  for (int i = 0; i < fixture.width * fixture.height; ++i) samples.insert(samples.end(), pixel.begin(), pixel.end());
  return samples;
}

RowSource PhotoLikeRows(const JpegFixture& fixture, std::uint32_t seed) {
  return [fixture, seed](int y, std::uint8_t* row) {
    std::uint32_t state = (seed * 2654435761u) ^ (static_cast<std::uint32_t>(y) * 40503u + 1);
    for (int x = 0; x < fixture.width; ++x) {
      for (int c = 0; c < fixture.components; ++c) {
        state = state * 1664525u + 1013904223u;
        const int gradient = c % 3 == 0   ? x * 255 / fixture.width
                             : c % 3 == 1 ? y * 255 / fixture.height
                                          : (x + y) * 255 / (fixture.width + fixture.height);
        const int value = gradient + static_cast<int>(state >> 27) - 16;
        *row++ = static_cast<std::uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
      }
    }
  };
}

std::vector<std::uint8_t> PhotoLikeSamples(const JpegFixture& fixture, std::uint32_t seed) {
  const std::size_t rowBytes = static_cast<std::size_t>(fixture.width) * fixture.components;
  std::vector<std::uint8_t> samples(rowBytes * fixture.height);
  const RowSource rows = PhotoLikeRows(fixture, seed);
  for (int y = 0; y < fixture.height; ++y) rows(y, samples.data() + y * rowBytes);
  return samples;
}

std::vector<std::uint8_t> ExifWithThumbnail(const std::vector<std::uint8_t>& thumbnail, int orientation) {
  std::vector<std::uint8_t> bytes = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0};
  auto u16 = [&](unsigned v) { bytes.insert(bytes.end(), {std::uint8_t(v), std::uint8_t(v >> 8)}); };
  auto u32 = [&](std::uint32_t v) {
    bytes.insert(bytes.end(), {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)});
  };
  // Offsets count from the TIFF header, six bytes in.
  u16(1), u16(0x0112), u16(3), u32(1), u16(static_cast<unsigned>(orientation)), u16(0), u32(26);  // IFD0 at 8, IFD1 at 26
  u16(3);                                                                                     // IFD1
  u16(0x0103), u16(3), u32(1), u32(6);                                     // compression: JPEG
  u16(0x0201), u16(4), u32(1), u32(68);                                    // the thumbnail at 68
  u16(0x0202), u16(4), u32(1), u32(static_cast<std::uint32_t>(thumbnail.size()));
  u32(0);  // no further IFD
  bytes.insert(bytes.end(), thumbnail.begin(), thumbnail.end());
  return bytes;
}

std::size_t FindMarker(const std::vector<std::uint8_t>& jpeg, std::uint8_t code) {
  for (std::size_t i = 0; i + 1 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == code) return i;
  return std::string::npos;
}

void PatchDimensions(std::vector<std::uint8_t>& jpeg, std::uint16_t width, std::uint16_t height) {
  std::size_t sof = FindMarker(jpeg, 0xC0);
  if (sof == std::string::npos) sof = FindMarker(jpeg, 0xC2);
  if (sof == std::string::npos || sof + 9 > jpeg.size()) std::abort();
  jpeg[sof + 5] = static_cast<std::uint8_t>(height >> 8);
  jpeg[sof + 6] = static_cast<std::uint8_t>(height);
  jpeg[sof + 7] = static_cast<std::uint8_t>(width >> 8);
  jpeg[sof + 8] = static_cast<std::uint8_t>(width);
}

namespace {

std::vector<std::uint8_t> FirstScanHeader(const std::vector<std::uint8_t>& jpeg) {
  const std::size_t sos = FindMarker(jpeg, 0xDA);
  if (sos == std::string::npos || sos + 4 > jpeg.size()) std::abort();
  const std::size_t length = 2 + (jpeg[sos + 2] << 8 | jpeg[sos + 3]);
  return {jpeg.begin() + sos, jpeg.begin() + sos + length};
}

}  // namespace

std::vector<std::uint8_t> HeadersOnlyJpeg(const JpegFixture& fixture, std::uint16_t width, std::uint16_t height) {
  std::vector<std::uint8_t> jpeg = EncodeJpeg(fixture, FlatSamples(fixture, std::vector<std::uint8_t>(fixture.components, 128)));
  PatchDimensions(jpeg, width, height);
  const std::vector<std::uint8_t> scan = FirstScanHeader(jpeg);
  jpeg.resize(FindMarker(jpeg, 0xDA) + scan.size());
  return jpeg;
}

void AppendEmptyScans(std::vector<std::uint8_t>& jpeg, int count) {
  const std::vector<std::uint8_t> scan = FirstScanHeader(jpeg);
  for (int i = 0; i < count; ++i) jpeg.insert(jpeg.end(), scan.begin(), scan.end());
}

void AppendComments(std::vector<std::uint8_t>& jpeg, std::size_t bytes) {
  while (bytes >= 4) {
    const std::size_t segment = std::min<std::size_t>(bytes, 65535 + 2);
    const std::size_t length = segment - 2;
    jpeg.insert(jpeg.end(), {0xFF, 0xFE, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)});
    jpeg.insert(jpeg.end(), length - 2, 'x');
    bytes -= segment;
  }
}

bool WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}
