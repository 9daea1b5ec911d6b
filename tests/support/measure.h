// Clocks, memory figures and the interleaved comparison shared by the
// benchmarks (bench/) and the tests that hold a decode to a time or memory
// budget. Windows only: the programs run under wine64.
//
// Clocks. Wine's GetThreadTimes moves in 10 ms steps, so a figure read from
// it needs a sum of 10 s or more. ThreadSeconds reads the Linux kernel's own
// count of the main thread's processor time in nanoseconds instead, when it
// can: the schedstat file of the Wine process running this program, found by
// the program's name under Z:\proc (/proc/self would be the Wine server,
// which opens the files). Elsewhere, and on every other thread, it falls back
// to GetThreadTimes.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace measure {

double WallSeconds();        // QueryPerformanceCounter
double WineThreadSeconds();  // this thread's GetThreadTimes, kernel plus user
double ProcessSeconds();     // GetProcessTimes: all of the process's threads, 10 ms steps under Wine
double ThreadSeconds();      // the kernel's count on the main thread, see above

// "Z:\proc\<pid>\task\<pid>\schedstat" when ThreadSeconds reads the kernel's
// count, else "GetThreadTimes, 10 ms steps".
std::string ThreadClockName();

// Prints one line for the top of a benchmark's output: the clock, and what it
// and GetThreadTimes counted over the same busy spell (they should agree).
void PrintThreadClock();

// The machine's load averages over 1, 5 and 15 minutes ("Z:\proc\loadavg"),
// or "unknown".
std::string LoadAverage();

// ---- memory ----

enum class Memory { Committed, WorkingSet };

// The highest rise of the process's committed memory (PagefileUsage) or its
// working set while `run` runs, sampled every millisecond by a second thread
// that is running before the baseline is taken. A new process-wide peak set
// during the call counts too, so a short-lived block between two samples is
// not missed.
double PeakRise(Memory kind, const std::function<void()>& run);

// Committed memory (PagefileUsage) now, in bytes.
double CommittedBytes();

// What one call costs: this thread's time (ThreadSeconds) and the highest
// rise of committed memory while it runs.
struct Cost {
  double seconds = 0;
  double peakBytes = 0;
};
Cost CostOf(const std::function<void()>& run);

// ---- interleaved comparison of A (the subject) and B (its anchor) ----

using Arm = std::function<bool()>;

struct Spread {
  double sumA = 0, sumB = 0, ratioOfSums = 0, min = 0, median = 0, max = 0;
};

// The sums of a and b, their ratio, and the min, median and max of the
// ratios a[i] / b[i] (pairs with b[i] == 0 are left out of the spread).
Spread Summarise(const std::vector<double>& a, const std::vector<double>& b);

// How a comparison runs: blocks of A B B A, each letter `runsPerTurn` runs in
// a row, so that a change in the machine's load touches both sides alike.
// Blocks go on until there are `minBlocks` of them and each side has summed
// `minSeconds` of thread time.
struct Interleaving {
  int runsPerTurn = 1;
  int minBlocks = 1;
  double minSeconds = 0;
};

// Per-block sums of thread time, process time (every thread's, for work
// that a library hands to threads of its own) and wall clock for each side.
struct Comparison {
  bool ok = true;  // false: a run failed, and the comparison stopped there
  int runsPerSide = 0;
  std::vector<double> threadA, threadB, wallA, wallB, processA, processB;

  size_t Blocks() const { return threadA.size(); }
  Spread Thread() const { return Summarise(threadA, threadB); }
  Spread Wall() const { return Summarise(wallA, wallB); }
  Spread Process() const { return Summarise(processA, processB); }
};

Comparison Interleave(const Arm& a, const Arm& b, const Interleaving& plan);

// The number of runs of `run` that take about `seconds` of thread time (at
// least one), from the mean of `samples` timed runs, each counted as at least
// 5 ms. Returns 0 when a run fails.
int RunsFor(const Arm& run, double seconds, int samples = 1);

}  // namespace measure
