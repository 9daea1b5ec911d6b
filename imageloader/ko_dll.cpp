// KoDll.dll's entry points: one picture file to a packed bitmap. Every
// failure gives -1 ("no picture"), never 0, so a rejected picture never
// stops an unattended show with a message box.
#include <windows.h>

#include <type_traits>

#include "diagnostics/trace.h"
#include "fpx_reader.h"
#include "gif_reader.h"
#include "picture/picture.h"
#include "picture/refusal.h"
#include "pellmar/saver_libraries.h"
#include "png_reader.h"
#include "psd_reader.h"

namespace {

// Runs a loader and hands its picture over; nothing thrown may cross the C
// boundary. A refusal's reason goes to the trace's slides topic.
template <typename Loader>
DibHandle LoadAndPack(LPCSTR path, Loader load) {
  if (!path || !*path) return NoPictureHandle();
  picture::ClearRefusal();
  try {
    picture::Picture decoded;
    if (load(path, decoded) && !decoded.empty()) return decoded.TakeBitmap();
  } catch (...) {
    picture::Refuse("the decoder failed (out of memory?)");
  }
  TraceNoPicture(path);
  return NoPictureHandle();
}

}  // namespace

extern "C" {

DibHandle __cdecl KoLoadGifFile(LPCSTR path) {
  return LoadAndPack(path, gif::LoadGifFile);
}

DibHandle __cdecl KoLoadPngFile(LPCSTR path) {
  return LoadAndPack(path, png::LoadPngFile);
}

DibHandle __cdecl KoLoadPsdFile(LPCSTR path) {
  return LoadAndPack(path, psd::LoadPsdFile);
}

DibHandle __cdecl KoLoadFpxFile(LPCSTR path) {
  return LoadAndPack(path, fpx::LoadFpxFile);
}

// LVF pictures are not decoded: no public description of the format exists.
DibHandle __cdecl KoLoadLvfFile(LPCSTR, DWORD /* background, always 00FFFFFF */) {
  return NoPictureHandle();
}

}  // extern "C"

// The entry points have exactly the types the saver calls them by.
static_assert(std::is_same_v<decltype(&KoLoadGifFile), KoLoadFileProc>);
static_assert(std::is_same_v<decltype(&KoLoadFpxFile), KoLoadFileProc>);
static_assert(std::is_same_v<decltype(&KoLoadPsdFile), KoLoadFileProc>);
static_assert(std::is_same_v<decltype(&KoLoadPngFile), KoLoadFileProc>);
static_assert(std::is_same_v<decltype(&KoLoadLvfFile), KoLoadLvfFileProc>);
