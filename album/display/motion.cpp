#include "motion.h"

#include "transitions.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <tmmintrin.h>
#endif

namespace album_display {

MotionPath PlanMotion(unsigned slide, bool portrait) {
  MotionPath path;
  const bool zoomIn = slide % 2 == 0;
  path.zoomFrom = zoomIn ? PanZoomLeast : PanZoomMost;
  path.zoomTo = zoomIn ? PanZoomMost : PanZoomLeast;
  if (portrait) {  // portrait: up or down, two slides each way in turn
    path.directionY = (slide / 2) % 2 ? -1.0 : 1.0;
    return path;
  }
  // The golden angle: consecutive slides never move alike. Mostly sideways,
  // as a landscape has more room across than down.
  const double angle = slide * 2.39996322972865332;
  path.directionX = std::cos(angle);
  path.directionY = 0.6 * std::sin(angle);
  return path;
}

double PathProgress(double lengths) {
  if (!(lengths > 0)) return 0;
  // Each turn is a parabola over this much of a length either side of it,
  // meeting the straight legs with their slope.
  constexpr double Turn = 0.1;
  const double phase = std::fmod(lengths, 2.0);
  double progress = phase <= 1 ? phase : 2 - phase;
  const double turn = std::round(lengths), offset = lengths - turn;
  if (turn >= 1 && std::abs(offset) < Turn) {
    const double rounded = (Turn + offset * offset / Turn) / 2;  // Turn at either end, half of it at the turn
    progress = std::fmod(turn, 2.0) == 1 ? 1 - rounded : rounded;
  }
  return progress;
}

SourceView ViewAt(const MotionPath& path, double progress, int sourceWidth, int sourceHeight) {
  progress = std::clamp(progress, 0.0, 1.0);
  const double zoom = path.zoomFrom + (path.zoomTo - path.zoomFrom) * progress;
  // Seen at the zoom, the view is 1/zoom of the source; its centre moves from
  // the middle towards the edge in the path's direction, never past it.
  const double slack = (1.0 - 1.0 / zoom) / 2;
  const double centreX = 0.5 + std::clamp(path.directionX, -1.0, 1.0) * slack;
  const double centreY = 0.5 + std::clamp(path.directionY, -1.0, 1.0) * slack;
  SourceView view;
  view.width = sourceWidth / zoom;
  view.height = sourceHeight / zoom;
  view.left = std::clamp(centreX * sourceWidth - view.width / 2, 0.0, sourceWidth - view.width);
  view.top = std::clamp(centreY * sourceHeight - view.height / 2, 0.0, sourceHeight - view.height);
  return view;
}

namespace {

constexpr int SubpixelBits = 6;
static_assert(SubpixelSteps == 1 << SubpixelBits);
constexpr unsigned HalfStep = SubpixelSteps / 2;  // rounds to the nearest

// Sample position of output index i (pixel centres), in 1/SubpixelSteps of a
// pixel, kept inside the source.
int32_t SamplePosition(double start, double step, int i, int sourceSize) {
  const double position = std::clamp(start + (i + 0.5) * step - 0.5, 0.0, sourceSize - 1.0);
  return static_cast<int32_t>(std::lround(position * SubpixelSteps));
}

// (64 - right, right) as a pair of bytes, once for each of a pixel's four
// channels: what SSSE3's multiply-add takes beside two interleaved pixels.
uint64_t WeightPairs(unsigned right) {
  return ((SubpixelSteps - right) | right << 8) * uint64_t{0x0001000100010001};
}

unsigned RightWeight(uint64_t pairs) { return static_cast<unsigned>(pairs >> 8) & 0xFF; }

// ---- portable loops ----

// out = (a * (64 - weight) + b * weight) / 64, rounded, on every byte;
// vectorised by the compiler.
void LerpRowsPortable(const uint8_t* a, const uint8_t* b, uint8_t* out, size_t bytes, unsigned weight) {
  const uint16_t right = static_cast<uint16_t>(weight), left = static_cast<uint16_t>(SubpixelSteps - weight);
  for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>((a[i] * left + b[i] * right + HalfStep) >> SubpixelBits);
}

// One output pixel between left and right, two channels at a time (red and
// blue, then alpha and green): each sum stays below 2^16 in its half.
uint32_t LerpPixel(uint32_t left, uint32_t right, unsigned weight) {
  const uint32_t keep = SubpixelSteps - weight, round = HalfStep * 0x10001;
  const uint32_t redBlue = (((left & 0xFF00FF) * keep + (right & 0xFF00FF) * weight + round) >> SubpixelBits) & 0xFF00FF;
  const uint32_t alphaGreen =
      ((((left >> 8) & 0xFF00FF) * keep + ((right >> 8) & 0xFF00FF) * weight + round) << (8 - SubpixelBits)) &
      0xFF00FF00;
  return redBlue | alphaGreen;
}

// out[x] = row[columns[x]] .. row[columns[x] + 1] at the right neighbour's
// weight, for each output pixel.
void LerpAcrossPortable(const uint32_t* row, const int32_t* columns, const uint64_t* weights, uint32_t* out,
                        int width) {
  int x = 0;
#if defined(__SSE2__)
  // Two pixels at a time: each pixel's pair of neighbours interleaved channel
  // by channel, multiplied by (64 - w, w) and summed in one step.
  const __m128i zero = _mm_setzero_si128(), round = _mm_set1_epi32(HalfStep);
  for (; x + 2 <= width; x += 2) {
    const __m128i pair0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + columns[x]));
    const __m128i pair1 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + columns[x + 1]));
    const __m128i mixed0 = _mm_unpacklo_epi8(_mm_unpacklo_epi8(pair0, _mm_srli_si128(pair0, 4)), zero);
    const __m128i mixed1 = _mm_unpacklo_epi8(_mm_unpacklo_epi8(pair1, _mm_srli_si128(pair1, 4)), zero);
    const int w0 = static_cast<int>(RightWeight(weights[x])), w1 = static_cast<int>(RightWeight(weights[x + 1]));
    const __m128i weight0 = _mm_set1_epi32((w0 << 16) | (SubpixelSteps - w0));
    const __m128i weight1 = _mm_set1_epi32((w1 << 16) | (SubpixelSteps - w1));
    const __m128i sum0 = _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(mixed0, weight0), round), SubpixelBits);
    const __m128i sum1 = _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(mixed1, weight1), round), SubpixelBits);
    const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(sum0, sum1), zero);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), packed);
  }
#endif
  for (; x < width; ++x) out[x] = LerpPixel(row[columns[x]], row[columns[x] + 1], RightWeight(weights[x]));
}

// ---- SSSE3 loops (x64: the processor is asked at run time) ----

#if defined(__x86_64__)
#define PELLMAR_RESAMPLE_SSSE3 1
#pragma GCC push_options
#pragma GCC target("ssse3")

// pmaddubsw sums each byte pair times its weight pair; pmulhrsw by 512 then
// gives (sum + 32) >> 6, the rounding of the portable loops.
__m128i RoundSubpixel(__m128i sums) {
  return _mm_mulhrs_epi16(sums, _mm_set1_epi16(1 << (15 - SubpixelBits)));
}

// LerpRowsPortable, sixteen bytes a step.
void LerpRowsSsse3(const uint8_t* a, const uint8_t* b, uint8_t* out, size_t bytes, unsigned weight) {
  const __m128i weights = _mm_set1_epi16(static_cast<short>(weight << 8 | (SubpixelSteps - weight)));
  size_t i = 0;
  for (; i + 16 <= bytes; i += 16) {
    const __m128i upper = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    const __m128i lower = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    const __m128i low = RoundSubpixel(_mm_maddubs_epi16(_mm_unpacklo_epi8(upper, lower), weights));
    const __m128i high = RoundSubpixel(_mm_maddubs_epi16(_mm_unpackhi_epi8(upper, lower), weights));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(low, high));
  }
  LerpRowsPortable(a + i, b + i, out + i, bytes - i, weight);
}

// LerpAcrossPortable, four pixels a step: two pixels' neighbour pairs in one
// register, their bytes interleaved channel by channel with one shuffle.
void LerpAcrossSsse3(const uint32_t* row, const int32_t* columns, const uint64_t* weights, uint32_t* out,
                     int width) {
  const __m128i interleave = _mm_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
  const auto twoPairs = [&](int x) {
    const __m128i first = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + columns[x]));
    const __m128d both = _mm_loadh_pd(_mm_castsi128_pd(first), reinterpret_cast<const double*>(row + columns[x + 1]));
    const __m128i mixed = _mm_shuffle_epi8(_mm_castpd_si128(both), interleave);
    return RoundSubpixel(_mm_maddubs_epi16(mixed, _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + x))));
  };
  int x = 0;
  for (; x + 4 <= width; x += 4)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(twoPairs(x), twoPairs(x + 2)));
  for (; x < width; ++x) out[x] = LerpPixel(row[columns[x]], row[columns[x] + 1], RightWeight(weights[x]));
}
#pragma GCC pop_options
#endif

// The kernels by ResampleKernels: a table in place of branching on each row.
struct Kernels {
  void (*lerpRows)(const uint8_t* a, const uint8_t* b, uint8_t* out, size_t bytes, unsigned weight);
  void (*lerpAcross)(const uint32_t* row, const int32_t* columns, const uint64_t* weights, uint32_t* out, int width);
};
#if PELLMAR_RESAMPLE_SSSE3
constexpr Kernels KernelTable[] = {{LerpRowsPortable, LerpAcrossPortable}, {LerpRowsSsse3, LerpAcrossSsse3}};
#else
constexpr Kernels KernelTable[] = {{LerpRowsPortable, LerpAcrossPortable}, {LerpRowsPortable, LerpAcrossPortable}};
#endif

}  // namespace

ResampleKernels FastestResampleKernels() {
#if PELLMAR_RESAMPLE_SSSE3
  static const bool ssse3 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") != 0;
  }();
  return ssse3 ? ResampleKernels::Ssse3 : ResampleKernels::Portable;
#else
  return ResampleKernels::Portable;
#endif
}

void ResampleView(const Pixels32& source, const SourceView& view, uint32_t* out, ptrdiff_t outStride, int width,
                  int height, ResampleScratch& scratch, ResampleKernels kernels, const OutputPart* part,
                  const BlendUnder* under) {
  if (source.width <= 0 || source.height <= 0 || width <= 0 || height <= 0) return;
  const OutputPart whole{0, 0, width, height};
  const OutputPart& shown = part ? *part : whole;
  if (shown.width <= 0 || shown.height <= 0) return;
  const Kernels& kernel = KernelTable[kernels == ResampleKernels::Ssse3 ? 1 : 0];
  const double stepX = view.width / width, stepY = view.height / height;
  scratch.columns.resize(static_cast<size_t>(shown.width));
  scratch.weights.resize(static_cast<size_t>(shown.width));
  for (int x = 0; x < shown.width; ++x) {
    const int32_t position = SamplePosition(view.left, stepX, shown.left + x, source.width);
    scratch.columns[x] = position >> SubpixelBits;
    scratch.weights[x] = WeightPairs(static_cast<unsigned>(position & (SubpixelSteps - 1)));
  }
  // Only the columns the view reaches are interpolated vertically; one more
  // on the right for the last pixel's neighbour.
  const int firstColumn = scratch.columns.front();
  const int endColumn = std::min(source.width, scratch.columns.back() + 2);
  const size_t span = static_cast<size_t>(endColumn - firstColumn);
  scratch.row.resize(span + 1);
  if (under) scratch.mixed.resize(static_cast<size_t>(shown.width));
  const uint32_t* rowBase = scratch.row.data() - firstColumn;
  for (int y = 0; y < shown.height; ++y) {
    const int32_t position = SamplePosition(view.top, stepY, shown.top + y, source.height);
    const int top = position >> SubpixelBits, below = std::min(top + 1, source.height - 1);
    const uint32_t* upper = source.pixels.data() + size_t(top) * source.width + firstColumn;
    const uint32_t* lower = source.pixels.data() + size_t(below) * source.width + firstColumn;
    kernel.lerpRows(reinterpret_cast<const uint8_t*>(upper), reinterpret_cast<const uint8_t*>(lower),
                    reinterpret_cast<uint8_t*>(scratch.row.data()), span * 4,
                    static_cast<unsigned>(position & (SubpixelSteps - 1)));
    scratch.row[span] = scratch.row[span - 1];  // the last column's neighbour is itself
    uint32_t* row = out + y * outStride;
    if (!under) {
      kernel.lerpAcross(rowBase, scratch.columns.data(), scratch.weights.data(), row, shown.width);
      continue;
    }
    kernel.lerpAcross(rowBase, scratch.columns.data(), scratch.weights.data(), scratch.mixed.data(), shown.width);
    BlendPixels(under->pixels + y * under->stride, scratch.mixed.data(), row, static_cast<size_t>(shown.width),
                under->alpha);
  }
}

}  // namespace album_display
