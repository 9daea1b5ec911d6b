// The slide show: the saver window procedure that paces the slides, the
// binding to the album and image-loader libraries, and the picture dispatch.
#pragma once
#include <windows.h>

#include "pellmar/saver_libraries.h"
#include "win/late_bound.h"

constexpr WORD SlideCounterUnopened = 20000;
constexpr WORD SlideCounterChanging = 10000;
constexpr UINT_PTR SlideTimerId = 200;
constexpr UINT SlideTimerPeriodMs = 850;

// The slide show's process-wide variables, one set per process (as the
// host keeps HostState).
struct SlideShowState {
  WORD SlideCounter = SlideCounterUnopened;  // 20000 at start, never reset
  bool AlbumOpenPending = true;              // cleared by the first OpenAlbum
  HMODULE AlbumLibrary = nullptr;            // loaded when the handle is 32 or more
  HMODULE ImageLoaderLibrary = nullptr;
  KoLoadLvfFileProc KoLoadLvfFile = nullptr;
  KoLoadFileProc KoLoadPngFile = nullptr;
  KoLoadFileProc KoLoadPsdFile = nullptr;
  KoLoadFileProc KoLoadFpxFile = nullptr;
  KoLoadFileProc KoLoadGifFile = nullptr;
  char PictureFileName[PictureFileNameSize] = {};  // filled by PD_GETFILE
};
extern SlideShowState SaverSlideShow;

// Slide show procedure: ScreenSaverProc, declared with the host
// (host/saver_host.h), which hands it every message of the saver window.

// Album library binding.
bool IsAlbumLibraryLoaded();
// The album library's entry points are looked up afresh at every use
// (win::late_bound::PD_OPENALBUM.In(SaverSlideShow.AlbumLibrary) and so on).
void OpenAlbum(HWND window);
void ShowNextSlide(HWND window, int effect);
void FreeAlbum(HWND window);
void FreeImageLoaderLibrary();  // also forgets its entry points

// Picture dispatch.
DibHandle LoadNextPicture(HWND window);
