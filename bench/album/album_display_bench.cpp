// Fitting, drawing and transition figures for the album display, each against
// its anchor measured in the same run:
//  - fitting a 24-megapixel picture to 1920 x 1080 and drawing it, against
//    the JPEG loader decoding the same picture (the goal is a ratio <= 0.25);
//  - transition frames rendered (and rendered and drawn) per second at
//    1920 x 1080 (the goal is 50 or more), and the frames a real transition
//    presents in its second;
//  - pan and zoom: preparing a slide's source against the same decode (goal
//    <= 0.25), one frame's cost at 1920 x 1080, and a real show of moving
//    pictures for ten seconds: frames presented per second (goal >= 50) and
//    the process's CPU time per second of it (goal <= 30% of one core).
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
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
    const char* names[TransitionKinds] = {"crossfade", "wipe", "push", "dissolve"};
    constexpr int Frames = 100;
    for (int kind = 0; kind < TransitionKinds; ++kind) {
      const TransitionPlan plan = PlanTransition(static_cast<Transition>(kind), ScreenWidth, ScreenHeight, 7);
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
                  names[kind], ScreenWidth, ScreenHeight, 1 / render, render * 1e3, 1 / drawn);
    }
    ReleaseDC(window, screen);

    // A real transition: count the frames the display presents in its second.
    for (int kind = 0; kind < TransitionKinds; ++kind) {
      const unsigned before = DisplayActivityOf(window).framesPresented;
      ShowAlbumPicture(window, 1, CopyHandle(picture), nullptr);
      Pump(1200);
      std::printf("real transition %d: %u frames presented in its second\n", kind + 1,
                  DisplayActivityOf(window).framesPresented - before - 1);
    }
  }

  // Pan and zoom: preparing a slide against the decode (best of 5).
  albums::ShowSettings moving;
  moving.motion = albums::Motion::PanZoom;
  moving.caption = albums::Caption::Name;
  // Interleaved with decodes of the same picture, process CPU time summed
  // over the blocks (it moves in 10 ms steps).
  constexpr int Blocks = 8;
  double decodeSum = 0, prepareSum = 0, decodeCpuSum = 0, prepareCpuSum = 0;
  for (int block = 0; block < Blocks; ++block) {
    double start = measure::WallSeconds(), startCpu = measure::ProcessSeconds();
    const INT_PTR decoded = LoadJpegPicture(path);
    decodeSum += measure::WallSeconds() - start;
    decodeCpuSum += measure::ProcessSeconds() - startCpu;
    if (decoded != 0 && decoded != JpegCannotOpen) GlobalFree(reinterpret_cast<HGLOBAL>(decoded));
    HGLOBAL copy = CopyHandle(picture);
    start = measure::WallSeconds(), startCpu = measure::ProcessSeconds();
    ShowAlbumPicture(window, 0, copy, L"C:\\Photos\\Harbour at dawn.jpg", moving);
    prepareSum += measure::WallSeconds() - start;
    prepareCpuSum += measure::ProcessSeconds() - startCpu;
    Pump();
  }
  std::printf("pan and zoom: preparing a slide (source %d x %d, caption, first frame): %.1f ms a slide; ratio to "
              "the decode %.3f wall clock, %.3f process CPU time (%.0f / %.0f ms over %d slides) (goal <= 0.25)\n",
              int(ScreenWidth * PanZoomSourceScale + 0.5), int(ScreenHeight * PanZoomSourceScale + 0.5),
              prepareSum / Blocks * 1e3, prepareSum / decodeSum, prepareCpuSum / decodeCpuSum, prepareCpuSum * 1e3,
              decodeCpuSum * 1e3, Blocks);

  // One frame: resampling the source at a zoom between 1 and 1.15, and the caption.
  {
    Pixels32 source;
    source.width = int(ScreenWidth * PanZoomSourceScale + 0.5);
    source.height = int(ScreenHeight * PanZoomSourceScale + 0.5);
    source.pixels.resize(size_t(source.width) * source.height);
    for (size_t i = 0; i < source.pixels.size(); ++i) source.pixels[i] = static_cast<uint32_t>(i * 2654435761u) >> 8;
    std::vector<uint32_t> frame(size_t(ScreenWidth) * ScreenHeight);
    ResampleScratch scratch;
    const CaptionImage caption = DrawCaption(L"Harbour at dawn  \u2013  16 December 2026", ScreenWidth, ScreenHeight, 96);
    const RECT screenArea{0, 0, ScreenWidth, ScreenHeight};
    const MotionPath path = PlanMotion(3, false);
    // Thread CPU time (at worst in Wine's 10 ms steps): each part runs until
    // it has used at least 3 s, so a step is at most a third of a percent of it.
    auto perFrame = [](const auto& work) {
      const double start = measure::ThreadSeconds();
      int frames = 0;
      while (measure::ThreadSeconds() - start < 3.0) {
        for (int i = 0; i < 20; ++i) work(frames++);
      }
      return (measure::ThreadSeconds() - start) / frames;
    };
    constexpr int Frames = 600;
    const double resample = perFrame([&](int i) {
      ResampleView(source, ViewAt(path, double(i % Frames) / Frames, source.width, source.height), frame.data(),
                   ScreenWidth, ScreenWidth, ScreenHeight, scratch);
    });
    const double captioning = perFrame([&](int) { BlendCaption(caption, frame.data(), ScreenWidth, screenArea); });
    uint32_t* frameBits = nullptr;
    const win::GdiObject<HBITMAP> frameSection(win::CreateTopDownDibSection(ScreenWidth, ScreenHeight, &frameBits));
    std::memcpy(frameBits, frame.data(), frame.size() * 4);
    const win::MemoryDc frameDc;
    SelectObject(frameDc.get(), frameSection.get());
    HDC windowDc = GetDC(window);
    const double drawing = perFrame([&](int) {
      BitBlt(windowDc, 0, 0, ScreenWidth, ScreenHeight, frameDc.get(), 0, 0, SRCCOPY);
      GdiFlush();
    });
    ReleaseDC(window, windowDc);
    const double total = resample + captioning + drawing;
    std::printf("pan and zoom frame at %d x %d, thread CPU time: resampling %.2f ms, caption %.2f ms, drawing to the "
                "window %.2f ms; %.2f ms in all, %.0f%% of one core at 60 frames/s\n",
                ScreenWidth, ScreenHeight, resample * 1e3, captioning * 1e3, drawing * 1e3, total * 1e3,
                total * 60 * 100);
  }

  // A real show of moving pictures: ten seconds of motion, then ten seconds
  // with a new picture every 2.5 s (each with a one-second transition).
  for (int withSlides = 0; withSlides < 2; ++withSlides) {
    ShowAlbumPicture(window, 1, CopyHandle(picture), nullptr, moving);
    Pump(500);
    const unsigned before = DisplayActivityOf(window).framesPresented;
    const double start = measure::WallSeconds(), startCpu = measure::ProcessSeconds();
    constexpr double ShowSeconds = 10;
    for (int slide = 1; slide <= 4; ++slide) {
      Pump(DWORD(ShowSeconds / 4 * 1000));
      if (withSlides && slide < 4) ShowAlbumPicture(window, 1, CopyHandle(picture), nullptr, moving);
    }
    const double wall = measure::WallSeconds() - start, cpu = measure::ProcessSeconds() - startCpu;
    const unsigned frames = DisplayActivityOf(window).framesPresented - before;
    std::printf("real pan and zoom show%s, %.1f s: %.1f frames presented per second (goal >= 50), process CPU "
                "%.1f%% of one core (goal <= 30%%), paced by %s\n",
                withSlides ? " with a new picture and transition every 2.5 s (decode not counted: CPU includes "
                             "preparing each slide)"
                           : "",
                wall, frames / wall, cpu / wall * 100, PacingMethodName(DisplayActivityOf(window).pacing));
  }

  ReleaseAlbumDisplay(window);
  DestroyWindow(window);
  GlobalFree(picture);
  DeleteFileA(path);
  return 0;
}
