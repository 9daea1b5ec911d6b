#include "album_files.h"

#include <shlwapi.h>

#include <cstring>
#include <optional>
#include <set>
#include <unordered_set>

#include "win/ansi_text.h"
#include "win/file_io.h"
#include "win/scoped_handles.h"

namespace albums {
namespace {

using win::FileHandle;
using win::FindHandle;

std::wstring DecodeAnsi(std::string_view bytes) {
  if (bytes.size() > MaxAlbumFileBytes) return {};
  return win::WideFromAnsi(bytes);
}

std::wstring FullPath(const std::wstring& path) {
  const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return path;
  std::wstring full(size, L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) return path;
  full.resize(length);
  return full;
}

std::wstring ExpandVariables(const std::wstring& path) {
  if (path.find(L'%') == std::wstring::npos) return path;
  const DWORD size = ExpandEnvironmentStringsW(path.c_str(), nullptr, 0);
  if (size == 0) return path;
  std::wstring expanded(size, L'\0');
  const DWORD length = ExpandEnvironmentStringsW(path.c_str(), expanded.data(), size);
  if (length == 0 || length > size) return path;
  expanded.resize(length - 1);
  return expanded;
}

std::wstring Joined(const std::wstring& folder, const std::wstring& name) {
  std::wstring path = folder;
  if (!path.empty() && path.back() != L'\\') path += L'\\';
  return path += name;
}

struct LogicalLess {
  bool operator()(const std::wstring& a, const std::wstring& b) const { return StrCmpLogicalW(a.c_str(), b.c_str()) < 0; }
};
// Names kept sorted as they come in, so that no single step sorts a whole folder.
using SortedNames = std::multiset<std::wstring, LogicalLess>;

// What the album leaves out, resolved like its entries: the folders (with
// their subfolders) and pictures it excludes by path, and the names of
// folders left out wherever a folder is read with its subfolders. Keys are
// lower case, as PathKey makes them.
class Exclusions {
 public:
  Exclusions(const AlbumText& album, const std::wstring& albumFolder) {
    for (std::wstring_view name : FoldersLeftOut) names_.insert(PathKey(std::wstring(name)));
    for (const AlbumExclusion& exclusion : album.exclusions) {
      if (exclusion.anyFolderNamed) {
        names_.insert(PathKey(exclusion.path));
      } else {
        std::wstring key = PathKey(EntryFullPath(albumFolder, exclusion.path));
        while (key.size() > 3 && key.back() == L'\\') key.pop_back();
        paths_.push_back(std::move(key));
      }
    }
  }

  // A picture or folder the album names by path, or one inside such a folder.
  bool LeavesOut(const std::wstring& path) const {
    if (paths_.empty()) return false;
    const std::wstring key = PathKey(path);
    for (const std::wstring& excluded : paths_)
      if (key.compare(0, excluded.size(), excluded) == 0 &&
          (key.size() == excluded.size() || excluded.back() == L'\\' || key[excluded.size()] == L'\\'))
        return true;
    return false;
  }
  // A subfolder's name that is left out below folder trees.
  bool LeavesOutFolderNamed(std::wstring_view name) const { return names_.count(PathKey(std::wstring(name))) != 0; }

 private:
  std::vector<std::wstring> paths_;
  std::unordered_set<std::wstring> names_;
};

class PictureScan final : public AlbumScan {
 public:
  PictureScan(const AlbumText& album, std::wstring albumFolder)
      : album_(album), albumFolder_(std::move(albumFolder)), exclusions_(album_, albumFolder_) {}

  void Restart() override {
    entry_ = 0;
    pictures_.clear();
    seen_.clear();
    filesRead_.clear();
    treesRead_.clear();
    missingFolders_.clear();
    waiting_.clear();
    reading_.reset();
  }

  bool Continue(const BudgetSpent& spent) override {
    while (pictures_.size() < MaxPicturesPerRound) {
      if (spent()) return false;
      if (reading_) {
        ReadStep();
      } else if (!waiting_.empty()) {
        StartFolder(std::move(waiting_.back()));
        waiting_.pop_back();
      } else if (entry_ < album_.entries.size()) {
        ResolveEntry(album_.entries[entry_++]);
      } else {
        break;
      }
    }
    waiting_.clear();
    reading_.reset();
    return true;
  }

  // What the round kept to read itself goes at the next Restart, on the
  // scan's own thread: freeing 100,000 names takes longer than a call may.
  std::vector<std::wstring> TakePictures() override { return std::move(pictures_); }

 private:
  struct Folder {
    std::wstring path;
    bool tree;  // with its subfolders
    int depth;
  };

  // A folder being read. Its search handle stays open from call to call.
  struct FolderRead {
    explicit FolderRead(Folder f)
        : folder(std::move(f)),
          find(FindFirstFileExW(Joined(folder.path, L"*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                nullptr, FIND_FIRST_EX_LARGE_FETCH)) {}
    Folder folder;
    WIN32_FIND_DATAW found;
    win::FindHandle find;
    bool listed = false;  // all names are in
    SortedNames files, subfolders;
    SortedNames::iterator next;  // the next file to add, once listed
  };

  void AddPicture(const std::wstring& path) {
    if (exclusions_.LeavesOut(path)) return;
    if (seen_.insert(PathKey(path)).second) pictures_.push_back(path);
  }

  void ResolveEntry(const AlbumEntry& entry) {
    std::wstring path = EntryFullPath(albumFolder_, entry.path);
    if (exclusions_.LeavesOut(path)) return;
    // An album from another machine names thousands of pictures in folders
    // that are not here: one look at each missing folder a round.
    // (A name too long for the system says "path not found" too: the folder
    // itself is asked.)
    std::wstring folder = text::FolderOf(path);
    if (missingFolders_.count(PathKey(folder))) return;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES && GetLastError() == ERROR_PATH_NOT_FOUND &&
        GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES)
      missingFolders_.insert(PathKey(folder));
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
      waiting_.push_back({std::move(path), entry.kind == EntryKind::FolderTree, 0});
    else if (entry.kind == EntryKind::PictureOrFolder && IsPictureName(path) && attributes != INVALID_FILE_ATTRIBUTES)
      AddPicture(path);  // a picture missing now waits for the next round
  }

  void StartFolder(Folder folder) {
    const std::wstring key = PathKey(folder.path);
    if (treesRead_.count(key) || (!folder.tree && filesRead_.count(key))) return;
    filesRead_.insert(key);
    if (folder.tree) treesRead_.insert(key);
    reading_.emplace(std::move(folder));
    if (!reading_->find.valid()) reading_.reset();
    else Take(reading_->found);
  }

  // Keeps one name the folder search found.
  void Take(const WIN32_FIND_DATAW& found) {
    FolderRead& read = *reading_;
    const DWORD attributes = found.dwFileAttributes;
    if (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) return;
    const std::wstring_view name = found.cFileName;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
      if (read.folder.tree && read.folder.depth < MaxFolderDepth && name != L"." && name != L".." &&
          !(attributes & FILE_ATTRIBUTE_REPARSE_POINT) && read.subfolders.size() < MaxPicturesPerRound &&
          !exclusions_.LeavesOutFolderNamed(name) && !exclusions_.LeavesOut(Joined(read.folder.path, std::wstring(name))))
        read.subfolders.emplace(name);
    } else if (IsPictureName(name) && read.files.size() < MaxPicturesPerRound) {
      read.files.emplace(name);
    }
  }

  // One name from the folder search, or one of its pictures into the round.
  void ReadStep() {
    FolderRead& read = *reading_;
    if (!read.listed) {
      if (FindNextFileW(read.find.get(), &read.found)) return Take(read.found);
      read.listed = true;
      read.next = read.files.begin();
      return;
    }
    if (read.next != read.files.end()) return AddPicture(Joined(read.folder.path, *read.next++));
    // Subfolders next, in name order: the last one waiting is read first.
    for (auto name = read.subfolders.rbegin(); name != read.subfolders.rend(); ++name)
      waiting_.push_back({Joined(read.folder.path, *name), true, read.folder.depth + 1});
    reading_.reset();
  }

  const AlbumText& album_;
  const std::wstring albumFolder_;
  const Exclusions exclusions_;
  size_t entry_ = 0;                              // the next entry to resolve
  std::vector<std::wstring> pictures_;            // the round so far
  std::unordered_set<std::wstring> seen_;         // its pictures, lower case
  std::unordered_set<std::wstring> filesRead_;    // folders whose own pictures are in, lower case
  std::unordered_set<std::wstring> treesRead_;    // folders read with their subfolders, lower case
  std::unordered_set<std::wstring> missingFolders_;  // folders of missing entries not there this round, lower case
  std::vector<Folder> waiting_;                   // folders to read next, the last one first
  std::optional<FolderRead> reading_;
};

// The path in the ANSI code page, exactly (no look-alike characters) and
// within the buffer.
bool ToAnsi(const std::wstring& path, char* buffer, int bufferSize) {
  std::string narrow;
  if (path.empty() || !win::AnsiExactly(path, narrow) || narrow.size() >= static_cast<size_t>(bufferSize))
    return false;
  std::memcpy(buffer, narrow.c_str(), narrow.size() + 1);
  return true;
}

}  // namespace

bool ReadAlbumFile(const std::wstring& path, AlbumText& album) {
  album = AlbumText{};
  std::string bytes;
  if (win::ReadWholeFile(path, MaxAlbumFileBytes, bytes) != 0) return false;
  album = ParseAlbumText(DecodeAlbumBytes(bytes, DecodeAnsi));
  return true;
}

std::wstring EntryFullPath(const std::wstring& albumFolder, const std::wstring& entryPath) {
  return FullPath(ResolveEntryPath(albumFolder, ExpandVariables(entryPath)));
}

std::wstring FolderOf(const std::wstring& path) {
  const std::wstring folder = text::FolderOf(FullPath(path));
  return folder.empty() ? L"." : folder;
}

std::unique_ptr<AlbumScan> MakeAlbumScan(const AlbumText& album, std::wstring albumFolder) {
  return std::make_unique<PictureScan>(album, std::move(albumFolder));
}

bool WriteAnsiPicturePath(const std::wstring& path, char* buffer, int bufferSize, bool* exists) {
  buffer[0] = '\0';
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (exists) *exists = attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
  if (ToAnsi(path, buffer, bufferSize) || ToAnsi(win::ShortPathOf(path), buffer, bufferSize)) return true;
  buffer[0] = '\0';
  return false;
}

}  // namespace albums
