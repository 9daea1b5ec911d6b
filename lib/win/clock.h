// The performance counter: the clock of frames, motion and call budgets.
#pragma once
#include <windows.h>

namespace win {

inline LONGLONG Ticks() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

// Fixed at boot, so read once.
inline LONGLONG TicksPerSecond() {
  static const LONGLONG perSecond = [] {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return frequency.QuadPart;
  }();
  return perSecond;
}

inline double Seconds() { return static_cast<double>(Ticks()) / static_cast<double>(TicksPerSecond()); }

}  // namespace win
