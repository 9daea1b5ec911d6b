// Process entry and mode selection (inside the top-level guard of
// exception_guard.h).
#include <cstdint>

#include "config/config_dialog.h"
#include "config/resource.h"
#include "exception_guard.h"
#include "password.h"
#include "saver_host.h"

HostState SaverHostState;


LPSTR CommandLineTail(LPSTR p) {
  if (*p == '"') {
    do p = CharNextA(p);
    while (*p != '\0' && *p != '"');
    if (*p == '"') ++p;
  } else {
    while (static_cast<unsigned char>(*p) > ' ') p = CharNextA(p);
  }
  while (*p != '\0' && static_cast<unsigned char>(*p) <= ' ') p = CharNextA(p);
  return p;
}

void SaverEntry() {
  ExitProcess(static_cast<UINT>(SaverMain(GetModuleHandleA(nullptr), CommandLineTail(GetCommandLineA()))));
}

namespace {

LPSTR SkipSpaces(LPSTR p) {
  while (*p == ' ') ++p;
  return p;
}

int RunConfigureWithOwner(LPSTR p) {
  HWND owner = nullptr;
  if (*p == ':') owner = ParseWindowHandle(p + 1);
  if (owner == nullptr || !IsWindow(owner)) owner = GetForegroundWindow();
  return ShowConfigureDialog(owner);
}

INT_PTR RunMode(void* tail) {
  for (LPSTR p = static_cast<LPSTR>(tail);; ++p) {
    switch (*p) {
      case '\0':
        return ShowConfigureDialog(nullptr);
      case ' ':
      case '-':
      case '/':
        continue;
      case 'a':
      case 'A':
        if (!SaverHostState.IsWindows95Class) return -1;
        return RunChangePassword(SkipSpaces(p + 1));
      case 'c':
      case 'C':
        return RunConfigureWithOwner(p + 1);
      case 'p':
      case 'P':
      case 'l':
      case 'L':
        return RunPreview(SkipSpaces(p + 1));
      case 's':
      case 'S':
        return RunSaverWindow(nullptr);
      default:
        return -1;
    }
  }
}

}  // namespace

int SaverMain(HINSTANCE instance, LPSTR tail) {
  SaverHostState.ModuleInstance = instance;
  OSVERSIONINFOA version = {};
  version.dwOSVersionInfoSize = sizeof version;
  SaverHostState.IsWindows95Class =
      GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS;

  bool caught = false;
  const int result = static_cast<int>(RunTopGuarded(RunMode, tail, caught));
  if (!caught) return result;
  SetScreenSaverRunning(FALSE);
  return ExceptionExitCode;
}

HWND ParseWindowHandle(LPCSTR text) {
  uint32_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) value = value * 10 + static_cast<uint32_t>(*text - '0');
  return reinterpret_cast<HWND>(static_cast<UINT_PTR>(value));
}

int ShowConfigureDialog(HWND owner) {
  if (!RegisterSaverDialogClasses(SaverHostState.ModuleInstance)) return 0;
  return static_cast<int>(DialogBoxParamA(SaverHostState.ModuleInstance, MAKEINTRESOURCEA(IDD_CONFIGURE),
                                          owner, ScreenSaverConfigureDialog, 0));
}

int RunPreview(LPSTR operand) {
  HWND parent = ParseWindowHandle(operand);
  if (parent == nullptr || !IsWindow(parent)) return -1;
  return RunSaverWindow(parent);
}

int RunChangePassword(LPSTR operand) {
  HWND parent = ParseWindowHandle(operand);
  if (parent == nullptr || !IsWindow(parent)) parent = GetForegroundWindow();
  ChangeSaverPassword(parent);
  return 0;
}
