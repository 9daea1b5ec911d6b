// The screen saver host: process entry, modes, the saver window and its
// message loop, closing on input, and the platform's password components.
#pragma once
#include <windows.h>
#include <imm.h>

#include "win/late_bound.h"

typedef win::late_bound::VerifyScreenSavePwdFunction* VerifyPasswordProc;
typedef decltype(&::ImmAssociateContext) ImmAssociateContextProc;

constexpr DWORD NoCheckYet = 0xFFFFFFFF;

// The host's process-wide variables, one set per process.
struct HostState {
  HINSTANCE ModuleInstance;        // the program's module handle
  BOOL IsWindows95Class;           // platform id VER_PLATFORM_WIN32_WINDOWS
  BOOL IsPreview;                  // the saver window is a preview child
  HWND SaverWindow;
  POINT SavedCursorPos;            // reference point of the mouse-move rule
  int ClosingDecided;              // non-zero once the saver may close
  BOOL CheckRunning;               // a password check is under way
  DWORD LastCheckTick = NoCheckYet; // when the last check ended
  UINT QueryCancelAutoPlayMessage; // 0 when not registered
  HMODULE VerifierModule;
  VerifyPasswordProc VerifyPassword;  // non-null exactly while a password is in force
  HMODULE ImeModule;
  ImmAssociateContextProc ImeAssociateContext;
  HIMC SavedImeContext;
  // Close requests posted by the closing rules and not received yet: a
  // WM_CLOSE that comes while none is pending came from outside (for the trace).
  unsigned PendingCloseRequests;
};
extern HostState SaverHostState;

constexpr UINT VerificationRequest = WM_APP;  // 0x8000, sent by ConfirmClose
constexpr DWORD MouseMoveThreshold = 4;       // pixels, |dx| + |dy|
constexpr DWORD CloseDebounceMs = 200;        // close requests dropped after a check

// Exit code of a window mode whose class or window could not be made, and of
// a mode ended by a structured exception.
constexpr int WindowFailedExitCode = 1;
constexpr int ExceptionExitCode = 2;

constexpr char SaverClassName[] = "WindowsScreenSaverClass";
constexpr char FullScreenTitle[] = "Screen Saver";
constexpr char PreviewTitle[] = "Preview";

// Entry and modes.
[[noreturn]] void SaverEntry();
LPSTR CommandLineTail(LPSTR commandLine);  // skips the program name and the blanks after it
int SaverMain(HINSTANCE instance, LPSTR tail);
HWND ParseWindowHandle(LPCSTR text);
int ShowConfigureDialog(HWND owner);
int RunPreview(LPSTR operand);
int RunChangePassword(LPSTR operand);
int RunSaverWindow(HWND parent);
HWND CreateSaverWindow(HWND parent);  // registers the class and creates SaverWindow
LRESULT CALLBACK SaverWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The slide show's window procedure (exported, ordinal 1): SaverWindowProc
// hands it every message, and it hands on to DefaultSaverProc what it does
// not consume. Defined by the slide show (src/slideshow/), which sits above
// the host: the host includes nothing of it.
extern "C" LRESULT WINAPI ScreenSaverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Closing on input.
LRESULT CALLBACK DefaultSaverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
int ConfirmClose(HWND window);
DWORD TickDifference(DWORD earlier, DWORD later);
