// The DC image of a baseline JPEG: one pixel per 8 x 8 block, from the DC
// coefficients alone, read straight from the entropy-coded data. This is the
// picture at an eighth of its size, which is all a list thumbnail needs, at a
// fraction of the cost of the library's scaled decode: the AC coefficients
// are skipped code by code (one table look-up gives a code's length plus its
// magnitude bits) instead of being decoded and stored.
//
// The headers are parsed elsewhere (by libjpeg in the album maker) and come
// in as plain values (JpegDcScanHeader), so that the scanner is portable and
// fuzzable on its own. It takes only what the album maker's photos are: one
// sequential Huffman scan holding every component, or a progressive file's
// first scan when it holds every component's DC coefficients; 8-bit samples,
// grey or YCbCr with 1x1 chroma and luma sampled 1 or 2 each way (4:4:4,
// 4:2:2, 4:4:0, 4:2:0).
//
// The scanner reads the data as libjpeg-turbo's Huffman decoder does, and
// gives up (false) wherever that decoder would have to patch or guess: a code
// that is in no table, a coefficient past the 64th, a restart marker missing
// or out of order, data that ends (or meets a marker) before the last MCU, a
// table that is missing or malformed, a DC value that overflows. The caller
// then decodes with the library, which makes of such data what it always
// has. When it succeeds, the DC values are the library's own, bit for bit.
//
// Limits: only a picture that picture::SizeAllowed takes at an eighth is
// read; the planes grow an MCU row at a time as the data reaches it, so both
// the work done and the memory are bounded by the data present (every block
// costs at least two bits of it), not by the size the header claims.
// Thread-safe: no shared state.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

struct jpeg_decompress_struct;

namespace albummaker {

// A Huffman table as the DHT segment gives it.
struct JpegHuffmanTable {
  bool present = false;
  std::array<uint8_t, 17> counts{};    // counts[n]: codes of length n, n = 1..16 ([0] unused)
  std::array<uint8_t, 256> symbols{};  // in code order
};

struct JpegDcComponent {
  int horizontal = 1, vertical = 1;  // sampling factors
  int dcTable = 0, acTable = 0;      // 0..3, into JpegDcScanHeader's tables
  uint16_t dcQuant = 1;              // the quantisation step of the DC coefficient
};

// What the scanner needs from the headers: the frame, the tables and the
// first scan's header. Components in frame order (Y, Cb, Cr).
struct JpegDcScanHeader {
  uint32_t width = 0, height = 0;  // in pixels
  int componentCount = 0;          // 1 (grey) or 3 (YCbCr)
  std::array<JpegDcComponent, 3> components{};
  std::array<int, 3> scanOrder = {0, 1, 2};  // the frame index of the scan's n-th component
  std::array<JpegHuffmanTable, 4> dcTables{}, acTables{};
  unsigned restartInterval = 0;  // MCUs between restart markers; 0: none
  // A progressive file's first scan: the DC coefficients alone, shifted right
  // by the point transform (0 to 13); their last bits come in a later scan,
  // which is not read. Otherwise the sequential scan of every coefficient.
  bool dcOnly = false;
  int pointTransform = 0;
};

// The DC values of one component, one per block, row by row, over whole MCUs
// (so a plane may be a block wider and taller than the picture needs).
struct JpegDcPlane {
  uint32_t blocksAcross = 0, blocksDown = 0;
  std::vector<int16_t> dc;
  int16_t at(uint32_t x, uint32_t y) const { return dc[size_t{y} * blocksAcross + x]; }
};

// Hands over the entropy-coded data a piece at a time (the bytes after the
// scan header, then on to the end of the file). False when there is no more.
// A piece stays valid until the next call.
using JpegDataSource = std::function<bool(const uint8_t*& data, size_t& size)>;

// True when the header describes a layout the scanner takes (see above) with
// every table it names present.
bool JpegDcLayoutSupported(const JpegDcScanHeader& header);

// Fills the header from libjpeg's state after jpeg_read_header (the first
// scan header read, the source positioned at its data). False when the file
// is not one the scanner takes: arithmetic, 12-bit, a first scan without
// every component (or, progressive, with AC coefficients), other colour
// spaces or sampling.
bool JpegDcHeaderFromLibrary(const jpeg_decompress_struct& decompressor, JpegDcScanHeader& header);

// Reads the scan's data and gives each component's DC coefficients (as far as
// the scan has them), in frame order.
// False (and planes left unspecified) for any anomaly listed above.
bool ScanJpegDc(const JpegDcScanHeader& header, const JpegDataSource& source, std::vector<JpegDcPlane>& planes);

// The DC image's size: ceil(width / 8) x ceil(height / 8), the library's own
// output size at 1/8.
void JpegDcImageSize(const JpegDcScanHeader& header, uint32_t& width, uint32_t& height);

// Row y of the DC image as blue, green, red pixels (width x 3 bytes): each
// block's average, DC x quantisation / 8 rounded, as the library's 1x1 inverse
// transform makes it; chroma blocks cover the luma blocks they were sampled
// over; YCbCr to RGB with the library's fixed-point formula. Grey and 4:4:4,
// 4:2:2 and 4:4:0 pictures come out as the library's 1/8 decode without
// fancy upsampling, byte for byte; 4:2:0 differs slightly, as the library
// makes its chroma at 1/8 from a 2 x 2 transform there. From a progressive
// file's first scan every layout comes out as the library's 1/8 decode of
// that scan alone, byte for byte.
void JpegDcRowToBgr(const JpegDcScanHeader& header, const std::vector<JpegDcPlane>& planes, uint32_t y, uint8_t* bgr);

}  // namespace albummaker
