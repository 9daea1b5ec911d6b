#include "transitions.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <numeric>
#include <random>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace album_display {
namespace {

// Eases in and out: slow at both ends, like a hand moving a slide.
uint32_t Ease(uint32_t progress) {
  const uint64_t p = progress;
  return static_cast<uint32_t>((p * p * (3 * ProgressEnd - 2 * p)) / (uint64_t{ProgressEnd} * ProgressEnd));
}

// out = from + (to - from) * alpha / 256 on every byte; alpha 0..256.
void Blend(const uint8_t* from, const uint8_t* to, uint8_t* out, size_t bytes, unsigned alpha) {
  const uint16_t a = static_cast<uint16_t>(alpha), keep = static_cast<uint16_t>(256 - alpha);
  for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>((from[i] * keep + to[i] * a) >> 8);
}

// out[x] = from[x] + (to[x] - from[x]) * alpha[x] / 256 on each channel,
// with a weight of its own for each pixel (0..256); four pixels a step with
// SSE2, the same sums as one at a time.
void BlendEach(const uint32_t* from, const uint32_t* to, uint32_t* out, const uint16_t* alpha, int count) {
  int x = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128(), whole = _mm_set1_epi16(256);
  // Each channel's sum stays below 2^16: 255 * (256 - a) + 255 * a.
  const auto mix = [&](__m128i a, __m128i b, __m128i weights) {
    const __m128i kept = _mm_mullo_epi16(_mm_unpacklo_epi8(a, zero), _mm_sub_epi16(whole, weights));
    return _mm_srli_epi16(_mm_add_epi16(kept, _mm_mullo_epi16(_mm_unpacklo_epi8(b, zero), weights)), 8);
  };
  for (; x + 4 <= count; x += 4) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + x));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(to + x));
    const __m128i weights = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(alpha + x));
    const __m128i paired = _mm_unpacklo_epi16(weights, weights);  // each pixel's weight twice, then four times:
    const __m128i low = mix(a, b, _mm_unpacklo_epi32(paired, paired));
    const __m128i high = mix(_mm_srli_si128(a, 8), _mm_srli_si128(b, 8), _mm_unpackhi_epi32(paired, paired));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(low, high));
  }
#endif
  for (; x < count; ++x) {
    const uint32_t weight = alpha[x], keep = 256 - weight, p = from[x], q = to[x];
    const uint32_t redBlue = (((p & 0xFF00FF) * keep + (q & 0xFF00FF) * weight) >> 8) & 0xFF00FF;
    const uint32_t green = (((p >> 8) & 0xFF00FF) * keep + ((q >> 8) & 0xFF00FF) * weight) & 0xFF00FF00;
    out[x] = redBlue | green;
  }
}

void Crossfade(const TransitionPlan& plan, const uint32_t* from, const uint32_t* to, uint32_t* out,
               uint32_t progress) {
  BlendPixels(from, to, out, size_t{static_cast<unsigned>(plan.width)} * static_cast<unsigned>(plan.height),
              CrossfadeWeight(progress));
}

// Where a wipe's soft edge lies in an area width wide: the new picture alone
// left of solidEnd, the two blended up to bandEnd, the old one alone after.
struct WipeEdge {
  int edge, band, solidEnd, bandEnd;
};
WipeEdge WipeEdgeAt(int width, uint32_t progress) {
  WipeEdge wipe;
  wipe.band = std::max(1, width / 12);
  wipe.edge = static_cast<int>((int64_t{Ease(progress)} * (width + wipe.band)) / ProgressEnd) - wipe.band;
  wipe.solidEnd = std::clamp(wipe.edge, 0, width);
  wipe.bandEnd = std::clamp(wipe.edge + wipe.band, 0, width);
  return wipe;
}

// A soft-edged line moving from left to right across each area.
void Wipe(const TransitionPlan& plan, const uint32_t* from, const uint32_t* to, uint32_t* out, uint32_t progress) {
  for (const RECT& area : plan.areas) {
    const int width = area.right - area.left;
    const auto [edge, band, solidEnd, bandEnd] = WipeEdgeAt(width, progress);
    // The band's weights are the same on every row.
    std::vector<uint16_t> alpha(static_cast<size_t>(bandEnd - solidEnd));
    for (int x = solidEnd; x < bandEnd; ++x)
      alpha[static_cast<size_t>(x - solidEnd)] = static_cast<uint16_t>(256 - ((x - edge) * 256) / band);
    for (int y = area.top; y < area.bottom; ++y) {
      const size_t row = size_t{static_cast<unsigned>(y)} * static_cast<unsigned>(plan.width) + area.left;
      std::memcpy(out + row, to + row, size_t{static_cast<unsigned>(solidEnd)} * 4);
      BlendEach(from + row + solidEnd, to + row + solidEnd, out + row + solidEnd, alpha.data(), bandEnd - solidEnd);
      std::memcpy(out + row + bandEnd, from + row + bandEnd, size_t{static_cast<unsigned>(width - bandEnd)} * 4);
    }
  }
}

int PushShift(int width, uint32_t progress) {
  return std::clamp(static_cast<int>((int64_t{Ease(progress)} * width) / ProgressEnd), 0, width);
}

// In each area the new picture slides in from the right and pushes the old one out.
void Push(const TransitionPlan& plan, const uint32_t* from, const uint32_t* to, uint32_t* out, uint32_t progress) {
  for (const RECT& area : plan.areas) {
    const int width = area.right - area.left;
    const int shift = PushShift(width, progress);
    for (int y = area.top; y < area.bottom; ++y) {
      const size_t row = size_t{static_cast<unsigned>(y)} * static_cast<unsigned>(plan.width) + area.left;
      std::memcpy(out + row, from + row + shift, size_t{static_cast<unsigned>(width - shift)} * 4);
      std::memcpy(out + row + (width - shift), to + row, size_t{static_cast<unsigned>(shift)} * 4);
    }
  }
}

// Each pixel fades over to the new picture on its own, at a random moment and
// over a short time: a fine grain that settles into the new picture.
void Dissolve(const TransitionPlan& plan, const uint32_t* from, const uint32_t* to, uint32_t* out,
              uint32_t progress) {
  // A pixel of rank r fades while progress runs through r .. r + DissolveFade
  // of a range stretched so that the last one ends with the transition.
  constexpr int DissolveFadeShift = 6;  // a fade is 1/4 of the range (256 << 6 of 65536)
  constexpr int64_t Stretch = ProgressEnd + (int64_t{256} << DissolveFadeShift);
  const int32_t reach = static_cast<int32_t>(int64_t{progress} * Stretch / ProgressEnd);
  // Each pixel's weight depends only on its rank: worked out once a frame
  // for the tile, then used by every tile.
  std::vector<uint16_t> alpha(plan.pixelRank.size());
  for (size_t i = 0; i < alpha.size(); ++i)
    alpha[i] = static_cast<uint16_t>(std::clamp((reach - plan.pixelRank[i]) >> DissolveFadeShift, 0, 256));
  for (int y = 0; y < plan.height; ++y) {
    const size_t row = size_t{static_cast<unsigned>(y)} * static_cast<unsigned>(plan.width);
    const uint16_t* rowAlpha = alpha.data() + size_t(y % DissolveTile) * DissolveTile;
    for (int tile = 0; tile < plan.width; tile += DissolveTile)
      BlendEach(from + row + tile, to + row + tile, out + row + tile, rowAlpha,
                std::min(DissolveTile, plan.width - tile));
  }
}

// Dissolve: when each pixel of a tile turns over.
void PlanDissolve(TransitionPlan& plan, unsigned seed) {
  plan.pixelRank.resize(DissolveTile * DissolveTile);
  std::iota(plan.pixelRank.begin(), plan.pixelRank.end(), uint16_t{0});
  std::shuffle(plan.pixelRank.begin(), plan.pixelRank.end(), std::minstd_rand(seed));
}

VisibleColumns WipeShows(int width, uint32_t progress) {
  const WipeEdge wipe = WipeEdgeAt(width, progress);
  return {wipe.solidEnd, width, 0, wipe.bandEnd};
}

VisibleColumns PushShows(int width, uint32_t progress) {
  const int shift = PushShift(width, progress);
  return {shift, width, 0, shift};
}

// One transition: what it works out once (none for most), how it draws a
// frame and which columns of each picture that frame shows (none: all). Adding a transition adds a line here (and its name to the album's
// settings); a mixed show takes them in this order.
struct TransitionUnit {
  Transition kind;
  const char* name;
  void (*plan)(TransitionPlan& plan, unsigned seed);
  void (*render)(const TransitionPlan& plan, const uint32_t* from, const uint32_t* to, uint32_t* out,
                 uint32_t progress);
  VisibleColumns (*shows)(int width, uint32_t progress);
};
constexpr TransitionUnit TransitionTable[] = {
    {Transition::Crossfade, "crossfade", nullptr, Crossfade, nullptr},
    {Transition::Wipe, "wipe", nullptr, Wipe, WipeShows},
    {Transition::Push, "push", nullptr, Push, PushShows},
    {Transition::Dissolve, "dissolve", PlanDissolve, Dissolve, nullptr},
};

const TransitionUnit* UnitOf(Transition kind) {
  for (const TransitionUnit& unit : TransitionTable)
    if (unit.kind == kind) return &unit;
  return nullptr;
}

}  // namespace

unsigned CrossfadeWeight(uint32_t progress) {
  return (std::min(progress, ProgressEnd) * 256 + ProgressEnd / 2) / ProgressEnd;
}

void BlendPixels(const uint32_t* from, const uint32_t* to, uint32_t* out, size_t pixels, unsigned alpha) {
  Blend(reinterpret_cast<const uint8_t*>(from), reinterpret_cast<const uint8_t*>(to), reinterpret_cast<uint8_t*>(out),
        pixels * 4, alpha);
}

int TransitionKinds() { return static_cast<int>(std::size(TransitionTable)); }

Transition MixedTransition(unsigned index) { return TransitionTable[index % std::size(TransitionTable)].kind; }

const char* TransitionName(Transition kind) { return UnitOf(kind) ? UnitOf(kind)->name : "?"; }

Transition ChosenTransition(albums::TransitionChoice choice, unsigned index) {
  return UnitOf(choice) ? choice : MixedTransition(index);
}

TransitionPlan PlanTransition(Transition kind, int width, int height, unsigned seed,
                              const std::vector<RECT>& areas) {
  TransitionPlan plan;
  plan.kind = UnitOf(kind) ? kind : MixedTransition(0);
  plan.width = width;
  plan.height = height;
  for (RECT area : areas) {  // clipped to the frame
    area.left = std::clamp<LONG>(area.left, 0, width), area.right = std::clamp<LONG>(area.right, area.left, width);
    area.top = std::clamp<LONG>(area.top, 0, height), area.bottom = std::clamp<LONG>(area.bottom, area.top, height);
    plan.areas.push_back(area);
  }
  if (areas.empty()) plan.areas = {RECT{0, 0, width, height}};
  if (const auto prepare = UnitOf(plan.kind)->plan) prepare(plan, seed);
  return plan;
}

VisibleColumns VisibleIn(const TransitionPlan& plan, size_t area, uint32_t progress) {
  const int width = area < plan.areas.size() ? plan.areas[area].right - plan.areas[area].left : plan.width;
  const TransitionUnit* unit = UnitOf(plan.kind);
  if (!unit || !unit->shows) return {0, width, 0, width};
  return unit->shows(width, std::min(progress, ProgressEnd));
}

void RenderTransition(const TransitionPlan& plan, const uint32_t* from, const uint32_t* to, uint32_t* out,
                      uint32_t progress) {
  if (plan.width <= 0 || plan.height <= 0) return;
  if (const TransitionUnit* unit = UnitOf(plan.kind)) unit->render(plan, from, to, out, std::min(progress, ProgressEnd));
}

}  // namespace album_display
