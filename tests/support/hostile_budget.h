// The budget of one crafted file: whatever its header claims, decoding any
// hostile file (each under 64 KiB) costs at most this much of the decoding
// thread's time (scaled under an emulated processor: emulation.h) and this
// rise of memory. Shared by the hostile-input tables of every decoder, on
// Windows and natively.
#pragma once

#include "emulation.h"

namespace hostile_budget {

inline const double ThreadSeconds = 0.25 * emulation::TimeScale();
constexpr double PeakBytes = 64.0 * 1024 * 1024;

}  // namespace hostile_budget
