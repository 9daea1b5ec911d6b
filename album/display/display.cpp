#include "display.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <atomic>
#include <memory>
#include <vector>

#include "blur_fill.h"
#include "caption.h"
#include "display_objects.h"
#include "exif_orientation.h"
#include "fit_scale.h"
#include "frame_pacer.h"
#include "motion.h"
#include "screen_turns.h"
#include "transitions.h"
#include "window_screens.h"
#include "win/clock.h"
#include "win/window.h"
#include "win/dib_section.h"
#include "win/dpi.h"
#include "win/scoped_handles.h"

namespace album_display {

namespace {

constexpr wchar_t DisplayClassName[] = L"PellmarAlbumDisplay";
// Until two pictures have come, a slide is expected to stay this long.
constexpr double FirstSlideSeconds = 8;
// Slides that have left the screen keep their sources as spares (a few).
constexpr size_t SpareSourcesKept = 2;
// A caption that tells the time looks at the clock at least this often
// between minutes, so that a clock set forward or back shows soon.
constexpr double ClockCheckSeconds = 10;

// A 32-bit top-down DIB section that the display draws into directly; it
// owns its bitmap, and frames change roles by swapping their owners.
struct Frame {
  win::GdiObject<HBITMAP> bitmap;
  uint32_t* bits = nullptr;
  int width = 0;
  int height = 0;

  size_t Pixels() const { return size_t{static_cast<unsigned>(width)} * static_cast<unsigned>(height); }
  void Clear() { std::memset(bits, 0, Pixels() * 4); }
  void CopyFrom(const Frame& other) { std::memcpy(bits, other.bits, Pixels() * 4); }
};
using FramePtr = std::unique_ptr<Frame>;

FramePtr MakeFrame(int width, int height) {
  FramePtr frame(new (std::nothrow) Frame);
  if (!frame) return nullptr;
  frame->bitmap.reset(win::CreateTopDownDibSection(width, height, &frame->bits));
  if (!frame->bitmap.get()) return nullptr;
  frame->width = width;
  frame->height = height;
  return frame;
}

// One picture moving under pan and zoom: its sources and where they go.
struct PlacedSource {
  RECT target;  // where the picture lies at zoom 1; its motion never leaves it
  size_t source;
};

struct Slide {
  bool moving = false;
  std::vector<Pixels32> sources;  // upright, PanZoomSourceScale times their targets
  std::vector<PlacedSource> placed;
  std::vector<RECT> areas;
  bool portrait = false;
  MotionPath path;
  LONGLONG start = 0;   // performance-counter ticks when it came
  LONGLONG length = 1;  // ticks its motion takes
  CaptionImage caption;
  std::vector<CaptionImage> areaCaptions;  // a pair: each area's own caption, in place of caption
  std::vector<Pixels32> fills;  // for each area, what fills its bars (fill = blur); none: black
};

// The caption drawn in the slide's index-th area.
const CaptionImage& CaptionOfArea(const Slide& slide, size_t index) {
  return index < slide.areaCaptions.size() ? slide.areaCaptions[index] : slide.caption;
}

// A caption that tells the time, drawn again at each minute: what it says,
// what it is drawn for, and where it lies. A still picture's caption is laid
// into the frame that shows it (`shown`), over the pixels kept from under it;
// a moving picture's replaces its slide's caption, which every frame lays.
struct TimedCaption {
  CaptionLine line;
  int width = 0, height = 0, dpi = 96;  // the areas it is drawn for
  albums::CaptionPlace place = albums::CaptionPlace::BottomRight;
  ULONGLONG minute = 0;  // the minute of the local clock it shows
  bool moving = false;   // a caption of the screen's current slide (index), not in a frame
  size_t index = 0;      // which caption of the slide
  std::vector<RECT> areas;               // where it lies in the screen's frames
  std::vector<CaptionBackground> under;  // a still picture's: for each area, its pixels without the caption
};

// The display of one part of the window with pictures of its own (one
// monitor, or the whole window when it meets only one): its frames, the
// picture it shows (and the one before, in a transition) and its transition.
struct Screen {
  RECT place{};             // in the window's client area
  std::vector<RECT> areas;  // where its pictures go, in its frames
  FramePtr shown;     // the current picture (the target of a running transition)
  FramePtr from;      // where a running transition started; spare otherwise
  FramePtr onScreen;  // the transition frame last drawn
  FramePtr spare;     // the saver's thread composes the next still picture into it
  bool hasPicture = false;  // its frames hold a picture (they are black when just made)
  bool animating = false;   // a transition is running
  TransitionPlan plan;
  LONGLONG start = 0;
  LONGLONG transitionLength = 1;  // ticks
  unsigned transitions = 0;
  // Pan and zoom: the picture shown and, during a transition, the one before
  // it (still moving when previousMoving; otherwise `from` holds it frozen).
  Slide current, previous;
  bool previousMoving = false;
  // Sources of slides that have left the screen, for the next ones: touching
  // fresh memory can cost as much as the scaling that fills it.
  std::vector<Pixels32> spareSources;
  LONGLONG lastPictureAt = 0;
  LONGLONG slideInterval = 0;  // between the last two pictures; 0 until known
  unsigned slides = 0;
  std::vector<TimedCaption> timedCaptions;  // of the picture that came last: those that tell the time
};

// Everything shown in one saver window. Its child window owns it (window
// data), so it lives exactly as long as that window.
//
// Two threads use it: the saver's (PD_SHOWALBUM, painting, teardown) and the
// frame pacer's, which makes every animation frame. The screens, the memory
// DC and the scratch are touched only under the pacer's lock; the saver's
// thread composes the next picture without it (into a screen's spare frame
// or a slide of its own) and takes it only to bring the picture in.
// The display of a saver window. It lives as long as its child window: the
// window base ties the two at WM_NCCREATE, and the display goes with the
// window's WM_NCDESTROY.
struct Display final : win::Window {
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) override;
  // Once the window is made, the display is the window's: it goes with it.
  void Destroyed() override {
    if (ownedByWindow) delete this;
  }
  bool ownedByWindow = false;

  HWND parent = nullptr;
  HWND child = nullptr;
  win::MemoryDc memoryDc;
  FramePacer pacer;
  ResampleScratch scratch;
  std::vector<Screen> screens;  // one per monitor, left to right; nothing covers what no monitor shows
  ScreenTurns turns;            // screens = each: which screen takes the next picture
  std::atomic<unsigned> framesPresented{0};
  LONGLONG clockDue = 0;  // ticks when the captions' clock is looked at next; 0: no caption tells the time
  unsigned captionsRedrawn = 0;
};

HINSTANCE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&ThisModule), &module);
  return module;
}

Display* DisplayOfChild(HWND child) { return static_cast<Display*>(win::Window::FromHandle(child)); }

HWND DisplayChildOf(HWND parent) {
  return IsWindow(parent) ? FindWindowExW(parent, nullptr, DisplayClassName, nullptr) : nullptr;
}

Display* DisplayOf(HWND parent) {
  HWND child = DisplayChildOf(parent);
  return child ? DisplayOfChild(child) : nullptr;
}

const Frame* DisplayedFrame(const Screen& screen) {
  return (screen.animating ? screen.onScreen : screen.shown).get();
}

// The one paint routine: WM_PAINT, WM_PRINTCLIENT and every animation frame
// (only the screens it changed, when changed is given).
void PaintDisplay(const Display& display, HDC dc, const std::vector<bool>* changed = nullptr) {
  for (size_t i = 0; i < display.screens.size(); ++i) {
    if (changed && !(*changed)[i]) continue;
    const Screen& screen = display.screens[i];
    const Frame* frame = DisplayedFrame(screen);
    if (!frame || !display.memoryDc.get()) {
      FillRect(dc, &screen.place, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
      continue;
    }
    // Selected only for the copy, so that no frame is ever freed while selected.
    const win::Selection selected(display.memoryDc.get(), frame->bitmap.get());
    BitBlt(dc, screen.place.left, screen.place.top, frame->width, frame->height, display.memoryDc.get(), 0, 0,
           SRCCOPY);
  }
}

// Draws what the display shows into its window, under the lock. The saver's
// thread also validates the window (what it draws is the whole picture);
// the frame thread leaves the window's update state alone.
enum class Thread { Saver, Frames };
void Present(Display& display, Thread thread, const std::vector<bool>* changed = nullptr) {
  if (!display.child) return;
  if (const win::WindowDc dc(display.child); dc.get()) {
    PaintDisplay(display, dc.get(), changed);
    ++display.framesPresented;
  }
  if (thread == Thread::Saver) {
    ValidateRect(display.child, nullptr);
  } else {
    // Under Wine what is drawn into a window reaches the screen when a thread
    // of the process finds its message queue empty: the saver's thread may
    // be busy for a long time, so the frame thread looks into its own (it
    // has no windows; nothing is taken).
    MSG none;
    PeekMessageW(&none, nullptr, 0, 0, PM_NOREMOVE);
  }
}

void StopTransition(Screen& screen) {
  screen.animating = false;
  screen.plan = TransitionPlan{};
}

void RetireSlide(Screen& screen, Slide& slide) {
  for (Pixels32& source : slide.sources)
    if (screen.spareSources.size() < SpareSourcesKept) screen.spareSources.push_back(std::move(source));
  slide = Slide{};
}

// The transition is over: the new picture alone is on screen.
void EndTransition(Screen& screen) {
  StopTransition(screen);
  RetireSlide(screen, screen.previous);
}

// A moving picture moves all the time it is on screen.
bool MotionRunning(const Screen& screen) { return screen.current.moving; }

bool WantsFrames(const Screen& screen) { return screen.animating || MotionRunning(screen); }

bool AnyScreenWantsFrames(const Display& display) {
  return std::any_of(display.screens.begin(), display.screens.end(), WantsFrames);
}

// A crossfade drawn while the new picture is resampled: each of its pixels
// blended over the old picture's (in `from`) as it is made, into `out`;
// `spare` is working space for the pixels under its caption.
struct FadeOver {
  const Frame& from;
  Frame& out;
  Frame& spare;
  unsigned alpha;
};

// Draws the slide as it stands at now into frame: each area's picture at its
// zoom and pan, black around it, and its caption. With clips (one for each
// area), only what lies inside them is drawn: what a frame of a wipe or a
// push shows of the picture. With a fade, the slide is drawn blended over
// the old picture into fade->out instead of into frame.
void RenderSlide(const Slide& slide, LONGLONG now, Frame& frame, ResampleScratch& scratch,
                 const std::vector<RECT>* clips = nullptr, const FadeOver* fade = nullptr) {
  Frame& out = fade ? fade->out : frame;
  const double progress = PathProgress(static_cast<double>(now - slide.start) / static_cast<double>(slide.length));
  auto clipOf = [&](size_t i, const RECT& rect) {
    RECT clipped = rect;
    if (clips && i < clips->size()) IntersectRect(&clipped, &rect, &(*clips)[i]);
    return clipped;
  };
  auto at = [](const Frame& target, int x, int y) { return target.bits + ptrdiff_t{y} * target.width + x; };
  for (size_t i = 0; i < slide.placed.size(); ++i) {
    const PlacedSource& placed = slide.placed[i];
    const Pixels32& source = slide.sources[placed.source];
    const RECT& target = placed.target;
    const RECT drawn = clipOf(i, target);
    if (IsRectEmpty(&drawn)) continue;
    const OutputPart part{drawn.left - target.left, drawn.top - target.top, drawn.right - drawn.left,
                          drawn.bottom - drawn.top};
    const BlendUnder under = fade ? BlendUnder{at(fade->from, drawn.left, drawn.top), fade->from.width, fade->alpha}
                                  : BlendUnder{};
    ResampleView(source, ViewAt(slide.path, progress, source.width, source.height), at(out, drawn.left, drawn.top),
                 out.width, target.right - target.left, target.bottom - target.top, scratch,
                 FastestResampleKernels(), &part, fade ? &under : nullptr);
  }
  for (size_t i = 0; i < slide.areas.size() && i < slide.placed.size(); ++i) {
    const RECT& area = slide.areas[i];
    const RECT& target = slide.placed[i].target;
    const Pixels32* fill = i < slide.fills.size() && !slide.fills[i].pixels.empty() ? &slide.fills[i] : nullptr;
    // A bar's row as the slide has it: black, or its blurred fill.
    auto barRow = [&](int left, int right, int y) -> const uint32_t* {
      if (!fill) {
        scratch.mixed.assign(size_t(right - left), 0);
        return scratch.mixed.data();
      }
      return fill->pixels.data() + size_t(y - area.top) * fill->width + (left - area.left);
    };
    auto black = [&](int left, int right, int top, int bottom) {
      const RECT bar = clipOf(i, RECT{left, top, right, bottom});
      for (int y = bar.top; y < bar.bottom; ++y) {
        if (bar.right <= bar.left) break;
        if (!fade) {
          if (fill)
            std::memcpy(at(out, bar.left, y), barRow(bar.left, bar.right, y), size_t(bar.right - bar.left) * 4);
          else
            std::memset(at(out, bar.left, y), 0, size_t(bar.right - bar.left) * 4);
          continue;
        }
        // The new picture's bars fade in over the old picture.
        BlendPixels(at(fade->from, bar.left, y), barRow(bar.left, bar.right, y), at(out, bar.left, y),
                    size_t(bar.right - bar.left), fade->alpha);
      }
    };
    black(area.left, area.right, area.top, target.top);
    black(area.left, area.right, target.bottom, area.bottom);
    black(area.left, target.left, target.top, target.bottom);
    black(target.right, area.right, target.top, target.bottom);
    if (!fade) {
      BlendCaption(CaptionOfArea(slide, i), out.bits, out.width, area);
      continue;
    }
    // Under the caption: the new picture's pixels with it, drawn apart, then faded in.
    const RECT caption = CaptionRect(CaptionOfArea(slide, i), area);
    if (IsRectEmpty(&caption)) continue;
    std::vector<RECT> only(slide.areas.size(), RECT{0, 0, 0, 0});
    only[i] = caption;
    RenderSlide(slide, now, fade->spare, scratch, &only);
    for (int y = caption.top; y < caption.bottom; ++y)
      BlendPixels(at(fade->from, caption.left, y), at(fade->spare, caption.left, y), at(out, caption.left, y),
                  size_t(caption.right - caption.left), fade->alpha);
  }
}

bool CoversFrame(const std::vector<RECT>& areas, const Frame& frame) {
  size_t pixels = 0;
  for (const RECT& area : areas) pixels += size_t(area.right - area.left) * size_t(area.bottom - area.top);
  return pixels == frame.Pixels();  // areas never overlap
}

// The clips of the transition's areas for each of the slide's areas: the
// clip of the area it lies in (a pair has two in one).
std::vector<RECT> ClipsOfSlide(const Slide& slide, const std::vector<RECT>& planAreas, const std::vector<RECT>& clips) {
  std::vector<RECT> ofSlide;
  for (const RECT& area : slide.areas) {
    RECT clip{0, 0, 0, 0}, meet;
    for (size_t i = 0; i < planAreas.size() && i < clips.size(); ++i)
      if (IntersectRect(&meet, &area, &planAreas[i])) {
        clip = clips[i];
        break;
      }
    ofSlide.push_back(clip);
  }
  return ofSlide;
}

// Renders what the screen shows at now: the moving picture, the transition,
// or both. In a wipe or a push, each moving picture is resampled only where
// the frame shows it; in a crossfade to a moving picture, the new picture is
// blended over the old one as it is resampled, in one pass.
void RenderScreen(Screen& screen, LONGLONG now, ResampleScratch& scratch) {
  GdiFlush();
  if (screen.animating && now - screen.start >= screen.transitionLength) EndTransition(screen);
  if (!screen.animating) {
    if (screen.current.moving) RenderSlide(screen.current, now, *screen.shown, scratch);
    return;
  }
  const LONGLONG elapsed = std::max<LONGLONG>(0, now - screen.start);
  const auto progress = static_cast<uint32_t>(elapsed * ProgressEnd / screen.transitionLength);
  const bool matched = screen.plan.areas.size() == screen.areas.size();
  std::vector<RECT> fromClips, toClips;
  for (size_t i = 0; i < screen.plan.areas.size(); ++i) {
    const VisibleColumns visible = VisibleIn(screen.plan, i, progress);
    const RECT& area = screen.plan.areas[i];
    fromClips.push_back({area.left + visible.fromBegin, area.top, area.left + visible.fromEnd, area.bottom});
    toClips.push_back({area.left + visible.toBegin, area.top, area.left + visible.toEnd, area.bottom});
  }
  if (screen.previousMoving) {
    const std::vector<RECT> clips = ClipsOfSlide(screen.previous, screen.plan.areas, fromClips);
    RenderSlide(screen.previous, now, *screen.from, scratch, matched ? &clips : nullptr);
  }
  if (screen.current.moving && screen.plan.kind == Transition::Crossfade && matched &&
      CoversFrame(screen.current.areas, *screen.onScreen)) {
    const FadeOver fade{*screen.from, *screen.onScreen, *screen.shown, CrossfadeWeight(progress)};
    RenderSlide(screen.current, now, *screen.shown, scratch, nullptr, &fade);
    return;
  }
  if (screen.current.moving) {
    const std::vector<RECT> clips = ClipsOfSlide(screen.current, screen.plan.areas, toClips);
    RenderSlide(screen.current, now, *screen.shown, scratch, matched ? &clips : nullptr);
  }
  RenderTransition(screen.plan, screen.from->bits, screen.shown->bits, screen.onScreen->bits, progress);
}

void TickCaptionClock(Display& display, LONGLONG now, std::vector<bool>& changed);

// One animation frame, on the frame pacer's thread under its lock; also the
// wake-up for the clock in captions.
void FrameTick(Display& display) {
  const LONGLONG now = win::Ticks();
  bool wanted = false;
  std::vector<bool> changed(display.screens.size(), false);  // screens that stand still are not drawn again
  TickCaptionClock(display, now, changed);
  for (size_t i = 0; i < display.screens.size(); ++i) {
    Screen& screen = display.screens[i];
    if (!WantsFrames(screen)) continue;
    wanted = changed[i] = true;
    RenderScreen(screen, now, display.scratch);
  }
  if (!wanted) {
    display.pacer.Run(false);
    if (std::find(changed.begin(), changed.end(), true) != changed.end()) Present(display, Thread::Frames, &changed);
    return;
  }
  Present(display, Thread::Frames, &changed);
}

LRESULT Display::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCHITTEST:
      return HTTRANSPARENT;  // every click and move goes to the saver window
    case WM_MOUSEACTIVATE:
      return MA_NOACTIVATE;
    case WM_ERASEBKGND:
      return 1;  // the paint covers every pixel; erasing would flash black
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window_, &paint);
      {
        const auto hold = pacer.Lock();
        PaintDisplay(*this, dc);
      }
      EndPaint(window_, &paint);
      return 0;
    }
    case WM_PRINTCLIENT: {
      const auto hold = pacer.Lock();
      PaintDisplay(*this, reinterpret_cast<HDC>(wParam));
      return 0;
    }
    case WM_DESTROY:
      // No frame is drawn into the window once it starts to go.
      pacer.Stop();
      break;
  }
  return DefWindowProcW(window_, message, wParam, lParam);
}

// The child windows' class: no background, the frames cover every pixel.
bool RegisterDisplayClass() { return win::Window::Register(ThisModule(), DisplayClassName); }

// The display of a saver window, in a child window that owns it.
Display* CreateDisplay(HWND parent, int width, int height) {
  if (!RegisterDisplayClass()) return nullptr;
  std::unique_ptr<Display> display(new (std::nothrow) Display);
  if (!display || !display->memoryDc.get()) return nullptr;
  display->parent = parent;
  // Disabled and transparent to hit-testing: it never takes focus, activation
  // or input, and the saver window keeps seeing every key and mouse move.
  HWND child = CreateWindowExW(WS_EX_NOPARENTNOTIFY, DisplayClassName, L"",
                               WS_CHILD | WS_VISIBLE | WS_DISABLED | WS_CLIPSIBLINGS, 0, 0, width, height, parent,
                               nullptr, ThisModule(), display.get());
  if (!child) return nullptr;
  Display* owned = display.release();  // from here the window's: its WM_NCDESTROY deletes it
  owned->ownedByWindow = true;
  owned->child = child;
  owned->pacer.Start(owned->child, [owned] { FrameTick(*owned); });
  return owned;
}

// Makes the screen's four frames its place's size, black; kept as they are
// when the size has not changed.
bool SizeFrames(Screen& screen) {
  const int width = screen.place.right - screen.place.left, height = screen.place.bottom - screen.place.top;
  if (screen.shown && screen.shown->width == width && screen.shown->height == height) return true;
  StopTransition(screen);
  RetireSlide(screen, screen.current);  // nothing moves on new frames
  RetireSlide(screen, screen.previous);
  screen.timedCaptions.clear();
  screen.hasPicture = false;
  screen.shown.reset(), screen.from.reset(), screen.onScreen.reset(), screen.spare.reset();  // the old ones first
  screen.shown = MakeFrame(width, height);
  screen.from = MakeFrame(width, height);
  screen.onScreen = MakeFrame(width, height);
  screen.spare = MakeFrame(width, height);
  if (screen.shown && screen.from && screen.onScreen && screen.spare) return true;
  screen.shown.reset(), screen.from.reset(), screen.onScreen.reset(), screen.spare.reset();
  return false;
}

// The size the picture takes in an area: fitted to it, or at its own size
// when it is smaller and must not be enlarged.
SIZE PlacedSize(int pictureWidth, int pictureHeight, int areaWidth, int areaHeight, bool enlarge) {
  if (!enlarge && pictureWidth <= areaWidth && pictureHeight <= areaHeight) return SIZE{pictureWidth, pictureHeight};
  return FittedSize(pictureWidth, pictureHeight, areaWidth, areaHeight);
}

RECT CentredIn(const RECT& area, SIZE size) {
  const int left = area.left + (area.right - area.left - size.cx) / 2;
  const int top = area.top + (area.bottom - area.top - size.cy) / 2;
  return RECT{left, top, left + size.cx, top + size.cy};
}

// Fills the bars around the picture at place in area of frame with a soft,
// darkened copy of it (fill = blur); they stay black when memory is short.
void FillBars(Frame& frame, const RECT& area, const RECT& place) {
  RECT covered;
  IntersectRect(&covered, &place, &area);
  if (EqualRect(&covered, &area) || IsRectEmpty(&covered)) return;
  Pixels32 fill;
  if (MakeBlurredFill(frame.bits + ptrdiff_t{covered.top} * frame.width + covered.left, frame.width,
                      covered.right - covered.left, covered.bottom - covered.top, area.right - area.left,
                      area.bottom - area.top, fill))
    DrawFillAround(fill, area, covered, area, frame.bits, frame.width);
}

// Draws the picture fitted and centred in each area of frame, the bars
// beside it black (as the frame is) or its blurred fill. False when memory
// is short.
bool DrawPictureIn(const DibView& view, int orientation, bool enlarge, albums::Fill fill,
                   const std::vector<RECT>& areas, Frame& frame) {
  const bool swap = OrientationSwapsSides(orientation);
  const int shownWidth = swap ? view.height : view.width, shownHeight = swap ? view.width : view.height;
  Pixels32 scaled;                    // turned pictures: scaled first, then placed
  const uint32_t* upright = nullptr;  // upright pictures: scaled straight into the frame
  SIZE uprightSize{};
  for (const RECT& area : areas) {
    const int areaWidth = area.right - area.left, areaHeight = area.bottom - area.top;
    if (areaWidth <= 0 || areaHeight <= 0) continue;
    const SIZE fitted = PlacedSize(shownWidth, shownHeight, areaWidth, areaHeight, enlarge);
    const RECT place = CentredIn(area, fitted);
    uint32_t* target = frame.bits + ptrdiff_t{place.top} * frame.width + place.left;
    if (orientation == OrientationNormal) {
      if (upright && uprightSize.cx == fitted.cx && uprightSize.cy == fitted.cy) {  // a monitor of the same size
        for (int y = 0; y < fitted.cy; ++y)
          std::memcpy(target + ptrdiff_t{y} * frame.width, upright + ptrdiff_t{y} * frame.width,
                      size_t{static_cast<unsigned>(fitted.cx)} * 4);
      } else {
        if (!ScaleDib(view, fitted.cx, fitted.cy, target, frame.width)) return false;
        upright = target;
        uprightSize = fitted;
      }
    } else {
      const int scaledWidth = swap ? fitted.cy : fitted.cx, scaledHeight = swap ? fitted.cx : fitted.cy;
      if (scaled.width != scaledWidth || scaled.height != scaledHeight) {
        if (!ScaleDib(view, scaledWidth, scaledHeight, scaled)) return false;
      }
      PlaceOriented(scaled, orientation, frame.bits, frame.width, place.left, place.top);
    }
    if (fill == albums::Fill::Blur) FillBars(frame, area, place);
  }
  return true;
}

// Draws the picture into frame: black (or the blurred fill), and the picture
// fitted and centred in each area. False when memory is short.
bool ComposePicture(const DibView& view, int orientation, bool enlarge, albums::Fill fill,
                    const std::vector<RECT>& areas, Frame& frame) {
  GdiFlush();
  frame.Clear();
  return DrawPictureIn(view, orientation, enlarge, fill, areas, frame);
}

// A spare source with memory for at least pixels, or an empty one.
Pixels32 TakeSpareSource(std::vector<Pixels32>& spares, size_t pixels) {
  for (auto spare = spares.begin(); spare != spares.end(); ++spare) {
    if (spare->pixels.capacity() < pixels) continue;
    Pixels32 taken = std::move(*spare);
    spares.erase(spare);
    return taken;
  }
  return {};
}

// Prepares a moving picture: for each area its place at zoom 1 and a source
// PanZoomSourceScale times that size (one per size), upright, in spare
// sources' memory where there is some. The areas are added to what the
// slide holds (a pair: the second picture's after the first's).
bool PrepareSlide(const DibView& view, int orientation, bool enlarge, albums::Fill fill,
                  const std::vector<RECT>& areas, std::vector<Pixels32>& spares, Slide& slide) {
  const bool swap = OrientationSwapsSides(orientation);
  const int shownWidth = swap ? view.height : view.width, shownHeight = swap ? view.width : view.height;
  slide.moving = true;
  slide.areas.insert(slide.areas.end(), areas.begin(), areas.end());
  const size_t firstSource = slide.sources.size();  // this picture's sources
  for (const RECT& area : areas) {
    const int areaWidth = area.right - area.left, areaHeight = area.bottom - area.top;
    const SIZE fitted = PlacedSize(shownWidth, shownHeight, std::max(areaWidth, 1), std::max(areaHeight, 1), enlarge);
    const int sourceWidth = std::max(1, static_cast<int>(fitted.cx * PanZoomSourceScale + 0.5));
    const int sourceHeight = std::max(1, static_cast<int>(fitted.cy * PanZoomSourceScale + 0.5));
    size_t index = firstSource;
    while (index < slide.sources.size() &&
           (slide.sources[index].width != sourceWidth || slide.sources[index].height != sourceHeight))
      ++index;
    if (index == slide.sources.size()) {
      Pixels32 source = TakeSpareSource(spares, size_t(sourceWidth) * sourceHeight);
      if (orientation == OrientationNormal) {
        if (!ScaleDib(view, sourceWidth, sourceHeight, source)) return false;
      } else {
        Pixels32 scaled = TakeSpareSource(spares, size_t(sourceWidth) * sourceHeight);
        if (!ScaleDib(view, swap ? sourceHeight : sourceWidth, swap ? sourceWidth : sourceHeight, scaled))
          return false;
        source.width = sourceWidth;
        source.height = sourceHeight;
        try {
          source.pixels.resize(size_t(sourceWidth) * sourceHeight);
        } catch (const std::bad_alloc&) {
          return false;
        }
        PlaceOriented(scaled, orientation, source.pixels.data(), sourceWidth, 0, 0);
        if (spares.size() < SpareSourcesKept) spares.push_back(std::move(scaled));
      }
      slide.sources.push_back(std::move(source));
    }
    slide.placed.push_back({CentredIn(area, fitted), index});
    // The fill of the bars, once per slide and area: the frames copy it.
    Pixels32 barFill;
    const RECT& target = slide.placed.back().target;
    const bool bars = target.left > area.left || target.top > area.top || target.right < area.right ||
                      target.bottom < area.bottom;
    if (fill == albums::Fill::Blur && bars && areaWidth > 0 && areaHeight > 0) {
      const Pixels32& source = slide.sources[index];
      MakeBlurredFill(source.pixels.data(), source.width, source.width, source.height, areaWidth, areaHeight, barFill);
    }
    slide.fills.push_back(std::move(barFill));
  }
  slide.portrait = shownHeight > shownWidth;
  return true;
}

// The caption laid over each of areas; one that tells the time also goes
// into timed, to be drawn again at each minute.
CaptionImage MakeCaption(HWND window, const albums::ShowSettings& settings, const wchar_t* path,
                         const PhotoFacts& facts, const std::vector<RECT>& areas,
                         std::vector<TimedCaption>* timed = nullptr) {
  if (settings.caption == albums::Caption::None || areas.empty()) return {};
  int width = INT_MAX, height = INT_MAX;  // sized for the smallest area
  for (const RECT& area : areas) {
    width = std::min<int>(width, area.right - area.left);
    height = std::min<int>(height, area.bottom - area.top);
  }
  CaptionLine line = CaptionLineOf(settings.caption, path, facts);
  const ULONGLONG now = CurrentLocalClock()();
  const int dpi = static_cast<int>(win::DpiOf(window));
  CaptionImage caption = DrawCaption(line.TextAt(LocalTimeAt(now)), width, height, dpi, settings.captionPlace);
  if (timed && line.HasTime() && !caption.pixels.pixels.empty()) {
    TimedCaption told;
    told.line = std::move(line);
    told.width = width, told.height = height, told.dpi = dpi;
    told.place = settings.captionPlace;
    told.minute = now / LocalClockMinute;
    told.areas = areas;
    timed->push_back(std::move(told));
  }
  return caption;
}

// ---- the clock in captions ----

// Keeps, for the timed caption about to be laid over a still picture in
// frame, the pixels under it in each of its areas.
void KeepUnderTimedCaption(TimedCaption& timed, const CaptionImage& caption, const Frame& frame) {
  timed.under.clear();
  for (const RECT& area : timed.areas) timed.under.push_back(KeepUnderCaption(caption, frame.bits, frame.width, area));
}

// Draws the timed caption of the screen's picture again, with the time as at
// time: into the frame that shows a still picture, or into the moving slide.
void RedrawTimedCaption(Screen& screen, const TimedCaption& timed, const SYSTEMTIME& time) {
  CaptionImage caption = DrawCaption(timed.line.TextAt(time), timed.width, timed.height, timed.dpi, timed.place);
  if (timed.moving) {
    Slide& slide = screen.current;
    if (slide.areaCaptions.empty()) {
      if (timed.index == 0) slide.caption = std::move(caption);  // one caption a slide
      return;
    }
    // A pair: the caption of each area that shows this caption's picture.
    for (size_t a = 0; a < slide.areas.size() && a < slide.areaCaptions.size(); ++a)
      for (const RECT& area : timed.areas)
        if (EqualRect(&area, &slide.areas[a])) slide.areaCaptions[a] = caption;
    return;
  }
  if (!screen.shown) return;
  GdiFlush();
  for (size_t i = 0; i < timed.areas.size() && i < timed.under.size(); ++i)
    ReplaceCaption(timed.under[i], caption, screen.shown->bits, screen.shown->width, timed.areas[i]);
}

// When the display is to look at the clock next: just after the minute turns
// from the earliest one a caption shows (at once when one is behind), and
// never later than ClockCheckSeconds from now; never when no caption tells
// the time. Under the lock.
void ArmCaptionClock(Display& display) {
  bool any = false;
  ULONGLONG earliest = ~ULONGLONG{0};
  for (const Screen& screen : display.screens)
    for (const TimedCaption& timed : screen.timedCaptions) {
      any = true;
      earliest = std::min(earliest, timed.minute);
    }
  if (!any) {
    display.clockDue = 0;
    display.pacer.WakeAt(0);
    return;
  }
  const ULONGLONG now = CurrentLocalClock()();
  const ULONGLONG turn = (earliest + 1) * LocalClockMinute;
  double seconds = turn > now ? static_cast<double>(turn - now) / 1e7 + 0.02 : 0;  // a little after the turn
  seconds = std::min(seconds, ClockCheckSeconds);
  display.clockDue = win::Ticks() + std::max<LONGLONG>(1, static_cast<LONGLONG>(seconds * win::TicksPerSecond()));
  display.pacer.WakeAt(display.clockDue);
}

// On the frame thread, under the lock: once the clock is due, each caption
// whose minute has passed is drawn again (changed: the screens whose picture
// that changes), and the next look at the clock is set.
void TickCaptionClock(Display& display, LONGLONG now, std::vector<bool>& changed) {
  if (!display.clockDue || now - display.clockDue < 0) return;
  const ULONGLONG local = CurrentLocalClock()();
  const ULONGLONG minute = local / LocalClockMinute;
  const SYSTEMTIME time = LocalTimeAt(local);
  for (size_t i = 0; i < display.screens.size(); ++i)
    for (TimedCaption& timed : display.screens[i].timedCaptions) {
      if (timed.minute == minute) continue;
      timed.minute = minute;
      RedrawTimedCaption(display.screens[i], timed, time);
      changed[i] = true;
      ++display.captionsRedrawn;
    }
  ArmCaptionClock(display);
}

// Gives the display one screen for each monitor's part of the window, and
// the child window the shape of what the monitors show. Screens whose place
// stays keep their pictures. False when memory is short for the frames.
bool ArrangeScreens(Display& display, const RECT& client, const ScreenLayout& layout) {
  bool sized = true;
  {
    const auto hold = display.pacer.Lock();
    bool same = display.screens.size() == layout.monitors.size();
    for (size_t i = 0; same && i < layout.monitors.size(); ++i) {
      const RECT place = ToRect(layout.monitors[i]);
      same = EqualRect(&display.screens[i].place, &place) && display.screens[i].shown;
    }
    if (same) return true;
    std::vector<Screen> screens(layout.monitors.size());
    std::vector<Shape> shapes;
    for (size_t i = 0; i < screens.size(); ++i) {
      const ScreenRect& monitor = layout.monitors[i];
      const RECT place = ToRect(monitor);
      for (Screen& old : display.screens)
        if (EqualRect(&old.place, &place)) screens[i] = std::move(old);
      screens[i].place = place;
      screens[i].areas = {RECT{0, 0, monitor.Width(), monitor.Height()}};
      shapes.push_back(ShapeOf(monitor.Width(), monitor.Height()));
    }
    display.screens = std::move(screens);
    display.turns = ScreenTurns(std::move(shapes));
    for (Screen& screen : display.screens) sized = SizeFrames(screen) && sized;
  }
  // Not under the lock: these send messages. Nothing is drawn where no
  // monitor shows (the window owns the region).
  MoveWindow(display.child, 0, 0, client.right, client.bottom, FALSE);
  HRGN shown = nullptr;
  if (!layout.unseen.empty()) {
    shown = CreateRectRgn(0, 0, 0, 0);
    for (const ScreenRect& monitor : layout.monitors) {
      const RECT place = ToRect(monitor);
      const win::GdiObject<HRGN> part(CreateRectRgnIndirect(&place));
      if (shown && part.get()) CombineRgn(shown, shown, part.get(), RGN_OR);
    }
  }
  SetWindowRgn(display.child, shown, FALSE);
  return sized;
}

// A picture composed for a screen, ready to come in: a still one in the
// screen's spare frame, a moving one in a slide of its own.
struct Incoming {
  bool moving = false;
  Slide slide;
  PhotoFacts facts;
};

// Composes the picture for the screen (the slow part: scaling it down), on
// the saver's thread without the lock: only into the spare frame or the
// incoming slide (with the spare sources the caller took out). False when
// memory is short.
bool ComposeIncoming(const std::vector<RECT>& areas, Frame& spare, std::vector<Pixels32>& spareSources,
                     const DibView& view, const albums::ShowSettings& settings, Incoming& incoming) {
  incoming.moving = settings.motion == albums::Motion::PanZoom;
  return incoming.moving ? PrepareSlide(view, incoming.facts.orientation, settings.enlarge, settings.fill, areas,
                                        spareSources, incoming.slide)
                         : ComposePicture(view, incoming.facts.orientation, settings.enlarge, settings.fill, areas,
                                          spare);
}

// How long the coming picture's motion runs: a little longer than a slide is
// expected to stay (from the last two pictures), so that it still moves all
// through the next transition.
LONGLONG MotionLength(const Screen& screen, int effect) {
  const LONGLONG second = win::TicksPerSecond();
  const LONGLONG expected = screen.slideInterval > 0 ? std::clamp<LONGLONG>(screen.slideInterval, second, 120 * second)
                                                     : static_cast<LONGLONG>(FirstSlideSeconds * second);
  return expected + expected / 4 + (effect ? screen.transitionLength : 0);
}

// A moving slide draws only its areas: what lies between them (a pair's
// gap) is black.
void ClearBetweenAreas(const Slide& slide, Frame& frame) {
  if (!CoversFrame(slide.areas, frame)) frame.Clear();
}

// Without the effect: the new picture at once.
void CutTo(Display& display, Screen& screen, Incoming& incoming, LONGLONG now) {
  EndTransition(screen);
  RetireSlide(screen, screen.current);
  if (incoming.moving) {
    screen.current = std::move(incoming.slide);
    ClearBetweenAreas(screen.current, *screen.shown);
    RenderScreen(screen, now, display.scratch);
  } else {
    std::swap(screen.shown, screen.spare);
  }
  Present(display, Thread::Saver);
  // Frames run on while any screen still moves (another monitor's picture).
  display.pacer.Run(incoming.moving || AnyScreenWantsFrames(display));
}

// With the effect: a transition from whatever is on screen now (the last
// picture, still moving when it moves; a transition frame when one is still
// running; or black) to the new picture.
void StartTransition(Display& display, Screen& screen, Incoming& incoming, const albums::ShowSettings& settings,
                     unsigned slide, LONGLONG now) {
  GdiFlush();
  const bool wasAnimating = screen.animating;
  if (incoming.moving) {
    screen.previousMoving = !wasAnimating && screen.current.moving;
    if (!screen.previousMoving) {
      if (screen.hasPicture)
        screen.from->CopyFrom(*DisplayedFrame(screen));
      else
        screen.from->Clear();
    }
    RetireSlide(screen, screen.previous);
    screen.previous = std::move(screen.current);
    screen.current = std::move(incoming.slide);
    if (screen.previousMoving) ClearBetweenAreas(screen.previous, *screen.from);
  } else {
    // The new picture is in the spare frame; it becomes the one shown, and
    // the start is the frame on screen now.
    screen.previousMoving = false;
    FramePtr newPicture = std::move(screen.spare);
    if (wasAnimating) {
      screen.spare = std::move(screen.from);
      screen.from = std::move(screen.onScreen);
      screen.onScreen = std::move(screen.shown);
    } else {
      screen.spare = std::move(screen.from);
      screen.from = std::move(screen.shown);
      if (!screen.hasPicture) screen.from->Clear();
    }
    screen.shown = std::move(newPicture);
    RetireSlide(screen, screen.current);
    RetireSlide(screen, screen.previous);
  }
  StopTransition(screen);
  const int width = screen.shown->width, height = screen.shown->height;
  screen.plan = PlanTransition(ChosenTransition(settings.transition, screen.transitions++), width, height,
                               slide * 2654435761u, screen.areas);
  screen.start = now;
  screen.animating = true;
  if (incoming.moving) {
    ClearBetweenAreas(screen.current, *screen.shown);
    RenderScreen(screen, now, display.scratch);
  } else {
    screen.onScreen->CopyFrom(*screen.from);
  }
  if (display.pacer.Method() == PacingMethod::None)
    EndTransition(screen);  // no frames to be had: the new picture at once
  else
    display.pacer.Run(true);
  Present(display, Thread::Saver);  // the start frame
}

// A screen that is to show the picture, and what is composed for it.
struct Target {
  size_t index = 0;
  std::vector<RECT> areas;         // where the picture goes: the screen's areas, or their left halves in a pair
  std::vector<RECT> partnerAreas;  // a pair: the right halves, where the next picture goes; else empty
  Frame* spare = nullptr;
  std::vector<Pixels32> spareSources;  // taken out of the screen while composing
  Incoming incoming;
  bool composed = false;
};

// The screens that show the picture: with screens = each the one whose turn
// it is (by the picture's shape as shown), otherwise all. Under the lock.
std::vector<Target> TargetScreens(Display& display, const DibView& view, const PhotoFacts& facts,
                                  const albums::ShowSettings& settings) {
  std::vector<size_t> indices;
  if (settings.screens == albums::Screens::Each && display.screens.size() > 1) {
    indices.push_back(display.turns.Next(ShownShape(view.width, view.height, facts.orientation)));
  } else {
    for (size_t i = 0; i < display.screens.size(); ++i) indices.push_back(i);
  }
  std::vector<Target> targets(indices.size());
  for (size_t i = 0; i < indices.size(); ++i) {
    Screen& screen = display.screens[indices[i]];
    targets[i].index = indices[i];
    targets[i].areas = screen.areas;
    targets[i].spare = screen.spare.get();
    targets[i].spareSources = std::move(screen.spareSources);
    targets[i].incoming.facts = facts;
  }
  return targets;
}

// The picture shown beside the first one of a pair (pairs = yes): the next
// picture of the album, decoded by it.
struct Partner {
  win::GlobalMemory picture;  // declared before its lock: unlocked first, then freed
  std::unique_ptr<win::GlobalLockGuard> lock;
  DibView view;
  std::wstring sourcePath;
  PhotoFacts facts;
};

bool TakesPair(const Target& target) {
  if (target.areas.size() != 1) return false;
  const RECT& area = target.areas.front();
  return MonitorTakesPairs(area.right - area.left, area.bottom - area.top);
}

// When the picture shows as a portrait and a target screen is wider than
// tall, the album's next picture, if it shows as a portrait too: then it is
// taken from the album, and those screens show the two side by side, each in
// its half. False, with nothing taken, otherwise.
bool TakePartner(FollowingPicture* following, const DibView& view, const PhotoFacts& facts,
                 const albums::ShowSettings& settings, std::vector<Target>& targets, Partner& partner) {
  if (!settings.pairs || !following || ShownShape(view.width, view.height, facts.orientation) != Shape::Portrait ||
      std::none_of(targets.begin(), targets.end(), TakesPair))
    return false;
  std::wstring factsPath;
  int storedWidth = 0, storedHeight = 0;
  if (!following->Peek(partner.sourcePath, factsPath, storedWidth, storedHeight)) return false;
  partner.facts = PhotoFactsFromFile(factsPath.empty() ? partner.sourcePath.c_str() : factsPath.c_str());
  // A header that tells the size spares the decode of a picture that will not pair.
  if (storedWidth > 0 && ShownShape(storedWidth, storedHeight, partner.facts.orientation) != Shape::Portrait)
    return false;
  partner.picture.reset(following->Decode());
  if (!partner.picture.get()) return false;
  partner.lock = std::make_unique<win::GlobalLockGuard>(partner.picture.get());
  if (!partner.lock->data() || !ReadDibView(partner.lock->data(), GlobalSize(partner.picture.get()), partner.view))
    return false;
  if (!MakePair(Shape::Portrait, ShownShape(partner.view.width, partner.view.height, partner.facts.orientation)) ||
      !following->Take())
    return false;
  for (Target& target : targets) {
    if (!TakesPair(target)) continue;
    const RECT area = target.areas.front();
    const PairHalves halves = HalvesOf({area.left, area.top, area.right, area.bottom});
    target.areas = {ToRect(halves.left)};
    target.partnerAreas = {ToRect(halves.right)};
  }
  return true;
}

// Adds the pair's second picture to what ComposeIncoming made of the first.
bool ComposePartner(const Partner& partner, const albums::ShowSettings& settings, Target& target) {
  Incoming& incoming = target.incoming;
  return incoming.moving ? PrepareSlide(partner.view, partner.facts.orientation, settings.enlarge, settings.fill,
                                        target.partnerAreas, target.spareSources, incoming.slide)
                         : DrawPictureIn(partner.view, partner.facts.orientation, settings.enlarge, settings.fill,
                                         target.partnerAreas, *target.spare);
}

// Composes the picture for each target, on the saver's thread while the
// frames go on: once for each size, copied for the other screens of that
// size (and the same pairing).
void ComposeTargets(const DibView& view, const Partner* partner, const albums::ShowSettings& settings,
                    std::vector<Target>& targets) {
  for (size_t i = 0; i < targets.size(); ++i) {
    Target& target = targets[i];
    size_t twin = 0;
    while (twin < i && !(targets[twin].composed && targets[twin].spare->width == target.spare->width &&
                         targets[twin].spare->height == target.spare->height &&
                         targets[twin].partnerAreas.size() == target.partnerAreas.size()))
      ++twin;
    if (twin == i) {
      target.composed = ComposeIncoming(target.areas, *target.spare, target.spareSources, view, settings,
                                        target.incoming) &&
                        (target.partnerAreas.empty() || (partner && ComposePartner(*partner, settings, target)));
      continue;
    }
    target.incoming.moving = targets[twin].incoming.moving;
    if (target.incoming.moving)
      target.incoming.slide = targets[twin].incoming.slide;
    else
      target.spare->CopyFrom(*targets[twin].spare);
    target.composed = true;
  }
}

// The captions of a pair, one in each half: the first picture's in the left
// halves, its partner's in the right ones (each sized for its half); the
// partner's, when it tells the time, joins timed as the slide's second.
void CaptionPair(HWND window, const albums::ShowSettings& settings, const Partner& partner, Target& target,
                 const CaptionImage& first, std::vector<TimedCaption>& timed) {
  Incoming& incoming = target.incoming;
  const size_t firstTimed = timed.size();
  const CaptionImage second =
      MakeCaption(window, settings, partner.sourcePath.c_str(), partner.facts, target.partnerAreas, &timed);
  for (size_t i = firstTimed; i < timed.size(); ++i) {
    timed[i].moving = incoming.moving;
    timed[i].index = 1;
    if (!incoming.moving) KeepUnderTimedCaption(timed[i], second, *target.spare);
  }
  if (!incoming.moving) {
    for (const RECT& area : target.partnerAreas)
      BlendCaption(second, target.spare->bits, target.spare->width, area);
    return;
  }
  incoming.slide.areaCaptions.assign(target.areas.size(), first);
  incoming.slide.areaCaptions.resize(target.areas.size() + target.partnerAreas.size(), second);
}

// Brings the picture composed for the target onto its screen: its caption,
// then, under the lock, a cut or a transition.
void BringIn(HWND window, Display& display, Target& target, int effect, const wchar_t* sourcePath,
             const albums::ShowSettings& settings, const Partner* partner) {
  Incoming& incoming = target.incoming;
  CaptionImage caption;
  std::vector<TimedCaption> timed;
  if (target.composed) {
    caption = MakeCaption(window, settings, sourcePath, incoming.facts, target.areas, &timed);
    for (TimedCaption& told : timed) {
      told.moving = incoming.moving;
      if (!incoming.moving) KeepUnderTimedCaption(told, caption, *target.spare);
    }
    if (!incoming.moving)
      for (const RECT& area : target.areas) BlendCaption(caption, target.spare->bits, target.spare->width, area);
    if (partner && !target.partnerAreas.empty()) CaptionPair(window, settings, *partner, target, caption, timed);
  }

  const auto hold = display.pacer.Lock();
  Screen* screen = &display.screens[target.index];
  for (Pixels32& source : target.spareSources)  // what the slide did not take
    if (screen->spareSources.size() < SpareSourcesKept) screen->spareSources.push_back(std::move(source));
  if (!target.composed) return;  // memory was short: the current picture stays
  const LONGLONG now = win::Ticks();
  if (screen->lastPictureAt) screen->slideInterval = now - screen->lastPictureAt;
  screen->lastPictureAt = now;
  screen->transitionLength = std::max<LONGLONG>(1, LONGLONG{settings.transitionMs} * win::TicksPerSecond() / 1000);
  const unsigned slide = screen->slides++;
  incoming.slide.caption = std::move(caption);
  if (incoming.moving) {
    incoming.slide.path = PlanMotion(slide, incoming.slide.portrait);
    incoming.slide.start = now;
    incoming.slide.length = MotionLength(*screen, effect);
  }
  if (effect)
    StartTransition(display, *screen, incoming, settings, slide, now);
  else
    CutTo(display, *screen, incoming, now);
  screen->hasPicture = true;
  screen->timedCaptions = std::move(timed);
  ArmCaptionClock(display);
}

}  // namespace

void ShowAlbumPicture(HWND window, int effect, HGLOBAL dib, const wchar_t* sourcePath,
                      const albums::ShowSettings& settings, const wchar_t* factsPath, FollowingPicture* following) {
  win::GlobalMemory picture(dib);  // ours from here: freed on every path
  if (!dib) return;                // no picture this time: the current one stays
  RECT client{};
  if (!IsWindow(window) || !GetClientRect(window, &client) || client.right <= 0 || client.bottom <= 0) return;
  const ScreenLayout layout = WindowScreens(window);
  if (layout.monitors.empty()) return;
  Display* display = DisplayOf(window);
  if (!display) display = CreateDisplay(window, client.right, client.bottom);
  if (!display || !ArrangeScreens(*display, client, layout)) return;

  // The EXIF orientation and date from factsPath when given (the file the
  // picture was decoded from), else from the picture's own file.
  const PhotoFacts facts = PhotoFactsFromFile(factsPath && *factsPath ? factsPath : sourcePath);
  std::vector<Target> targets;
  std::unique_ptr<Partner> partner(new (std::nothrow) Partner);
  {
    const win::GlobalLockGuard lock(picture.get());
    DibView view;
    if (!lock.data() || !ReadDibView(lock.data(), GlobalSize(picture.get()), view)) return;  // not a bitmap
    {
      const auto hold = display->pacer.Lock();
      targets = TargetScreens(*display, view, facts, settings);
    }
    bool paired = false;
    try {
      paired = partner && TakePartner(following, view, facts, settings, targets, *partner);
    } catch (...) {  // memory ran short: the picture alone
    }
    if (!paired) partner.reset();
    ComposeTargets(view, partner.get(), settings, targets);
  }
  picture.reset();  // freed before anything comes on screen: it may be large
  if (partner) {
    partner->lock.reset();
    partner->picture.reset();
  }
  for (Target& target : targets) BringIn(window, *display, target, effect, sourcePath, settings, partner.get());
}

void ReleaseAlbumDisplay(HWND window) {
  if (HWND child = DisplayChildOf(window)) DestroyWindow(child);  // its WM_NCDESTROY frees the display
  // The library may be unloaded next: leave no class behind that points into
  // it (refused while another saver window still shows pictures).
  UnregisterClassW(DisplayClassName, ThisModule());
}

DisplayActivity DisplayActivityOf(HWND window) {
  Display* display = DisplayOf(window);
  if (!display) return {};
  const auto hold = display->pacer.Lock();
  DisplayActivity activity;
  activity.framesPresented = display->framesPresented;
  activity.pacing = display->pacer.Method();
  activity.captionsRedrawn = display->captionsRedrawn;
  for (const Screen& screen : display->screens) {
    activity.moving |= MotionRunning(screen);
    activity.transition |= screen.animating;
  }
  return activity;
}

std::vector<HGDIOBJ> DisplayGdiObjects(HWND window) {
  Display* display = DisplayOf(window);
  if (!display) return {};
  const auto hold = display->pacer.Lock();
  std::vector<HGDIOBJ> objects = {display->memoryDc.get()};
  for (const Screen& screen : display->screens)
    for (const FramePtr* frame : {&screen.shown, &screen.from, &screen.onScreen, &screen.spare})
      if (*frame) objects.push_back((*frame)->bitmap.get());
  return objects;
}

}  // namespace album_display
