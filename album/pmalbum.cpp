// pmalbum.dll: the saver's album library. Opens an album, names its pictures
// one by one, decodes the picture types the saver leaves to it and shows each
// picture in the saver window.
#include <windows.h>

#include <cstring>
#include <memory>
#include <string>

#include "albums/album_files.h"
#include "albums/picture_sequence.h"
#include "albums/round_file.h"
#include "decoders/album_decoders.h"
#include "diagnostics/trace.h"
#include "display/display.h"
#include "following.h"
#include "pellmar/saver_libraries.h"
#include "picture/picture.h"
#include "picture/refusal.h"
#include "read_ahead.h"
#include "renditions/rendition_decoders.h"
#include "renditions/renditions.h"
#include "win/ansi_text.h"
#include "win/clock.h"

namespace {

// When and how large the album file was last written: a round that found
// nothing is tried again only once this changes.
struct FileStamp {
  FILETIME written{};
  ULONGLONG size = 0;
  bool operator==(const FileStamp& other) const {
    return CompareFileTime(&written, &other.written) == 0 && size == other.size;
  }
};

FileStamp StampOf(const std::wstring& path) {
  FileStamp stamp;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
    stamp.written = data.ftLastWriteTime, stamp.size = ULONGLONG{data.nFileSizeHigh} << 32 | data.nFileSizeLow;
  return stamp;
}

struct Album {
  std::wstring path;
  FileStamp stamp;
  std::wstring folder;
  albums::AlbumText text;
  // Rounds are read on a thread of their own; PD_GETFILE only hands out what
  // a finished round holds.
  albums::PictureSequence sequence;
  renditions::Renditions madeRenditions{renditions::DefaultStoreFolder(), renditions::DefaultMaxStoreBytes,
                                    renditions::DecodeForRendition};

  Album(std::wstring albumPath, FileStamp albumStamp, albums::AlbumText albumText, uint64_t seed)
      : path(std::move(albumPath)),
        stamp(albumStamp),
        folder(albums::FolderOf(path)),
        text(std::move(albumText)),
        sequence(text.order, std::make_unique<albums::BackgroundScan>(albums::MakeAlbumScan(text, folder)), seed) {}
  Album(const Album&) = delete;  // the sequence's scan refers to this album
  Album& operator=(const Album&) = delete;
};

// One album per process, as there is one saver window.
std::unique_ptr<Album> CurrentAlbum;
// The picture last named by PD_GETFILE, and the form in which it was handed
// out; both empty when it named none.
std::wstring LastPicture;
std::string LastPictureAnsi;
// Where the display reads the last picture's EXIF facts when not from the
// picture itself (a decoded rendition's); usually empty.
std::wstring LastPictureFacts;
// The picture likely to come after it, read ahead once it is on screen.
std::wstring UpcomingPicture;
std::unique_ptr<read_ahead::ReadAhead> Reader;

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

// Renditions are started for this many of the pictures about to come.
constexpr size_t PicturesMadeAhead = 3;

// The picture PD_GETFILE offered last whose rendition was still being made
// (it is offered again first at the next call); empty when there is none.
std::wstring PendingRendition;

// The show's first picture, when its rendition was still being made at the
// first slide change: nothing is on screen yet, so instead of a black screen
// until the saver's next change (a slide's time later) the library shows it
// as soon as it is made. A timer of the library's own on the saver window
// looks every LateFirstPictureMs; its procedure runs on the saver's thread
// between messages, as every call here does.
constexpr UINT_PTR LateFirstPictureTimer = 0x504D4C46;
constexpr UINT LateFirstPictureMs = 100;
HWND LateFirstWindow = nullptr;
int LateFirstEffect = 0;
ULONGLONG LateFirstSince = 0;
bool ShownAny = false;  // a picture has been shown since the album was opened

void StopLateFirstPicture() {
  if (LateFirstWindow) KillTimer(LateFirstWindow, LateFirstPictureTimer);
  LateFirstWindow = nullptr;
}

bool EndsWithBmp(const char* path) {
  const size_t length = std::strlen(path);
  return length >= 4 && _stricmp(path + length - 4, ".bmp") == 0;
}

void CALLBACK ShowLateFirstPicture(HWND window, UINT, UINT_PTR, DWORD);

// A path as the trace shows it (its ANSI form, look-alikes allowed).
std::string TracedPath(const std::wstring& path) {
  std::string narrow(path.size() * 2 + 1, '\0');
  const int length = WideCharToMultiByte(CP_ACP, 0, path.c_str(), static_cast<int>(path.size()), narrow.data(),
                                         static_cast<int>(narrow.size()), nullptr, nullptr);
  narrow.resize(length > 0 ? static_cast<size_t>(length) : 0);
  return narrow;
}

// Writes the path the saver opens for the picture into its buffer: the
// picture's own path (or its short form) where the saver's table dispatches
// it and a form fits, else its rendition's. False to skip it, or to offer it
// again at the next call while its rendition is being made.
bool HandOutPicture(Album& album, const std::wstring& path, char* buffer) {
  switch (renditions::RouteOf(path, buffer, PictureFileNameSize)) {
    case renditions::PictureRoute::Direct: return true;
    case renditions::PictureRoute::Gone: return false;
    case renditions::PictureRoute::Rendition: break;
  }
  std::string reason;
  switch (album.madeRenditions.HandOut(path, buffer, PictureFileNameSize, reason, &LastPictureFacts)) {
    case renditions::Renditions::Answer::Ready:
      return true;
    case renditions::Renditions::Answer::Later:
      album.sequence.OfferAgainLater();
      PendingRendition = path;
      return false;
    case renditions::Renditions::Answer::Skip:
      if (!reason.empty() && TraceEnabled(TraceTopic::Slides))
        TraceLine(TraceTopic::Slides, "no picture: %s: %s", TracedPath(path).c_str(), reason.c_str());
      return false;
  }
  return false;
}

// Starts the renditions of the next pictures that need one.
void PrepareUpcoming(Album& album) {
  for (const std::wstring& path : album.sequence.Upcoming(PicturesMadeAhead)) {
    std::string narrow;
    if (renditions::Renditions::NeedsRenditionByName(path) || path.size() >= PictureFileNameSize ||
        !win::AnsiExactly(path, narrow) || narrow.size() >= PictureFileNameSize)
      album.madeRenditions.Prepare(path);
  }
}

uint64_t ShuffleSeed() {
  return static_cast<uint64_t>(win::Ticks()) ^ (uint64_t{GetCurrentProcessId()} << 32) ^ GetTickCount64();
}

// An album whose round found nothing is read again in the background this
// often (its pictures may be on a drive that is plugged in again).
constexpr double ExhaustedAlbumRetrySeconds = 60;

// Reads the album file afresh; null when it cannot be read.
std::unique_ptr<Album> ReadAlbum(const std::wstring& path) {
  const FileStamp stamp = StampOf(path);
  albums::AlbumText text;
  if (path.empty() || !albums::ReadAlbumFile(path, text)) return nullptr;
  auto album = std::make_unique<Album>(path, stamp, std::move(text), ShuffleSeed());
  album->sequence.KeepRoundIn(albums::OpenRoundFiles(path));
  album->sequence.ReadAgainWhenExhausted(ExhaustedAlbumRetrySeconds,
                                         [] { return static_cast<double>(GetTickCount64()) / 1000; });
  return album;
}

// A round that found no picture is read again at once when the album file
// changes (otherwise only at the sequence's slow pace).
void ReadAgainIfChanged() {
  if (!CurrentAlbum->sequence.Exhausted() || StampOf(CurrentAlbum->path) == CurrentAlbum->stamp) return;
  std::wstring path = CurrentAlbum->path;
  CurrentAlbum.reset();
  CurrentAlbum = ReadAlbum(path);
}

}  // namespace

extern "C" {

BOOL WINAPI PD_OPENALBUM(HWND, LPCSTR albumPath) {
  try {
    StopLateFirstPicture();
    PendingRendition.clear();
    ShownAny = false;
    CurrentAlbum.reset();
    LastPicture.clear();
    LastPictureAnsi.clear();
    LastPictureFacts.clear();
    if (!albumPath || !*albumPath) return FALSE;
    CurrentAlbum = ReadAlbum(win::WideFromAnsi(albumPath));
    return CurrentAlbum != nullptr;
  } catch (...) {  // memory ran short: no exception may leave the library
    CurrentAlbum.reset();
    return FALSE;
  }
}

BOOL WINAPI PD_GETFILE(HWND, LPSTR buffer) {
  StopLateFirstPicture();  // the saver's own change comes first
  PendingRendition.clear();
  LastPicture.clear();
  LastPictureAnsi.clear();
  LastPictureFacts.clear();
  if (!buffer) return FALSE;
  buffer[0] = '\0';
  if (!CurrentAlbum) return FALSE;
  try {
    ReadAgainIfChanged();
    if (!CurrentAlbum) return FALSE;
    Album& album = *CurrentAlbum;
    const bool named = album.sequence.Next([&album, buffer](const std::wstring& path) {
      if (!HandOutPicture(album, path, buffer)) return false;
      LastPicture = path;  // the original: the display takes its name, date and orientation from it
      LastPictureAnsi = buffer;
      return true;
    }, CallBudget());
    if (named) UpcomingPicture = album.sequence.Upcoming();
    PrepareUpcoming(album);
    return named;
  } catch (...) {
    buffer[0] = '\0';
    LastPicture.clear();
    LastPictureAnsi.clear();
    LastPictureFacts.clear();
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
  if (picture && !IsNoPictureCode(picture)) {
    ShownAny = true;
  } else if (!ShownAny && !PendingRendition.empty() && CurrentAlbum && window && !LateFirstWindow &&
             SetTimer(window, LateFirstPictureTimer, LateFirstPictureMs, ShowLateFirstPicture)) {
    LateFirstWindow = window;
    LateFirstEffect = effect;
    LateFirstSince = GetTickCount64();
  }
  // With pairs = yes the display may show the album's next picture beside
  // this one: it is then handed out here, and the saver's next PD_GETFILE
  // names the one after it.
  std::unique_ptr<album_following::FollowingInAlbum> following;
  try {
    if (CurrentAlbum && CurrentAlbum->text.show.pairs && !LastPicture.empty())
      following = std::make_unique<album_following::FollowingInAlbum>(CurrentAlbum->sequence,
                                                                      CurrentAlbum->madeRenditions);
  } catch (...) {  // memory ran short: this picture alone
  }
  album_display::ShowAlbumPicture(window, effect, picture, LastPicture.empty() ? nullptr : LastPicture.c_str(),
                                  CurrentAlbum ? CurrentAlbum->text.show : albums::ShowSettings{},
                                  LastPictureFacts.c_str(), following.get());
  if (following && following->Taken()) {
    if (TraceEnabled(TraceTopic::Slides))
      TraceLine(TraceTopic::Slides, "beside it: %s", TracedPath(following->Path()).c_str());
    try {
      UpcomingPicture = CurrentAlbum->sequence.Upcoming();  // read ahead after the pair
      PrepareUpcoming(*CurrentAlbum);
    } catch (...) {
      UpcomingPicture.clear();
    }
  }
  // Now that this picture has been read, the next one's file: its turn then
  // need not wait for a slow drive.
  try {
    if (!UpcomingPicture.empty()) {
      if (!Reader) Reader = std::make_unique<read_ahead::ReadAhead>();
      Reader->Start(UpcomingPicture);
    }
  } catch (...) {  // memory ran short: the picture is read when its turn comes
  }
  UpcomingPicture.clear();
  return TRUE;
}

BOOL WINAPI PD_FREEALBUM(HWND window) {
  StopLateFirstPicture();  // the library may be unloaded next
  PendingRendition.clear();
  album_display::ReleaseAlbumDisplay(window);
  Reader.reset();  // gives up a read under way; never waits on a slow drive for long
  UpcomingPicture = std::wstring();
  CurrentAlbum.reset();
  LastPicture = std::wstring();
  LastPictureAnsi = std::string();
  LastPictureFacts = std::wstring();
  return TRUE;
}

}  // extern "C"

namespace {

// Shows the show's first picture once its rendition is made (a BMP, which
// the library decodes itself), as the saver's slide change would: named,
// decoded, shown. Leaves it to the saver when the rendition is of another
// kind, or cannot be made, or is not made within the longest wait.
void CALLBACK ShowLateFirstPicture(HWND window, UINT, UINT_PTR, DWORD) {
  if (!CurrentAlbum || ShownAny || PendingRendition.empty()) return StopLateFirstPicture();
  try {
    char probe[PictureFileNameSize];
    std::string reason;
    switch (CurrentAlbum->madeRenditions.HandOut(PendingRendition, probe, sizeof probe, reason)) {
      case renditions::Renditions::Answer::Later:
        if (GetTickCount64() - LateFirstSince > renditions::Renditions::MaxWaitMilliseconds) StopLateFirstPicture();
        return;
      case renditions::Renditions::Answer::Skip:
        return StopLateFirstPicture();
      case renditions::Renditions::Answer::Ready:
        break;
    }
    StopLateFirstPicture();
    // The sequence offers the pending picture first, and its rendition is there.
    char buffer[PictureFileNameSize];
    if (!EndsWithBmp(probe) || !PD_GETFILE(window, buffer) || !EndsWithBmp(buffer)) return;
    const DibHandle dib = PD_READALBUM(window, AlbumPictureBmp);
    if (dib && !IsNoPictureCode(dib)) PD_SHOWALBUM(window, LateFirstEffect, dib);
  } catch (...) {  // memory ran short: the saver's next change shows a picture
    StopLateFirstPicture();
  }
}

}  // namespace
