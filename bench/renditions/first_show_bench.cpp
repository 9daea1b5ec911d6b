// The first show of an album of HEIC pictures through the built
// pmalbum.dll, driven as the saver drives it: the album opened and the first
// slide change at once, then a slide change every SLIDE_SECONDS (PD_GETFILE,
// PD_READALBUM of the BMP rendition, PD_SHOWALBUM), the window's messages
// dispatched in between. No rendition exists at the start (each picture's
// last-write time is set to now, which gives it a new one). Prints:
// - when the first picture came on screen after the open (the screen read at
//   the window's middle every 10 ms; the saver opens the album and makes its
//   first slide change at its first tick, 0.85 s after its window is made);
// - how many of the later slide changes of one cycle got their picture, which
//   did not (a rendition not ready in its turn), and how many distinct
//   renditions they were handed;
// - the longest slide change on the saver's thread;
// all on the wall clock (QueryPerformanceCounter), with the process's time
// (GetProcessTimes: every thread's, the album library's worker and
// libheif's included) and the load average.
//
//   first_show_bench.exe FOLDER SLIDE_SECONDS [SLIDES]
//
// FOLDER holds album.abm and its pictures (bench/renditions/make_album.py
// writes 500 HEIC pictures of 1600 x 1200).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "album_library.h"
#include "black_window.h"
#include "measure.h"
#include "message_pump.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: first_show_bench.exe FOLDER SLIDE_SECONDS [SLIDES]\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  const double slideSeconds = std::atof(argv[2]);
  fixtures::AlbumLibrary library(PMALBUM_PATH);
  if (!library.ok()) {
    std::fprintf(stderr, "pmalbum.dll not loaded from %s\n", PMALBUM_PATH);
    return 1;
  }
  // A new last-write time for every picture: none has a rendition yet.
  size_t pictures = 0;
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  for (const auto& entry : std::filesystem::directory_iterator(folder / "pictures")) {
    HANDLE file = CreateFileW(entry.path().c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              0, nullptr);
    if (file == INVALID_HANDLE_VALUE) continue;
    SetFileTime(file, nullptr, nullptr, &now);
    CloseHandle(file);
    ++pictures;
  }
  const size_t slides = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : pictures;

  HWND window = BlackWindow(640, 480);
  Pump();
  std::printf("load average %s\n", measure::LoadAverage().c_str());
  std::printf("%zu pictures, a slide change every %.2f s, %zu slide changes after the first\n", pictures, slideSeconds,
              slides - 1);
  const std::string album = (folder / "album.abm").string();
  char buffer[PictureFileNameSize];
  std::set<std::string> handedOut;
  std::vector<size_t> missed;
  double longestChange = 0;
  // One slide change as the saver makes it; true when a picture was named.
  const auto change = [&](int effect) {
    const double start = measure::WallSeconds();
    const bool named = library.getFile(window, buffer) != FALSE;
    HGLOBAL picture = nullptr;
    if (named) {
      handedOut.insert(buffer);
      picture = library.read(window, AlbumPictureBmp);
      if (IsNoPictureCode(picture)) picture = nullptr;
    }
    library.show(window, effect, picture);
    longestChange = std::max(longestChange, measure::WallSeconds() - start);
    return named;
  };

  const double processStart = measure::ProcessSeconds();
  const double opened = measure::WallSeconds();
  library.open(window, album.c_str());
  const bool firstNamed = change(0);
  double firstOnScreen = -1;
  while (firstOnScreen < 0 && measure::WallSeconds() - opened < 30) {
    Pump(10);
    if (ScreenLitAt(320, 240)) firstOnScreen = measure::WallSeconds() - opened;
  }
  std::printf("first slide change: %s\n", firstNamed ? "a picture named" : "no picture named (rendition being made)");
  std::printf("first picture on screen %.3f s after the open (wall clock)\n", firstOnScreen);
  handedOut.clear();
  for (size_t slide = 1; slide < slides; ++slide) {
    while (measure::WallSeconds() - opened < slide * slideSeconds) Pump(5);
    if (!change(1)) missed.push_back(slide);
  }
  const double wall = measure::WallSeconds() - opened;
  const double work = measure::ProcessSeconds() - processStart;
  std::printf("later slide changes with their picture: %zu of %zu, %zu distinct renditions\n",
              slides - 1 - missed.size(), slides - 1, handedOut.size());
  if (!missed.empty()) {
    std::printf("missed at slide changes:");
    for (size_t slide : missed) std::printf(" %zu", slide);
    std::printf("\n");
  }
  std::printf("longest slide change on the saver's thread %.1f ms; the run %.1f s wall, %.1f s process time"
              " (%.3f s a picture)\n",
              1000 * longestChange, wall, work, work / double(slides));
  std::printf("load average %s\n", measure::LoadAverage().c_str());
  library.free(window);
  DestroyWindow(window);
  return firstOnScreen >= 0 && missed.empty() ? 0 : 1;
}
