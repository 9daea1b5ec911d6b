#include "fit_scale.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace album_display {
namespace {

constexpr int WeightBits = 14;
constexpr int WeightOne = 1 << WeightBits;
// The vertical pass weighs rows in 8 bits, so that its sums fit 16-bit lanes
// (255 * 256 at most): twice as many channels per vector step. It keeps 6
// bits below the 8-bit value; the horizontal pass adds WeightBits more, so a
// channel sum stays below 2^28.
constexpr int RowWeightOne = 256;
constexpr int MiddleShift = 2;
constexpr int FinalShift = WeightBits + 8 - MiddleShift;

// For each output index: the first source index, how many follow, and their
// weights (summing to WeightOne).
struct Taps {
  std::vector<int> start;
  std::vector<int> count;
  std::vector<int> first;
  std::vector<uint16_t> weights;
};

void AddTap(Taps& taps, int start, const std::vector<int>& weights, int one) {
  // Trim zero weights at both ends, then put the rounding error on the largest.
  size_t lo = 0, hi = weights.size();
  while (lo + 1 < hi && weights[lo] == 0) ++lo;
  while (hi > lo + 1 && weights[hi - 1] == 0) --hi;
  int sum = 0;
  size_t largest = lo;
  for (size_t i = lo; i < hi; ++i) {
    sum += weights[i];
    if (weights[i] > weights[largest]) largest = i;
  }
  taps.start.push_back(start + static_cast<int>(lo));
  taps.count.push_back(static_cast<int>(hi - lo));
  taps.first.push_back(static_cast<int>(taps.weights.size()));
  for (size_t i = lo; i < hi; ++i)
    taps.weights.push_back(static_cast<uint16_t>(weights[i] + (i == largest ? one - sum : 0)));
}

Taps MakeTaps(int source, int target, int one) {
  Taps taps;
  const double scale = static_cast<double>(source) / target;
  std::vector<int> weights;
  for (int i = 0; i < target; ++i) {
    weights.clear();
    if (target < source) {  // each output covers [lo, hi) of the source: average over it
      const double lo = i * scale, hi = std::min<double>((i + 1) * scale, source);
      const int first = static_cast<int>(lo);
      const int last = std::min(source, static_cast<int>(std::ceil(hi)));
      for (int j = first; j < last; ++j) {
        const double overlap = std::min<double>(j + 1, hi) - std::max<double>(j, lo);
        weights.push_back(static_cast<int>(std::lround(overlap / scale * one)));
      }
      AddTap(taps, first, weights, one);
    } else {  // bilinear between the two nearest source samples
      const double position = std::clamp((i + 0.5) * scale - 0.5, 0.0, source - 1.0);
      const int first = std::min(static_cast<int>(position), source - 1);
      const int right = static_cast<int>(std::lround((position - first) * one));
      if (first + 1 < source)
        weights = {one - right, right};
      else
        weights = {one};
      AddTap(taps, first, weights, one);
    }
  }
  return taps;
}

}  // namespace

const uint8_t* DibRow(const DibView& view, int y, uint8_t* scratch) {
  const size_t storedRow = view.topDown ? static_cast<size_t>(y) : static_cast<size_t>(view.height - 1 - y);
  const uint8_t* row = view.pixels + storedRow * view.stride;
  if (view.bits == 24) return row;
  if (view.bits == 32) {
    for (int x = 0; x < view.width; ++x) std::memcpy(scratch + x * 3, row + x * 4, 3);
    return scratch;
  }
  const unsigned bits = static_cast<unsigned>(view.bits);
  const unsigned perByte = 8 / bits, mask = (1u << bits) - 1;
  for (int x = 0; x < view.width; ++x) {
    const unsigned shift = 8 - bits - (static_cast<unsigned>(x) % perByte) * bits;
    const unsigned index = (row[static_cast<unsigned>(x) / perByte] >> shift) & mask;
    uint8_t* out = scratch + x * 3;
    if (index < view.colours) {
      out[0] = view.palette[index].rgbBlue;
      out[1] = view.palette[index].rgbGreen;
      out[2] = view.palette[index].rgbRed;
    } else {
      out[0] = out[1] = out[2] = 0;
    }
  }
  return scratch;
}

bool ReadDibView(const uint8_t* data, size_t size, DibView& view) {
  view = DibView{};
  if (!data || size < sizeof(BITMAPINFOHEADER)) return false;
  BITMAPINFOHEADER header;
  std::memcpy(&header, data, sizeof header);
  const int bits = header.biBitCount;
  if (header.biSize < sizeof(BITMAPINFOHEADER) || header.biSize > size || header.biPlanes != 1 ||
      header.biCompression != BI_RGB || (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32))
    return false;
  if (header.biWidth <= 0 || header.biHeight == 0 || header.biHeight == INT32_MIN) return false;
  const int64_t height = header.biHeight < 0 ? -int64_t{header.biHeight} : header.biHeight;
  // A colour table precedes the pixels: the palette up to 8 bits, an optional
  // (unused) table of biClrUsed entries above.
  uint64_t colours = header.biClrUsed;
  if (bits <= 8 && colours == 0) colours = uint64_t{1} << bits;
  if (colours > 256) return false;
  const uint64_t stride = ((uint64_t{static_cast<uint32_t>(header.biWidth)} * bits + 31) / 32) * 4;
  const uint64_t pixelOffset = header.biSize + colours * 4;
  if (pixelOffset > size || stride * static_cast<uint64_t>(height) > size - pixelOffset) return false;
  view.width = header.biWidth;
  view.height = static_cast<int>(height);
  view.bits = bits;
  view.topDown = header.biHeight < 0;
  view.stride = static_cast<size_t>(stride);
  view.colours = static_cast<unsigned>(colours);
  std::memcpy(view.palette, data + header.biSize, static_cast<size_t>(colours) * 4);
  view.pixels = data + pixelOffset;
  return true;
}

SIZE FittedSize(int pictureWidth, int pictureHeight, int boxWidth, int boxHeight) {
  SIZE size{std::max(boxWidth, 1), std::max(boxHeight, 1)};
  if (pictureWidth <= 0 || pictureHeight <= 0) return size;
  // Compare the aspects without rounding: width / height against box aspect.
  if (int64_t{pictureWidth} * size.cy > int64_t{size.cx} * pictureHeight)
    size.cy = static_cast<LONG>((int64_t{size.cx} * pictureHeight * 2 + pictureWidth) / (2 * int64_t{pictureWidth}));
  else
    size.cx = static_cast<LONG>((int64_t{size.cy} * pictureWidth * 2 + pictureHeight) / (2 * int64_t{pictureHeight}));
  size.cx = std::max<LONG>(size.cx, 1);
  size.cy = std::max<LONG>(size.cy, 1);
  return size;
}

namespace {

// The horizontal pass reads a pixel's three channels as four (one beyond);
// the row of vertical sums has this many more.
constexpr size_t MiddlePadding = 4;

// Horizontal: each output pixel the weighted sum of the columns it covers, in
// the row of vertical sums mid (three channels a pixel).
void SumAcross(const uint16_t* mid, const Taps& across, uint32_t* target, int width) {
  for (int x = 0; x < width; ++x) {
    const uint16_t* column = mid + size_t{static_cast<unsigned>(across.start[x])} * 3;
    const uint16_t* w = across.weights.data() + across.first[x];
    const int n = across.count[x];
#if defined(__SSE2__)
    // Two columns a step: their channels interleaved (blue, blue', green,
    // green', ...) and multiplied by (w, w') into 32-bit sums in one step. The
    // sums stay below 2^28 (a channel below 2^14 times weights summing to
    // WeightOne); the fourth lane, the next pixel's blue, is dropped.
    __m128i sum = _mm_set1_epi32(1 << (FinalShift - 1));
    int k = 0;
    for (; k + 2 <= n; k += 2, column += 6) {
      const __m128i left = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(column));
      const __m128i right = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(column + 3));
      const __m128i weights = _mm_set1_epi32(w[k] | w[k + 1] << 16);
      sum = _mm_add_epi32(sum, _mm_madd_epi16(_mm_unpacklo_epi16(left, right), weights));
    }
    if (k < n) {
      const __m128i left = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(column));
      sum = _mm_add_epi32(sum, _mm_madd_epi16(_mm_unpacklo_epi16(left, _mm_setzero_si128()), _mm_set1_epi32(w[k])));
    }
    const __m128i channels = _mm_srli_epi32(sum, FinalShift);
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(channels, channels), channels);
    target[x] = static_cast<uint32_t>(_mm_cvtsi128_si32(bytes)) & 0xFFFFFF;
#else
    constexpr uint32_t Round = 1u << (FinalShift - 1);
    uint32_t b = Round, g = Round, r = Round;
    for (int k = 0; k < n; ++k, column += 3) {
      b += w[k] * uint32_t{column[0]};
      g += w[k] * uint32_t{column[1]};
      r += w[k] * uint32_t{column[2]};
    }
    target[x] = (b >> FinalShift) | (g >> FinalShift) << 8 | (r >> FinalShift) << 16;
#endif
  }
}

// Vertical: mid[i] = the weighted sum of rows[k][i] over the count rows,
// rounded to keep MiddleShift fewer bits, for each of the channels. The same
// sums as the row-by-row loop below, but each group of channels is summed
// over all the rows in registers and stored once.
void SumDown(const uint8_t* const* rows, const uint16_t* weights, int count, size_t channels, uint16_t* mid) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128(), round = _mm_set1_epi16(1 << (MiddleShift - 1));
  for (; i + 16 <= channels; i += 16) {
    __m128i low = zero, high = zero;
    for (int k = 0; k < count; ++k) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + i));
      const __m128i weight = _mm_set1_epi16(static_cast<short>(weights[k]));
      low = _mm_add_epi16(low, _mm_mullo_epi16(_mm_unpacklo_epi8(bytes, zero), weight));
      high = _mm_add_epi16(high, _mm_mullo_epi16(_mm_unpackhi_epi8(bytes, zero), weight));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(mid + i), _mm_srli_epi16(_mm_add_epi16(low, round), MiddleShift));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(mid + i + 8), _mm_srli_epi16(_mm_add_epi16(high, round), MiddleShift));
  }
#endif
  for (; i < channels; ++i) {
    uint16_t sum = 0;
    for (int k = 0; k < count; ++k) sum = static_cast<uint16_t>(sum + weights[k] * rows[k][i]);
    mid[i] = static_cast<uint16_t>((sum + (1u << (MiddleShift - 1))) >> MiddleShift);
  }
}

// Output rows [firstRow, endRow) of the scaled picture; false when memory is short.
bool ScaleRows(const DibView& source, const Taps& across, const Taps& down, int firstRow, int endRow,
               int width, uint32_t* out, ptrdiff_t outStride) noexcept {
  try {
    const size_t channels = size_t{static_cast<unsigned>(source.width)} * 3;
    std::vector<uint8_t> scratch(source.bits == 24 ? 0 : channels);
    std::vector<uint16_t> sums(channels);
    std::vector<uint16_t> middle(channels + MiddlePadding);
    std::vector<const uint8_t*> rows;
    for (int y = firstRow; y < endRow; ++y) {
      const uint16_t* rowWeights = down.weights.data() + down.first[y];
      if (source.bits == 24) {  // the rows where they lie: all of them at once
        rows.resize(static_cast<size_t>(down.count[y]));
        for (int k = 0; k < down.count[y]; ++k) rows[k] = DibRow(source, down.start[y] + k, nullptr);
        SumDown(rows.data(), rowWeights, down.count[y], channels, middle.data());
        SumAcross(middle.data(), across, out + y * outStride, width);
        continue;
      }
      // Vertical: weighted sum of the source rows this output row covers.
      uint16_t* sum = sums.data();
      for (int k = 0; k < down.count[y]; ++k) {
        const uint8_t* row = DibRow(source, down.start[y] + k, scratch.data());
        const uint16_t weight = rowWeights[k];
        if (k == 0)
          for (size_t i = 0; i < channels; ++i) sum[i] = static_cast<uint16_t>(weight * row[i]);
        else
          for (size_t i = 0; i < channels; ++i) sum[i] = static_cast<uint16_t>(sum[i] + weight * row[i]);
      }
      uint16_t* mid = middle.data();
      for (size_t i = 0; i < channels; ++i)
        mid[i] = static_cast<uint16_t>((sum[i] + (1u << (MiddleShift - 1))) >> MiddleShift);

      SumAcross(mid, across, out + y * outStride, width);
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Below this many source pixels a second thread costs more than it saves.
constexpr uint64_t SplitPixels = 2'000'000;

}  // namespace

bool ScaleDib(const DibView& source, int width, int height, uint32_t* out, ptrdiff_t outStride) {
  if (source.width <= 0 || source.height <= 0 || width <= 0 || height <= 0) return false;
  try {
    const Taps across = MakeTaps(source.width, width, WeightOne);
    const Taps down = MakeTaps(source.height, height, RowWeightOne);
    // A large picture is shared with a second thread: the saver's thread waits
    // for the scaling anyway, and a photo of many megapixels takes a while.
    if (uint64_t{static_cast<unsigned>(source.width)} * static_cast<unsigned>(source.height) >= SplitPixels &&
        height >= 2) {
      const int half = height / 2;
      bool lowerDone = false;
      std::thread lower([&] { lowerDone = ScaleRows(source, across, down, half, height, width, out, outStride); });
      const bool upperDone = ScaleRows(source, across, down, 0, half, width, out, outStride);
      lower.join();
      return upperDone && lowerDone;
    }
    return ScaleRows(source, across, down, 0, height, width, out, outStride);
  } catch (const std::exception&) {  // memory short, or no thread to be had
    return false;
  }
}

bool ScaleDib(const DibView& source, int width, int height, Pixels32& out) {
  out.width = out.height = 0;
  if (width <= 0 || height <= 0) return false;
  try {
    out.pixels.resize(size_t{static_cast<unsigned>(width)} * static_cast<unsigned>(height));
  } catch (const std::bad_alloc&) {
    return false;
  }
  out.width = width;
  out.height = height;
  if (ScaleDib(source, width, height, out.pixels.data(), width)) return true;
  out = Pixels32{};
  return false;
}

OrientedWalk WalkOriented(int orientation, ptrdiff_t pw, ptrdiff_t ph) {
  ptrdiff_t base = 0, stepX = 1, stepY = pw;
  switch (orientation) {
    case 2: base = pw - 1, stepX = -1, stepY = pw; break;
    case 3: base = (ph - 1) * pw + pw - 1, stepX = -1, stepY = -pw; break;
    case 4: base = (ph - 1) * pw, stepX = 1, stepY = -pw; break;
    case 5: base = 0, stepX = pw, stepY = 1; break;
    case 6: base = (ph - 1) * pw, stepX = -pw, stepY = 1; break;
    case 7: base = (ph - 1) * pw + pw - 1, stepX = -pw, stepY = -1; break;
    case 8: base = pw - 1, stepX = pw, stepY = -1; break;
  }
  const bool swap = OrientationSwapsSides(orientation);
  return {base, stepX, stepY, swap ? ph : pw, swap ? pw : ph};
}

void PlaceOriented(const Pixels32& picture, int orientation, uint32_t* frame, int frameWidth, int left, int top) {
  const ptrdiff_t pw = picture.width, ph = picture.height;
  const uint32_t* source = picture.pixels.data();
  uint32_t* origin = frame + static_cast<ptrdiff_t>(top) * frameWidth + left;
  if (orientation < 2 || orientation > 8) {
    for (ptrdiff_t y = 0; y < ph; ++y)
      std::memcpy(origin + y * frameWidth, source + y * pw, static_cast<size_t>(pw) * 4);
    return;
  }
  const OrientedWalk walk = WalkOriented(orientation, pw, ph);
  for (ptrdiff_t y = 0; y < walk.shownHeight; ++y) {
    uint32_t* out = origin + y * frameWidth;
    const uint32_t* in = source + walk.base + y * walk.stepY;
    for (ptrdiff_t x = 0; x < walk.shownWidth; ++x) out[x] = in[x * walk.stepX];
  }
}

}  // namespace album_display
