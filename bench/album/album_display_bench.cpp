// Fitting, drawing and transition figures for the album display, each against
// its anchor measured in the same run:
//  - fitting a 24-megapixel picture to 1920 x 1080 and drawing it, against
//    the JPEG loader decoding the same picture (the goal is a ratio <= 0.25);
//  - transition frames rendered (and rendered and drawn) per second at
//    1920 x 1080 (the goal is 50 or more), and the frames a real transition
//    presents in its second;
//  - pan and zoom: preparing a slide's source against the same decode (goal
//    <= 0.25; interleaved pairs, process CPU time, until the decodes have
//    summed the given seconds), one frame's cost at 1920 x 1080 part by part
//    in thread CPU time (resampling with the fastest kernels interleaved with
//    the portable ones, caption, drawing into the display's window, a look
//    into the message queue), and a real show of moving pictures for ten seconds: frames
//    presented per second (goal >= 50), the process's CPU time per second of
//    it (goal <= 30% of one core) and each thread's share.
// Clocks: a thread's CPU time is the kernel's schedstat of its task (ns), the
// process's is /proc/<pid>/stat (10 ms ticks), both read through Wine's Z:
// drive; the load average is printed beside the figures.
//
// Usage: album_display_bench [motion [seconds]]   "motion": the pan and zoom
// figures alone; seconds: processor time the decodes sum at least (10).
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "decode/jpeg_loader.h"
#include "caption.h"
#include "display.h"
#include "display_objects.h"
#include "motion.h"
#include "fit_scale.h"
#include "jpeg_fixtures.h"
#include "measure.h"
#include "message_pump.h"
#include "transitions.h"
#include "win/dib_section.h"
#include "win/scoped_handles.h"

using namespace album_display;

namespace {

constexpr int PictureWidth = 6000, PictureHeight = 4000;
constexpr int ScreenWidth = 1920, ScreenHeight = 1080;

// The Wine process's folder under Z:\proc, where the thread clock reads the
// kernel's count; "" where it does not.
const std::string& ProcFolder() {
  static const std::string folder = [] {
    const std::string clock = measure::ThreadClockName();
    const size_t task = clock.find("\\task\\");
    return clock.rfind("Z:\\proc\\", 0) == 0 && task != std::string::npos ? clock.substr(0, task) : "";
  }();
  return folder;
}

std::string ReadLine(const std::string& path) {
  char line[512] = "";
  if (FILE* file = std::fopen(path.c_str(), "r")) {
    if (!std::fgets(line, sizeof line, file)) line[0] = '\0';
    std::fclose(file);
  }
  return line;
}

// Processor time of the whole process, threads that have ended included:
// /proc/<pid>/stat (utime + stime, in the kernel's 1/100 s ticks), else
// GetProcessTimes.
double ProcessCpuSeconds() {
  const std::string stat = ProcFolder().empty() ? "" : ReadLine(ProcFolder() + "\\stat");
  const size_t name = stat.rfind(')');
  unsigned long long user = 0, system = 0;
  if (name != std::string::npos &&
      std::sscanf(stat.c_str() + name + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user,
                  &system) == 2)
    return static_cast<double>(user + system) / 100;
  return measure::ProcessSeconds();
}

// Every thread of the process now: the kernel's task id and its processor
// seconds (schedstat, nanoseconds).
std::map<std::string, double> TaskTimes() {
  std::map<std::string, double> times;
  if (ProcFolder().empty()) return times;
  WIN32_FIND_DATAA entry;
  const HANDLE search = FindFirstFileA((ProcFolder() + "\\task\\*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return times;
  do {
    if (entry.cFileName[0] < '1' || entry.cFileName[0] > '9') continue;
    unsigned long long nanoseconds = 0;
    std::sscanf(ReadLine(ProcFolder() + "\\task\\" + entry.cFileName + "\\schedstat").c_str(), "%llu", &nanoseconds);
    times[entry.cFileName] = static_cast<double>(nanoseconds) * 1e-9;
  } while (FindNextFileA(search, &entry));
  FindClose(search);
  return times;
}

// The machine's load average over the last minute (/proc/loadavg).
double LoadAverage() {
  double load = -1;
  std::sscanf(ReadLine("Z:\\proc\\loadavg").c_str(), "%lf", &load);
  return load;
}

// A photo-like 24 MP JPEG: smooth gradients with some texture.
bool WriteTestJpeg(const char* path) {
  uint32_t noise = 12345;
  const auto rows = [&noise](int y, uint8_t* row) {
    for (int x = 0; x < PictureWidth; ++x) {
      noise = noise * 1103515245 + 12345;
      const int texture = static_cast<int>((noise >> 16) & 15);
      row[x * 3 + 0] = static_cast<uint8_t>((x * 200 / PictureWidth) + texture);
      row[x * 3 + 1] = static_cast<uint8_t>((y * 200 / PictureHeight) + texture);
      row[x * 3 + 2] = static_cast<uint8_t>(((x + y) % 512 < 256 ? (x + y) % 256 : 255 - (x + y) % 256) / 2 + texture);
    }
  };
  return WriteFileBytes(path, EncodeJpeg({.width = PictureWidth, .height = PictureHeight, .quality = 90}, rows));
}

HGLOBAL CopyHandle(HGLOBAL source) {
  const SIZE_T size = GlobalSize(source);
  HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, size);
  if (!copy) return nullptr;
  std::memcpy(GlobalLock(copy), GlobalLock(source), size);
  GlobalUnlock(copy);
  GlobalUnlock(source);
  return copy;
}

}  // namespace

int main(int argc, char** argv) {
  // "motion": only the pan and zoom figures (and their anchor).
  const bool motionOnly = argc > 1 && std::strcmp(argv[1], "motion") == 0;
  // Processor seconds the pan-and-zoom decodes sum at least (second argument).
  const double figureSeconds = argc > 2 ? std::atof(argv[2]) : 10;
  char folder[MAX_PATH], path[MAX_PATH];
  GetTempPathA(MAX_PATH, folder);
  GetTempFileNameA(folder, "pab", 0, path);
  if (!WriteTestJpeg(path)) {
    std::printf("cannot write the test JPEG\n");
    return 1;
  }

  // Anchor: the JPEG loader decoding the picture (best of 3).
  double decode = 1e9, decodeCpu = 1e9;
  HGLOBAL picture = nullptr;
  for (int run = 0; run < 3; ++run) {
    const double start = measure::WallSeconds(), startCpu = measure::ProcessSeconds();
    const INT_PTR result = LoadJpegPicture(path);
    decode = std::min(decode, measure::WallSeconds() - start);
    decodeCpu = std::min(decodeCpu, measure::ProcessSeconds() - startCpu);
    if (result == 0 || result == JpegCannotOpen) {
      std::printf("the JPEG loader failed\n");
      return 1;
    }
    if (picture) GlobalFree(picture);
    picture = reinterpret_cast<HGLOBAL>(result);
  }

  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = DefWindowProcW;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  windowClass.lpszClassName = L"BenchSaverWindow";
  windowClass.style = CS_OWNDC;
  RegisterClassW(&windowClass);
  HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"bench", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0,
                                0, ScreenWidth, ScreenHeight, nullptr, nullptr, windowClass.hInstance, nullptr);
  Pump();

  if (!motionOnly) {
    // Fitting and drawing, through the library's entry (best of 3).
    double show = 1e9, showCpu = 1e9, scaleOnly = 1e9;
    for (int run = 0; run < 5; ++run) {
      HGLOBAL copy = CopyHandle(picture);
      const double start = measure::WallSeconds(), startCpu = measure::ProcessSeconds();
      ShowAlbumPicture(window, 0, copy, nullptr);
      show = std::min(show, measure::WallSeconds() - start);
      showCpu = std::min(showCpu, measure::ProcessSeconds() - startCpu);
      Pump();
    }
    {
      DibView view;
      ReadDibView(static_cast<const uint8_t*>(GlobalLock(picture)), GlobalSize(picture), view);
      const SIZE fitted = FittedSize(view.width, view.height, ScreenWidth, ScreenHeight);
      std::vector<uint32_t> scaled(size_t(fitted.cx) * fitted.cy);
      for (int run = 0; run < 5; ++run) {
        const double start = measure::WallSeconds();
        ScaleDib(view, fitted.cx, fitted.cy, scaled.data(), fitted.cx);
        scaleOnly = std::min(scaleOnly, measure::WallSeconds() - start);
      }
      GlobalUnlock(picture);
    }
    std::printf("24 MP (%d x %d) JPEG decode (LoadJpegPicture): %.1f ms\n", PictureWidth, PictureHeight, decode * 1e3);
    std::printf("fit to %d x %d and draw (ShowAlbumPicture, no effect): %.1f ms, of which scaling %.1f ms\n",
                ScreenWidth, ScreenHeight, show * 1e3, scaleOnly * 1e3);
    std::printf("ratio fit+draw / decode: %.3f wall clock, %.3f process CPU time (%.0f / %.0f ms) (goal <= 0.25)\n",
                show / decode, showCpu / decodeCpu, showCpu * 1e3, decodeCpu * 1e3);

    // Transition frames: rendering alone, and rendering plus drawing to the window.
    std::vector<uint32_t> from(ScreenWidth * ScreenHeight), to(ScreenWidth * ScreenHeight);
    for (size_t i = 0; i < from.size(); ++i) {
      from[i] = static_cast<uint32_t>(i * 2654435761u) & 0x00FFFFFF;
      to[i] = static_cast<uint32_t>(i * 40503u) & 0x00FFFFFF;
    }
    uint32_t* bits = nullptr;
    const win::GdiObject<HBITMAP> section(win::CreateTopDownDibSection(ScreenWidth, ScreenHeight, &bits));
    const win::MemoryDc memory;
    SelectObject(memory.get(), section.get());
    HDC screen = GetDC(window);
    constexpr int Frames = 100;
    for (int kind = 0; kind < TransitionKinds(); ++kind) {
      const TransitionPlan plan = PlanTransition(MixedTransition(kind), ScreenWidth, ScreenHeight, 7);
      double start = measure::WallSeconds();
      for (int frame = 0; frame < Frames; ++frame)
        RenderTransition(plan, from.data(), to.data(), bits, frame * ProgressEnd / Frames);
      const double render = (measure::WallSeconds() - start) / Frames;
      start = measure::WallSeconds();
      for (int frame = 0; frame < Frames; ++frame) {
        GdiFlush();
        RenderTransition(plan, from.data(), to.data(), bits, frame * ProgressEnd / Frames);
        BitBlt(screen, 0, 0, ScreenWidth, ScreenHeight, memory.get(), 0, 0, SRCCOPY);
      }
      GdiFlush();
      const double drawn = (measure::WallSeconds() - start) / Frames;
      std::printf("%-9s at %d x %d: rendering %.0f frames/s (%.2f ms), rendering and drawing %.0f frames/s\n",
                  TransitionName(MixedTransition(kind)), ScreenWidth, ScreenHeight, 1 / render, render * 1e3, 1 / drawn);
    }
    ReleaseDC(window, screen);

    // A real transition: count the frames the display presents in its second.
    for (int kind = 0; kind < TransitionKinds(); ++kind) {
      const unsigned before = DisplayActivityOf(window).framesPresented;
      ShowAlbumPicture(window, 1, CopyHandle(picture), nullptr);
      Pump(1200);
      std::printf("real transition %d: %u frames presented in its second\n", kind + 1,
                  DisplayActivityOf(window).framesPresented - before - 1);
    }
  }

  // Pan and zoom: preparing a slide against the decode of the same picture,
  // interleaved (each in turn first) until the decodes have summed the
  // given seconds of processor time. Preparing shares a large picture with a
  // second thread, so both sides are timed by the whole process's clock.
  std::printf("clocks: thread CPU %s; process CPU %s; load average %.2f\n", measure::ThreadClockName().c_str(),
              ProcFolder().empty() ? "GetProcessTimes (10 ms steps)" : "/proc/<pid>/stat (10 ms ticks)", LoadAverage());
  albums::ShowSettings moving;
  moving.motion = albums::Motion::PanZoom;
  moving.caption = albums::Caption::Name;
  {
    std::vector<double> prepareCpu, decodeCpu, prepareWall, decodeWall;
    double decodeSum = 0;
    const auto decodeOnce = [&] {
      const double start = measure::WallSeconds(), startCpu = ProcessCpuSeconds();
      const INT_PTR decoded = LoadJpegPicture(path);
      decodeCpu.push_back(ProcessCpuSeconds() - startCpu);
      decodeWall.push_back(measure::WallSeconds() - start);
      decodeSum += decodeCpu.back();
      if (decoded != 0 && decoded != JpegCannotOpen) GlobalFree(reinterpret_cast<HGLOBAL>(decoded));
    };
    const auto prepareOnce = [&] {
      HGLOBAL copy = CopyHandle(picture);
      const double start = measure::WallSeconds(), startCpu = ProcessCpuSeconds();
      ShowAlbumPicture(window, 0, copy, L"C:\\Photos\\Harbour at dawn.jpg", moving);
      prepareCpu.push_back(ProcessCpuSeconds() - startCpu);
      prepareWall.push_back(measure::WallSeconds() - start);
      Pump();
    };
    const double loadBefore = LoadAverage();
    for (int pair = 0; pair < 8 || decodeSum < figureSeconds; ++pair) {
      if (pair % 2) {
        prepareOnce();
        decodeOnce();
      } else {
        decodeOnce();
        prepareOnce();
      }
    }
    const measure::Spread cpu = measure::Summarise(prepareCpu, decodeCpu);
    const measure::Spread wall = measure::Summarise(prepareWall, decodeWall);
    const size_t slides = prepareCpu.size();
    std::printf("pan and zoom: preparing a slide (source %d x %d, caption, first frame) against the 24 MP decode, "
                "%zu of each, load average %.2f to %.2f:\n"
                "  process CPU %.1f ms against %.1f ms a picture: ratio of sums %.3f (goal <= 0.25); per pair min "
                "%.3f median %.3f max %.3f; wall clock ratio %.3f\n",
                int(ScreenWidth * PanZoomSourceScale + 0.5), int(ScreenHeight * PanZoomSourceScale + 0.5), slides,
                loadBefore, LoadAverage(), cpu.sumA / slides * 1e3, cpu.sumB / slides * 1e3, cpu.ratioOfSums, cpu.min,
                cpu.median, cpu.max, wall.ratioOfSums);
  }

  // One frame, part by part, in this thread's processor time: resampling the
  // source at a zoom between 1 and 1.15 straight into a DIB section (with the
  // fastest kernels and, interleaved with them, the portable ones), the
  // caption, drawing the frame into the display's window, and one look into
  // the thread's message queue (as the frame thread does after each frame,
  // so that Wine puts it on the screen).
  {
    ShowAlbumPicture(window, 0, CopyHandle(picture), nullptr);  // a still picture: no frames meanwhile
    Pump();
    Pixels32 source;
    source.width = int(ScreenWidth * PanZoomSourceScale + 0.5);
    source.height = int(ScreenHeight * PanZoomSourceScale + 0.5);
    source.pixels.resize(size_t(source.width) * source.height);
    for (size_t i = 0; i < source.pixels.size(); ++i) source.pixels[i] = static_cast<uint32_t>(i * 2654435761u) >> 8;
    uint32_t* frame = nullptr;
    const win::GdiObject<HBITMAP> frameSection(win::CreateTopDownDibSection(ScreenWidth, ScreenHeight, &frame));
    ResampleScratch scratch;
    const CaptionImage caption = DrawCaption(L"Harbour at dawn  \u2013  16 December 2026", ScreenWidth, ScreenHeight, 96);
    const RECT screenArea{0, 0, ScreenWidth, ScreenHeight};
    const MotionPath path = PlanMotion(3, false);
    constexpr int Frames = 600;
    const auto resample = [&](int i, ResampleKernels kernels) {
      ResampleView(source, ViewAt(path, double(i * 13 % Frames) / Frames, source.width, source.height), frame,
                   ScreenWidth, ScreenWidth, ScreenHeight, scratch, kernels);
    };
    std::vector<double> fastest, portable;
    constexpr int Blocks = 12, FramesPerBlock = 40;
    for (int block = 0; block < Blocks; ++block) {
      for (int side : {block % 2, 1 - block % 2}) {
        const double start = measure::ThreadSeconds();
        for (int i = 0; i < FramesPerBlock; ++i)
          resample(block * FramesPerBlock + i, side ? ResampleKernels::Portable : FastestResampleKernels());
        (side ? portable : fastest).push_back(measure::ThreadSeconds() - start);
      }
    }
    const measure::Spread kernels = measure::Summarise(fastest, portable);
    const double resampling = kernels.sumA / (Blocks * FramesPerBlock);
    // Each of the other parts runs until it has used a second.
    auto perFrame = [](const auto& work) {
      const double start = measure::ThreadSeconds();
      int frames = 0;
      while (measure::ThreadSeconds() - start < 1.0) {
        for (int i = 0; i < 20; ++i) work(frames++);
      }
      return (measure::ThreadSeconds() - start) / frames;
    };
    const double captioning = perFrame([&](int) { BlendCaption(caption, frame, ScreenWidth, screenArea); });
    const win::MemoryDc frameDc;
    SelectObject(frameDc.get(), frameSection.get());
    HWND display = GetWindow(window, GW_CHILD);  // the display's own window, which the frames go to
    const double drawing = perFrame([&](int) {
      HDC dc = GetDC(display);
      BitBlt(dc, 0, 0, ScreenWidth, ScreenHeight, frameDc.get(), 0, 0, SRCCOPY);
      ReleaseDC(display, dc);
      ValidateRect(display, nullptr);
      GdiFlush();
    });
    const double messaging = perFrame([&](int) {
      MSG none;
      PeekMessageW(&none, nullptr, 0, 0, PM_NOREMOVE);
    });
    const double total = resampling + captioning + drawing + messaging;
    std::printf("pan and zoom frame at %d x %d, thread CPU: resampling %.2f ms (%s kernels; the portable ones %.2f ms, "
                "ratio %.3f, blocks min %.3f median %.3f max %.3f), caption %.2f ms, drawing into the window %.2f ms, "
                "looking into the queue %.2f ms; %.2f ms in all, %.1f%% of one core at 60 frames/s; load average %.2f\n",
                ScreenWidth, ScreenHeight, resampling * 1e3,
                FastestResampleKernels() == ResampleKernels::Ssse3 ? "SSSE3" : "portable",
                kernels.sumB / (Blocks * FramesPerBlock) * 1e3, kernels.ratioOfSums, kernels.min, kernels.median,
                kernels.max, captioning * 1e3, drawing * 1e3, messaging * 1e3, total * 1e3, total * 60 * 100,
                LoadAverage());
  }

  // A real show of moving pictures: ten seconds of motion alone, then a new
  // picture (each with a one-second transition) every 2.5 s, a brisk pace,
  // and every 8.5 s, the saver's default (ten ticks of 850 ms). The
  // process's CPU, and each thread's (the saver's thread, which prepares the
  // slides; the frame pacer's, which makes every frame; Wine's own), over the
  // frames presented.
  struct ShowPace {
    double slideSeconds;  // 0: one picture throughout
    int slides;
    const char* title;
  };
  constexpr ShowPace Paces[] = {
      {0, 1, ""},
      {2.5, 4, " with a new picture and transition every 2.5 s (decode not counted: CPU includes preparing each slide)"},
      {8.5, 3, " with a new picture and transition every 8.5 s, the default pace (decode not counted)"},
  };
  for (const ShowPace& pace : Paces) {
    const bool withSlides = pace.slideSeconds > 0;
    ShowAlbumPicture(window, 1, CopyHandle(picture), nullptr, moving);
    if (withSlides) {  // one slide at the pace first: the display learns a slide's length from the last interval
      Pump(DWORD(pace.slideSeconds * 1000));
      ShowAlbumPicture(window, 1, CopyHandle(picture), nullptr, moving);
    }
    Pump(500);
    const unsigned before = DisplayActivityOf(window).framesPresented;
    const std::map<std::string, double> tasksBefore = TaskTimes();
    const double start = measure::WallSeconds(), startCpu = ProcessCpuSeconds(), loadBefore = LoadAverage();
    const double slideSeconds = withSlides ? pace.slideSeconds : 10.0 / 4;
    const int slides = withSlides ? pace.slides : 4;
    for (int slide = 1; slide <= slides; ++slide) {
      Pump(DWORD(slideSeconds * 1000));
      if (withSlides && slide < slides) ShowAlbumPicture(window, 1, CopyHandle(picture), nullptr, moving);
    }
    const double wall = measure::WallSeconds() - start, cpu = ProcessCpuSeconds() - startCpu;
    const std::map<std::string, double> tasksAfter = TaskTimes();
    const unsigned frames = DisplayActivityOf(window).framesPresented - before;
    std::printf("real pan and zoom show%s, %.1f s, load average %.2f to %.2f: %.1f frames presented per second "
                "(goal >= 50), process CPU %.1f%% of one core (goal <= 30%%), %.2f ms a frame, paced by %s\n",
                pace.title,
                wall, loadBefore, LoadAverage(), frames / wall, cpu / wall * 100, cpu / std::max(frames, 1u) * 1e3,
                PacingMethodName(DisplayActivityOf(window).pacing));
    const std::string mainTask = ProcFolder().substr(ProcFolder().rfind('\\') + 1);
    for (const auto& [task, after] : tasksAfter) {
      const auto found = tasksBefore.find(task);
      const double used = after - (found == tasksBefore.end() ? 0 : found->second);
      if (used < wall * 0.001) continue;  // idle threads
      std::printf("  thread %s%s: %.2f%% of one core, %.3f ms a frame\n", task.c_str(),
                  task == mainTask ? " (the saver's: it prepares each slide)" : "", used / wall * 100, used / std::max(frames, 1u) * 1e3);
    }
  }

  ReleaseAlbumDisplay(window);
  DestroyWindow(window);
  GlobalFree(picture);
  DeleteFileA(path);
  return 0;
}
