// Transition frames between two pictures of the same size (32-bit pixels,
// top-down rows without padding).
#pragma once
#include <windows.h>

#include <cstdint>
#include <vector>

#include "albums/show_settings.h"

namespace album_display {

// The kinds are the album's own transition choices (all but Mixed); each is
// one unit in the table of transitions.cpp.
using Transition = albums::TransitionChoice;

// What a transition keeps from frame to frame.
struct TransitionPlan {
  Transition kind = Transition::Crossfade;
  int width = 0;
  int height = 0;
  std::vector<RECT> areas;          // Wipe, Push: each monitor's part moves on its own
  std::vector<uint16_t> pixelRank;  // Dissolve: when each pixel of a tile turns over (DissolveTile square)
};

// Prepares a transition of the given kind for width x height frames whose
// pictures lie in areas (none: the whole frame).
TransitionPlan PlanTransition(Transition kind, int width, int height, unsigned seed,
                              const std::vector<RECT>& areas = {});

// Renders the frame at progress (0 = from, 65536 = to) into out, which may
// be neither from nor to. Wipe and Push draw only inside the areas: out must
// start as a copy of from.
void RenderTransition(const TransitionPlan& plan, const uint32_t* from, const uint32_t* to, uint32_t* out,
                      uint32_t progress);

// The columns of each picture that the frame at progress shows in the
// plan's index-th area, from the area's left edge: [begin, end) of each. A
// moving picture need be resampled only there.
struct VisibleColumns {
  int fromBegin, fromEnd, toBegin, toEnd;
};
VisibleColumns VisibleIn(const TransitionPlan& plan, size_t area, uint32_t progress);

// How many kinds the table holds, and the kind a mixed show takes for its
// index-th transition: each kind of the table in turn.
int TransitionKinds();
Transition MixedTransition(unsigned index);
const char* TransitionName(Transition kind);  // as the album writes it

// The kind choice asks for: itself, or for Mixed the index-th in turn.
Transition ChosenTransition(albums::TransitionChoice choice, unsigned index);

constexpr uint32_t ProgressEnd = 65536;

// A crossfade's weight of the new picture at progress (0..256), and its
// blend of one run of pixels: out = from + (to - from) * alpha / 256 on
// every channel. out may be from or to.
unsigned CrossfadeWeight(uint32_t progress);
void BlendPixels(const uint32_t* from, const uint32_t* to, uint32_t* out, size_t pixels, unsigned alpha);
// The dissolve's pattern repeats every this many pixels each way.
constexpr int DissolveTile = 256;

}  // namespace album_display
