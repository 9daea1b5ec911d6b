#include "measure.h"

#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <thread>

namespace measure {
namespace {

double FileTimeSeconds(const FILETIME& time) {
  return static_cast<double>((ULONGLONG{time.dwHighDateTime} << 32) | time.dwLowDateTime) * 1e-7;
}

// "Z:\proc\<pid>\task\<pid>\schedstat" of the Wine process running this
// program, or "" when there is not exactly one.
std::string FindSchedstat() {
  char module[MAX_PATH];
  GetModuleFileNameA(nullptr, module, MAX_PATH);
  const char* slash = std::strrchr(module, '\\');
  const std::string name = std::string(slash ? slash + 1 : module).substr(0, 15);  // as the kernel keeps it
  std::string found;
  int matches = 0;
  WIN32_FIND_DATAA entry;
  const HANDLE search = FindFirstFileA("Z:\\proc\\*", &entry);
  if (search == INVALID_HANDLE_VALUE) return "";
  do {
    if (entry.cFileName[0] < '1' || entry.cFileName[0] > '9') continue;
    const std::string folder = std::string("Z:\\proc\\") + entry.cFileName;
    FILE* comm = std::fopen((folder + "\\comm").c_str(), "r");
    if (comm == nullptr) continue;
    char line[64] = "";
    std::fgets(line, sizeof line, comm);
    std::fclose(comm);
    line[std::strcspn(line, "\n")] = '\0';
    if (name != line) continue;
    found = folder + "\\task\\" + entry.cFileName + "\\schedstat";
    ++matches;
  } while (FindNextFileA(search, &entry));
  FindClose(search);
  return matches == 1 ? found : "";
}

// The schedstat file counts the process's main thread: the one that runs the
// programs' static initialisers, as it runs main.
struct KernelClock {
  DWORD mainThread = GetCurrentThreadId();
  std::string path = FindSchedstat();
};

const KernelClock& Kernel() {
  static const KernelClock clock;
  return clock;
}
// Found before main starts, on the main thread.
const KernelClock& kernelAtStart = Kernel();

PROCESS_MEMORY_COUNTERS Counters() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
  return counters;
}

SIZE_T Current(Memory kind, const PROCESS_MEMORY_COUNTERS& counters) {
  return kind == Memory::Committed ? counters.PagefileUsage : counters.WorkingSetSize;
}

SIZE_T Peak(Memory kind, const PROCESS_MEMORY_COUNTERS& counters) {
  return kind == Memory::Committed ? counters.PeakPagefileUsage : counters.PeakWorkingSetSize;
}

}  // namespace

double WallSeconds() {
  static const double frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<double>(f.QuadPart);
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) / frequency;
}

double WineThreadSeconds() {
  FILETIME created, exited, kernel, user;
  GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
  return FileTimeSeconds(kernel) + FileTimeSeconds(user);
}

double ProcessSeconds() {
  FILETIME created, exited, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  return FileTimeSeconds(kernel) + FileTimeSeconds(user);
}

double ThreadSeconds() {
  const KernelClock& clock = Kernel();
  if (!clock.path.empty() && GetCurrentThreadId() == clock.mainThread) {
    FILE* file = std::fopen(clock.path.c_str(), "r");
    unsigned long long nanoseconds = 0;
    const bool read = file != nullptr && std::fscanf(file, "%llu", &nanoseconds) == 1;
    if (file != nullptr) std::fclose(file);
    if (read) return static_cast<double>(nanoseconds) * 1e-9;
  }
  return WineThreadSeconds();
}

std::string ThreadClockName() {
  return Kernel().path.empty() ? "GetThreadTimes, 10 ms steps" : Kernel().path;
}

void PrintThreadClock() {
  const double kernelStart = ThreadSeconds(), wineStart = WineThreadSeconds();
  volatile double sink = 0;
  for (int i = 0; i < 30000000; ++i) sink = sink + 1;
  const double kernel = ThreadSeconds() - kernelStart, wine = WineThreadSeconds() - wineStart;
  std::printf("clock: %s (%.3f s against GetThreadTimes %.3f s over a busy spell)\n", ThreadClockName().c_str(),
              kernel, wine);
}

std::string LoadAverage() {
  FILE* file = std::fopen("Z:\\proc\\loadavg", "r");
  double one = 0, five = 0, fifteen = 0;
  const bool read = file != nullptr && std::fscanf(file, "%lf %lf %lf", &one, &five, &fifteen) == 3;
  if (file != nullptr) std::fclose(file);
  if (!read) return "unknown";
  char text[64];
  std::snprintf(text, sizeof text, "%.2f %.2f %.2f", one, five, fifteen);
  return text;
}

double PeakRise(Memory kind, const std::function<void()>& run) {
  std::atomic<bool> started{false}, done{false};
  std::atomic<SIZE_T> highest{0};
  std::thread sampler([&] {
    for (started = true; !done; Sleep(1)) {
      const SIZE_T now = Current(kind, Counters());
      if (now > highest) highest = now;
    }
  });
  while (!started) Sleep(1);
  Sleep(5);  // the sampler's own stack is in place before the baseline is taken
  const PROCESS_MEMORY_COUNTERS before = Counters();
  highest = Current(kind, before);
  run();
  const PROCESS_MEMORY_COUNTERS after = Counters();
  done = true;
  sampler.join();
  SIZE_T peak = std::max<SIZE_T>(highest, Current(kind, after));
  if (Peak(kind, after) > Peak(kind, before)) peak = std::max(peak, Peak(kind, after));
  return static_cast<double>(peak) - static_cast<double>(Current(kind, before));
}

double CommittedBytes() { return static_cast<double>(Counters().PagefileUsage); }

Spread Summarise(const std::vector<double>& a, const std::vector<double>& b) {
  Spread spread;
  std::vector<double> ratios;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (b[i] > 0) ratios.push_back(a[i] / b[i]);
  spread.sumA = std::accumulate(a.begin(), a.end(), 0.0), spread.sumB = std::accumulate(b.begin(), b.end(), 0.0);
  spread.ratioOfSums = spread.sumB > 0 ? spread.sumA / spread.sumB : 0;
  if (!ratios.empty()) {
    std::sort(ratios.begin(), ratios.end());
    spread.min = ratios.front(), spread.median = ratios[ratios.size() / 2], spread.max = ratios.back();
  }
  return spread;
}

Comparison Interleave(const Arm& a, const Arm& b, const Interleaving& plan) {
  Comparison result;
  const int runs = std::max(1, plan.runsPerTurn);
  double sumA = 0, sumB = 0;
  while (result.ok && (result.Blocks() < size_t(std::max(1, plan.minBlocks)) || sumA < plan.minSeconds ||
                       sumB < plan.minSeconds)) {
    double threadA = 0, threadB = 0, wallA = 0, wallB = 0, processA = 0, processB = 0;
    for (const bool isA : {true, false, false, true}) {
      const double process = ProcessSeconds();
      for (int run = 0; run < runs && result.ok; ++run) {
        const double thread = ThreadSeconds(), wall = WallSeconds();
        result.ok = isA ? a() : b();
        (isA ? threadA : threadB) += ThreadSeconds() - thread;
        (isA ? wallA : wallB) += WallSeconds() - wall;
      }
      (isA ? processA : processB) += ProcessSeconds() - process;
    }
    result.threadA.push_back(threadA), result.threadB.push_back(threadB);
    result.wallA.push_back(wallA), result.wallB.push_back(wallB);
    result.processA.push_back(processA), result.processB.push_back(processB);
    result.runsPerSide += 2 * runs;
    sumA += threadA, sumB += threadB;
  }
  return result;
}

int RunsFor(const Arm& run, double seconds, int samples) {
  const double start = ThreadSeconds();
  for (int i = 0; i < samples; ++i)
    if (!run()) return 0;
  const double once = std::max((ThreadSeconds() - start) / std::max(1, samples), 0.005);
  return std::max(1, static_cast<int>(seconds / once + 0.5));
}

Cost CostOf(const std::function<void()>& run) {
  Cost cost;
  cost.peakBytes = PeakRise(Memory::Committed, [&] {
    const double start = ThreadSeconds();
    run();
    cost.seconds = ThreadSeconds() - start;
  });
  return cost;
}

}  // namespace measure
