#include "display.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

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
#include "win/dib_section.h"
#include "win/dpi.h"
#include "win/scoped_handles.h"

namespace album_display {

namespace {

constexpr wchar_t DisplayClassName[] = L"PellmarAlbumDisplay";
// Posted by the frame pacer's thread: time for the next frame.
constexpr UINT FrameMessage = WM_APP + 1;
// Until two pictures have come, a slide is expected to stay this long.
constexpr double FirstSlideSeconds = 8;
// Slides that have left the screen keep their sources as spares (a few).
constexpr size_t SpareSourcesKept = 2;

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
};

// Everything shown in one saver window. Its child window owns it (window
// data), so it lives exactly as long as that window.
struct Display {
  HWND parent = nullptr;
  HWND child = nullptr;
  win::MemoryDc memoryDc;
  std::unique_ptr<FramePacer> pacer;
  ResampleScratch scratch;
  std::vector<Screen> screens;  // one per monitor, left to right; nothing covers what no monitor shows
  ScreenTurns turns;            // screens = each: which screen takes the next picture
  unsigned framesPresented = 0;
};

HINSTANCE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&ThisModule), &module);
  return module;
}

Display* DisplayOfChild(HWND child) { return reinterpret_cast<Display*>(GetWindowLongPtrW(child, GWLP_USERDATA)); }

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
    const HGDIOBJ before = SelectObject(display.memoryDc.get(), frame->bitmap.get());
    BitBlt(dc, screen.place.left, screen.place.top, frame->width, frame->height, display.memoryDc.get(), 0, 0,
           SRCCOPY);
    SelectObject(display.memoryDc.get(), before);
  }
}

void Present(Display& display, const std::vector<bool>* changed = nullptr) {
  if (!display.child) return;
  if (HDC dc = GetDC(display.child)) {
    PaintDisplay(display, dc, changed);
    ReleaseDC(display.child, dc);
    ++display.framesPresented;
  }
  ValidateRect(display.child, nullptr);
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

bool MotionRunning(const Screen& screen, LONGLONG now) {
  return screen.current.moving && now - screen.current.start < screen.current.length;
}

bool WantsFrames(const Screen& screen, LONGLONG now) { return screen.animating || MotionRunning(screen, now); }

bool AnyScreenWantsFrames(const Display& display, LONGLONG now) {
  return std::any_of(display.screens.begin(), display.screens.end(),
                     [now](const Screen& screen) { return WantsFrames(screen, now); });
}

// Draws the slide as it stands at now into frame: each area's picture at its
// zoom and pan, black around it, and its caption.
void RenderSlide(const Slide& slide, LONGLONG now, Frame& frame, ResampleScratch& scratch) {
  const double progress = static_cast<double>(now - slide.start) / static_cast<double>(slide.length);
  for (const PlacedSource& placed : slide.placed) {
    const Pixels32& source = slide.sources[placed.source];
    const RECT& target = placed.target;
    ResampleView(source, ViewAt(slide.path, progress, source.width, source.height),
                 frame.bits + ptrdiff_t{target.top} * frame.width + target.left, frame.width,
                 target.right - target.left, target.bottom - target.top, scratch);
  }
  for (size_t i = 0; i < slide.areas.size() && i < slide.placed.size(); ++i) {
    const RECT& area = slide.areas[i];
    const RECT& target = slide.placed[i].target;
    auto black = [&](int left, int right, int top, int bottom) {
      for (int y = top; y < bottom; ++y)
        if (right > left)
          std::memset(frame.bits + ptrdiff_t{y} * frame.width + left, 0, size_t(right - left) * 4);
    };
    black(area.left, area.right, area.top, target.top);
    black(area.left, area.right, target.bottom, area.bottom);
    black(area.left, target.left, target.top, target.bottom);
    black(target.right, area.right, target.top, target.bottom);
    BlendCaption(slide.caption, frame.bits, frame.width, area);
  }
}

// Renders what the screen shows at now: the moving picture, the transition,
// or both.
void RenderScreen(Screen& screen, LONGLONG now, ResampleScratch& scratch) {
  GdiFlush();
  if (screen.animating && now - screen.start >= screen.transitionLength) EndTransition(screen);
  if (screen.current.moving) RenderSlide(screen.current, now, *screen.shown, scratch);
  if (!screen.animating) return;
  if (screen.previousMoving) RenderSlide(screen.previous, now, *screen.from, scratch);
  const LONGLONG elapsed = std::max<LONGLONG>(0, now - screen.start);
  RenderTransition(screen.plan, screen.from->bits, screen.shown->bits, screen.onScreen->bits,
                   static_cast<uint32_t>(elapsed * ProgressEnd / screen.transitionLength));
}

void FrameTick(Display& display) {
  if (display.pacer) display.pacer->FrameTaken();
  // Input first: the saver must see a key or a mouse move at once.
  if (HIWORD(GetQueueStatus(QS_INPUT)) & QS_INPUT) return;
  const LONGLONG now = win::Ticks();
  bool wanted = false;
  std::vector<bool> changed(display.screens.size(), false);  // screens that stand still are not drawn again
  for (size_t i = 0; i < display.screens.size(); ++i) {
    Screen& screen = display.screens[i];
    if (!WantsFrames(screen, now)) continue;
    wanted = changed[i] = true;
    RenderScreen(screen, now, display.scratch);
  }
  if (!wanted) {
    if (display.pacer) display.pacer->Run(false);
    return;
  }
  Present(display, &changed);
}

LRESULT CALLBACK DisplayWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Display* display = DisplayOfChild(window);
  switch (message) {
    case WM_NCHITTEST:
      return HTTRANSPARENT;  // every click and move goes to the saver window
    case WM_MOUSEACTIVATE:
      return MA_NOACTIVATE;
    case WM_ERASEBKGND:
      return 1;  // the paint covers every pixel; erasing would flash black
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      if (display) PaintDisplay(*display, dc);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_PRINTCLIENT:
      if (display) PaintDisplay(*display, reinterpret_cast<HDC>(wParam));
      return 0;
    case FrameMessage:
      if (display) FrameTick(*display);
      return 0;
    case WM_NCDESTROY:
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      std::unique_ptr<Display>{display};  // the window's own, since CreateDisplay: freed with it
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

bool RegisterDisplayClass() {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = DisplayWindowProc;
  windowClass.hInstance = ThisModule();
  windowClass.lpszClassName = DisplayClassName;  // no cursor, no background: the saver's own show through
  return RegisterClassExW(&windowClass) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// The display of a saver window, in a child window that owns it.
Display* CreateDisplay(HWND parent, int width, int height) {
  if (!RegisterDisplayClass()) return nullptr;
  std::unique_ptr<Display> display(new (std::nothrow) Display);
  if (!display || !display->memoryDc.get()) return nullptr;
  display->parent = parent;
  // Disabled and transparent to hit-testing: it never takes focus, activation
  // or input, and the saver window keeps seeing every key and mouse move.
  display->child = CreateWindowExW(WS_EX_NOPARENTNOTIFY, DisplayClassName, L"",
                                   WS_CHILD | WS_VISIBLE | WS_DISABLED | WS_CLIPSIBLINGS, 0, 0, width, height,
                                   parent, nullptr, ThisModule(), nullptr);
  if (!display->child) return nullptr;
  display->pacer.reset(new (std::nothrow) FramePacer(display->child, FrameMessage));
  Display* owned = display.release();  // from here the window's: its WM_NCDESTROY deletes it
  SetWindowLongPtrW(owned->child, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(owned));
  return owned;
}

// Makes the screen's three frames its place's size, black; kept as they are
// when the size has not changed.
bool SizeFrames(Screen& screen) {
  const int width = screen.place.right - screen.place.left, height = screen.place.bottom - screen.place.top;
  if (screen.shown && screen.shown->width == width && screen.shown->height == height) return true;
  StopTransition(screen);
  RetireSlide(screen, screen.current);  // nothing moves on new frames
  RetireSlide(screen, screen.previous);
  screen.hasPicture = false;
  screen.shown.reset(), screen.from.reset(), screen.onScreen.reset();  // the old ones go first
  screen.shown = MakeFrame(width, height);
  screen.from = MakeFrame(width, height);
  screen.onScreen = MakeFrame(width, height);
  if (screen.shown && screen.from && screen.onScreen) return true;
  screen.shown.reset(), screen.from.reset(), screen.onScreen.reset();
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

// Draws the picture into frame: black, and the picture fitted and centred in
// each area. False when memory is short.
bool ComposePicture(const DibView& view, int orientation, bool enlarge, const std::vector<RECT>& areas,
                    Frame& frame) {
  GdiFlush();
  frame.Clear();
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
        continue;
      }
      if (!ScaleDib(view, fitted.cx, fitted.cy, target, frame.width)) return false;
      upright = target;
      uprightSize = fitted;
      continue;
    }
    const int scaledWidth = swap ? fitted.cy : fitted.cx, scaledHeight = swap ? fitted.cx : fitted.cy;
    if (scaled.width != scaledWidth || scaled.height != scaledHeight) {
      if (!ScaleDib(view, scaledWidth, scaledHeight, scaled)) return false;
    }
    PlaceOriented(scaled, orientation, frame.bits, frame.width, place.left, place.top);
  }
  return true;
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
// sources' memory where there is some.
bool PrepareSlide(const DibView& view, int orientation, bool enlarge, const std::vector<RECT>& areas,
                  std::vector<Pixels32>& spares, Slide& slide) {
  const bool swap = OrientationSwapsSides(orientation);
  const int shownWidth = swap ? view.height : view.width, shownHeight = swap ? view.width : view.height;
  slide.moving = true;
  slide.areas = areas;
  for (const RECT& area : areas) {
    const int areaWidth = area.right - area.left, areaHeight = area.bottom - area.top;
    const SIZE fitted = PlacedSize(shownWidth, shownHeight, std::max(areaWidth, 1), std::max(areaHeight, 1), enlarge);
    const int sourceWidth = std::max(1, static_cast<int>(fitted.cx * PanZoomSourceScale + 0.5));
    const int sourceHeight = std::max(1, static_cast<int>(fitted.cy * PanZoomSourceScale + 0.5));
    size_t index = 0;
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
  }
  slide.portrait = shownHeight > shownWidth;
  return true;
}

CaptionImage MakeCaption(HWND window, const albums::ShowSettings& settings, const wchar_t* path,
                         const PhotoFacts& facts, const std::vector<RECT>& areas) {
  if (settings.caption == albums::Caption::None || areas.empty()) return {};
  int width = INT_MAX, height = INT_MAX;  // sized for the smallest area
  for (const RECT& area : areas) {
    width = std::min<int>(width, area.right - area.left);
    height = std::min<int>(height, area.bottom - area.top);
  }
  return DrawCaption(CaptionText(settings.caption, path, facts), width, height, static_cast<int>(win::DpiOf(window)));
}

// Gives the display one screen for each monitor's part of the window, and
// the child window the shape of what the monitors show. Screens whose place
// stays keep their pictures. False when memory is short for the frames.
bool ArrangeScreens(Display& display, const RECT& client, const ScreenLayout& layout) {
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
  MoveWindow(display.child, 0, 0, client.right, client.bottom, FALSE);
  // Nothing is drawn where no monitor shows (the window owns the region).
  HRGN shown = nullptr;
  if (!layout.unseen.empty()) {
    shown = CreateRectRgn(0, 0, 0, 0);
    for (const Screen& screen : display.screens) {
      const win::GdiObject<HRGN> part(CreateRectRgnIndirect(&screen.place));
      if (shown && part.get()) CombineRgn(shown, shown, part.get(), RGN_OR);
    }
  }
  SetWindowRgn(display.child, shown, FALSE);
  bool sized = true;
  for (Screen& screen : display.screens) sized = SizeFrames(screen) && sized;
  return sized;
}

// A picture composed for a screen, ready to come in: a still one in the
// screen's spare frame, a moving one in a slide of its own.
struct Incoming {
  bool moving = false;
  Slide slide;
  PhotoFacts facts;
};

// Composes the picture for the screen (the slow part: scaling it down).
// False when memory is short.
bool ComposeIncoming(Screen& screen, const DibView& view, const albums::ShowSettings& settings,
                     Incoming& incoming) {
  incoming.moving = settings.motion == albums::Motion::PanZoom;
  return incoming.moving ? PrepareSlide(view, incoming.facts.orientation, settings.enlarge, screen.areas,
                                        screen.spareSources, incoming.slide)
                         : ComposePicture(view, incoming.facts.orientation, settings.enlarge, screen.areas, *screen.from);
}

// A picture did not come: the current one stays. A still picture composed
// into the spare frame that was a running transition's start: the
// transition ends on its picture.
void KeepCurrent(Display& display, Screen& screen, bool moving) {
  if (!screen.animating || moving) return;
  EndTransition(screen);
  Present(display);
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

// Without the effect: the new picture at once.
void CutTo(Display& display, Screen& screen, Incoming& incoming, LONGLONG now) {
  EndTransition(screen);
  RetireSlide(screen, screen.current);
  if (incoming.moving) {
    screen.current = std::move(incoming.slide);
    RenderScreen(screen, now, display.scratch);
  } else {
    std::swap(screen.shown, screen.from);
  }
  Present(display);
  // Frames run on while any screen still moves (another monitor's picture).
  if (display.pacer) display.pacer->Run(incoming.moving || AnyScreenWantsFrames(display, now));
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
  } else {
    // The new picture is in `from`; it becomes the one shown, and the start
    // is the frame on screen now.
    screen.previousMoving = false;
    FramePtr newPicture = std::move(screen.from);
    if (wasAnimating) {
      screen.from = std::move(screen.onScreen);
      screen.onScreen = std::move(screen.shown);
    } else {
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
  if (incoming.moving)
    RenderScreen(screen, now, display.scratch);
  else
    screen.onScreen->CopyFrom(*screen.from);
  if (!display.pacer || display.pacer->Method() == PacingMethod::None)
    EndTransition(screen);  // no frames to be had: the new picture at once
  else
    display.pacer->Run(true);
  Present(display);  // the start frame
}

// Brings the picture composed for the screen onto it: its caption, its
// motion, then a cut or a transition.
void BringIn(HWND window, Display& display, Screen& screen, int effect, Incoming& incoming,
             const wchar_t* sourcePath, const albums::ShowSettings& settings) {
  const LONGLONG now = win::Ticks();
  if (screen.lastPictureAt) screen.slideInterval = now - screen.lastPictureAt;
  screen.lastPictureAt = now;
  screen.transitionLength = std::max<LONGLONG>(1, LONGLONG{settings.transitionMs} * win::TicksPerSecond() / 1000);
  const unsigned slide = screen.slides++;
  incoming.slide.caption = MakeCaption(window, settings, sourcePath, incoming.facts, screen.areas);
  if (!incoming.moving) {
    for (const RECT& area : screen.areas) BlendCaption(incoming.slide.caption, screen.from->bits, screen.from->width, area);
  } else {
    incoming.slide.path = PlanMotion(slide, incoming.slide.portrait);
    incoming.slide.start = now;
    incoming.slide.length = MotionLength(screen, effect);
  }
  if (effect)
    StartTransition(display, screen, incoming, settings, slide, now);
  else
    CutTo(display, screen, incoming, now);
  screen.hasPicture = true;
}

// The screens that show the picture: with screens = each the one whose turn
// it is (by the picture's shape as shown), otherwise all.
std::vector<Screen*> TargetScreens(Display& display, const DibView& view, const PhotoFacts& facts,
                                   const albums::ShowSettings& settings) {
  std::vector<Screen*> targets;
  if (settings.screens == albums::Screens::Each && display.screens.size() > 1) {
    const bool swap = OrientationSwapsSides(facts.orientation);
    const Shape shape = ShapeOf(swap ? view.height : view.width, swap ? view.width : view.height);
    targets.push_back(&display.screens[display.turns.Next(shape)]);
  } else {
    for (Screen& screen : display.screens) targets.push_back(&screen);
  }
  return targets;
}

}  // namespace

void ShowAlbumPicture(HWND window, int effect, HGLOBAL dib, const wchar_t* sourcePath,
                      const albums::ShowSettings& settings) {
  win::GlobalMemory picture(dib);  // ours from here: freed on every path
  if (!dib) return;                // no picture this time: the current one stays
  RECT client{};
  if (!IsWindow(window) || !GetClientRect(window, &client) || client.right <= 0 || client.bottom <= 0) return;
  const ScreenLayout layout = WindowScreens(window);
  if (layout.monitors.empty()) return;
  Display* display = DisplayOf(window);
  if (!display) display = CreateDisplay(window, client.right, client.bottom);
  if (!display || !ArrangeScreens(*display, client, layout)) return;

  // Composed for every screen that shows it (once for each size), then freed
  // before anything comes on screen: it may be large.
  const PhotoFacts facts = PhotoFactsFromFile(sourcePath);
  std::vector<Screen*> targets;
  std::vector<Incoming> incoming;
  std::vector<bool> composed;
  {
    const win::GlobalLockGuard lock(picture.get());
    DibView view;
    if (!lock.data() || !ReadDibView(lock.data(), GlobalSize(picture.get()), view)) return;  // not a bitmap
    targets = TargetScreens(*display, view, facts, settings);
    incoming.resize(targets.size());
    composed.resize(targets.size(), false);
    for (size_t i = 0; i < targets.size(); ++i) {
      Screen& screen = *targets[i];
      incoming[i].facts = facts;
      incoming[i].moving = settings.motion == albums::Motion::PanZoom;
      size_t twin = 0;  // an earlier screen of the same size: its picture serves this one too
      while (twin < i && !(composed[twin] && targets[twin]->from->width == screen.from->width &&
                           targets[twin]->from->height == screen.from->height))
        ++twin;
      if (twin < i) {
        if (incoming[i].moving)
          incoming[i].slide = incoming[twin].slide;
        else
          screen.from->CopyFrom(*targets[twin]->from);
        composed[i] = true;
      } else {
        composed[i] = ComposeIncoming(screen, view, settings, incoming[i]);
      }
    }
  }
  picture.reset();
  for (size_t i = 0; i < targets.size(); ++i) {
    if (composed[i])
      BringIn(window, *display, *targets[i], effect, incoming[i], sourcePath, settings);
    else
      KeepCurrent(*display, *targets[i], incoming[i].moving);
  }
}

void ReleaseAlbumDisplay(HWND window) {
  if (HWND child = DisplayChildOf(window)) DestroyWindow(child);  // its WM_NCDESTROY frees the display
  // The library may be unloaded next: leave no class behind that points into
  // it (refused while another saver window still shows pictures).
  UnregisterClassW(DisplayClassName, ThisModule());
}

DisplayActivity DisplayActivityOf(HWND window) {
  const Display* display = DisplayOf(window);
  if (!display) return {};
  DisplayActivity activity;
  activity.framesPresented = display->framesPresented;
  activity.pacing = display->pacer ? display->pacer->Method() : PacingMethod::None;
  const LONGLONG now = win::Ticks();
  for (const Screen& screen : display->screens) {
    activity.moving |= MotionRunning(screen, now);
    activity.transition |= screen.animating;
  }
  return activity;
}

std::vector<HGDIOBJ> DisplayGdiObjects(HWND window) {
  const Display* display = DisplayOf(window);
  if (!display) return {};
  std::vector<HGDIOBJ> objects = {display->memoryDc.get()};
  for (const Screen& screen : display->screens)
    for (const FramePtr* frame : {&screen.shown, &screen.from, &screen.onScreen})
      if (*frame) objects.push_back((*frame)->bitmap.get());
  return objects;
}

}  // namespace album_display
