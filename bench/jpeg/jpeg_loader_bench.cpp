// LoadJpegPicture against the bare library decode of the same file (RGB rows
// into one plain buffer), for photo-like pictures of 6 and 24 megapixels
// (noise over gradients, quality 90, 4:2:0); then what hostile files cost.
//
// Loader (A) and bare decode (B) run interleaved, in blocks of A B B A, so a
// change in the machine's load touches both alike. Each figure is the ratio
// of the summed times, with the min, median and max of the blocks' ratios.
// Times are this thread's processor time as the Linux kernel counts it, in
// nanoseconds, where it can be read (measure::ThreadSeconds), else Wine's
// GetThreadTimes, in 10 ms steps. Either way the run goes on until each side
// has summed at least the given seconds.
// The wall clock (QueryPerformanceCounter) is printed beside it.
//
// Usage: jpeg_loader_bench [seconds per figure, default 10]
#include "jpeg_fixtures.h"
#include "jpeg_loader.h"
#include "measure.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

double Mebibytes(double bytes) { return bytes / (1024.0 * 1024.0); }

bool Load(const char* path) {
  const INT_PTR picture = LoadJpegPicture(path);
  if (picture == 0 || picture == JpegCannotOpen) return false;
  GlobalFree(reinterpret_cast<HGLOBAL>(picture));
  return true;
}

// Every byte of the loader's rows against the bare decode: bottom-up, blue first.
bool SameAsBare(const char* path) {
  DecodedSamples bare;
  const INT_PTR picture = LoadJpegPicture(path);
  if (picture == 0 || picture == JpegCannotOpen || !DecodeJpegFile(path, &bare)) return false;
  const auto* bits = static_cast<const BYTE*>(GlobalLock(reinterpret_cast<HGLOBAL>(picture)));
  const std::size_t rowBytes = std::size_t(bare.width) * 3, stride = (rowBytes + 3) & ~std::size_t{3};
  bool same = bare.components == 3;
  for (int y = 0; same && y < bare.height; ++y) {
    const BYTE* stored = bits + 40 + std::size_t(bare.height - 1 - y) * stride;
    const std::uint8_t* expected = bare.samples.data() + y * rowBytes;
    for (std::size_t x = 0; same && x < rowBytes; x += 3)
      same = stored[x] == expected[x + 2] && stored[x + 1] == expected[x + 1] && stored[x + 2] == expected[x];
  }
  GlobalUnlock(reinterpret_cast<HGLOBAL>(picture));
  GlobalFree(reinterpret_cast<HGLOBAL>(picture));
  return same;
}

void ComparePicture(const std::string& folder, int width, int height, double secondsPerFigure) {
  const JpegFixture fixture{.width = width, .height = height, .quality = 90};
  const std::string path = folder + "pellmar_jpeg_bench.jpg";
  const std::vector<std::uint8_t> jpeg = EncodeJpeg(fixture, PhotoLikeRows(fixture, 1));
  if (!WriteFileBytes(path, jpeg)) std::exit(1);
  const char* file = path.c_str();
  if (!SameAsBare(file)) {
    std::printf("%d x %d: the loader's pixels differ from the bare decode\n", width, height);
    std::exit(1);
  }
  double blockBytes = 0;
  const double peak = measure::PeakRise(measure::Memory::WorkingSet, [&] {
    const INT_PTR picture = LoadJpegPicture(file);
    blockBytes = static_cast<double>(GlobalSize(reinterpret_cast<HGLOBAL>(picture)));
    GlobalFree(reinterpret_cast<HGLOBAL>(picture));
  });

  // Blocks of at least half a second per side, so each block's ratio means something.
  const int repetitions = measure::RunsFor([&] { return DecodeJpegFile(file); }, 0.5);
  const measure::Comparison c = measure::Interleave([&] { return Load(file); }, [&] { return DecodeJpegFile(file); },
                                                    {.runsPerTurn = repetitions, .minSeconds = secondsPerFigure});
  DeleteFileA(file);
  if (repetitions == 0 || !c.ok) std::exit(1);

  const measure::Spread cpu = c.Thread(), wall = c.Wall();
  const double loaderSum = cpu.sumA, bareSum = cpu.sumB;
  const double decodes = c.runsPerSide;
  std::printf("%d x %d (%.1f MP, %.1f MB file): %zu blocks of %d+%d decodes per side, pixels identical\n", width,
              height, width * height / 1e6, Mebibytes(jpeg.size()), c.Blocks(), repetitions, repetitions);
  std::printf("  thread time  loader %.2f s, bare %.2f s (%.1f ms per decode)\n", loaderSum, bareSum,
              1000 * bareSum / decodes);
  std::printf("  loader / bare, thread time: %.4f  (blocks min %.4f  median %.4f  max %.4f)  target <= 1.01\n",
              cpu.ratioOfSums, cpu.min, cpu.median, cpu.max);
  std::printf("  loader / bare, wall clock:  %.4f  (blocks min %.4f  median %.4f  max %.4f)\n", wall.ratioOfSums,
              wall.min, wall.median, wall.max);
  std::printf("  block %.1f MiB; working set rose %.1f MiB during one load (%.3f of the block)\n",
              Mebibytes(blockBytes), Mebibytes(peak), peak / blockBytes);
}

// What each hostile file costs one load: thread time and the working set's rise.
void HostileFiles(const std::string& folder) {
  auto withComments = [](std::vector<std::uint8_t> jpeg) {
    AppendComments(jpeg, 65535 - jpeg.size());
    return jpeg;
  };
  auto withScans = [](std::vector<std::uint8_t> jpeg, int scans) {
    AppendEmptyScans(jpeg, scans);
    return jpeg;
  };
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
  } files[] = {
      {"progressive 4:2:0 18880 x 18880, headers only", HeadersOnlyJpeg({.progressive = true}, 18880, 18880)},
      {"baseline 18900 x 18900, headers only", HeadersOnlyJpeg({}, 18900, 18900)},
      {"progressive 5000 x 5000, 500 empty scans", withScans(HeadersOnlyJpeg({.progressive = true}, 5000, 5000), 500)},
      {"progressive 1600 x 1600, 1000 empty scans, 64 KiB",
       withComments(withScans(HeadersOnlyJpeg({.progressive = true}, 1600, 1600), 1000))},
      {"grey 4000 x 4000, no data, 64 KiB", withComments(HeadersOnlyJpeg({.components = 1}, 4000, 4000))},
  };
  std::printf("hostile files, one load each          bytes   result   thread s   working set MiB\n");
  for (const auto& file : files) {
    const std::string path = folder + "pellmar_jpeg_hostile.jpg";
    if (!WriteFileBytes(path, file.bytes)) std::exit(1);
    INT_PTR picture = 0;
    double cpu = 0;
    const double peak = measure::PeakRise(measure::Memory::WorkingSet, [&] {
      const double before = measure::ThreadSeconds();
      picture = LoadJpegPicture(path.c_str());
      cpu = measure::ThreadSeconds() - before;
    });
    if (picture != 0 && picture != JpegCannotOpen) GlobalFree(reinterpret_cast<HGLOBAL>(picture));
    DeleteFileA(path.c_str());
    std::printf("  %-50s %7zu   %-7s  %7.2f   %9.1f\n", file.name, file.bytes.size(),
                picture != 0 ? "picture" : "0", cpu, Mebibytes(peak));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const double secondsPerFigure = argc > 1 ? std::max(0.1, std::atof(argv[1])) : 10.0;
  char folder[MAX_PATH];
  GetTempPathA(MAX_PATH, folder);
  std::freopen("NUL", "w", stderr);  // the library's warnings about the hostile files
  measure::PrintThreadClock();
  ComparePicture(folder, 3000, 2000, secondsPerFigure);
  ComparePicture(folder, 6000, 4000, secondsPerFigure);
  HostileFiles(folder);
  return 0;
}
