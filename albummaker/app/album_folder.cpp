#include "album_folder.h"

#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>

#include "text/path.h"
#include "win/ansi_text.h"
#include "win/scoped_handles.h"

namespace albummaker {
namespace {

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

SaverAlbumSettings ReadSaverAlbumSettings() {
  char path[MAX_PATH], album[MAX_PATH];
  GetPrivateProfileStringA(SaverProfileSection, "Path", "", path, sizeof path, SaverProfileFile);
  GetPrivateProfileStringA(SaverProfileSection, "Album", SaverDefaultAlbum, album, sizeof album, SaverProfileFile);
  return {win::WideFromAnsi(path), win::WideFromAnsi(album)};
}

std::wstring AlbumFolderOf(const SaverAlbumSettings& settings) {
  std::wstring folder = settings.path;
  if (!folder.empty() && folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
  return folder;
}

std::string SaverNarrowName(const std::wstring& path, bool fileNameOnly, size_t maxChars) {
  std::string narrow;
  if (win::AnsiExactly(fileNameOnly ? text::NameOf(path) : path, narrow) && narrow.size() <= maxChars) return narrow;
  std::wstring shortPath = win::ShortPathOf(path);
  if (shortPath.empty()) return {};
  if (fileNameOnly) shortPath = text::NameOf(shortPath);
  if (win::AnsiExactly(shortPath, narrow) && narrow.size() <= maxChars) return narrow;
  return {};
}

namespace {

// The profile functions may fail without setting an error of their own.
DWORD WriteFailure() {
  const DWORD error = GetLastError();
  return error ? error : ERROR_WRITE_FAULT;
}

}  // namespace

DWORD WriteSaverAlbumFolder(const std::wstring& folder) {
  std::wstring withSlash = folder;
  if (!withSlash.empty() && withSlash.back() != L'\\') withSlash += L'\\';
  std::string stored = SaverNarrowName(withSlash, false, MAX_PATH - 1);
  if (stored.empty()) return SaverCannotName;
  if (stored.back() != '\\') stored += '\\';
  SetLastError(0);
  return WritePrivateProfileStringA(SaverProfileSection, "Path", stored.c_str(), SaverProfileFile) ? 0 : WriteFailure();
}

DWORD WriteSaverAlbum(const std::wstring& albumPath) {
  const SaverAlbumSettings settings = ReadSaverAlbumSettings();
  std::string pathNarrow;
  win::AnsiExactly(settings.path, pathNarrow);
  // The saver joins Path and Album into one name of fewer than MAX_PATH characters.
  const size_t room = pathNarrow.size() < MAX_PATH - 1 ? MAX_PATH - 1 - pathNarrow.size() : 0;
  const std::string name = SaverNarrowName(albumPath, true, room);
  if (name.empty()) return SaverCannotName;
  SetLastError(0);
  return WritePrivateProfileStringA(SaverProfileSection, "Album", name.c_str(), SaverProfileFile) ? 0 : WriteFailure();
}

namespace {

std::string StoredAlbum(const char* fallback) {
  char album[MAX_PATH];
  GetPrivateProfileStringA(SaverProfileSection, "Album", fallback, album, sizeof album, SaverProfileFile);
  return album;
}

}  // namespace

DWORD SaverAlbumWhilePlaying::Begin(const std::wstring& albumPath) {
  const std::string before = StoredAlbum(SaverDefaultAlbum);
  if (const DWORD error = WriteSaverAlbum(albumPath)) return error;
  before_ = before;
  during_ = StoredAlbum("");
  active_ = true;
  return 0;
}

void SaverAlbumWhilePlaying::End() {
  if (!active_) return;
  active_ = false;
  if (StoredAlbum("") == during_)
    WritePrivateProfileStringA(SaverProfileSection, "Album", before_.c_str(), SaverProfileFile);
}

std::vector<std::wstring> ListAlbums(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  win::FindHandle find(FindFirstFileW((folder + L"*.abm").c_str(), &found));
  if (!find.valid()) return names;
  do {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    const std::wstring name = found.cFileName;
    // "*.abm" also finds "x.abmx" through short names; only the real ending counts.
    if (name.size() > 4 && CompareStringOrdinal(name.c_str() + name.size() - 4, -1, L".abm", -1, TRUE) == CSTR_EQUAL)
      names.push_back(name);
  } while (FindNextFileW(find.get(), &found));
  std::sort(names.begin(), names.end(),
            [](const std::wstring& a, const std::wstring& b) { return StrCmpLogicalW(a.c_str(), b.c_str()) < 0; });
  return names;
}

std::wstring UnusedAlbumName(const std::wstring& folder, const std::wstring& base) {
  for (int number = 1; number < 10000; ++number) {
    const std::wstring name = number == 1 ? base + L".abm" : base + L" (" + std::to_wstring(number) + L").abm";
    if (!Exists(folder + name)) return name;
  }
  return {};
}

bool IsUsableAlbumName(const std::wstring& name) {
  if (name.empty() || name.size() > 200) return false;
  if (name.find_first_of(L"<>:\"/\\|?*") != std::wstring::npos) return false;
  for (wchar_t c : name)
    if (c < 0x20) return false;
  if (name.back() == L'.' || name.back() == L' ' || name.front() == L' ') return false;
  return true;
}

namespace {

// The number of items in the Recycle Bin of the path's drive; -1 when the
// drive has none the shell can count.
long long RecycleBinItems(const std::wstring& path) {
  SHQUERYRBINFO info{};
  info.cbSize = sizeof info;
  return SUCCEEDED(SHQueryRecycleBinW(path.c_str(), &info)) ? info.i64NumItems : -1;
}

}  // namespace

DWORD MoveToRecycleBin(const std::wstring& path) {
  if (!Exists(path)) return GetLastError();
  // A second name for the file's data, for as long as the shell has it:
  // "Old trip.abm" keeps "Old trip.abm.1.deleting", which no album list
  // shows. One left by a run that never ended may be all there is of an
  // album: it stays, and this one takes the next number.
  std::wstring kept;
  for (int number = 1; kept.empty() || Exists(kept); ++number) {
    if (number > 100) return ERROR_FILE_EXISTS;
    kept = path + L"." + std::to_wstring(number) + L".deleting";
  }
  if (!CreateHardLinkW(kept.c_str(), path.c_str(), nullptr) && !CopyFileW(path.c_str(), kept.c_str(), TRUE))
    return GetLastError();
  const long long before = RecycleBinItems(path);
  std::wstring from = path;
  from.push_back(L'\0');  // the list ends with two nulls
  SHFILEOPSTRUCTW operation{};
  operation.wFunc = FO_DELETE;
  operation.pFrom = from.c_str();
  operation.fFlags = FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_SILENT | FOF_NOERRORUI;
  const int result = SHFileOperationW(&operation);
  if (Exists(path)) {
    DeleteFileW(kept.c_str());
    return result ? static_cast<DWORD>(result) : ERROR_ACCESS_DENIED;
  }
  if (before >= 0 && RecycleBinItems(path) > before) {
    DeleteFileW(kept.c_str());
    return 0;
  }
  // Gone, but not into a bin: the file comes back under its own name.
  if (!MoveFileExW(kept.c_str(), path.c_str(), 0)) return GetLastError();
  return NoRecycleBin;
}

std::wstring FindInstalledSaver() {
  constexpr wchar_t SaverName[] = L"PellmarSlideShow.scr";
  std::vector<std::wstring> folders = {text::ModuleFolder()};
  wchar_t folder[MAX_PATH];
  if (GetSystemDirectoryW(folder, MAX_PATH)) folders.push_back(std::wstring(folder) + L"\\");
  if (GetWindowsDirectoryW(folder, MAX_PATH)) folders.push_back(std::wstring(folder) + L"\\");
  for (const std::wstring& candidate : folders)
    if (!candidate.empty() && Exists(candidate + SaverName)) return candidate + SaverName;
  return {};
}

std::wstring ProposedAlbumFolder() {
  wchar_t pictures[MAX_PATH];
  if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_MYPICTURES | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, pictures)))
    return std::wstring(pictures) + L"\\Albums\\";
  return L"C:\\Albums\\";
}

}  // namespace albummaker
