// PCX: 1 bit (black and white), 2 to 4 bits as bit planes or packed (the
// 16-colour header palette), 8 bits (the 256-colour palette after the 0x0C
// mark at the end, grey without one), 24 bits as three planes (a fourth plane,
// alpha, is ignored). RLE or uncompressed; runs may cross lines, a run past
// the last line is cut off.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
// x64: SSSE3 loops too, when the processor has it (asked at run time).
#if defined(__x86_64__)
#define PELLMAR_PCX_SSSE3 1
#define PELLMAR_SSSE3 __attribute__((target("ssse3")))
#include <tmmintrin.h>
#endif


#include "album_decoders.h"
#include "colour.h"
#include "picture/refusal.h"

namespace album_decoders {

using picture::ByteReader;

namespace {

constexpr size_t HeaderSize = 128;
constexpr size_t EndPaletteSize = 1 + 256 * 3;

// The 16 colours of the old graphics adapters, for files written before the
// header carried a palette (version 3).
constexpr uint8_t DefaultPalette16[48] = {
    0, 0, 0,   0, 0, 170,   0, 170, 0,   0, 170, 170,   170, 0, 0,   170, 0, 170,
    170, 85, 0,   170, 170, 170,   85, 85, 85,   85, 85, 255,   85, 255, 85,   85, 255, 255,
    255, 85, 85,   255, 85, 255,   255, 255, 85,   255, 255, 255};

#ifdef __SSE2__
// Set bits of a 64-bit mask. Inline arithmetic: without a processor level
// that has popcnt the compiler's builtin is a library call, slower than this.
inline size_t BitsSet(uint64_t m) {
  m -= (m >> 1) & 0x5555555555555555u;
  m = (m & 0x3333333333333333u) + ((m >> 2) & 0x3333333333333333u);
  m = (m + (m >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return static_cast<size_t>((m * 0x0101010101010101u) >> 56);
}
#endif

// The fewest bytes of RLE data that can hold `bytes` bytes of scanlines: a
// pair (count, value) gives at most 63 bytes, a single byte one.
uint64_t RleBytesFor(uint64_t bytes) {
  const uint64_t pairs = bytes / 63, rest = bytes % 63;
  return 2 * pairs + (rest == 0 ? 0 : rest == 1 ? 1 : 2);
}

#ifdef __SSE2__
// The bytes of a 64-byte block of RLE data (p at a token's start): `counts`
// marks the count bytes, `values` the value bytes after them, `high` every
// byte of 0xC0 or more. The count bytes are found without a branch a byte: a
// count is a byte of 0xC0 or more that is not a value, and a value is a byte
// after an odd number of such bytes in a row (the count, value, count, ... of
// a run of them), found as one finds escaped characters after runs of
// backslashes.
struct BlockMasks {
  uint64_t high, values, counts;
};

inline BlockMasks ClassifyBlock(const uint8_t* p) {
  const __m128i top = _mm_set1_epi8(static_cast<char>(0xC0));
  uint64_t high = 0;
  for (int k = 0; k < 4; ++k) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    high |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(bytes, top), top)))}
            << (16 * k);
  }
  constexpr uint64_t Even = 0x5555555555555555u;
  const uint64_t follows = high << 1;
  const uint64_t oddStarts = high & ~Even & ~follows;
  const uint64_t values = (Even ^ ((oddStarts + high) << 1)) & follows;
  return {high, values, high & ~values};
}

// Whether what the block gives fits in `room` bytes with 16 to spare: at
// most 32 runs of 63 bytes; counted exactly only near the end of a line.
inline bool BlockFits(const uint8_t* p, const BlockMasks& block, size_t room) {
  if (room >= 32 * 63 + 16) return true;
  const size_t literals = BitsSet(~(block.high | block.values));
  if (literals + 63 * BitsSet(block.counts) + 16 <= room) return true;
  size_t total = literals;
  for (uint64_t m = block.counts; m; m &= m - 1) total += p[__builtin_ctzll(m)] & 0x3F;
  return total + 16 <= room;
}

inline void Copy16(uint8_t* to, const uint8_t* from) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
}

// The literals after the block's last run (from q), 16 at a time; the end
// of the block's output.
inline uint8_t* FinishBlock(const uint8_t* p, uint8_t* to, size_t q) {
  for (size_t k = q; k < 64; k += 16) Copy16(to + (k - q), p + k);
  return q < 64 ? to + (64 - q) : to;
}

// The tokens that start in the next 64 bytes at p (16 more readable),
// decoded at once to `to` when their bytes fit in `room` with 16 to spare:
// the end of what they gave, and in `used` the bytes they took; null when
// they do not fit. Between two runs lie literal bytes only, copied 16
// at a time; a run is stored 16 at a time too. What lands past a token is
// written again by the next one, or falls in the 16 spare bytes.
uint8_t* DecodeBlockSse2(const uint8_t* p, uint8_t* to, size_t room, size_t& used) {
  const BlockMasks block = ClassifyBlock(p);
  if (!BlockFits(p, block, room)) return nullptr;
  size_t q = 0;
  for (uint64_t m = block.counts; m; m &= m - 1) {
    // The first 16 bytes of a stretch and of a run are stored whatever
    // their length (most are shorter): no branch for the common case.
    const size_t c = static_cast<size_t>(__builtin_ctzll(m));
    Copy16(to, p + q);
    for (size_t k = q + 16; k < c; k += 16) Copy16(to + (k - q), p + k);
    to += c - q;
    const size_t n = p[c] & 0x3F;
    // The value in every byte: a multiply and a move, where a byte
    // broadcast takes four steps without SSSE3.
    const __m128i value = _mm_set1_epi64x(static_cast<long long>(p[c + 1] * 0x0101010101010101u));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), value);
    for (size_t k = 16; k < n; k += 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(to + k), value);
    to += n;
    q = c + 2;
  }
  used = std::max<size_t>(q, 64);
  return FinishBlock(p, to, q);
}

// Blocks one after another while 80 bytes are left on both sides and each
// fits.
using BlockLoop = void (*)(const uint8_t*& p, const uint8_t* end, uint8_t* out, size_t& i, size_t size);

void DecodeBlocksSse2(const uint8_t*& from, const uint8_t* end, uint8_t* out, size_t& i, size_t size) {
  // Locals, not the references: a store through `to` might alias them and
  // would make the compiler load them again after every store.
  const uint8_t* p = from;
  uint8_t* to = out + i;
  uint8_t* const outEnd = out + size;
  size_t used = 0;
  while (end - p >= 64 + 16 && outEnd - to >= 64 + 16) {
    uint8_t* const next = DecodeBlockSse2(p, to, static_cast<size_t>(outEnd - to), used);
    if (!next) break;
    to = next, p += used;
  }
  from = p;
  i = static_cast<size_t>(to - out);
}
#endif

#if PELLMAR_PCX_SSSE3
// A stretch of up to 14 literals and the run after it, when together they
// are at most 16 bytes, in one shuffle of the 16 bytes at the stretch's
// start: its literals in place, then the run's value (the byte after its
// count) repeated. Row k of the table is for a stretch of k literals.
struct StretchAndRunShuffles {
  alignas(16) uint8_t row[15][16];
  constexpr StretchAndRunShuffles() : row{} {
    for (int k = 0; k < 15; ++k)
      for (int j = 0; j < 16; ++j) row[k][j] = static_cast<uint8_t>(j < k ? j : k + 1);
  }
};
constexpr StretchAndRunShuffles StretchAndRun;

// DecodeBlockSse2 with the usual token (a short stretch and a short run) in
// one 16-byte store.
PELLMAR_SSSE3 uint8_t* DecodeBlockSsse3(const uint8_t* p, uint8_t* to, size_t room, size_t& used) {
  const BlockMasks block = ClassifyBlock(p);
  if (!BlockFits(p, block, room)) return nullptr;
  size_t q = 0;
  for (uint64_t m = block.counts; m; m &= m - 1) {
    const size_t c = static_cast<size_t>(__builtin_ctzll(m));
    const size_t stretch = c - q, n = p[c] & 0x3F;
    if (stretch <= 14 && stretch + n <= 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + q));
      const __m128i shuffle = _mm_load_si128(reinterpret_cast<const __m128i*>(StretchAndRun.row[stretch]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_shuffle_epi8(bytes, shuffle));
    } else {
      for (size_t k = q; k < c; k += 16) Copy16(to + (k - q), p + k);
      const __m128i value = _mm_shuffle_epi8(_mm_cvtsi32_si128(p[c + 1]), _mm_setzero_si128());
      for (size_t k = 0; k < n; k += 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(to + stretch + k), value);
    }
    to += stretch + n;
    q = c + 2;
  }
  used = std::max<size_t>(q, 64);
  return FinishBlock(p, to, q);
}

PELLMAR_SSSE3 void DecodeBlocksSsse3(const uint8_t*& from, const uint8_t* end, uint8_t* out, size_t& i, size_t size) {
  // Locals, not the references: a store through `to` might alias them and
  // would make the compiler load them again after every store.
  const uint8_t* p = from;
  uint8_t* to = out + i;
  uint8_t* const outEnd = out + size;
  size_t used = 0;
  while (end - p >= 64 + 16 && outEnd - to >= 64 + 16) {
    uint8_t* const next = DecodeBlockSsse3(p, to, static_cast<size_t>(outEnd - to), used);
    if (!next) break;
    to = next, p += used;
  }
  from = p;
  i = static_cast<size_t>(to - out);
}
#endif

// Three planes of a line (red, green, blue) put together into blue, green,
// red pixels.
void InterleavePortable(const uint8_t* red, const uint8_t* green, const uint8_t* blue, uint8_t* dst, uint32_t width) {
  for (uint32_t x = 0; x < width; ++x, dst += 3) dst[0] = blue[x], dst[1] = green[x], dst[2] = red[x];
}

#if PELLMAR_PCX_SSSE3
PELLMAR_SSSE3 inline __m128i ShuffledPart(__m128i b, __m128i g, __m128i r, __m128i bm, __m128i gm, __m128i rm) {
  return _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(b, bm), _mm_shuffle_epi8(g, gm)), _mm_shuffle_epi8(r, rm));
}

// InterleavePortable, sixteen pixels a step: each 16 bytes of output are
// three byte shuffles of the planes, or-ed together.
PELLMAR_SSSE3 void InterleaveSsse3(const uint8_t* red, const uint8_t* green, const uint8_t* blue, uint8_t* dst, uint32_t width) {
  // Output byte j of step part k holds channel (16k + j) % 3 of pixel (16k + j) / 3;
  // -1 (0x80) gives a zero for the other two channels.
  const auto mask = [](int part, int channel) {
    alignas(16) int8_t m[16];
    for (int j = 0; j < 16; ++j) m[j] = (16 * part + j) % 3 == channel ? int8_t((16 * part + j) / 3) : int8_t(-1);
    return _mm_load_si128(reinterpret_cast<const __m128i*>(m));
  };
  const __m128i b0 = mask(0, 0), g0 = mask(0, 1), r0 = mask(0, 2);
  const __m128i b1 = mask(1, 0), g1 = mask(1, 1), r1 = mask(1, 2);
  const __m128i b2 = mask(2, 0), g2 = mask(2, 1), r2 = mask(2, 2);
  uint32_t x = 0;
  for (; x + 16 <= width; x += 16, dst += 48) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blue + x));
    const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(green + x));
    const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(red + x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), ShuffledPart(b, g, r, b0, g0, r0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16), ShuffledPart(b, g, r, b1, g1, r1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 32), ShuffledPart(b, g, r, b2, g2, r2));
  }
  InterleavePortable(red + x, green + x, blue + x, dst, width - x);
}
#endif

// The processor-specific loops of one decode.
struct Kernels {
#ifdef __SSE2__
  BlockLoop blocks;
#endif
  void (*interleave)(const uint8_t* red, const uint8_t* green, const uint8_t* blue, uint8_t* dst, uint32_t width);
};

Kernels KernelsFor(PcxKernels wanted) {
#if PELLMAR_PCX_SSSE3
  static const bool ssse3 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") != 0;
  }();
  if (wanted == PcxKernels::Fastest && ssse3) return {DecodeBlocksSsse3, InterleaveSsse3};
#else
  (void)wanted;
#endif
#ifdef __SSE2__
  return {DecodeBlocksSse2, InterleavePortable};
#else
  return {InterleavePortable};
#endif
}

// Decodes the RLE (or raw) stream one scanline at a time; a run may carry
// over. Reads at most `dataBytes` bytes (the end palette is not data), in
// pieces taken in place from the reader's buffer, so that the loop over a
// piece is a plain walk along a pointer.
class ScanlineReader {
 public:

  ScanlineReader(ByteReader& in, uint64_t dataBytes, bool rle, const Kernels& kernels)
      : in_(in), left_(dataBytes), rle_(rle), kernels_(kernels) {}

  bool Next(uint8_t* out, size_t size) {
    size_t i = 0;
    while (i < size) {
      if (runLeft_ > 0) {
        const size_t n = std::min<size_t>(runLeft_, size - i);
        std::memset(out + i, runValue_, n);
        runLeft_ -= n, i += n;
        continue;
      }
      if (at_ == end_ && !Fill()) return false;
      if (pendingCount_ > 0) {  // a count that ended the last piece: its value starts this one
        runLeft_ = pendingCount_ & 0x3F;
        pendingCount_ = 0;
        runValue_ = *at_++;
        continue;
      }
      if (!rle_) {
        const size_t n = std::min<size_t>(end_ - at_, size - i);
        std::memcpy(out + i, at_, n);
        at_ += n, i += n;
        continue;
      }
      const uint8_t* p = at_;
      const uint8_t* const end = end_;
      while (i < size && p != end) {
#ifdef __SSE2__
        if (end - p >= 64 + 16 && size - i >= 64 + 16) {
          const uint8_t* const from = p;
          kernels_.blocks(p, end, out, i, size);
          if (p != from) continue;
        }
#endif
        const uint8_t byte = *p++;
        if (byte < 0xC0) {
          out[i++] = byte;
          continue;
        }
        if (p == end) {
          pendingCount_ = 0x100 | (byte & 0x3F);  // the value is still to come (a count may be 0)
          break;
        }
        const size_t count = byte & 0x3F;
        const uint8_t value = *p++;
        if (count <= size - i) {
          // Most runs of a photo are one escaped byte: no call for those.
          if (count == 1) {
            out[i++] = value;
          } else {
            std::memset(out + i, value, count);
            i += count;
          }
          continue;
        }
        std::memset(out + i, value, size - i);
        runLeft_ = count - (size - i), runValue_ = value;
        i = size;
      }
      at_ = p;
    }
    return true;
  }

 private:
  static constexpr size_t PieceBytes = 64 * 1024;

  bool Fill() {
    if (left_ == 0) return false;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(left_, PieceBytes));
    at_ = in_.Span(n);
    if (!at_) return false;
    end_ = at_ + n;
    left_ -= n;
    return true;
  }

  ByteReader& in_;
  uint64_t left_;
  bool rle_;
  const Kernels& kernels_;
  const uint8_t* at_ = nullptr;
  const uint8_t* end_ = nullptr;
  size_t runLeft_ = 0;
  uint8_t runValue_ = 0;
  unsigned pendingCount_ = 0;  // 0x100 | count when a piece ended after a run's count
};

}  // namespace

bool DecodePcx(picture::ByteSource& file, picture::Picture& out) { return DecodePcx(file, out, PcxKernels::Fastest); }

bool DecodePcx(picture::ByteSource& file, picture::Picture& out, PcxKernels wanted) {
  out = picture::Picture{};
  ByteReader in(file);
  const uint8_t* header = in.Span(HeaderSize);
  if (!header || header[0] != 0x0A || header[2] > 1) {
    picture::Refuse("pcx: not a PCX file");
    return false;
  }
  const uint8_t version = header[1];
  const bool rle = header[2] == 1;
  const uint32_t bits = header[3];
  const uint16_t xMin = U16At(header + 4), yMin = U16At(header + 6), xMax = U16At(header + 8),
                 yMax = U16At(header + 10);
  const uint32_t planes = header[65];
  const uint32_t bytesPerLine = U16At(header + 66);
  if (xMax < xMin || yMax < yMin) return picture::RefuseDamaged("pcx");
  const uint32_t width = xMax - xMin + 1u, height = yMax - yMin + 1u;

  enum class Kind { Indexed, Rgb } kind;
  if (bits == 8 && (planes == 3 || planes == 4)) {
    kind = Kind::Rgb;
  } else if ((bits == 1 && planes <= 4) || ((bits == 2 || bits == 4 || bits == 8) && planes == 1)) {
    kind = Kind::Indexed;
  } else {
    picture::Refuse("pcx: %u bits in %u planes is not read", bits, planes);
    return false;
  }
  if (planes == 0 || bytesPerLine == 0 || bytesPerLine < (uint64_t{width} * bits + 7) / 8) {
    picture::Refuse("pcx: %u bytes per line cannot hold %u pixels", bytesPerLine, width);
    return false;
  }

  uint64_t dataBytes = file.Size() - HeaderSize;
  std::array<Bgr, 256> palette{};
  const uint32_t colours = kind == Kind::Indexed ? 1u << (bits * planes) : 0;
  if (kind == Kind::Indexed && colours == 256) {
    const uint64_t mark = file.Size() - EndPaletteSize;
    const uint8_t* end = file.Size() >= HeaderSize + EndPaletteSize && in.Seek(mark) ? in.Span(EndPaletteSize) : nullptr;
    if (end && end[0] == 0x0C) {
      for (size_t i = 0; i < 256; ++i) {
        const uint8_t* rgb = end + 1 + 3 * i;
        palette[i] = Bgr{rgb[2], rgb[1], rgb[0]};
      }
      dataBytes = mark - HeaderSize;
    } else {
      for (size_t i = 0; i < 256; ++i) palette[i] = Bgr{uint8_t(i), uint8_t(i), uint8_t(i)};
    }
    if (!in.Seek(HeaderSize)) return false;
  } else if (kind == Kind::Indexed && colours == 2) {
    palette[1] = Bgr{255, 255, 255};
  } else if (kind == Kind::Indexed) {
    const uint8_t* rgb = version == 3 ? DefaultPalette16 : header + 16;
    for (size_t i = 0; i < colours; ++i) palette[i] = Bgr{rgb[3 * i + 2], rgb[3 * i + 1], rgb[3 * i]};
  }

  // Refuse, before allocating, a picture the data cannot possibly fill: one
  // RLE pair gives at most 63 bytes.
  if (!picture::CheckSize("pcx", width, height)) return false;
  const uint64_t lineBytes = uint64_t{bytesPerLine} * planes;
  const uint64_t scanlineBytes = lineBytes * height;
  char claim[64];
  std::snprintf(claim, sizeof claim, "%u x %u (%llu bytes of scanlines)", width, height,
                static_cast<unsigned long long>(scanlineBytes));
  if (!picture::CheckData("pcx", claim, rle ? RleBytesFor(scanlineBytes) : scanlineBytes, dataBytes)) return false;
  if (!picture::Allocate(out, width, height)) return false;

  std::vector<uint8_t> line(lineBytes);
  const Kernels kernels = KernelsFor(wanted);
  // The palette as 4-byte entries (blue, green, red, 0) for 8-bit pictures.
  uint32_t wide[256];
  for (size_t i = 0; i < 256; ++i) wide[i] = palette[i].b | uint32_t{palette[i].g} << 8 | uint32_t{palette[i].r} << 16;
  ScanlineReader reader(in, dataBytes, rle, kernels);
  const uint8_t* red = line.data();
  const uint8_t* green = red + bytesPerLine;
  const uint8_t* blue = green + bytesPerLine;
  for (uint32_t y = 0; y < height; ++y) {
    if (!reader.Next(line.data(), lineBytes)) {
      picture::Refuse("pcx: the data ends in line %u of %u", y + 1, height);
      out = picture::Picture{};
      return false;
    }
    uint8_t* dst = out.row(y);
    if (kind == Kind::Rgb) {
      kernels.interleave(red, green, blue, dst, width);
    } else if (bits == 8) {
      // A pixel a 4-byte store, its fourth byte written again by the next
      // pixel; the last one in 3 bytes, so nothing past the row is touched.
      for (uint32_t x = 0; x + 1 < width; ++x, dst += 3) std::memcpy(dst, &wide[line[x]], 4);
      Put(dst, palette[line[width - 1]]);
    } else if (bits == 1 && planes == 1) {
      // Black and white, eight pixels a byte; whole bytes of one colour at once.
      for (uint32_t x = 0; x < width; x += 8) {
        const uint8_t byte = line[x / 8];
        const uint32_t count = std::min(8u, width - x);
        if (byte == 0x00 || byte == 0xFF) {
          std::memset(dst, byte, size_t{count} * 3);
          dst += size_t{count} * 3;
          continue;
        }
        for (uint32_t i = 0; i < count; ++i, dst += 3) Put(dst, palette[(byte >> (7 - i)) & 1]);
      }
    } else if (bits == 1) {
      for (uint32_t x = 0; x < width; ++x, dst += 3) {
        uint32_t index = 0;
        for (uint32_t p = 0; p < planes; ++p) index |= ((line[p * bytesPerLine + x / 8] >> (7 - x % 8)) & 1u) << p;
        Put(dst, palette[index]);
      }
    } else {
      const uint32_t perByte = 8 / bits;
      for (uint32_t x = 0; x < width; ++x, dst += 3)
        Put(dst, palette[(line[x / perByte] >> ((perByte - 1 - x % perByte) * bits)) & (colours - 1)]);
    }
  }
  return true;
}

}  // namespace album_decoders
