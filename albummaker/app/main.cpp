// PellmarAlbums.exe: makes and edits the albums the screen saver shows.
#include <windows.h>

#include "main_window.h"
#include "win/scoped_handles.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
  // The file dialog and the folder picker want a single-threaded apartment.
  win::ComScope com(COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  HWND window = albummaker::CreateMainWindow(instance, show);
  if (!window) return 1;
  return albummaker::RunMessageLoop(window);
}
