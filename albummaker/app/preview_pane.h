// A look at the show before leaving the window: the open album, with the
// settings chosen in the window (saved or not), played by the album
// library's own display (pmalbum.dll's PD_* entry points, the engine the
// saver uses) in this pane. It plays only while it is shown: Stop when the
// pane is hidden, the album closed or the window minimized or closed.
#pragma once
#include <windows.h>

#include <string>

#include "model/album_document.h"
#include "pellmar/saver_libraries.h"
#include "thumbnails/thumbnail.h"
#include "win/scoped_handles.h"
#include "win/window.h"

namespace albummaker {

class PreviewPane : public win::Window {
 public:
  // libraryFolder: where pmalbum.dll is looked for first (then the system's
  // own search, which finds the installed one).
  HWND Create(HWND parent, HINSTANCE instance, int id, ImageLoaderLibrary& imageLoader, std::wstring libraryFolder);
  ~PreviewPane() override;
  // Plays the document from its first picture; relative entries are taken
  // from albumFolder. 0, or the Win32 error that kept it from playing.
  DWORD Play(const AlbumDocument& document, const std::wstring& albumFolder);
  void Stop();
  bool playing() const { return playing_; }
  // The album file the library plays (a copy in the temporary folder).
  const std::wstring& playedFile() const { return albumFile_; }

 private:
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnTimer();
  bool LoadAlbumLibrary();
  DibHandle Decode(const char* path);

  ImageLoaderLibrary* imageLoader_ = nullptr;
  std::wstring libraryFolder_;
  win::LoadedModule library_;
  PdOpenAlbumProc open_ = nullptr;
  PdGetFileProc getFile_ = nullptr;
  PdReadAlbumProc read_ = nullptr;
  PdShowAlbumProc show_ = nullptr;
  PdFreeAlbumProc free_ = nullptr;
  std::wstring albumFile_;
  bool playing_ = false;
};

// The album text the preview plays: the document's settings and its entries
// as full paths (so that the copy plays from another folder), UTF-8.
std::string PreviewAlbumText(const AlbumDocument& document, const std::wstring& albumFolder);

}  // namespace albummaker
