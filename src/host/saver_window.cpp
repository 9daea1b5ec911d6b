// The saver window: class, creation, message loop and the host's window procedure.
#include "config/resource.h"
#include "exception_guard.h"
#include "password.h"
#include "saver_host.h"
#include "win/scoped_handles.h"

namespace {

// A full-screen saver already running is brought to the front instead.
bool BringRunningSaverForward() {
  HWND running = FindWindowA(SaverClassName, FullScreenTitle);
  if (running == nullptr || !IsWindow(running)) return false;
  SetForegroundWindow(running);
  return true;
}

int RunMessageLoop() {
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return static_cast<int>(msg.wParam);
}

void OnCreate(HWND window) {
  HostState& host = SaverHostState;
  host.ImeModule = GetModuleHandleA("IMM32.DLL");
  if (host.ImeModule != nullptr) {
    host.ImeAssociateContext = win::late_bound::ImmAssociateContext.In(host.ImeModule);
    if (host.ImeAssociateContext != nullptr) host.SavedImeContext = host.ImeAssociateContext(window, nullptr);
  }
  GetCursorPos(&host.SavedCursorPos);
  host.PendingCloseRequests = 0;  // requests to an earlier window died with it
  if (!host.IsPreview) SetCursor(nullptr);
}

void OnDestroy(HWND window) {
  const HostState& host = SaverHostState;
  if (host.ImeModule != nullptr && host.ImeAssociateContext != nullptr && host.SavedImeContext != nullptr)
    host.ImeAssociateContext(window, host.SavedImeContext);
  PostQuitMessage(0);
}

// In preview, help and context-menu requests belong to the display settings.
void ForwardToParent(HWND window, UINT message, LPARAM lParam) {
  HWND parent = GetParent(window);
  if (parent != nullptr && IsWindow(parent))
    PostMessageA(parent, message, reinterpret_cast<WPARAM>(parent), lParam);
}

// Task switching and a nested saver start must not get past a full-screen saver.
bool IsBlockedSystemCommand(WPARAM command) {
  return command == SC_NEXTWINDOW || command == SC_PREVWINDOW || command == SC_SCREENSAVE;
}

struct WindowMessage {
  HWND window;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

INT_PTR RouteMessage(void* argument);

}  // namespace

HWND CreateSaverWindow(HWND parent) {
  HostState& host = SaverHostState;
  host.QueryCancelAutoPlayMessage = host.IsWindows95Class ? RegisterWindowMessageA("QueryCancelAutoPlay") : 0;

  WNDCLASSA saverClass = {};
  saverClass.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_OWNDC;
  saverClass.lpfnWndProc = SaverWindowProc;
  saverClass.hInstance = host.ModuleInstance;
  saverClass.hIcon = LoadIconA(host.ModuleInstance, MAKEINTRESOURCEA(IDI_SAVER));
  saverClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  saverClass.lpszClassName = SaverClassName;
  if (!RegisterClassA(&saverClass)) return nullptr;

  RECT area;
  if (parent != nullptr) {
    GetClientRect(parent, &area);
    host.IsPreview = TRUE;
    host.SaverWindow = CreateWindowExA(0, SaverClassName, PreviewTitle, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN,
                                       0, 0, area.right - area.left, area.bottom - area.top, parent, nullptr,
                                       host.ModuleInstance, nullptr);
  } else {
    {
      const win::WindowDc screen(nullptr);
      GetClipBox(screen.get(), &area);
    }
    host.IsPreview = FALSE;
    host.SaverWindow = CreateWindowExA(WS_EX_TOPMOST, SaverClassName, FullScreenTitle,
                                       WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, area.left,
                                       area.top, area.right - area.left, area.bottom - area.top, nullptr, nullptr,
                                       host.ModuleInstance, nullptr);
  }
  return host.SaverWindow;
}

int RunSaverWindow(HWND parent) {
  if (parent == nullptr) {
    if (BringRunningSaverForward()) return 0;
    LoadPasswordVerifier();
  }
  int exitCode = WindowFailedExitCode;
  if (CreateSaverWindow(parent) != nullptr) {
    if (parent == nullptr) SetForegroundWindow(SaverHostState.SaverWindow);
    exitCode = RunMessageLoop();
  }
  UnloadPasswordVerifier();
  return exitCode;
}

LRESULT CALLBACK SaverWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  WindowMessage routed = {window, message, wParam, lParam};
  return WindowGuardedCall(RouteMessage, &routed);
}

namespace {

INT_PTR RouteMessage(void* argument) {
  const auto [window, message, wParam, lParam] = *static_cast<const WindowMessage*>(argument);
  const HostState& host = SaverHostState;
  switch (message) {
    case WM_CREATE:
      OnCreate(window);
      break;
    case WM_DESTROY:
      OnDestroy(window);
      break;
    case WM_SETTEXT:
      return 0;
    case WM_PAINT:
      if (host.ClosingDecided) return DefWindowProcA(window, message, wParam, lParam);
      if (!host.IsPreview) SetCursor(nullptr);
      break;
    case WM_HELP:
    case WM_CONTEXTMENU:
      if (!host.IsPreview) break;
      ForwardToParent(window, message, lParam);
      return 1;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      if (host.ClosingDecided) return DefWindowProcA(window, message, wParam, lParam);
      break;
    case WM_SYSCOMMAND:
      if (!host.IsPreview && IsBlockedSystemCommand(wParam)) return 0;
      break;
    case WM_TIMER:
      if (host.ClosingDecided) return 0;
      Sleep(0);
      break;
  }
  return ScreenSaverProc(window, message, wParam, lParam);
}

}  // namespace
