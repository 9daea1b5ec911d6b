// pmalbum.dll: the saver's album library. Opens an album, names its pictures
// one by one, decodes the picture types the saver leaves to it and shows each
// picture in the saver window.
#include <windows.h>

#include <memory>
#include <string>

#include "albums/album_files.h"
#include "albums/picture_sequence.h"
#include "albums/round_file.h"
#include "decoders/album_decoders.h"
#include "diagnostics/trace.h"
#include "display/display.h"
#include "pellmar/saver_libraries.h"
#include "picture/picture.h"
#include "picture/refusal.h"
#include "win/ansi_text.h"
#include "win/clock.h"

namespace {

struct Album {
  std::wstring folder;
  albums::AlbumText text;
  albums::PictureSequence sequence;

  Album(std::wstring albumFolder, albums::AlbumText albumText, uint64_t seed)
      : folder(std::move(albumFolder)),
        text(std::move(albumText)),
        sequence(text.order, albums::MakeAlbumScan(text, folder), seed) {}
  Album(const Album&) = delete;  // the sequence's scan refers to this album
  Album& operator=(const Album&) = delete;
};

// One album per process, as there is one saver window.
std::unique_ptr<Album> CurrentAlbum;
// The picture last named by PD_GETFILE, and the form in which it was handed
// out; both empty when it named none.
std::wstring LastPicture;
std::string LastPictureAnsi;

// A PD_GETFILE call does at most MaxStepsPerCall steps of work (one album
// entry, one name of a folder, one picture; each costs some tens of
// microseconds), and stops after StepsBeforeClock steps once CallSeconds have
// passed, whichever comes first. It then names no picture, and the next call
// goes on from there. The whole slide change runs inside one timer tick,
// during which input waits; the floor keeps small albums to one call even on
// a busy machine.
constexpr int MaxStepsPerCall = 1000;
constexpr int StepsBeforeClock = 250;
constexpr double CallSeconds = 0.03;

albums::BudgetSpent CallBudget() {
  const LONGLONG end = win::Ticks() + static_cast<LONGLONG>(CallSeconds * win::TicksPerSecond());
  return [end, steps = 0]() mutable {
    if (++steps > MaxStepsPerCall) return true;
    if (steps < StepsBeforeClock) return false;
    return win::Ticks() >= end;
  };
}

uint64_t ShuffleSeed() {
  return static_cast<uint64_t>(win::Ticks()) ^ (uint64_t{GetCurrentProcessId()} << 32) ^ GetTickCount64();
}

}  // namespace

extern "C" {

BOOL WINAPI PD_OPENALBUM(HWND, LPCSTR albumPath) {
  try {
    CurrentAlbum.reset();
    LastPicture.clear();
    LastPictureAnsi.clear();
    if (!albumPath || !*albumPath) return FALSE;
    const std::wstring path = win::WideFromAnsi(albumPath);
    albums::AlbumText text;
    if (path.empty() || !albums::ReadAlbumFile(path, text)) return FALSE;
    CurrentAlbum = std::make_unique<Album>(albums::FolderOf(path), std::move(text), ShuffleSeed());
    CurrentAlbum->sequence.KeepRoundIn(albums::OpenRoundFiles(path));
    return TRUE;
  } catch (...) {  // memory ran short: no exception may leave the library
    CurrentAlbum.reset();
    return FALSE;
  }
}

BOOL WINAPI PD_GETFILE(HWND, LPSTR buffer) {
  LastPicture.clear();
  LastPictureAnsi.clear();
  if (!buffer) return FALSE;
  buffer[0] = '\0';
  if (!CurrentAlbum) return FALSE;
  try {
    return CurrentAlbum->sequence.Next([buffer](const std::wstring& path) {
      if (!albums::WriteAnsiPicturePath(path, buffer, PictureFileNameSize)) return false;
      LastPicture = path;
      LastPictureAnsi = buffer;
      return true;
    }, CallBudget());
  } catch (...) {
    buffer[0] = '\0';
    LastPicture.clear();
    LastPictureAnsi.clear();
    return FALSE;
  }
}

// The picture PD_GETFILE last named, decoded by its type code; -1 when there is none.
DibHandle WINAPI PD_READALBUM(HWND, int albumPictureType) {
  picture::ClearRefusal();
  try {
    picture::Picture decoded;
    if (!LastPictureAnsi.empty() &&
        album_decoders::DecodeFileByTypeCode(albumPictureType, LastPictureAnsi.c_str(), decoded))
      return decoded.TakeBitmap();
  } catch (...) {  // memory ran short: no exception may leave the library
    picture::Refuse("the decoder failed (out of memory?)");
  }
  TraceNoPicture(LastPictureAnsi.c_str());
  return NoPictureHandle();
}

BOOL WINAPI PD_SHOWALBUM(HWND window, int effect, HGLOBAL picture) {
  album_display::ShowAlbumPicture(window, effect, picture, LastPicture.empty() ? nullptr : LastPicture.c_str(),
                                  CurrentAlbum ? CurrentAlbum->text.show : albums::ShowSettings{});
  return TRUE;
}

BOOL WINAPI PD_FREEALBUM(HWND window) {
  album_display::ReleaseAlbumDisplay(window);
  CurrentAlbum.reset();
  LastPicture = std::wstring();
  LastPictureAnsi = std::string();
  return TRUE;
}

}  // extern "C"
