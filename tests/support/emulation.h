// Time budgets of tests under an emulated processor: the x86 run in QEMU
// user-mode, where scripts/x86-emulation.sh sets PELLMAR_EMULATED_CPU. There a
// thread's time and the wall clock also count the translator's work: the
// costliest hostile JPEGs take 0.16 to 0.18 s of thread time against 0.01 to
// 0.02 s in the x64 build, an album of 99,999 missing pictures 5.4 s to its
// first picture against 1.6 s, and a loaded machine adds to both. A budget
// there is TimeScale() times the native one: still far below what the faults
// the budgets catch (decoding what a header claims, a scan that blocks a
// call) cost.
#pragma once

#include <cstdlib>

namespace emulation {

constexpr double Slowdown = 20;

inline double TimeScale() { return std::getenv("PELLMAR_EMULATED_CPU") ? Slowdown : 1; }

}  // namespace emulation
