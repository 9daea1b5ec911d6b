// The budget of one crafted file: whatever its header claims, decoding any
// hostile file (each under 64 KiB) costs at most this much of the decoding
// thread's time and this rise of memory. Shared by the hostile-input tables
// of every decoder, on Windows and natively.
#pragma once

namespace hostile_budget {

constexpr double ThreadSeconds = 0.25;
constexpr double PeakBytes = 64.0 * 1024 * 1024;

}  // namespace hostile_budget
