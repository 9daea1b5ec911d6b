// The platform's password verifier and password change. Both belong to the
// platform on Windows-95-class systems: this program stores, compares and
// shows no password itself. On NT-class systems nothing here does anything.
#include "password.h"

#include "saver_host.h"
#include "win/late_bound.h"
#include "win/scoped_handles.h"

namespace {

// The user's screen-saver settings ask for a password. The value's type is
// not examined: any non-zero byte among its first four enables it.
bool PasswordRequested() {
  HKEY opened;
  if (RegOpenKeyA(HKEY_CURRENT_USER, "Control Panel\\Desktop", &opened) != ERROR_SUCCESS) return false;
  const win::RegistryKey key(opened);
  DWORD value = 0;
  DWORD size = sizeof value;
  const LONG result = RegQueryValueExA(key.get(), "ScreenSaveUsePassword", nullptr, nullptr,
                                       reinterpret_cast<BYTE*>(&value), &size);
  return result == ERROR_SUCCESS && value != 0;
}

}  // namespace

void LoadPasswordVerifier() {
  if (!SaverHostState.IsWindows95Class || !PasswordRequested()) return;
  SaverHostState.VerifierModule = LoadLibraryA("PASSWORD.CPL");
  if (!SaverHostState.VerifierModule) return;
  SaverHostState.VerifyPassword = win::late_bound::VerifyScreenSavePwd.In(SaverHostState.VerifierModule);
  if (SaverHostState.VerifyPassword)
    SetScreenSaverRunning(TRUE);
  else
    UnloadPasswordVerifier();
}

void UnloadPasswordVerifier() {
  if (!SaverHostState.IsWindows95Class || !SaverHostState.VerifierModule) return;
  FreeLibrary(SaverHostState.VerifierModule);
  SaverHostState.VerifierModule = nullptr;
  if (SaverHostState.VerifyPassword) {
    SaverHostState.VerifyPassword = nullptr;
    SetScreenSaverRunning(FALSE);
  }
}

void SetScreenSaverRunning(BOOL running) {
  if (!SaverHostState.IsWindows95Class) return;
  BOOL previous;
  SystemParametersInfoA(SPI_SCREENSAVERRUNNING, running, &previous, 0);
}

void ChangeSaverPassword(HWND parent) {
  const win::LoadedModule module(LoadLibraryA("MPR.DLL"));
  if (auto change = win::late_bound::PwdChangePasswordA.In(module.get())) change("SCRSAVE", parent, 0, 0);
}
