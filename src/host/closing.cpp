// Closing on input: the saver window's default message handling. Input posts
// a close request; each WM_CLOSE is let through only once ConfirmClose agrees,
// which on a password-protected saver means the platform's verifier said yes.
#include <cstdlib>

#include "diagnostics/trace.h"
#include "saver_host.h"
#include "win/scoped_handles.h"

namespace {

void PostCloseRequest(HWND window) {
  ++SaverHostState.PendingCloseRequests;
  PostMessageA(window, WM_CLOSE, 0, 0);
}

// The program that owns a thread, for the trace: "name.exe (pid N)".
void DescribeThreadOwner(DWORD threadId, char* text, size_t size) {
  lstrcpynA(text, "unknown program", static_cast<int>(size));
  DWORD processId = 0;
  {
    const win::KernelObject thread(OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, threadId));
    if (thread.get() == nullptr) return;
    processId = GetProcessIdOfThread(thread.get());
  }
  const win::KernelObject process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
  char path[MAX_PATH] = "?";
  if (process.get() != nullptr) {
    DWORD length = sizeof path;
    if (!QueryFullProcessImageNameA(process.get(), 0, path, &length)) lstrcpyA(path, "?");
  }
  const char* name = path;
  for (const char* at = path; *at; ++at)
    if (*at == '\\' || *at == '/') name = at + 1;
  wsprintfA(text, "%s (pid %lu)", name, processId);
}

void TraceActivationLost(DWORD otherThreadId) {
  if (!TraceEnabled(TraceTopic::Close)) return;
  char owner[MAX_PATH + 32];
  DescribeThreadOwner(otherThreadId, owner, sizeof owner);
  TraceLine(TraceTopic::Close, "WM_ACTIVATEAPP: activation lost to %s", owner);
}

void ApplyMouseMoveRule(HWND window) {
  POINT& reference = SaverHostState.SavedCursorPos;
  POINT cursor = reference;  // a failed read counts as no movement
  GetCursorPos(&cursor);
  const DWORD distance = static_cast<DWORD>(std::abs(cursor.x - reference.x) + std::abs(cursor.y - reference.y));
  if (distance > MouseMoveThreshold) {
    TraceLine(TraceTopic::Close, "WM_MOUSEMOVE: moved %lu pixels, (%ld,%ld) to (%ld,%ld)", distance,
              reference.x, reference.y, cursor.x, cursor.y);
    PostCloseRequest(window);
    reference = cursor;
  }
}

// Input and system events while the saver runs and no check is under way.
// Returns true when the message is answered here (WM_SETCURSOR).
bool HandleRunningInput(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  switch (message) {
    case WM_ACTIVATEAPP:
      if (wParam == 0) {
        TraceActivationLost(static_cast<DWORD>(lParam));
        PostCloseRequest(window);
      }
      break;
    case WM_SHOWWINDOW:
      if (wParam != 0) SetCursor(nullptr);
      break;
    case WM_SETCURSOR:
      SetCursor(nullptr);
      result = TRUE;
      return true;
    case WM_POWER:
      if (wParam == PWR_CRITICALRESUME) {
        TraceLine(TraceTopic::Close, "WM_POWER: critical resume");
        PostCloseRequest(window);
      }
      break;
    case WM_POWERBROADCAST:
      TraceLine(TraceTopic::Close, "WM_POWERBROADCAST: event 0x%04X", static_cast<unsigned>(wParam));
      PostCloseRequest(window);
      break;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      TraceLine(TraceTopic::Close, "%s: virtual key 0x%02X", message == WM_KEYDOWN ? "WM_KEYDOWN" : "WM_SYSKEYDOWN",
                static_cast<unsigned>(wParam));
      PostCloseRequest(window);
      break;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      TraceLine(TraceTopic::Close, "%s",
                message == WM_LBUTTONDOWN ? "WM_LBUTTONDOWN" : message == WM_RBUTTONDOWN ? "WM_RBUTTONDOWN"
                                                                                          : "WM_MBUTTONDOWN");
      PostCloseRequest(window);
      break;
    case WM_MOUSEMOVE:
      ApplyMouseMoveRule(window);
      break;
  }
  return false;
}

}  // namespace

LRESULT CALLBACK DefaultSaverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  HostState& host = SaverHostState;
  if (message == WM_CLOSE) {
    if (host.PendingCloseRequests > 0) {
      --host.PendingCloseRequests;
    } else {
      TraceLine(TraceTopic::Close, "WM_CLOSE from outside (%s)",
                InSendMessage() ? "sent by another thread" : "posted, or sent by this thread");
    }
  }
  if (!host.IsPreview && !host.ClosingDecided) {
    if (message == WM_CLOSE) {
      if (host.IsWindows95Class && !ConfirmClose(window)) {
        GetCursorPos(&host.SavedCursorPos);
        return 0;
      }
    } else if (message == VerificationRequest && host.IsWindows95Class) {
      return host.VerifyPassword != nullptr ? host.VerifyPassword(window) : 1;
    } else if (!host.CheckRunning) {
      LRESULT result;
      if (HandleRunningInput(window, message, wParam, lParam, result)) return result;
    }
  }
  if (host.QueryCancelAutoPlayMessage != 0 && message == host.QueryCancelAutoPlayMessage) {
    TraceLine(TraceTopic::Close, "QueryCancelAutoPlay");
    PostCloseRequest(window);
    return host.VerifyPassword != nullptr ? 1 : 0;
  }
  if (message == WM_CLOSE) TraceLine(TraceTopic::Close, "WM_CLOSE: the saver window closes");
  return DefWindowProcA(window, message, wParam, lParam);
}

int ConfirmClose(HWND window) {
  HostState& host = SaverHostState;
  if (host.CheckRunning || host.ClosingDecided) return 0;
  if (host.VerifyPassword == nullptr) {
    host.ClosingDecided = 1;
    return 1;
  }
  const DWORD now = GetTickCount();
  if (host.LastCheckTick != NoCheckYet && TickDifference(host.LastCheckTick, now) < CloseDebounceMs) return 0;

  host.CheckRunning = TRUE;
  // Ticks already queued would otherwise all arrive inside the password dialog.
  MSG dropped;
  PeekMessageA(&dropped, window, WM_TIMER, WM_TIMER, PM_REMOVE | PM_NOYIELD);
  PeekMessageA(&dropped, window, WM_TIMER, WM_TIMER, PM_REMOVE | PM_NOYIELD);
  const LRESULT accepted = SendMessageA(window, VerificationRequest, 0, 0);
  host.ClosingDecided = static_cast<int>(accepted);
  TraceLine(TraceTopic::Close, accepted ? "closing: password accepted" : "staying: password refused");
  host.CheckRunning = FALSE;
  if (accepted == 0) SetCursor(nullptr);
  host.LastCheckTick = GetTickCount();
  return host.ClosingDecided;
}

DWORD TickDifference(DWORD earlier, DWORD later) { return later - earlier; }
