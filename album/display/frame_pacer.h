// Paces animation frames by the display: a thread of its own waits for each
// vertical blank (or, where the platform offers no way to wait for it, for a
// high-resolution waitable timer at the refresh rate) and then makes the
// frame itself, by calling the display's frame function under the pacer's
// lock. Whatever the frame function touches, the display's own thread
// touches only under the same lock. The thread never sends or posts a
// message, so it never waits for the saver's thread: frames keep coming
// while that thread is busy or in a modal loop.
#pragma once
#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "win/scoped_handles.h"

namespace album_display {

enum class PacingMethod { Choosing, VerticalBlank, CompositorFlush, WaitableTimer, None };

class FramePacer {
 public:
  FramePacer();
  ~FramePacer();  // Stop()
  FramePacer(const FramePacer&) = delete;
  FramePacer& operator=(const FramePacer&) = delete;

  // Starts the thread, paused; frame is called on it, under Lock(), for each
  // frame while running. window is the one frames are drawn into (for its
  // monitor's refresh). No thread when none can be made: Method() says None.
  void Start(HWND window, std::function<void()> frame);
  // After this returns frame is never called again, and the thread ends (it
  // is waited for, briefly). Call it without holding Lock().
  void Stop();

  // The lock frame runs under.
  std::unique_lock<std::mutex> Lock();
  // Whether frames are wanted; may be called under Lock() (also from frame).
  void Run(bool running);
  // Calls frame once more when the performance counter reaches ticks (0:
  // never), also while frames are not wanted: for what changes on its own
  // time, such as a clock. A later call replaces it. Call under Lock().
  void WakeAt(LONGLONG ticks);
  bool Running() const;
  PacingMethod Method() const;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
  win::KernelObject thread_;
};

const char* PacingMethodName(PacingMethod method);

}  // namespace album_display
