#include "saver_play.h"

#include <thread>

#include "album_operations.h"
#include "prompts.h"
#include "text/path.h"

namespace albummaker {

bool SaverPlay::Start(HWND window, const std::wstring& albumPath, const std::function<bool()>& saveFirst) {
  if (playing_) return false;
  const std::wstring saver = FindInstalledSaver();
  if (saver.empty()) {
    CurrentPrompts().ask(window, L"The screen saver is not installed, so the album cannot be played.",
                         MB_OK | MB_ICONWARNING);
    return false;
  }
  if (!saveFirst()) return false;
  // The saver shows the album named in its settings: this one while it plays.
  if (const DWORD error = saverAlbum_.Begin(albumPath)) {
    CurrentPrompts().ask(window,
                         SaverSettingsProblem(error, L"the album \"" + WithoutEnding(text::NameOf(albumPath)) + L"\""),
                         MB_OK | MB_ICONWARNING);
    return false;
  }
  std::wstring commandLine = L"\"" + saver + L"\" /s";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(saver.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    const DWORD error = GetLastError();
    saverAlbum_.End();
    CurrentPrompts().ask(window, L"The screen saver could not be started: " + ErrorText(error), MB_OK | MB_ICONERROR);
    return false;
  }
  CloseHandle(process.hThread);
  playing_ = true;
  HANDLE handle = process.hProcess;
  std::thread([window, handle] {
    WaitForSingleObject(handle, INFINITE);
    if (!PostMessageW(window, WM_SAVER_ENDED, 0, reinterpret_cast<LPARAM>(handle))) CloseHandle(handle);
  }).detach();
  return true;
}

void SaverPlay::Ended(HANDLE process) {
  CloseHandle(process);
  playing_ = false;
  saverAlbum_.End();
}

}  // namespace albummaker
