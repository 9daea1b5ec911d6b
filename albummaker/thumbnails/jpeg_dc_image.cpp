#include "jpeg_dc_image.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <cstdio>  // before jpeglib.h, which uses FILE

#include <jpeglib.h>

#include "picture/picture.h"

namespace albummaker {
namespace {

// Codes up to this long are found with one look-up; longer ones (rare, and
// 16 bits in the standard tables) walk the canonical code lengths.
constexpr int DcLookupBits = 9;
constexpr int AcLookupBits = 11;
// The AC codes are mostly skipped several at a time: a look-up on this many
// bits gives every whole code (with its magnitude bits) within them.
constexpr int AcRunBits = 14;

// What an AC symbol does to the coefficient index: a coefficient after a run
// of zeros moves it by run + 1, sixteen zeros (ZRL) by 16, and the end of the
// block (every other symbol without magnitude bits, as the library reads
// them) pushes it far past 64.
constexpr int EndOfBlockStep = 128;

int AcStep(uint8_t symbol) {
  const int run = symbol >> 4, size = symbol & 15;
  if (size != 0) return run + 1;
  return run == 15 ? 16 : EndOfBlockStep;
}

// An entry of the AC run table: the bits its codes take (with their
// magnitude bits), whether the last of them ends the block, and how far they
// move the coefficient index (the end of the block not counted). A first
// code whose magnitude bits reach past the look-up is an entry of its own.
// Zero: the first code is longer than the look-up.
constexpr uint16_t RunBitsMask = 31, RunEndsBlock = 32;
constexpr int RunStepShift = 6;

// A table ready for decoding: canonical codes by length for the slow path,
// and look-ups on the next bits for the fast ones.
struct DecodeTable {
  // maxCode[n]: the largest code of length n, -1 if none; symbols of length n
  // start at symbols[firstIndex[n]], their codes at minCode[n].
  std::array<int32_t, 17> maxCode{}, minCode{}, firstIndex{};
  std::array<uint8_t, 256> symbols{};
  // One code: DC: code length | magnitude bits << 5; AC: code length +
  // magnitude bits | step << 5. Zero: the code is longer than the look-up.
  std::vector<uint16_t> fast;
  int lookupBits = 0;
  std::vector<uint16_t> runs;  // AC only, on AcRunBits bits
};

// The AC run table from the one-code table: for every AcRunBits-bit value,
// the codes found one after the other within it.
void BuildRuns(const std::array<uint8_t, 1 << AcLookupBits>& codeLength,
               const std::array<uint8_t, 1 << AcLookupBits>& codeSymbol, std::vector<uint16_t>& runs) {
  static_assert(AcRunBits >= AcLookupBits);
  runs.assign(size_t{1} << AcRunBits, 0);
  for (uint32_t value = 0; value < runs.size(); ++value) {
    int position = 0, steps = 0, codes = 0;
    bool ends = false;
    uint16_t entry = 0;
    while (position < AcRunBits && steps < 64) {
      const int left = AcRunBits - position;
      // The next AcLookupBits bits (zeros past the value's end).
      const uint32_t next = ((value << position) & ((1u << AcRunBits) - 1)) >> (AcRunBits - AcLookupBits);
      const int length = codeLength[next];
      if (length == 0 || length > left) break;
      const uint8_t symbol = codeSymbol[next];
      const int size = symbol & 15, step = AcStep(symbol);
      if (length + size > left) {
        if (codes == 0) entry = static_cast<uint16_t>((length + size) | (step << RunStepShift));
        break;
      }
      position += length + size, ++codes;
      if (step == EndOfBlockStep) {
        ends = true;
        break;
      }
      steps += step;
    }
    if (codes > 0) entry = static_cast<uint16_t>(position | (ends ? RunEndsBlock : 0) | (steps << RunStepShift));
    runs[value] = entry;
  }
}

// As the library builds its tables, with its checks: no more than 256
// symbols, codes that fit their lengths, DC symbols of at most 15 bits.
bool BuildTable(const JpegHuffmanTable& source, bool dc, DecodeTable& table) {
  if (!source.present) return false;
  int total = 0;
  for (int n = 1; n <= 16; ++n) total += source.counts[n];
  if (total > 256) return false;
  table.symbols = source.symbols;
  if (dc)
    for (int i = 0; i < total; ++i)
      if (source.symbols[i] > 15) return false;
  table.lookupBits = dc ? DcLookupBits : AcLookupBits;
  table.fast.assign(size_t{1} << table.lookupBits, 0);
  std::array<uint8_t, 1 << AcLookupBits> codeLength{}, codeSymbol{};
  int32_t code = 0;
  int index = 0;
  for (int length = 1; length <= 16; ++length) {
    const int count = source.counts[length];
    table.firstIndex[length] = index;
    table.minCode[length] = code;
    for (int i = 0; i < count; ++i, ++code, ++index) {
      if (length > table.lookupBits || code >= (int32_t{1} << length)) continue;
      const uint8_t symbol = source.symbols[index];
      const int shift = table.lookupBits - length;
      const uint16_t entry = dc ? static_cast<uint16_t>(length | (symbol << 5))
                                : static_cast<uint16_t>((length + (symbol & 15)) | (AcStep(symbol) << 5));
      const size_t first = size_t{static_cast<uint32_t>(code)} << shift, span = size_t{1} << shift;
      std::fill_n(table.fast.begin() + first, span, entry);
      if (!dc) {
        std::fill_n(codeLength.begin() + first, span, static_cast<uint8_t>(length));
        std::fill_n(codeSymbol.begin() + first, span, symbol);
      }
    }
    table.maxCode[length] = count ? code - 1 : -1;
    // More codes than the length holds; as in the library, a code of all ones
    // is not allowed either.
    if (code >= (int32_t{1} << length)) return false;
    code <<= 1;
  }
  if (!dc) BuildRuns(codeLength, codeSymbol, table.runs);
  return true;
}

uint64_t LoadBigEndian64(const uint8_t* p) {
  uint64_t value;
  std::memcpy(&value, p, sizeof value);
  return __builtin_bswap64(value);
}

bool HasByteFF(uint64_t word) {
  // A zero byte in ~word: the classic has-zero-byte test.
  const uint64_t inverted = ~word;
  return ((inverted - 0x0101010101010101ull) & ~inverted & 0x8080808080808080ull) != 0;
}

// The bit buffer, kept by the scanning loop itself (in registers): `count`
// bits at the top of `bits`, most significant first; the bits below them are
// zero.
struct Bits {
  uint64_t bits = 0;
  int count = 0;
  void Drop(int n) {
    bits <<= n;
    count -= n;
  }
};

// The entropy-coded data as bits, with the byte stuffing (FF 00) undone. A
// marker (or the end of the data) stops it; from there on it gives zero bits
// and counts them, so that using any of them is caught.
class BitReader {
 public:
  explicit BitReader(const JpegDataSource& source) : source_(source) {}

  // At least 56 bits in the buffer afterwards (zeros past the data): eight
  // bytes at once where no FF is among them.
  void Fill(Bits& b) {
    if (b.count >= 56) return;
    if (end_ - next_ >= 8 && !stopped_) {
      uint64_t word = LoadBigEndian64(next_);
      if (!HasByteFF(word)) {
        const int bytes = (63 - b.count) >> 3;
        word &= ~uint64_t{0} << (64 - 8 * bytes);
        b.bits |= word >> b.count;
        b.count += 8 * bytes;
        next_ += bytes;
        return;
      }
    }
    b = FillByBytes(b);
  }

  // False once a bit past the data has been used.
  bool WithinData(const Bits& b) const { return b.count >= padding_; }

  // At a restart: the bits left are dropped, as the library drops them, and
  // the next marker must be the one expected; the reader then goes on after it.
  bool Restart(Bits& b, uint8_t expectedMarker) {
    padding_ = 0;
    while (!stopped_) {
      b = Bits{};
      AddByte(b);
    }
    b = Bits{};
    if (marker_ != expectedMarker) return false;
    stopped_ = false, marker_ = 0;
    return true;
  }

 private:
  [[gnu::noinline]] Bits FillByBytes(Bits b) {
    while (b.count < 56) {
      if (!AddByte(b)) {
        padding_ += 56 - b.count;
        b.count = 56;
      }
    }
    return b;
  }

  bool NextByte(uint8_t& byte) {
    while (next_ == end_) {
      const uint8_t* data = nullptr;
      size_t size = 0;
      if (!source_(data, size)) return false;
      next_ = data, end_ = data + size;
    }
    byte = *next_++;
    return true;
  }

  // One byte of data into the buffer; false at a marker or the end.
  bool AddByte(Bits& b) {
    if (stopped_) return false;
    uint8_t byte;
    if (!NextByte(byte)) return Stop(0);
    if (byte == 0xFF) {
      uint8_t code;
      do {
        if (!NextByte(code)) return Stop(0);
      } while (code == 0xFF);  // fill bytes before a marker
      if (code != 0) return Stop(code);
    }
    b.bits |= uint64_t{byte} << (56 - b.count);
    b.count += 8;
    return true;
  }

  bool Stop(uint8_t marker) {
    stopped_ = true, marker_ = marker;
    return false;
  }

  const JpegDataSource& source_;
  const uint8_t* next_ = nullptr;
  const uint8_t* end_ = nullptr;
  int padding_ = 0;  // zero bits at the bottom of the buffer that are not data
  bool stopped_ = false;
  uint8_t marker_ = 0;
};

// The symbol of a code longer than the look-up (or none: false), by the
// canonical code lengths.
bool DecodeSlow(const DecodeTable& table, uint64_t bits, uint8_t& symbol, int& length) {
  for (length = table.lookupBits + 1; length <= 16; ++length) {
    const int32_t code = static_cast<int32_t>(bits >> (64 - length));
    if (code <= table.maxCode[length]) {
      symbol = table.symbols[static_cast<size_t>(table.firstIndex[length] + code - table.minCode[length])];
      return true;
    }
  }
  return false;
}

// The value of `size` magnitude bits (1..15), as the JPEG coding gives it.
int32_t Extend(uint32_t bits, int size) {
  return bits < (uint32_t{1} << (size - 1)) ? static_cast<int32_t>(bits) - ((int32_t{1} << size) - 1)
                                            : static_cast<int32_t>(bits);
}

struct McuBlock {
  int component;  // frame index
  JpegDcPlane* plane;
  int16_t* row;   // the current MCU row's first block in the plane
  size_t offset;  // of the block from its MCU's first in the plane
  uint32_t h, v;  // the component's blocks in an MCU, across and down
  const DecodeTable* dc;
  const DecodeTable* ac;  // null in a scan of DC coefficients alone
};

// One block: its DC difference, then its AC codes skipped, several at a
// time while the block goes on; one at a time near its end.
inline bool ScanBlock(BitReader& reader, Bits& b, const McuBlock& block, int32_t& difference) {
  reader.Fill(b);
  const DecodeTable& dc = *block.dc;
  int length, size;
  if (const uint16_t entry = dc.fast[b.bits >> (64 - DcLookupBits)]) {
    length = entry & 31, size = entry >> 5;
  } else {
    uint8_t symbol;
    if (!DecodeSlow(dc, b.bits, symbol, length)) return false;
    size = symbol;
  }
  b.Drop(length);
  difference = 0;
  if (size) {
    difference = Extend(static_cast<uint32_t>(b.bits >> (64 - size)), size);
    b.Drop(size);
  }
  if (block.ac == nullptr) return true;  // a scan of DC coefficients alone
  const DecodeTable& ac = *block.ac;
  const uint16_t* runs = ac.runs.data();
  int k = 1;
  for (;;) {
    if (b.count < 32) reader.Fill(b);
    const uint16_t entry = runs[b.bits >> (64 - AcRunBits)];
    const int next = k + (entry >> RunStepShift);
    // A code longer than the look-up; or the block may end at the 64th
    // coefficient amid these codes (without an end of block, and the rest
    // belong to the next block), or go past it: one code at a time from here.
    if (entry == 0 || next >= 64) break;
    b.Drop(entry & RunBitsMask);
    if (entry & RunEndsBlock) return true;
    k = next;
  }
  while (k < 64) {
    if (b.count < 32) reader.Fill(b);
    int bits, step;
    if (const uint16_t entry = ac.fast[b.bits >> (64 - AcLookupBits)]) {
      bits = entry & 31, step = entry >> 5;
    } else {
      uint8_t symbol;
      if (!DecodeSlow(ac, b.bits, symbol, length)) return false;
      bits = length + (symbol & 15), step = AcStep(symbol);
    }
    b.Drop(bits);
    k += step;
  }
  // Past 64 without an end of block: a coefficient (or a run) beyond the 64th.
  return k == 64 || k >= EndOfBlockStep;
}

}  // namespace

bool JpegDcLayoutSupported(const JpegDcScanHeader& header) {
  if (header.width == 0 || header.height == 0 || header.width > 65535 || header.height > 65535) return false;
  if (header.componentCount != 1 && header.componentCount != 3) return false;
  if (header.pointTransform < 0 || header.pointTransform > 13 || (header.pointTransform != 0 && !header.dcOnly))
    return false;
  bool seen[3] = {};
  for (int i = 0; i < header.componentCount; ++i) {
    const int index = header.scanOrder[i];
    if (index < 0 || index >= header.componentCount || seen[index]) return false;
    seen[index] = true;
    const JpegDcComponent& component = header.components[index];
    if (component.dcTable < 0 || component.dcTable > 3 || component.acTable < 0 || component.acTable > 3) return false;
    if (!header.dcTables[component.dcTable].present || (!header.dcOnly && !header.acTables[component.acTable].present))
      return false;
  }
  if (header.componentCount == 3) {
    const JpegDcComponent& luma = header.components[0];
    if (luma.horizontal < 1 || luma.horizontal > 2 || luma.vertical < 1 || luma.vertical > 2) return false;
    for (int c = 1; c < 3; ++c)
      if (header.components[c].horizontal != 1 || header.components[c].vertical != 1) return false;
  }
  return true;
}

bool JpegDcHeaderFromLibrary(const jpeg_decompress_struct& decompressor, JpegDcScanHeader& header) {
  const jpeg_decompress_struct& d = decompressor;
  if (d.arith_code || d.data_precision != 8) return false;
  // Sequential: the one scan of every coefficient. Progressive: a first scan
  // of the DC coefficients alone (their first bits, Ah 0).
  const bool sequential = !d.progressive_mode && d.Ss == 0 && d.Se == DCTSIZE2 - 1 && d.Ah == 0 && d.Al == 0;
  const bool dcFirst = d.progressive_mode && d.Ss == 0 && d.Se == 0 && d.Ah == 0 && d.Al <= 13;
  if (!sequential && !dcFirst) return false;
  const int components = d.num_components;
  if (!(components == 1 && d.jpeg_color_space == JCS_GRAYSCALE) &&
      !(components == 3 && d.jpeg_color_space == JCS_YCbCr))
    return false;
  if (d.comps_in_scan != components) return false;  // one scan holding every component
  header = JpegDcScanHeader{};
  header.width = d.image_width, header.height = d.image_height;
  header.componentCount = components;
  header.restartInterval = d.restart_interval;
  header.dcOnly = dcFirst;
  header.pointTransform = dcFirst ? d.Al : 0;
  for (int c = 0; c < components; ++c) {
    const jpeg_component_info& info = d.comp_info[c];
    JpegDcComponent& component = header.components[c];
    component.horizontal = info.h_samp_factor, component.vertical = info.v_samp_factor;
    component.dcTable = info.dc_tbl_no, component.acTable = info.ac_tbl_no;
    if (info.quant_tbl_no < 0 || info.quant_tbl_no >= NUM_QUANT_TBLS) return false;
    const JQUANT_TBL* quant = d.quant_tbl_ptrs[info.quant_tbl_no];
    if (quant == nullptr) return false;
    component.dcQuant = quant->quantval[0];
  }
  for (int i = 0; i < components; ++i) header.scanOrder[i] = d.cur_comp_info[i]->component_index;
  for (int n = 0; n < NUM_HUFF_TBLS && n < 4; ++n) {
    auto copy = [](const JHUFF_TBL* from, JpegHuffmanTable& to) {
      if (from == nullptr) return;
      to.present = true;
      std::copy(std::begin(from->bits), std::end(from->bits), to.counts.begin());
      std::copy(std::begin(from->huffval), std::end(from->huffval), to.symbols.begin());
    };
    copy(d.dc_huff_tbl_ptrs[n], header.dcTables[n]);
    copy(d.ac_huff_tbl_ptrs[n], header.acTables[n]);
  }
  return JpegDcLayoutSupported(header);
}

void JpegDcImageSize(const JpegDcScanHeader& header, uint32_t& width, uint32_t& height) {
  width = (header.width + 7) / 8, height = (header.height + 7) / 8;
}

bool ScanJpegDc(const JpegDcScanHeader& header, const JpegDataSource& source, std::vector<JpegDcPlane>& planes) {
  if (!JpegDcLayoutSupported(header)) return false;
  uint32_t imageWidth, imageHeight;
  JpegDcImageSize(header, imageWidth, imageHeight);
  if (!picture::SizeAllowed(imageWidth, imageHeight)) return false;

  DecodeTable dcTables[4], acTables[4];
  bool built[2][4] = {};
  std::vector<McuBlock> mcu;
  // One component alone is coded block by block, whatever its sampling.
  const bool interleaved = header.componentCount > 1;
  const int maxH = interleaved ? header.components[0].horizontal : 1;
  const int maxV = interleaved ? header.components[0].vertical : 1;
  const uint32_t mcusAcross = (header.width + 8 * maxH - 1) / (8 * maxH);
  const uint32_t mcusDown = (header.height + 8 * maxV - 1) / (8 * maxV);
  planes.assign(static_cast<size_t>(header.componentCount), JpegDcPlane{});
  for (int i = 0; i < header.componentCount; ++i) {
    const int index = header.scanOrder[i];
    const JpegDcComponent& component = header.components[index];
    for (int t = 0; t < (header.dcOnly ? 1 : 2); ++t) {
      const int number = t == 0 ? component.dcTable : component.acTable;
      DecodeTable& table = t == 0 ? dcTables[number] : acTables[number];
      if (!built[t][number] && !BuildTable(t == 0 ? header.dcTables[number] : header.acTables[number], t == 0, table))
        return false;
      built[t][number] = true;
    }
    const int h = interleaved ? component.horizontal : 1, v = interleaved ? component.vertical : 1;
    JpegDcPlane& plane = planes[static_cast<size_t>(index)];
    plane.blocksAcross = mcusAcross * static_cast<uint32_t>(h);
    plane.blocksDown = mcusDown * static_cast<uint32_t>(v);
    plane.dc.clear();  // grown an MCU row at a time, as the data fills it
    for (int dy = 0; dy < v; ++dy)
      for (int dx = 0; dx < h; ++dx)
        mcu.push_back({index, &plane, nullptr,
                       size_t{static_cast<uint32_t>(dy)} * plane.blocksAcross + static_cast<uint32_t>(dx),
                       static_cast<uint32_t>(h), static_cast<uint32_t>(v), &dcTables[component.dcTable],
                       header.dcOnly ? nullptr : &acTables[component.acTable]});
  }

  BitReader reader(source);
  Bits bits;
  int32_t predictions[3] = {};
  unsigned untilRestart = header.restartInterval;
  unsigned restartNumber = 0;
  for (uint32_t mcuY = 0; mcuY < mcusDown; ++mcuY) {
    // The planes hold only the rows the data has reached, so that a header
    // claiming a huge picture over little data costs little memory.
    for (JpegDcPlane& plane : planes)
      plane.dc.resize(size_t{mcuY + 1} * (plane.blocksDown / mcusDown) * plane.blocksAcross);
    for (McuBlock& block : mcu)
      block.row = block.plane->dc.data() + size_t{mcuY} * block.v * block.plane->blocksAcross;
    for (uint32_t mcuX = 0; mcuX < mcusAcross; ++mcuX) {
      if (header.restartInterval != 0) {
        if (untilRestart == 0) {
          if (!reader.Restart(bits, static_cast<uint8_t>(0xD0 + restartNumber))) return false;
          restartNumber = (restartNumber + 1) & 7;
          predictions[0] = predictions[1] = predictions[2] = 0;
          untilRestart = header.restartInterval;
        }
        --untilRestart;
      }
      for (const McuBlock& block : mcu) {
        int32_t difference;
        if (!ScanBlock(reader, bits, block, difference)) return false;
        int32_t& prediction = predictions[block.component];
        // The library's sum in int; beyond it the file is not one to trust.
        if ((difference > 0 && prediction > INT32_MAX - difference) ||
            (difference < 0 && prediction < INT32_MIN - difference))
          return false;
        prediction += difference;
        // Stored as the library stores coefficients: scaled by the point
        // transform, in 16 bits.
        block.row[size_t{mcuX} * block.h + block.offset] =
            static_cast<int16_t>(static_cast<uint32_t>(prediction) << header.pointTransform);
      }
      if (!reader.WithinData(bits)) return false;
    }
  }
  return true;
}

namespace {

// Sample value of a block from its DC value, as the library's 1x1 inverse
// transform gives it: the dequantised DC / 8, rounded, then its range table,
// which clamps values near the range and wraps those far outside it (only
// crafted files have them).
uint8_t BlockSample(int16_t dc, uint16_t quant) {
  // The library multiplies by the quantisation step as a 16-bit value.
  const int32_t dequantised = int32_t{dc} * int32_t{static_cast<int16_t>(quant)};
  const int32_t value = (dequantised + 4) >> 3;
  const int index = value & 1023;
  if (index < 128) return static_cast<uint8_t>(index + 128);
  if (index < 512) return 255;
  if (index < 896) return 0;
  return static_cast<uint8_t>(index - 896);
}

uint8_t Clamp(int value) { return static_cast<uint8_t>(std::clamp(value, 0, 255)); }

// The library's fixed-point YCbCr conversion: 16 fraction bits.
constexpr int32_t Fix(double x) { return static_cast<int32_t>(x * 65536 + 0.5); }
constexpr int32_t Half = int32_t{1} << 15;

}  // namespace

void JpegDcRowToBgr(const JpegDcScanHeader& header, const std::vector<JpegDcPlane>& planes, uint32_t y, uint8_t* bgr) {
  uint32_t width, height;
  JpegDcImageSize(header, width, height);
  const JpegDcPlane& luma = planes[0];
  const uint16_t lumaQuant = header.components[0].dcQuant;
  if (header.componentCount == 1) {
    for (uint32_t x = 0; x < width; ++x, bgr += 3) bgr[0] = bgr[1] = bgr[2] = BlockSample(luma.at(x, y), lumaQuant);
    return;
  }
  // Luma sampled 2 each way is the most: a chroma block covers 1 or 2.
  const int shiftX = header.components[0].horizontal - 1, shiftY = header.components[0].vertical - 1;
  const JpegDcPlane &blue = planes[1], &red = planes[2];
  const int16_t* lumaRow = &luma.dc[size_t{y} * luma.blocksAcross];
  const int16_t* blueRow = &blue.dc[size_t{y >> shiftY} * blue.blocksAcross];
  const int16_t* redRow = &red.dc[size_t{y >> shiftY} * red.blocksAcross];
  const uint16_t blueQuant = header.components[1].dcQuant, redQuant = header.components[2].dcQuant;
  for (uint32_t x = 0; x < width; ++x, bgr += 3) {
    const int luminance = BlockSample(lumaRow[x], lumaQuant);
    const int cb = BlockSample(blueRow[x >> shiftX], blueQuant) - 128;
    const int cr = BlockSample(redRow[x >> shiftX], redQuant) - 128;
    bgr[2] = Clamp(luminance + ((Fix(1.40200) * cr + Half) >> 16));
    bgr[1] = Clamp(luminance + ((-Fix(0.34414) * cb - Fix(0.71414) * cr + Half) >> 16));
    bgr[0] = Clamp(luminance + ((Fix(1.77200) * cb + Half) >> 16));
  }
}

}  // namespace albummaker
