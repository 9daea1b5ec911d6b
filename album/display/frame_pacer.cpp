#include "frame_pacer.h"

#include <algorithm>

#include "win/clock.h"
#include "win/late_bound.h"
#include "win/scoped_handles.h"

namespace album_display {

// Shared by the pacer and its thread, which may outlive the pacer by the
// end of a wait.
struct FramePacer::Shared {
  HWND window = nullptr;
  std::function<void()> frame;
  std::mutex lock;
  bool stopped = false;    // under lock: frame is never called again
  win::KernelObject stop;  // manual reset: the thread ends
  win::KernelObject run;   // manual reset: frames are wanted
  win::KernelObject rearm;  // auto reset: wakeAt changed
  std::atomic<LONGLONG> wakeAt{0};  // performance-counter ticks; 0: none
  // The same two states, read on every frame without a call into the system
  // (under Wine each wait, even one that does not block, is a round trip to
  // its server). The events are for blocking waits.
  std::atomic<bool> stopping{false};
  std::atomic<bool> running{false};
  std::atomic<PacingMethod> method{PacingMethod::Choosing};
};

namespace {

// The kernel-mode display interface's vertical-blank wait, the compositor's
// frame wait and high-resolution timers are looked up at run time (not on
// every system): win::late_bound.
namespace late_bound = win::late_bound;
using late_bound::KmtCloseAdapter;
using late_bound::KmtOpenAdapterFromHdc;
using late_bound::KmtWaitForVerticalBlank;

// A way to wait for the next frame. Each first proves that it really waits
// for something like a refresh (the platform may offer the call and return
// at once).
class Waiter {
 public:
  virtual ~Waiter() = default;
  virtual bool Wait() = 0;  // false when it failed
};

bool Paces(Waiter& waiter) {
  const double start = win::Seconds();
  for (int i = 0; i < 4; ++i)
    if (!waiter.Wait()) return false;
  const double each = (win::Seconds() - start) / 4;
  return each >= 0.004 && each <= 0.05;  // 20 to 250 frames a second
}

class VerticalBlankWaiter : public Waiter {
 public:
  explicit VerticalBlankWaiter(HWND window) {
    auto open = late_bound::D3DKMTOpenAdapterFromHdc.InLoaded();
    wait_ = late_bound::D3DKMTWaitForVerticalBlankEvent.InLoaded();
    close_ = late_bound::D3DKMTCloseAdapter.InLoaded();
    if (!open || !wait_ || !close_) return;
    MONITORINFOEXW monitor{};
    monitor.cbSize = sizeof monitor;
    if (!GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor)) return;
    const win::DeviceDc dc(CreateDCW(nullptr, monitor.szDevice, nullptr, nullptr));
    if (!dc.get()) return;
    KmtOpenAdapterFromHdc adapter{};
    adapter.dc = dc.get();
    if (open(&adapter) >= 0) {
      request_ = {adapter.adapter, 0, adapter.sourceId};
      opened_ = true;
    }
  }
  ~VerticalBlankWaiter() override {
    if (opened_) {
      const KmtCloseAdapter close{request_.adapter};
      close_(&close);
    }
  }
  bool Wait() override { return opened_ && wait_(&request_) >= 0; }

 private:
  late_bound::KmtWaitForVerticalBlankFunction* wait_ = nullptr;
  late_bound::KmtCloseAdapterFunction* close_ = nullptr;
  KmtWaitForVerticalBlank request_{};
  bool opened_ = false;
};

class CompositorWaiter : public Waiter {
 public:
  CompositorWaiter() : module_(LoadLibraryW(L"dwmapi.dll")) {
    if (!module_.get()) return;
    auto enabled = late_bound::DwmIsCompositionEnabled.In(module_.get());
    flush_ = late_bound::DwmFlush.In(module_.get());
    BOOL on = FALSE;
    if (!enabled || FAILED(enabled(&on)) || !on) flush_ = nullptr;
  }
  bool Wait() override { return flush_ && SUCCEEDED(flush_()); }

 private:
  win::LoadedModule module_;
  decltype(late_bound::DwmFlush.In(nullptr)) flush_ = nullptr;
};

// A timer at the display's refresh rate, on an absolute schedule so that
// late wake-ups do not add up. Also wakes when stop is set.
class TimerWaiter : public Waiter {
 public:
  TimerWaiter(HWND window, HANDLE stop) : stop_(stop) {
    // A high-resolution timer where the system has one (looked up: older
    // systems lack the call).
    constexpr DWORD HighResolution = 0x00000002;  // CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
    constexpr DWORD AllAccess = 0x001F0003;       // TIMER_ALL_ACCESS
    if (auto createEx = late_bound::CreateWaitableTimerExW.InLoaded())
      timer_.reset(createEx(nullptr, nullptr, HighResolution, AllAccess));
    if (!timer_.get()) timer_.reset(CreateWaitableTimerW(nullptr, FALSE, nullptr));
    int hertz = 0;
    if (const win::WindowDc dc(window); dc.get()) hertz = GetDeviceCaps(dc.get(), VREFRESH);
    period_ = 1.0 / (hertz >= 30 && hertz <= 240 ? hertz : 60);
    next_ = win::Seconds();
  }
  bool Wait() override {
    if (!timer_.get()) return false;
    const double now = win::Seconds();
    next_ += period_;
    if (next_ < now) next_ = now + period_ / 2;  // fell behind: start afresh
    LARGE_INTEGER due;
    due.QuadPart = -std::max<LONGLONG>(1, static_cast<LONGLONG>((next_ - now) * 1e7));
    if (!SetWaitableTimer(timer_.get(), &due, 0, nullptr, nullptr, FALSE)) return false;
    const HANDLE handles[2] = {timer_.get(), stop_};
    return WaitForMultipleObjects(2, handles, FALSE, 1000) != WAIT_FAILED;
  }

 private:
  win::KernelObject timer_;
  HANDLE stop_;
  double period_ = 1.0 / 60;
  double next_ = 0;
};

struct ThreadStart {
  std::shared_ptr<FramePacer::Shared> shared;
  HMODULE module;
};

enum class Paused { Stop, Run, Wake };

// Waits while no frames are wanted: until they are, the pacer stops, or the
// wake-up it was given is due.
Paused WaitWhilePaused(FramePacer::Shared& shared) {
  const HANDLE handles[3] = {shared.stop.get(), shared.run.get(), shared.rearm.get()};
  for (;;) {
    const LONGLONG at = shared.wakeAt;
    DWORD timeout = INFINITE;
    if (at) {
      const LONGLONG left = at - win::Ticks();
      if (left <= 0) return Paused::Wake;
      const LONGLONG second = win::TicksPerSecond();
      timeout = static_cast<DWORD>(std::min<LONGLONG>((left * 1000 + second - 1) / second, 24 * 3600 * 1000));
    }
    switch (WaitForMultipleObjects(3, handles, FALSE, timeout)) {
      case WAIT_OBJECT_0 + 1:
        return Paused::Run;
      case WAIT_OBJECT_0 + 2:
      case WAIT_TIMEOUT:
        continue;  // the wake-up changed or may be due (a timeout may end a little early)
      default:
        return Paused::Stop;
    }
  }
}

// The way to wait for the next frame, chosen once frames are first wanted.
std::unique_ptr<Waiter> ChooseWaiter(FramePacer::Shared& shared) {
  std::unique_ptr<Waiter> waiter = std::make_unique<VerticalBlankWaiter>(shared.window);
  PacingMethod method = PacingMethod::VerticalBlank;
  if (!Paces(*waiter)) {
    waiter = std::make_unique<CompositorWaiter>();
    method = PacingMethod::CompositorFlush;
    if (!Paces(*waiter)) {
      waiter = std::make_unique<TimerWaiter>(shared.window, shared.stop.get());
      method = PacingMethod::WaitableTimer;
    }
  }
  shared.method = method;
  return waiter;
}

DWORD WINAPI PacerThread(void* parameter) {
  ThreadStart* start = static_cast<ThreadStart*>(parameter);
  const HMODULE module = start->module;
  {
    const std::shared_ptr<FramePacer::Shared> shared = std::move(start->shared);
    delete start;
    std::unique_ptr<Waiter> waiter;
    while (!shared->stopping) {
      if (!shared->running) {
        const Paused paused = WaitWhilePaused(*shared);
        if (paused == Paused::Stop) break;
        if (paused == Paused::Wake) {
          const std::lock_guard<std::mutex> hold(shared->lock);
          if (shared->stopped) break;
          const LONGLONG at = shared->wakeAt;
          if (at && win::Ticks() - at >= 0) {
            shared->wakeAt = 0;  // frame may ask for the next one
            shared->frame();
          }
          continue;
        }
      }
      if (!waiter) waiter = ChooseWaiter(*shared);
      if (!waiter->Wait()) Sleep(15);  // a failing wait must not spin
      if (shared->stopping || !shared->running) continue;
      const std::lock_guard<std::mutex> hold(shared->lock);
      if (shared->stopped) break;
      shared->frame();
    }
  }
  // The thread holds the library: it may only go once the thread is done.
  FreeLibraryAndExitThread(module, 0);
  return 0;
}

}  // namespace

FramePacer::FramePacer() : shared_(std::make_shared<Shared>()) { shared_->method = PacingMethod::None; }

void FramePacer::Start(HWND window, std::function<void()> frame) {
  if (thread_.get()) return;
  shared_->window = window;
  shared_->frame = std::move(frame);
  shared_->stop.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  shared_->run.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  shared_->rearm.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  HMODULE module = nullptr;
  if (!shared_->stop.get() || !shared_->run.get() || !shared_->rearm.get() ||
      !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&PacerThread), &module))
    return;
  shared_->method = PacingMethod::Choosing;
  auto* start = new (std::nothrow) ThreadStart{shared_, module};
  thread_.reset(start ? CreateThread(nullptr, 0, PacerThread, start, 0, nullptr) : nullptr);
  if (!thread_.get()) {
    delete start;
    FreeLibrary(module);  // the reference the thread would have dropped on its way out
    shared_->method = PacingMethod::None;
  }
}

void FramePacer::Stop() {
  {
    const std::lock_guard<std::mutex> hold(shared_->lock);
    shared_->stopped = true;  // a frame under way has ended; none starts now
  }
  shared_->stopping = true;
  if (shared_->stop.get()) SetEvent(shared_->stop.get());
  // It never waits for this thread, so it ends at once; but should it not,
  // it keeps its own share of the state and the library.
  if (thread_.get()) WaitForSingleObject(thread_.get(), 1000);
  thread_.reset();
}

FramePacer::~FramePacer() { Stop(); }

std::unique_lock<std::mutex> FramePacer::Lock() { return std::unique_lock<std::mutex>(shared_->lock); }

void FramePacer::Run(bool running) {
  if (!shared_->run.get()) return;
  // Set before the event wakes the thread, cleared before it is reset: the
  // thread never blocks while frames are wanted.
  if (running) {
    shared_->running = true;
    SetEvent(shared_->run.get());
  } else {
    shared_->running = false;
    ResetEvent(shared_->run.get());
  }
}

void FramePacer::WakeAt(LONGLONG ticks) {
  if (!shared_->rearm.get() || shared_->wakeAt == ticks) return;
  shared_->wakeAt = ticks;
  SetEvent(shared_->rearm.get());  // a paused thread waits afresh
}

bool FramePacer::Running() const { return shared_->running; }

PacingMethod FramePacer::Method() const { return shared_->method; }

const char* PacingMethodName(PacingMethod method) {
  switch (method) {
    case PacingMethod::Choosing: return "choosing";
    case PacingMethod::VerticalBlank: return "vertical blank";
    case PacingMethod::CompositorFlush: return "compositor flush";
    case PacingMethod::WaitableTimer: return "waitable timer";
    case PacingMethod::None: return "none";
  }
  return "?";
}

}  // namespace album_display
