// The budget of one crafted file: whatever its header claims, decoding any
// hostile file (each under 64 KiB) that gives no picture costs at most this
// much of the decoding thread's time and this rise of memory. A crafted file
// whose data does back its picture (the densest encoding its format allows)
// gives that picture, and may cost what a picture of its size costs: its
// bitmap and 16 MiB, and 3 times the dearest real picture's 0.034 s a
// megapixel. Shared by the hostile-input tables of every decoder, on Windows
// and natively.
#pragma once
#include <algorithm>

namespace hostile_budget {

constexpr double ThreadSeconds = 0.25;
constexpr double PeakBytes = 64.0 * 1024 * 1024;

constexpr double SecondsPerMegapixel = 3 * 0.034;
constexpr double SlackBytes = 16.0 * 1024 * 1024;

// The budget of a file that gives a picture of `pixels` in a bitmap of
// `bitmapBytes`.
inline double SecondsFor(double pixels) { return ThreadSeconds + SecondsPerMegapixel * pixels / 1e6; }
inline double PeakFor(double bitmapBytes) { return std::max(PeakBytes, bitmapBytes + SlackBytes); }

}  // namespace hostile_budget
