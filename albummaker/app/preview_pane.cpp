#include "preview_pane.h"

#include <cstring>
#include <type_traits>

#include "album_folder.h"
#include "albums/album_files.h"
#include "decode/jpeg_loader.h"
#include "text/utf8.h"
#include "win/late_bound.h"
#include "win/file_io.h"

namespace albummaker {
namespace {

constexpr wchar_t ClassName[] = L"PellmarAlbumPreview";
constexpr UINT_PTR SlideTimer = 1;
constexpr UINT SlideMs = 4000;  // a picture's time on screen
constexpr UINT RetryMs = 250;   // no picture yet (the round is being read) or none decoded

}  // namespace

std::string PreviewAlbumText(const AlbumDocument& document, const std::wstring& albumFolder) {
  std::string text = "\xEF\xBB\xBF";
  for (const AlbumLine& line : document.lines()) {
    if (line.parsed.kind == albums::LineKind::Setting) {
      text += line.bytes + "\r\n";
    } else if (line.parsed.kind == albums::LineKind::Entry) {
      std::wstring path = albums::EntryFullPath(albumFolder, line.parsed.entry.path);
      const bool slash = !path.empty() && path.back() == L'\\';
      if (line.parsed.entry.kind == albums::EntryKind::Folder && !slash) path += L'\\';
      if (line.parsed.entry.kind == albums::EntryKind::FolderTree) path += slash ? L"**" : L"\\**";
      text += unicode::ToUtf8(path) + "\r\n";
    }
  }
  return text;
}

HWND PreviewPane::Create(HWND parent, HINSTANCE instance, int id, ImageLoaderLibrary& imageLoader,
                         std::wstring libraryFolder) {
  imageLoader_ = &imageLoader;
  libraryFolder_ = std::move(libraryFolder);
  WNDCLASSEXW black{};
  black.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  if (!Register(instance, ClassName, black)) return nullptr;
  return CreateWindowExW(0, ClassName, L"", WS_CHILD | WS_CLIPCHILDREN, 0, 0, 0, 0, parent,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, this);
}

PreviewPane::~PreviewPane() { Stop(); }

bool PreviewPane::LoadAlbumLibrary() {
  if (show_) return true;
  std::wstring beside = libraryFolder_;
  if (!beside.empty() && beside.back() != L'\\' && beside.back() != L'/') beside += L'\\';
  if (!library_.get() && !beside.empty())
    library_.reset(LoadLibraryExW((beside + L"pmalbum.dll").c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
  if (!library_.get()) library_.reset(LoadLibraryW(L"pmalbum.dll"));
  if (!library_.get()) return false;
  open_ = win::late_bound::PD_OPENALBUM.In(library_.get());
  getFile_ = win::late_bound::PD_GETFILE.In(library_.get());
  read_ = win::late_bound::PD_READALBUM.In(library_.get());
  free_ = win::late_bound::PD_FREEALBUM.In(library_.get());
  show_ = win::late_bound::PD_SHOWALBUM.In(library_.get());
  if (open_ && getFile_ && read_ && free_ && show_) return true;
  show_ = nullptr;
  return false;
}

DWORD PreviewPane::Play(const AlbumDocument& document, const std::wstring& albumFolder) {
  Stop();
  if (!LoadAlbumLibrary()) return ERROR_MOD_NOT_FOUND;
  wchar_t temp[MAX_PATH];
  const DWORD length = GetTempPathW(MAX_PATH, temp);
  if (length == 0 || length >= MAX_PATH) return ERROR_PATH_NOT_FOUND;
  albumFile_ = std::wstring(temp) + L"Pellmar Albums preview " + std::to_wstring(GetCurrentProcessId()) + L".abm";
  if (const DWORD error = win::SaveFileAtomically(albumFile_, PreviewAlbumText(document, albumFolder))) {
    albumFile_.clear();
    return error;
  }
  const std::string narrow = SaverNarrowName(albumFile_, false, MAX_PATH - 1);
  if (narrow.empty() || !open_(window_, narrow.c_str())) {
    DeleteFileW(albumFile_.c_str());
    albumFile_.clear();
    return ERROR_INVALID_DATA;
  }
  playing_ = true;
  SetTimer(window_, SlideTimer, 10, nullptr);
  return 0;
}

void PreviewPane::Stop() {
  if (!playing_) return;
  playing_ = false;
  if (window_) KillTimer(window_, SlideTimer);
  free_(window_);
  DeleteFileW(albumFile_.c_str());
  albumFile_.clear();
  if (window_) InvalidateRect(window_, nullptr, TRUE);
}

LRESULT PreviewPane::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_TIMER:
      if (wParam == SlideTimer) OnTimer();
      return 0;
    case WM_DESTROY:
      Stop();
      return 0;
  }
  return DefWindowProcW(window_, message, wParam, lParam);
}

// The saver's slide change: the album's next picture, decoded by what
// decodes its type, handed to the display.
void PreviewPane::OnTimer() {
  if (!playing_) return;
  char path[PictureFileNameSize] = "";
  DibHandle picture = nullptr;
  if (getFile_(window_, path)) picture = Decode(path);
  if (!picture || IsNoPictureCode(picture)) {
    SetTimer(window_, SlideTimer, RetryMs, nullptr);
    return;
  }
  show_(window_, 1, picture);  // the display frees the picture
  SetTimer(window_, SlideTimer, SlideMs, nullptr);
}

DibHandle PreviewPane::Decode(const char* path) {
  const size_t length = std::strlen(path);
  if (length < 4) return nullptr;
  char ending[5] = {};
  for (int i = 0; i < 4; ++i) {
    const char c = path[length - 4 + i];
    ending[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  for (const PictureType& type : PictureTypes) {
    if (std::strcmp(ending, type.ending) != 0) continue;
    switch (type.decoder) {
      case PictureDecoder::ReadAlbum:
        return read_(window_, type.albumPictureType);
      case PictureDecoder::Jpeg:
        return reinterpret_cast<DibHandle>(LoadJpegPicture(path));
      case PictureDecoder::Lvf: {
        const auto load = win::late_bound::KoLoadLvfFile.In(imageLoader_->Module());
        return load ? load(path, LvfBackground) : nullptr;
      }
      default: {
        const auto load =
            win::LateBound<std::remove_pointer_t<KoLoadFileProc>>{"KoDll.dll", type.imageLoaderEntry}.In(imageLoader_->Module());
        return load ? load(path) : nullptr;
      }
    }
  }
  return nullptr;
}

}  // namespace albummaker
