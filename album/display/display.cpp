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
#include "transitions.h"
#include "win/clock.h"
#include "win/dib_section.h"
#include "win/dpi.h"
#include "win/scoped_handles.h"

namespace album_display {

namespace {

constexpr wchar_t DisplayClassName[] = L"PellmarAlbumDisplay";
// Posted by the frame pacer's thread: time for the next frame.
constexpr UINT FrameMessage = WM_APP + 1;
constexpr Transition TransitionOrder[TransitionKinds] = {Transition::Crossfade, Transition::Wipe,
                                                         Transition::Push, Transition::Dissolve};
// Until two pictures have come, a slide is expected to stay this long.
constexpr double FirstSlideSeconds = 8;

// A 32-bit top-down DIB section that we draw into directly.
struct Frame {
  HBITMAP bitmap = nullptr;
  uint32_t* bits = nullptr;
  int width = 0;
  int height = 0;
};

bool CreateFrame(Frame& frame, int width, int height) {
  frame.bitmap = win::CreateTopDownDibSection(width, height, &frame.bits);
  if (!frame.bitmap) return false;
  win::CountMade(win::LiveKind::GdiObject);  // held by hand: counted as the owners count theirs
  frame.width = width;
  frame.height = height;
  return true;
}

void DestroyFrame(Frame& frame) {
  if (frame.bitmap) {
    DeleteObject(frame.bitmap);
    win::CountFreed(win::LiveKind::GdiObject);
  }
  frame = Frame{};
}

size_t FramePixels(const Frame& frame) {
  return size_t{static_cast<unsigned>(frame.width)} * static_cast<unsigned>(frame.height);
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

// Everything shown in one saver window. The child window lives as long as
// this; its WM_NCDESTROY frees it.
struct DisplayState {
  HWND parent = nullptr;
  HWND child = nullptr;
  HDC memoryDc = nullptr;
  HGDIOBJ memoryDcBitmap = nullptr;
  Frame shown;     // the current picture (the target of a running transition)
  Frame from;      // where a running transition started; spare otherwise
  Frame onScreen;  // the transition frame last drawn
  bool animating = false;  // a transition is running
  TransitionPlan plan;
  LONGLONG start = 0;
  LONGLONG transitionLength = 1;  // ticks
  unsigned transitions = 0;
  std::unique_ptr<FramePacer> pacer;
  // Pan and zoom: the picture shown and, during a transition, the one before
  // it (still moving when previousMoving; otherwise `from` holds it frozen).
  Slide current, previous;
  bool previousMoving = false;
  ResampleScratch scratch;
  // Sources of slides that have left the screen, for the next ones: touching
  // fresh memory can cost as much as the scaling that fills it.
  std::vector<Pixels32> spareSources;
  LONGLONG lastPictureAt = 0;
  LONGLONG slideInterval = 0;  // between the last two pictures; 0 until known
  unsigned slides = 0;
  unsigned framesPresented = 0;
};

std::vector<DisplayState*> States;

HINSTANCE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&ThisModule), &module);
  return module;
}

DisplayState* FindState(HWND parent) {
  for (DisplayState* state : States)
    if (state->parent == parent) return state;
  return nullptr;
}

void FreeFrames(DisplayState& state) {
  if (state.memoryDc) SelectObject(state.memoryDc, state.memoryDcBitmap);
  DestroyFrame(state.shown);
  DestroyFrame(state.from);
  DestroyFrame(state.onScreen);
}

void FreeState(DisplayState* state) {
  FreeFrames(*state);
  if (state->memoryDc) {
    DeleteDC(state->memoryDc);
    win::CountFreed(win::LiveKind::DeviceContext);
  }
  States.erase(std::remove(States.begin(), States.end(), state), States.end());
  delete state;
}

const Frame& DisplayedFrame(const DisplayState& state) { return state.animating ? state.onScreen : state.shown; }

// The one paint routine: WM_PAINT, WM_PRINTCLIENT and every animation frame.
void PaintDisplay(const DisplayState& state, HDC dc) {
  const Frame& frame = DisplayedFrame(state);
  if (!frame.bitmap || !state.memoryDc) {
    RECT area;
    GetClientRect(state.child, &area);
    FillRect(dc, &area, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    return;
  }
  SelectObject(state.memoryDc, frame.bitmap);
  BitBlt(dc, 0, 0, frame.width, frame.height, state.memoryDc, 0, 0, SRCCOPY);
}

void Present(DisplayState& state) {
  if (!state.child) return;
  if (const win::WindowDc dc(state.child); dc.get()) {
    PaintDisplay(state, dc.get());
    ++state.framesPresented;
  }
  ValidateRect(state.child, nullptr);
}

void StopAnimation(DisplayState& state) {
  state.animating = false;
  state.plan = TransitionPlan{};
}

// Slides that have left the screen keep their sources as spares (a few).
constexpr size_t SpareSourcesKept = 2;

void RetireSlide(DisplayState& state, Slide& slide) {
  for (Pixels32& source : slide.sources)
    if (state.spareSources.size() < SpareSourcesKept) state.spareSources.push_back(std::move(source));
  slide = Slide{};
}

bool MotionRunning(const DisplayState& state, LONGLONG now) {
  return state.current.moving && now - state.current.start < state.current.length;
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

// Renders what the display shows at now: the moving picture, the transition,
// or both.
void RenderFrame(DisplayState& state, LONGLONG now) {
  GdiFlush();
  if (state.animating && now - state.start >= state.transitionLength) {
    StopAnimation(state);
    RetireSlide(state, state.previous);
  }
  if (state.current.moving) RenderSlide(state.current, now, state.shown, state.scratch);
  if (!state.animating) return;
  if (state.previousMoving) RenderSlide(state.previous, now, state.from, state.scratch);
  const LONGLONG elapsed = std::max<LONGLONG>(0, now - state.start);
  RenderTransition(state.plan, state.from.bits, state.shown.bits, state.onScreen.bits,
                   static_cast<uint32_t>(elapsed * ProgressEnd / state.transitionLength));
}

void FrameTick(DisplayState& state) {
  if (state.pacer) state.pacer->FrameTaken();
  // Input first: the saver must see a key or a mouse move at once.
  if (HIWORD(GetQueueStatus(QS_INPUT)) & QS_INPUT) return;
  const LONGLONG now = win::Ticks();
  const bool moving = MotionRunning(state, now);
  if (!state.animating && !moving) {
    if (state.pacer) state.pacer->Run(false);
    return;
  }
  RenderFrame(state, now);
  Present(state);
}

LRESULT CALLBACK DisplayWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* state = reinterpret_cast<DisplayState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case WM_NCCREATE: {
      auto* created = static_cast<DisplayState*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
      break;
    }
    case WM_NCHITTEST:
      return HTTRANSPARENT;  // every click and move goes to the saver window
    case WM_MOUSEACTIVATE:
      return MA_NOACTIVATE;
    case WM_ERASEBKGND:
      return 1;  // the paint covers every pixel; erasing would flash black
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      if (state) PaintDisplay(*state, dc);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_PRINTCLIENT:
      if (state) PaintDisplay(*state, reinterpret_cast<HDC>(wParam));
      return 0;
    case FrameMessage:
      if (state) FrameTick(*state);
      return 0;
    case WM_NCDESTROY:
      if (state) {
        StopAnimation(*state);
        state->child = nullptr;
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        FreeState(state);
      }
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

DisplayState* CreateState(HWND parent, int width, int height) {
  if (!RegisterDisplayClass()) return nullptr;
  auto* state = new (std::nothrow) DisplayState;
  if (!state) return nullptr;
  state->parent = parent;
  state->memoryDc = CreateCompatibleDC(nullptr);
  if (!state->memoryDc) {
    delete state;
    return nullptr;
  }
  win::CountMade(win::LiveKind::DeviceContext);
  state->memoryDcBitmap = GetCurrentObject(state->memoryDc, OBJ_BITMAP);
  States.push_back(state);
  // Disabled and transparent to hit-testing: it never takes focus, activation
  // or input, and the saver window keeps seeing every key and mouse move.
  state->child = CreateWindowExW(WS_EX_NOPARENTNOTIFY, DisplayClassName, L"",
                                 WS_CHILD | WS_VISIBLE | WS_DISABLED | WS_CLIPSIBLINGS, 0, 0, width, height, parent,
                                 nullptr, ThisModule(), state);
  if (!state->child) {
    FreeState(state);
    return nullptr;
  }
  state->pacer.reset(new (std::nothrow) FramePacer(state->child, FrameMessage));
  return state;
}

// Makes the three frames width x height; the shown picture is kept when the
// size has not changed.
bool SizeFrames(DisplayState& state, int width, int height) {
  if (state.shown.bitmap && state.shown.width == width && state.shown.height == height) return true;
  StopAnimation(state);
  FreeFrames(state);
  if (!CreateFrame(state.shown, width, height) || !CreateFrame(state.from, width, height) ||
      !CreateFrame(state.onScreen, width, height)) {
    FreeFrames(state);
    return false;
  }
  MoveWindow(state.child, 0, 0, width, height, FALSE);
  return true;
}

BOOL CALLBACK CollectMonitor(HMONITOR, HDC, LPRECT monitor, LPARAM data) {
  reinterpret_cast<std::vector<RECT>*>(data)->push_back(*monitor);
  return TRUE;
}

std::vector<RECT> PictureAreas(HWND window, int width, int height) {
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  std::vector<RECT> monitors;
  EnumDisplayMonitors(nullptr, nullptr, CollectMonitor, reinterpret_cast<LPARAM>(&monitors));
  return SplitByMonitors(RECT{origin.x, origin.y, origin.x + width, origin.y + height}, monitors);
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
  std::memset(frame.bits, 0, FramePixels(frame) * 4);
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

Transition ChosenTransition(albums::TransitionChoice choice, unsigned slide) {
  switch (choice) {
    case albums::TransitionChoice::Crossfade: return Transition::Crossfade;
    case albums::TransitionChoice::Wipe: return Transition::Wipe;
    case albums::TransitionChoice::Push: return Transition::Push;
    case albums::TransitionChoice::Dissolve: return Transition::Dissolve;
    case albums::TransitionChoice::Mixed: break;
  }
  return TransitionOrder[slide % TransitionKinds];
}

}  // namespace

void ShowAlbumPicture(HWND window, int effect, HGLOBAL dib, const wchar_t* sourcePath,
                      const albums::ShowSettings& settings) {
  if (!dib) return;  // no picture this time: the current one stays
  RECT client{};
  if (!IsWindow(window) || !GetClientRect(window, &client) || client.right <= 0 || client.bottom <= 0) {
    GlobalFree(dib);
    return;
  }
  const int width = client.right, height = client.bottom;
  DisplayState* state = FindState(window);
  const bool fresh = !state;
  if (fresh) state = CreateState(window, width, height);
  const bool hadPicture = state && !fresh && state->shown.bitmap && state->shown.width == width &&
                          state->shown.height == height;
  if (!state || !SizeFrames(*state, width, height)) {
    GlobalFree(dib);
    return;
  }
  if (!hadPicture) {  // frames remade: nothing moving on them
    RetireSlide(*state, state->current);
    RetireSlide(*state, state->previous);
  }

  const PhotoFacts facts = PhotoFactsFromFile(sourcePath);
  const std::vector<RECT> areas = PictureAreas(window, width, height);
  const bool moving = settings.motion == albums::Motion::PanZoom;
  Slide incoming;
  bool composed;
  {
    const win::GlobalLockGuard lock(dib);
    DibView view;
    // A still picture goes into the frame that is not on screen; a moving one
    // into a slide of its own.
    composed = lock.data() && ReadDibView(lock.data(), GlobalSize(dib), view) &&
               (moving ? PrepareSlide(view, facts.orientation, settings.enlarge, areas, state->spareSources, incoming)
                       : ComposePicture(view, facts.orientation, settings.enlarge, areas, state->from));
  }
  GlobalFree(dib);
  const LONGLONG now = win::Ticks();
  if (!composed) {  // not a bitmap: the current picture stays
    if (state->animating && !moving) {  // the spare frame was the transition's start: end it on its picture
      StopAnimation(*state);
      RetireSlide(*state, state->previous);
      Present(*state);
    }
    return;
  }

  // How long a slide stays: from the last two pictures, for the motion's length.
  if (state->lastPictureAt) state->slideInterval = now - state->lastPictureAt;
  state->lastPictureAt = now;
  const LONGLONG second = win::TicksPerSecond();
  state->transitionLength = std::max<LONGLONG>(1, LONGLONG{settings.transitionMs} * second / 1000);
  const unsigned slide = state->slides++;
  incoming.caption = MakeCaption(window, settings, sourcePath, facts, areas);
  if (!moving) {
    for (const RECT& area : areas) BlendCaption(incoming.caption, state->from.bits, state->from.width, area);
  } else {
    incoming.path = PlanMotion(slide, incoming.portrait);
    const LONGLONG expected = state->slideInterval > 0 ? std::clamp<LONGLONG>(state->slideInterval, second, 120 * second)
                                                       : static_cast<LONGLONG>(FirstSlideSeconds * second);
    // A little longer than the slide stays, so that it still moves all
    // through the next transition.
    incoming.start = now;
    incoming.length = expected + expected / 4 + (effect ? state->transitionLength : 0);
  }

  const bool wasAnimating = state->animating;
  if (!effect) {
    StopAnimation(*state);
    RetireSlide(*state, state->previous);
    RetireSlide(*state, state->current);
    if (moving) {
      state->current = std::move(incoming);
      RenderFrame(*state, now);
    } else {
      std::swap(state->shown, state->from);
    }
    Present(*state);
    if (state->pacer) state->pacer->Run(moving);
    return;
  }

  // The transition starts from whatever is on screen now: the last picture
  // (still moving when it moves), a transition frame when one is still
  // running, or the black window.
  GdiFlush();
  if (moving) {
    state->previousMoving = !wasAnimating && state->current.moving;
    if (!state->previousMoving) {
      if (hadPicture)
        std::memcpy(state->from.bits, DisplayedFrame(*state).bits, FramePixels(state->from) * 4);
      else
        std::memset(state->from.bits, 0, FramePixels(state->from) * 4);
    }
    RetireSlide(*state, state->previous);
    state->previous = std::move(state->current);
    state->current = std::move(incoming);
  } else {
    state->previousMoving = false;
    Frame newPicture = state->from;
    if (wasAnimating) {
      state->from = state->onScreen;
      state->onScreen = state->shown;
    } else {
      state->from = state->shown;
      if (!hadPicture) std::memset(state->from.bits, 0, FramePixels(state->from) * 4);
    }
    state->shown = newPicture;
    RetireSlide(*state, state->current);
    RetireSlide(*state, state->previous);
  }
  StopAnimation(*state);
  state->plan = PlanTransition(ChosenTransition(settings.transition, state->transitions++), width, height,
                               slide * 2654435761u, areas);
  state->start = now;
  state->animating = true;
  if (moving) {
    RenderFrame(*state, now);
  } else {
    std::memcpy(state->onScreen.bits, state->from.bits, FramePixels(state->from) * 4);
  }
  if (!state->pacer || state->pacer->Method() == PacingMethod::None) {
    StopAnimation(*state);  // no frames to be had: the new picture at once
    RetireSlide(*state, state->previous);
  } else {
    state->pacer->Run(true);
  }
  Present(*state);  // the start frame
}

void ReleaseAlbumDisplay(HWND window) {
  DisplayState* state = FindState(window);
  if (!state) return;
  if (state->child && IsWindow(state->child))
    DestroyWindow(state->child);  // its WM_NCDESTROY frees the state
  else
    FreeState(state);
  // The library may be unloaded next: leave no class behind that points into it.
  if (States.empty()) UnregisterClassW(DisplayClassName, ThisModule());
}

DisplayActivity DisplayActivityOf(HWND window) {
  const DisplayState* state = FindState(window);
  if (!state) return {};
  DisplayActivity activity;
  activity.framesPresented = state->framesPresented;
  activity.pacing = state->pacer ? state->pacer->Method() : PacingMethod::None;
  activity.moving = MotionRunning(*state, win::Ticks());
  activity.transition = state->animating;
  return activity;
}

std::vector<HGDIOBJ> DisplayGdiObjects(HWND window) {
  const DisplayState* state = FindState(window);
  if (!state) return {};
  std::vector<HGDIOBJ> objects = {state->memoryDc};
  for (const Frame* frame : {&state->shown, &state->from, &state->onScreen})
    if (frame->bitmap) objects.push_back(frame->bitmap);
  return objects;
}

}  // namespace album_display
