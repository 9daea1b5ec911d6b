// Arbitrary bytes as the entropy-coded data of a baseline JPEG for the album
// maker's DC scanner (albummaker/thumbnails/jpeg_dc_image.cpp), behind a
// small header taken from the input's first bytes:
//
//   byte 0  layout: grey, 4:4:4, 4:2:2, 4:4:0, 4:2:0 (bits 0-2, % 5); bit 3:
//           the Huffman tables come from the input (else the standard ones);
//           bits 4-6: the order of the components in the scan (% 6); bit 7:
//           a progressive file's first scan, of DC coefficients alone
//   byte 1, 2  width - 1 and height - 1 (1 to 256)
//   byte 3  restart interval in MCUs
//   byte 4  DC quantisation step (0 taken as 1)
//   byte 5  bits 0-3: the data comes in pieces of 2^(n-1) bytes (0: in one
//           piece); bits 4-7: the point transform of a DC scan (% 14)
//   then, when the tables come from the input, for a DC and an AC table:
//   16 counts and as many symbols; then the entropy-coded data, up to its
//   first marker other than a restart marker.
//
// Whenever the scanner reads the data, the same data behind the same headers
// in a real file must give the library's own DC coefficients
// (jpeg_read_coefficients), and the DC image must be the library's 1/8
// decode, byte for byte (but for baseline 4:2:0, whose chroma the library
// makes from a 2 x 2 transform, and values no real picture has in that
// transform). Aborts otherwise.
#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>

#include "jpeg_library.h"
#include "thumbnails/jpeg_dc_image.h"

using albummaker::JpegDcPlane;
using albummaker::JpegDcScanHeader;
using albummaker::JpegHuffmanTable;

namespace {

using Bytes = std::vector<uint8_t>;


JpegHuffmanTable FromLibrary(const JHUFF_TBL* table) {
  JpegHuffmanTable out;
  out.present = true;
  std::copy(std::begin(table->bits), std::end(table->bits), out.counts.begin());
  std::copy(std::begin(table->huffval), std::end(table->huffval), out.symbols.begin());
  return out;
}

// The library's standard tables: luma DC, luma AC, chroma DC, chroma AC.
const std::vector<JpegHuffmanTable>& StandardTables() {
  static const std::vector<JpegHuffmanTable> tables = [] {
    jpeg_compress_struct compressor{};
    jpeg_error_mgr errors{};
    compressor.err = jpeg_std_error(&errors);
    jpeg_create_compress(&compressor);
    compressor.in_color_space = JCS_RGB;
    compressor.input_components = 3;
    jpeg_set_defaults(&compressor);
    std::vector<JpegHuffmanTable> out = {
        FromLibrary(compressor.dc_huff_tbl_ptrs[0]), FromLibrary(compressor.ac_huff_tbl_ptrs[0]),
        FromLibrary(compressor.dc_huff_tbl_ptrs[1]), FromLibrary(compressor.ac_huff_tbl_ptrs[1])};
    jpeg_destroy_compress(&compressor);
    return out;
  }();
  return tables;
}

bool TableFromInput(const uint8_t*& data, size_t& size, JpegHuffmanTable& table) {
  if (size < 16) return false;
  table.present = true;
  size_t total = 0;
  for (int n = 1; n <= 16; ++n) total += table.counts[n] = data[n - 1];
  data += 16, size -= 16;
  if (total > 256 || size < total) return false;
  std::memcpy(table.symbols.data(), data, total);
  data += total, size -= total;
  return true;
}

void Put16(Bytes& out, size_t value) { out.insert(out.end(), {uint8_t(value >> 8), uint8_t(value)}); }

void PutTable(Bytes& out, int classAndNumber, const JpegHuffmanTable& table) {
  int total = 0;
  for (int n = 1; n <= 16; ++n) total += table.counts[n];
  out.insert(out.end(), {0xFF, 0xC4});
  Put16(out, 2 + 1 + 16 + static_cast<size_t>(total));
  out.push_back(static_cast<uint8_t>(classAndNumber));
  out.insert(out.end(), table.counts.begin() + 1, table.counts.end());
  out.insert(out.end(), table.symbols.begin(), table.symbols.begin() + total);
}

// The header as a file, with the data after it and an end marker.
Bytes FileOf(const JpegDcScanHeader& header, int quant, const uint8_t* data, size_t size) {
  const uint8_t frame = header.dcOnly ? 0xC2 : 0xC0;
  Bytes out = {0xFF, 0xD8, 0xFF, 0xDB};
  Put16(out, 2 + 65);
  out.push_back(0);
  out.push_back(static_cast<uint8_t>(quant));
  out.insert(out.end(), 63, 1);
  out.insert(out.end(), {0xFF, frame});
  Put16(out, 8 + 3 * static_cast<size_t>(header.componentCount));
  out.push_back(8);
  Put16(out, header.height), Put16(out, header.width);
  out.push_back(static_cast<uint8_t>(header.componentCount));
  for (int c = 0; c < header.componentCount; ++c)
    out.insert(out.end(),
               {uint8_t(c + 1), uint8_t(header.components[c].horizontal << 4 | header.components[c].vertical), 0});
  for (int n = 0; n < 2; ++n) {
    if (header.dcTables[n].present) PutTable(out, n, header.dcTables[n]);
    if (header.acTables[n].present) PutTable(out, 0x10 | n, header.acTables[n]);
  }
  if (header.restartInterval) {
    out.insert(out.end(), {0xFF, 0xDD});
    Put16(out, 4), Put16(out, header.restartInterval);
  }
  out.insert(out.end(), {0xFF, 0xDA});
  Put16(out, 6 + 2 * static_cast<size_t>(header.componentCount));
  out.push_back(static_cast<uint8_t>(header.componentCount));
  for (int i = 0; i < header.componentCount; ++i) {
    const int c = header.scanOrder[i];
    out.insert(out.end(), {uint8_t(c + 1), uint8_t(header.components[c].dcTable << 4 | header.components[c].acTable)});
  }
  if (header.dcOnly)
    out.insert(out.end(), {0, 0, static_cast<uint8_t>(header.pointTransform)});
  else
    out.insert(out.end(), {0, 63, 0});
  out.insert(out.end(), data, data + size);
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

using Library = JpegLibrary;

// False when the library refuses the headers.
bool CheckDc(const Bytes& file, const std::vector<JpegDcPlane>& planes) {
  Library library(file);
  jpeg_decompress_struct& d = library.decompressor;
  volatile bool headerRead = false;
  // Headers the library refuses (it takes the scan's components only in the
  // frame's order) say nothing of the scanner; data it refuses that the
  // scanner read does.
  if (setjmp(library.errors.recovery)) {
    if (headerRead) std::abort();
    return false;
  }
  jpeg_read_header(&d, TRUE);
  headerRead = true;
  jvirt_barray_ptr* arrays = jpeg_read_coefficients(&d);
  if (static_cast<size_t>(d.num_components) != planes.size()) std::abort();
  for (int c = 0; c < d.num_components; ++c) {
    const JpegDcPlane& plane = planes[static_cast<size_t>(c)];
    const jpeg_component_info& component = d.comp_info[c];
    if (plane.blocksAcross < component.width_in_blocks || plane.blocksDown < component.height_in_blocks) std::abort();
    for (JDIMENSION y = 0; y < component.height_in_blocks; ++y) {
      JBLOCKARRAY row = (*d.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&d), arrays[c], y, 1, FALSE);
      for (JDIMENSION x = 0; x < component.width_in_blocks; ++x)
        if (row[0][x][0] != plane.at(x, y)) std::abort();
    }
  }
  jpeg_finish_decompress(&d);
  return true;
}

void CheckPixels(const Bytes& file, const JpegDcScanHeader& header, const std::vector<JpegDcPlane>& planes,
                 bool exact) {
  uint32_t width, height;
  albummaker::JpegDcImageSize(header, width, height);
  std::vector<uint8_t> ours(size_t{width} * 3), theirs(size_t{width} * 3);
  Library library(file);
  jpeg_decompress_struct& d = library.decompressor;
  if (setjmp(library.errors.recovery)) std::abort();
  jpeg_read_header(&d, TRUE);
  d.scale_num = 1, d.scale_denom = 8;
  d.dct_method = JDCT_ISLOW;
  d.do_fancy_upsampling = FALSE;
  d.do_block_smoothing = FALSE;
  d.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&d);
  if (d.output_width != width || d.output_height != height) std::abort();
  for (uint32_t y = 0; y < height; ++y) {
    JSAMPROW row = theirs.data();
    jpeg_read_scanlines(&d, &row, 1);
    albummaker::JpegDcRowToBgr(header, planes, y, ours.data());
    if (exact && ours != theirs) std::abort();
  }
  jpeg_finish_decompress(&d);
}

// The library makes 4:2:0 chroma at 1/8 with a 2 x 2 inverse transform,
// whose vector code works in 16 bits: beyond the values of real pictures
// (the dequantised DC of an 8-bit block stays within about 1024) it differs.
bool ChromaWithinRealValues(const JpegDcScanHeader& header, const std::vector<JpegDcPlane>& planes) {
  for (size_t c = 1; c < planes.size(); ++c) {
    const int quant = static_cast<int16_t>(header.components[c].dcQuant);
    for (const int16_t dc : planes[c].dc)
      if (std::abs(dc * quant) >= 4096) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  JpegDcScanHeader header;
  const int layout = data[0] % 8 % 5;
  const bool tablesFromInput = data[0] & 8;
  const int order = (data[0] >> 4 & 7) % 6;
  header.dcOnly = data[0] & 0x80;
  header.width = data[1] + 1u, header.height = data[2] + 1u;
  header.restartInterval = data[3];
  const int quant = std::max<int>(1, data[4]);
  const size_t piece = data[5] & 15 ? size_t{1} << ((data[5] & 15) - 1) : 0;
  header.pointTransform = header.dcOnly ? (data[5] >> 4) % 14 : 0;
  data += 6, size -= 6;
  header.componentCount = layout == 0 ? 1 : 3;
  static const int Sampling[5][2] = {{1, 1}, {1, 1}, {2, 1}, {1, 2}, {2, 2}};
  header.components[0].horizontal = Sampling[layout][0], header.components[0].vertical = Sampling[layout][1];
  static const int Orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  for (int i = 0; i < 3; ++i) header.scanOrder[i] = header.componentCount == 1 ? i : Orders[order][i];
  for (int c = 0; c < header.componentCount; ++c) {
    header.components[c].dcQuant = static_cast<uint16_t>(quant);
    header.components[c].dcTable = header.components[c].acTable = c == 0 ? 0 : 1;
  }
  if (tablesFromInput) {
    if (!TableFromInput(data, size, header.dcTables[0]) || !TableFromInput(data, size, header.acTables[0])) return 0;
    header.dcTables[1] = header.dcTables[0], header.acTables[1] = header.acTables[0];
  } else {
    const auto& standard = StandardTables();
    header.dcTables[0] = standard[0], header.acTables[0] = standard[1];
    header.dcTables[1] = standard[2], header.acTables[1] = standard[3];
  }
  if (header.componentCount == 1) header.dcTables[1] = header.acTables[1] = JpegHuffmanTable{};

  // The data ends at its first marker other than a restart marker, so that
  // the library, reading on to the end of the file, meets nothing else.
  for (size_t i = 0; i + 1 < size; ++i) {
    if (data[i] != 0xFF) continue;
    size_t j = i + 1;
    while (j < size && data[j] == 0xFF) ++j;
    if (j < size && data[j] != 0 && (data[j] < 0xD0 || data[j] > 0xD7)) {
      size = i;
      break;
    }
    i = j;
  }
  const uint8_t* next = data;
  size_t left = size;
  const albummaker::JpegDataSource source = [&](const uint8_t*& pieceData, size_t& pieceSize) {
    if (left == 0) return false;
    pieceSize = piece == 0 ? left : std::min(piece, left);
    pieceData = next;
    next += pieceSize, left -= pieceSize;
    return true;
  };
  std::vector<JpegDcPlane> planes;
  if (!albummaker::ScanJpegDc(header, source, planes)) return 0;
  const Bytes file = FileOf(header, quant, data, size);
  const bool exact = layout != 4 || (header.dcOnly && ChromaWithinRealValues(header, planes));
  if (CheckDc(file, planes)) CheckPixels(file, header, planes, exact);
  return 0;
}
