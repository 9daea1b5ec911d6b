// The Windows side of the install test: runs the installed saver as the
// system and a user would, and reports what it sees.
//   install_probe.exe show
//     Starts the active screen saver (HKCU "Control Panel\Desktop"
//     SCRNSAVE.EXE) with /s, checks that its window covers the screen in
//     physical pixels, waits until the screen shows the test's quadrant
//     picture (red, green / blue, yellow) fitted to the whole screen, then
//     moves the mouse to end the show.
//   install_probe.exe configure SAVER SHOWTIME EFFECT
//     Starts SAVER /c, prints what the dialog shows, types SHOWTIME, sets the
//     transition check box to EFFECT and presses OK; "-" for SHOWTIME presses
//     Cancel instead. Prints the dialog's exit code.
// Exit code 0 when everything checked holds; the reasons go to stdout.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "config/resource.h"
#include "win/late_bound.h"

namespace {

// Physical pixels for this process, whatever the system's scale.
void BecomeDpiAware() {
  auto setContext = win::late_bound::SetProcessDpiAwarenessContext.InLoaded();
  if (!setContext || !setContext(reinterpret_cast<HANDLE>(-4) /* per monitor v2 */)) {
    SetProcessDPIAware();
  }
}

struct Process {
  PROCESS_INFORMATION info = {};
  bool Start(const std::string& commandLine) {
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    std::string text = commandLine;
    return CreateProcessA(nullptr, text.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &info) != FALSE;
  }
  // The exit code, or -1000 when it did not end in time.
  long Wait(DWORD milliseconds) {
    if (WaitForSingleObject(info.hProcess, milliseconds) != WAIT_OBJECT_0) {
      TerminateProcess(info.hProcess, 99);
      return -1000;
    }
    DWORD code = 0;
    GetExitCodeProcess(info.hProcess, &code);
    return static_cast<long>(code);
  }
  ~Process() {
    if (info.hProcess) CloseHandle(info.hProcess);
    if (info.hThread) CloseHandle(info.hThread);
  }
};

struct FindRequest {
  DWORD processId;
  const char* className;
  HWND found;
};

BOOL CALLBACK FindProcessWindow(HWND window, LPARAM parameter) {
  auto* request = reinterpret_cast<FindRequest*>(parameter);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  char className[64] = "";
  GetClassNameA(window, className, sizeof className);
  if (owner == request->processId && IsWindowVisible(window) &&
      lstrcmpA(className, request->className) == 0) {
    request->found = window;
    return FALSE;
  }
  return TRUE;
}

HWND WaitForWindow(DWORD processId, const char* className, DWORD milliseconds) {
  for (DWORD waited = 0; waited < milliseconds; waited += 100) {
    FindRequest request = {processId, className, nullptr};
    EnumWindows(FindProcessWindow, reinterpret_cast<LPARAM>(&request));
    if (request.found) return request.found;
    Sleep(100);
  }
  return nullptr;
}

bool Near(COLORREF a, COLORREF b) {
  return std::abs(GetRValue(a) - GetRValue(b)) <= 40 && std::abs(GetGValue(a) - GetGValue(b)) <= 40 &&
         std::abs(GetBValue(a) - GetBValue(b)) <= 40;
}

int Show() {
  char saver[MAX_PATH] = "";
  DWORD size = sizeof saver;
  if (RegGetValueA(HKEY_CURRENT_USER, "Control Panel\\Desktop", "SCRNSAVE.EXE", RRF_RT_REG_SZ,
                   nullptr, saver, &size) != ERROR_SUCCESS) {
    std::printf("no SCRNSAVE.EXE value\n");
    return 1;
  }
  DEVMODEA mode = {};
  mode.dmSize = sizeof mode;
  EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &mode);
  const int width = static_cast<int>(mode.dmPelsWidth), height = static_cast<int>(mode.dmPelsHeight);
  HDC screen = GetDC(nullptr);
  std::printf("screen %dx%d physical, %d dpi\n", width, height, GetDeviceCaps(screen, LOGPIXELSX));

  Process process;
  if (!process.Start(std::string("\"") + saver + "\" /s")) {
    std::printf("cannot start %s\n", saver);
    return 1;
  }
  int failures = 0;
  HWND window = WaitForWindow(process.info.dwProcessId, "WindowsScreenSaverClass", 20000);
  if (!window) {
    std::printf("no saver window\n");
    failures++;
  } else {
    RECT rect = {};
    GetWindowRect(window, &rect);
    std::printf("saver window %ld,%ld-%ld,%ld\n", rect.left, rect.top, rect.right, rect.bottom);
    if (rect.left > 0 || rect.top > 0 || rect.right < width || rect.bottom < height) {
      std::printf("the saver window does not cover the screen\n");
      failures++;
    }
    // The quadrants, sampled at their middles and a few pixels from each corner.
    const int inset = 6;
    struct Sample {
      int x, y;
      COLORREF colour;
    } samples[] = {
        {width / 4, height / 4, RGB(255, 0, 0)},          {3 * width / 4, height / 4, RGB(0, 255, 0)},
        {width / 4, 3 * height / 4, RGB(0, 0, 255)},      {3 * width / 4, 3 * height / 4, RGB(255, 255, 0)},
        {inset, inset, RGB(255, 0, 0)},                   {width - 1 - inset, inset, RGB(0, 255, 0)},
        {inset, height - 1 - inset, RGB(0, 0, 255)},      {width - 1 - inset, height - 1 - inset, RGB(255, 255, 0)},
    };
    bool shown = false;
    for (int tries = 0; tries < 300 && !shown; ++tries) {
      Sleep(100);
      shown = true;
      for (const Sample& s : samples) shown = shown && Near(GetPixel(screen, s.x, s.y), s.colour);
    }
    if (!shown) {
      std::printf("the picture does not fill the screen:");
      for (const Sample& s : samples) {
        std::printf(" (%d,%d)=%06lx", s.x, s.y, static_cast<unsigned long>(GetPixel(screen, s.x, s.y)));
      }
      std::printf("\n");
      failures++;
    } else {
      std::printf("picture shown full screen\n");
    }
  }
  // A user moves the mouse.
  POINT at = {};
  GetCursorPos(&at);
  for (int step = 1; step <= 5; ++step) {
    SetCursorPos(at.x + 20 * step, at.y + 15 * step);
    Sleep(50);
  }
  long code = process.Wait(15000);
  std::printf("saver exit code %ld\n", code);
  if (code != 0) failures++;
  ReleaseDC(nullptr, screen);
  return failures ? 1 : 0;
}

std::string ControlText(HWND dialog, int id) {
  char text[256] = "";
  DWORD_PTR result = 0;
  SendMessageTimeoutA(GetDlgItem(dialog, id), WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text),
                      SMTO_ABORTIFHUNG, 5000, &result);
  return text;
}

LRESULT Send(HWND window, UINT message, WPARAM w, LPARAM l) {
  DWORD_PTR result = 0;
  SendMessageTimeoutA(window, message, w, l, SMTO_ABORTIFHUNG, 5000, &result);
  return static_cast<LRESULT>(result);
}

int Configure(const char* saver, const char* showTime, int effect) {
  Process process;
  if (!process.Start(std::string("\"") + saver + "\" /c")) {
    std::printf("cannot start %s\n", saver);
    return 1;
  }
  HWND dialog = WaitForWindow(process.info.dwProcessId, "#32770", 20000);
  if (!dialog) {
    std::printf("no configure dialog\n");
    process.Wait(0);
    return 1;
  }
  HWND transition = GetDlgItem(dialog, IDC_TRANSITION);
  std::printf("shown ShowTime=%s Effect=%d Album=%s\n", ControlText(dialog, IDC_SHOW_TIME).c_str(),
              static_cast<int>(Send(transition, BM_GETCHECK, 0, 0)),
              ControlText(dialog, IDC_ALBUM_LIST).c_str());
  if (std::string(showTime) == "-") {
    PostMessageA(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
  } else {
    Send(GetDlgItem(dialog, IDC_SHOW_TIME), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(showTime));
    if ((Send(transition, BM_GETCHECK, 0, 0) == BST_CHECKED) != (effect != 0)) {
      Send(transition, BM_CLICK, 0, 0);
    }
    PostMessageA(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
  }
  long code = process.Wait(15000);
  std::printf("dialog exit code %ld\n", code);
  return code == -1000 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  BecomeDpiAware();
  const std::string mode = argc > 1 ? argv[1] : "";
  int status = 2;
  if (mode == "show" && argc == 2) {
    status = Show();
  } else if (mode == "configure" && argc == 5) {
    status = Configure(argv[2], argv[3], std::atoi(argv[4]));
  } else {
    std::printf("usage: install_probe show | configure SAVER SHOWTIME|- EFFECT\n");
  }
  std::fflush(stdout);
  return status;
}
