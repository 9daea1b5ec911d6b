// Play: the installed saver started full screen on the open album, which
// the saver's settings name while it plays (the old name comes back when it
// ends). The window keeps answering meanwhile: a thread waits for the saver
// and posts WM_SAVER_ENDED.
#pragma once
#include <windows.h>

#include <functional>
#include <string>

#include "album_folder.h"

namespace albummaker {

constexpr UINT WM_SAVER_ENDED = WM_APP + 4;  // lParam: the saver's process handle

class SaverPlay {
 public:
  bool playing() const { return playing_; }
  // Starts the saver on the album once saveFirst (asked only when a saver
  // is installed) has saved it; false when it did not start (said).
  bool Start(HWND window, const std::wstring& albumPath, const std::function<bool()>& saveFirst);
  // For WM_SAVER_ENDED.
  void Ended(HANDLE process);

 private:
  SaverAlbumWhilePlaying saverAlbum_;
  bool playing_ = false;
};

}  // namespace albummaker
