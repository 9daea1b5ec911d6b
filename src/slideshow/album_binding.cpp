// Binding to the album library and the image-loader library.
#include <cstring>

#include "config/settings.h"
#include "diagnostics/trace.h"
#include "slideshow.h"
#include "win/live_objects.h"

namespace {

char AlbumPath[MAX_PATH];

// Path followed directly by Album. A combination that does not fit is
// refused rather than cut, so a shortened name never opens another album.
bool BuildAlbumPath() {
  const size_t pathLength = strnlen(SaverSettings.Path, sizeof SaverSettings.Path);
  const size_t albumLength = strnlen(SaverSettings.Album, sizeof SaverSettings.Album);
  AlbumPath[0] = '\0';
  if (pathLength + albumLength >= sizeof AlbumPath) return false;
  memcpy(AlbumPath, SaverSettings.Path, pathLength);
  memcpy(AlbumPath + pathLength, SaverSettings.Album, albumLength);
  AlbumPath[pathLength + albumLength] = '\0';
  return true;
}

// The image-loader library lives in the folder of another application's
// program file, named in its profile file.
void LoadImageLoaderLibrary() {
  char appName[260];
  const DWORD length = GetPrivateProfileStringA("User", "AppName", "", appName, sizeof appName, "Lumivar.ini");
  char* lastBackslash = length > 0 ? strrchr(appName, '\\') : nullptr;
  if (lastBackslash == nullptr) return;
  *lastBackslash = '\0';
  SetCurrentDirectoryA(appName);
  SlideShowState& state = SaverSlideShow;
  state.ImageLoaderLibrary = LoadLibraryA("KoDll.dll");
  if (state.ImageLoaderLibrary == nullptr) return;
  state.KoLoadLvfFile = win::late_bound::KoLoadLvfFile.In(state.ImageLoaderLibrary);
  state.KoLoadPngFile = win::late_bound::KoLoadPngFile.In(state.ImageLoaderLibrary);
  state.KoLoadPsdFile = win::late_bound::KoLoadPsdFile.In(state.ImageLoaderLibrary);
  state.KoLoadFpxFile = win::late_bound::KoLoadFpxFile.In(state.ImageLoaderLibrary);
  state.KoLoadGifFile = win::late_bound::KoLoadGifFile.In(state.ImageLoaderLibrary);
}

}  // namespace

bool IsAlbumLibraryLoaded() { return reinterpret_cast<UINT_PTR>(SaverSlideShow.AlbumLibrary) >= 32; }

void OpenAlbum(HWND window) {
  // Cleared first: ticks nested in the message box below find it false.
  if (!SaverSlideShow.AlbumOpenPending) return;
  SaverSlideShow.AlbumOpenPending = false;

  const bool albumPathFits = BuildAlbumPath();
  SaverSlideShow.AlbumLibrary = LoadLibraryA("pmalbum.dll");  // before the directory change
  LoadImageLoaderLibrary();
  if (!IsAlbumLibraryLoaded() || SaverSlideShow.ImageLoaderLibrary == nullptr || !albumPathFits) return;

  if (auto openAlbum = win::late_bound::PD_OPENALBUM.In(SaverSlideShow.AlbumLibrary)) {
    openAlbum(window, AlbumPath);
  } else {
    MessageBoxA(window, "Can not GetProcAddress.", "PD_OPENALBUM", MB_OK);
  }
}

void ShowNextSlide(HWND window, int effect) {
  if (!IsAlbumLibraryLoaded()) return;
  const UINT previousMode = SetErrorMode(SEM_FAILCRITICALERRORS);
  DibHandle picture = LoadNextPicture(window);
  SetErrorMode(previousMode);
  if (TraceEnabled(TraceTopic::Slides)) {
    // The objects our owners hold in this process, the libraries' included
    // (win/live_objects.h; the system's own counters read 0 under Wine).
    const win::LiveSnapshot live = win::TakeLiveSnapshot();
    TraceLine(TraceTopic::Slides, "%s: %s (handles %ld, gdi %ld, modules %ld)", SaverSlideShow.PictureFileName,
              picture != nullptr ? "shown" : "no picture", static_cast<long>(live.Handles()),
              static_cast<long>(live.Gdi()), static_cast<long>(live[win::LiveKind::Module]));
  }
  if (auto showAlbum = win::late_bound::PD_SHOWALBUM.In(SaverSlideShow.AlbumLibrary)) {
    showAlbum(window, effect, picture);
  } else if (picture != nullptr) {
    GlobalFree(picture);  // nobody took it: a saver that runs for days must not keep it
  }
}

void FreeAlbum(HWND window) {
  if (!IsAlbumLibraryLoaded()) return;
  if (auto freeAlbum = win::late_bound::PD_FREEALBUM.In(SaverSlideShow.AlbumLibrary)) {
    freeAlbum(window);
  }
  FreeLibrary(SaverSlideShow.AlbumLibrary);
  SaverSlideShow.AlbumLibrary = nullptr;  // nothing may call into the unloaded code afterwards
  FreeImageLoaderLibrary();
}

void FreeImageLoaderLibrary() {
  SlideShowState& state = SaverSlideShow;
  if (state.ImageLoaderLibrary != nullptr) FreeLibrary(state.ImageLoaderLibrary);
  state.ImageLoaderLibrary = nullptr;
  state.KoLoadLvfFile = nullptr;
  state.KoLoadPngFile = nullptr;
  state.KoLoadPsdFile = nullptr;
  state.KoLoadFpxFile = nullptr;
  state.KoLoadGifFile = nullptr;
}
