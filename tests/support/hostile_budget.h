// The budget of one crafted file: whatever its header claims, decoding any
// hostile file (each under 64 KiB) costs at most this much of the decoding
// thread's time and this rise of memory. Shared by the hostile-input tables
// of every decoder, on Windows and natively.
#pragma once

#include <cstdlib>

namespace hostile_budget {

constexpr double NativeThreadSeconds = 0.25;

// Under an emulated processor (the x86 run in QEMU user-mode, where
// scripts/x86-emulation.sh sets PELLMAR_EMULATED_CPU) the thread's time also
// counts the translator's work: the costliest cases of the JPEG table take
// 0.16 to 0.18 s there against 0.01 to 0.02 s in the x64 build, and a loaded
// machine pushed one past 0.25 s. The budget there is this many times the
// native one, still far below what decoding the pixels a header claims would
// cost.
constexpr double EmulationAllowance = 20;

inline const double ThreadSeconds =
    NativeThreadSeconds * (std::getenv("PELLMAR_EMULATED_CPU") ? EmulationAllowance : 1);
constexpr double PeakBytes = 64.0 * 1024 * 1024;

}  // namespace hostile_budget
