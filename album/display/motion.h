// Pan and zoom: each picture drifts slowly while it is on screen. A source
// prepared once per slide at PanZoomSourceScale times the picture's place on
// screen is resampled every frame with sub-pixel accuracy (bilinear; the
// source is already area-averaged, so every frame shrinks it a little and
// nothing shimmers).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fit_scale.h"

namespace album_display {

// The source is this much larger than the place it fills at zoom 1.
constexpr double PanZoomSourceScale = 1.2;
// The zoom runs between these two (in or out, by slide).
constexpr double PanZoomLeast = 1.0;
constexpr double PanZoomMost = 1.15;

// One slide's drift: its zoom from start to end, and the direction in which
// its view moves (each component within -1..1; the view reaches the edge of
// the picture in that direction when fully zoomed in).
struct MotionPath {
  double zoomFrom = PanZoomLeast;
  double zoomTo = PanZoomMost;
  double directionX = 0;
  double directionY = 0;
};

// The drift of the slide-th picture: zooming in and out in turn, a new
// direction each time; pictures taller than wide move only up or down.
MotionPath PlanMotion(unsigned slide, bool portrait);

// Where along its path (0..1) a slide is after `lengths` times the length of
// its motion: forward through the first length, then, should it stay longer
// (the first picture of a show, whose time on screen is not known yet, or
// one whose successor is late), back and forth, each turn rounded so that
// the picture never stands still. Its speed never exceeds one path a length.
double PathProgress(double lengths);

// The part of a sourceWidth x sourceHeight source shown at progress 0..1 of
// the path: always inside the source, so the picture always covers the place
// it started in.
struct SourceView {
  double left, top, width, height;
};
SourceView ViewAt(const MotionPath& path, double progress, int sourceWidth, int sourceHeight);

// Positions are kept in 1/64 of a pixel: weights (64 - w, w) fit the signed
// bytes that SSSE3's multiply-add takes.
constexpr int SubpixelSteps = 64;

// The loops that resample: portable ones (two pixels a step with SSE2 where
// the build has it, else plain C++), or SSSE3's byte multiply-add, chosen at
// run time where the processor has it (x64 builds). Both give the same pixels.
enum class ResampleKernels { Portable, Ssse3 };
ResampleKernels FastestResampleKernels();

// Draws view of source into the width x height rectangle at out (rows of
// outStride pixels): bilinear, in 1/SubpixelSteps of a pixel. For each output
// row the two source rows it lies between are mixed over the columns the view
// reaches, then that row is sampled across with columns and weights worked
// out once a frame (the zoom is the same all over it). scratch is working
// memory the caller keeps between frames.
struct ResampleScratch {
  std::vector<int32_t> columns;   // per output column: source column of its left neighbour
  std::vector<uint64_t> weights;  // per output column: (64 - w, w) for each channel, w the right neighbour's
  std::vector<uint32_t> row;      // one source row interpolated vertically
  std::vector<uint32_t> mixed;    // one output row before it is blended (BlendUnder)
};
// Only part of the width x height output: out is then its top-left pixel,
// and every pixel is the one the whole output would have there.
struct OutputPart {
  int left, top, width, height;
};
// Each output row blended over the row under it (out = under + (resampled -
// under) * alpha / 256, alpha 0..256, as a crossfade blends) in the same pass.
struct BlendUnder {
  const uint32_t* pixels;  // under the part's top-left pixel
  ptrdiff_t stride;
  unsigned alpha;
};
void ResampleView(const Pixels32& source, const SourceView& view, uint32_t* out, ptrdiff_t outStride, int width,
                  int height, ResampleScratch& scratch, ResampleKernels kernels = FastestResampleKernels(),
                  const OutputPart* part = nullptr, const BlendUnder* under = nullptr);

}  // namespace album_display
