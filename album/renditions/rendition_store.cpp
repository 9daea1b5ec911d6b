/*
 * Keeps a folder of renditions, each a hard link to, a copy of or a decoded bitmap of an original,
 * named by hashes of its path and version. Open must succeed before AnsiPathOf gives a usable
 * path. Make builds each file under a temporary name, renames it into place and only then drops
 * the original's older renditions, so a failure leaves those standing. A file's last-write time
 * serves as its last-shown time: MarkShown renews it and Trim deletes the oldest first. Files with
 * more than one link are left out of both, since they share times and disk room with the original.
 */
#include "rendition_store.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "pellmar/saver_libraries.h"
#include "rendition_names.h"
#include "win/ansi_text.h"
#include "win/file_io.h"
#include "win/scoped_handles.h"

namespace renditions {
namespace {

uint64_t Ticks(const FILETIME& time) { return (uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime; }

uint64_t NowTicks() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return Ticks(now);
}

FILETIME AsFileTime(uint64_t ticks) {
  return {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// Widens char by char, which is right only for ASCII; rendition names are hex digits, a dash and a
// plain ending.
std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// A temporary name that no other process or thread uses at the same time.
std::wstring TemporaryPath(const std::wstring& finalPath) {
  // Process 0x1a2c and thread 0x0b40 add ".00001a2c00000b40.tmp". The rendition's name stays in
  // front, so Trim still recognizes a leftover, and the .tmp ending makes DropOthers pass it by.
  return finalPath + L"." + Wide(Hex(GetCurrentProcessId(), 8)) + Wide(Hex(GetCurrentThreadId(), 8)) + L".tmp";
}

// Moves a finished temporary file to its name. When another process made the
// same rendition first (and may have it open), its file stands.
bool Publish(const std::wstring& temporary, const std::wstring& finalPath, std::string& reason) {
  if (MoveFileExW(temporary.c_str(), finalPath.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    // Two links to one file (another process linked the same original) may
    // both stay after the rename: the final name is whole either way.
    DeleteFileW(temporary.c_str());
    return true;
  }
  // Saved before the next calls, which may overwrite the thread's last error.
  const DWORD error = GetLastError();
  DeleteFileW(temporary.c_str());
  if (GetFileAttributesW(finalPath.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  reason = "cannot rename the rendition: " + ErrorText(error);
  return false;
}

// WriteFile takes a 32-bit length, so the data goes out in parts of at most 16 MiB: 40 MiB is
// written as 16, 16 and 8. On false the callers read GetLastError for their reason.
bool WriteAll(HANDLE file, const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const DWORD part = static_cast<DWORD>(std::min<size_t>(size, size_t{1} << 24));
    DWORD written = 0;
    if (!WriteFile(file, bytes, part, &written, nullptr) || written != part) {
      // A short write can count as a success for WriteFile and leave no error code, so one is set
      // for the caller's message.
      if (GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_DISK_FULL);
      return false;
    }
    bytes += part;
    size -= part;
  }
  return true;
}

// Returns 0 when the file cannot be opened or queried, and then leaves size untouched. Callers
// compare with 1, so a file that cannot be examined is neither counted nor trimmed.
DWORD LinkCount(const std::wstring& path, uint64_t* size = nullptr) {
  win::FileHandle file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
  BY_HANDLE_FILE_INFORMATION info;
  if (!file.valid() || !GetFileInformationByHandle(file.get(), &info)) return 0;
  if (size) *size = (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  return info.nNumberOfLinks;
}

// Tests only the first 25 characters: 16 lower-case hex digits, a dash, 8 more. Whatever follows
// is accepted, so endings and temporary suffixes pass too.
bool IsRenditionName(std::wstring_view name) {
  if (name.size() < 25 || name[16] != L'-') return false;
  for (size_t i = 0; i < 25; ++i)
    if (i != 16 && !((name[i] >= L'0' && name[i] <= L'9') || (name[i] >= L'a' && name[i] <= L'f'))) return false;
  return true;
}

// Temporary files older than this belong to a process that ended mid-write.
constexpr uint64_t StaleTemporaryTicks = uint64_t{3600} * 10000000;

}  // namespace

// A known code gives "the disk is full (error 112)"; an unknown one gives just "(error 87)".
std::string ErrorText(DWORD error) {
  const char* what = nullptr;
  switch (error) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: what = "the disk is full"; break;
    case ERROR_ACCESS_DENIED: what = "access denied"; break;
    case ERROR_WRITE_PROTECT: what = "the disk is write-protected"; break;
    case ERROR_SHARING_VIOLATION: what = "the file is in use by another program"; break;
    case ERROR_LOCK_VIOLATION: what = "the file is locked by another program"; break;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: what = "the file is gone"; break;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: what = "memory is short"; break;
    default: break;
  }
  return (what ? std::string(what) + " " : std::string()) + "(error " + std::to_string(error) + ")";
}

// Takes the snapshot of size and write time that NameOf hashes. A missing file or a folder gives
// false and leaves original unchanged.
bool DescribeOriginal(const std::wstring& path, Original& original) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (path.empty() || !GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return false;
  original.path = path;
  original.size = (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
  original.writeTime = Ticks(data.ftLastWriteTime);
  original.readOnly = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  return true;
}

std::wstring DefaultStoreFolder() { return win::LocalDataFolder(L"Renditions"); }

RenditionStore::RenditionStore(std::wstring folder, uint64_t maxBytes)
    : folder_(std::move(folder)), maxBytes_(maxBytes) {
  while (folder_.size() > 3 && (folder_.back() == L'\\' || folder_.back() == L'/')) folder_.pop_back();
}

bool RenditionStore::Open(std::string& reason) {
  // Cleared first, so that a failed second Open does not leave the earlier folder in use.
  ansiFolder_.clear();
  if (folder_.empty()) {
    reason = "no folder for renditions in the local application data (a read-only profile?)";
    return false;
  }
  // Each missing folder on the way, from the top.
  for (size_t slash = folder_.find(L'\\', 3); ; slash = folder_.find(L'\\', slash + 1)) {
    const std::wstring part = folder_.substr(0, slash);
    // CreateDirectoryW may fail with another error, such as access denied, on a folder that
    // exists, so the attributes decide whether the way is open.
    if (!CreateDirectoryW(part.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      const DWORD attributes = GetFileAttributesW(part.c_str());
      if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        reason = "cannot make the rendition folder: " + ErrorText(GetLastError());
        return false;
      }
    }
    if (slash == std::wstring::npos) break;
  }
  // What is left for the folder after the longest name, the backslash that joins them and the
  // terminating null.
  constexpr size_t room = PictureFileNameSize - 1 - 1 - RenditionNameLength;
  // The long form is tried first; the short one helps when the folder is too long or has
  // characters outside the ANSI code page.
  for (const std::wstring& form : {folder_, win::ShortPathOf(folder_)}) {
    std::string narrow;
    if (!form.empty() && win::AnsiExactly(form, narrow) && narrow.size() <= room) {
      ansiFolder_ = narrow;
      return true;
    }
  }
  reason = "the rendition folder has no form within 127 ANSI characters";
  return false;
}

// Touches no disk. A changed size or write time gives another name with the same 16-digit start,
// which is how DropOthers finds the outdated ones.
std::string RenditionStore::NameOf(const Original& original, const char* shownAs) {
  return RenditionName(PathHash(original.path), VersionHash(original.size, original.writeTime), shownAs);
}

std::wstring RenditionStore::WidePathOf(const std::string& name) const { return folder_ + L"\\" + Wide(name); }

// Of use only after Open has returned true; until then ansiFolder_ is empty and the path would
// have no folder.
std::string RenditionStore::AnsiPathOf(const std::string& name) const { return ansiFolder_ + "\\" + name; }

bool RenditionStore::Has(const std::string& name) const {
  const DWORD attributes = GetFileAttributesW(WidePathOf(name).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// On false nothing has been published under name. bytesTaken stays 0 for a rendition that is a
// link, since it takes no room of its own.
bool RenditionStore::Make(const Original& original, RenditionKind kind, const std::string& name,
                          DecodeOriginal decode, std::string& reason, uint64_t* bytesTaken) {
  if (bytesTaken) *bytesTaken = 0;
  const std::wstring finalPath = WidePathOf(name);
  const std::wstring temporary = TemporaryPath(finalPath);
  // A leftover with this name would make both the link and the copy fail, as neither replaces an
  // existing file.
  DeleteFileW(temporary.c_str());
  if (kind == RenditionKind::SameBytes) {
    // A link shares the original's attributes: a read-only one could never be
    // dropped without touching the original, so it is copied.
    bool made = !original.readOnly && CreateHardLinkW(temporary.c_str(), original.path.c_str(), nullptr);
    // Links also fail when the original lies on another volume or the file system has none; a copy
    // then does.
    if (!made) {
      BOOL cancel = FALSE;
      if (!CopyFileExW(original.path.c_str(), temporary.c_str(), nullptr, nullptr, &cancel,
                       COPY_FILE_FAIL_IF_EXISTS)) {
        const DWORD error = GetLastError();
        // A copy takes over the read-only attribute, which would make DeleteFileW fail.
        SetFileAttributesW(temporary.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(temporary.c_str());
        reason = "cannot copy the picture into the rendition store: " + ErrorText(error);
        return false;
      }
      // The copy is the store's own: writable, and shown now as far as the
      // least-recently-shown order goes.
      SetFileAttributesW(temporary.c_str(), FILE_ATTRIBUTE_NORMAL);
      win::FileHandle copy(CreateFileW(temporary.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
      const FILETIME now = AsFileTime(NowTicks());
      // CopyFileExW keeps the original's write time, so an old photo would be the first that Trim
      // deletes. The handle closes at the end of this block, before Publish renames the file.
      if (copy.valid()) SetFileTime(copy.get(), nullptr, nullptr, &now);
    }
  } else {
    picture::Picture decoded;
    std::vector<uint8_t> exif;
    if (!decode || !decode(original, decoded, exif, reason)) {
      if (reason.empty()) reason = "no picture";
      return false;
    }
    if (!WriteBitmapFile(temporary, decoded, reason)) return false;
    WriteFacts(name, exif);  // before the rendition shows: a caption never lacks its date
  }
  if (!Publish(temporary, finalPath, reason)) return false;
  // Comes after Publish, so the older version goes only once the new one is in place.
  DropOthers(RenditionPrefix(PathHash(original.path)), name);
  if (bytesTaken && LinkCount(finalPath, bytesTaken) > 1) *bytesTaken = 0;
  return true;
}

bool RenditionStore::WriteBitmapFile(const std::wstring& path, const picture::Picture& picture,
                                     std::string& reason) const {
  // Computed in 64 bits; the 32-bit header fields below are capped rather than left to wrap.
  const uint64_t rows = uint64_t{picture.stride()} * picture.height;
  BITMAPFILEHEADER header{};
  BITMAPINFOHEADER info{};
  header.bfType = 0x4D42;
  header.bfOffBits = sizeof(header) + sizeof(info);
  header.bfSize = static_cast<DWORD>(std::min<uint64_t>(header.bfOffBits + rows, 0xFFFFFFFFu));
  info.biSize = sizeof(info);
  info.biWidth = static_cast<LONG>(picture.width);
  // A positive height means bottom-up rows in a BMP, matching the order in which they are written
  // below.
  info.biHeight = static_cast<LONG>(picture.height);
  info.biPlanes = 1;
  info.biBitCount = 24;
  info.biSizeImage = static_cast<DWORD>(std::min<uint64_t>(rows, 0xFFFFFFFFu));
  bool written = false;
  {
    win::FileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file.valid()) {
      reason = "cannot write in the rendition store: " + ErrorText(GetLastError());
      return false;
    }
    // The rows lie bottom-up, one after the other, from the bottom row on.
    written = WriteAll(file.get(), &header, sizeof(header)) && WriteAll(file.get(), &info, sizeof(info)) &&
              WriteAll(file.get(), picture.row(picture.height - 1), static_cast<size_t>(rows));
    // Read inside the block, as closing the handle could change the last error. The block itself
    // ends before DeleteFileW, because the file is opened without sharing and could not be deleted
    // while open.
    if (!written) reason = "cannot write the rendition: " + ErrorText(GetLastError());
  }
  if (!written) DeleteFileW(path.c_str());
  return written;
}

void RenditionStore::WriteFacts(const std::string& name, const std::vector<uint8_t>& exif) const {
  const std::wstring finalPath = WidePathOf(FactsNameOf(name));
  // The segment's 16-bit length counts its own 2 bytes and the 6 of the "Exif" mark, so at most
  // 65527 bytes of EXIF fit.
  if (exif.empty() || exif.size() > 65535 - 2 - 6) return;
  // SOI, one APP1 "Exif" segment, EOI: what the display reads a JPEG's facts from.
  std::vector<uint8_t> file = {0xFF, 0xD8, 0xFF, 0xE1};
  const size_t length = 2 + 6 + exif.size();
  // High byte first, as JPEG has it: 1000 bytes of EXIF give a length of 1008, written as 0x03
  // 0xF0.
  file.push_back(static_cast<uint8_t>(length >> 8));
  file.push_back(static_cast<uint8_t>(length));
  file.insert(file.end(), {'E', 'x', 'i', 'f', 0, 0});
  file.insert(file.end(), exif.begin(), exif.end());
  file.insert(file.end(), {0xFF, 0xD9});
  const std::wstring temporary = TemporaryPath(finalPath);
  bool written = false;
  {
    win::FileHandle out(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                    nullptr));
    if (!out.valid()) return;
    written = WriteAll(out.get(), file.data(), file.size());
  }
  if (!written) {
    DeleteFileW(temporary.c_str());
    return;
  }
  std::string reason;
  Publish(temporary, finalPath, reason);  // without it the caption falls back to the file's day
}

// The prefix holds only the path's hash, so the search meets all versions and endings of one
// original. An empty keep spares nothing but temporary files.
void RenditionStore::DropOthers(const std::string& prefix, const std::string& keep) const {
  WIN32_FIND_DATAW found;
  win::FindHandle find(FindFirstFileExW((folder_ + L"\\" + Wide(prefix) + L"*").c_str(), FindExInfoBasic, &found,
                                        FindExSearchNameMatch, nullptr, 0));
  if (!find.valid()) return;
  const std::wstring kept = Wide(keep);
  do {
    const std::wstring_view name = found.cFileName;
    // The kept rendition and its facts, and files being written.
    if ((!kept.empty() && name.substr(0, kept.size()) == kept) ||
        (name.size() >= 4 && name.substr(name.size() - 4) == L".tmp"))
      continue;
    DeleteFileW((folder_ + L"\\" + found.cFileName).c_str());  // in use elsewhere: it goes another time
  } while (FindNextFileW(find.get(), &found));
}

void RenditionStore::DropAll(const std::wstring& originalPath) {
  DropOthers(RenditionPrefix(PathHash(originalPath)), {});
}

void RenditionStore::MarkShown(const std::string& name) {
  win::FileHandle file(CreateFileW(WidePathOf(name).c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
  BY_HANDLE_FILE_INFORMATION info;
  // A hard link shares its times with the original. Setting them there would change the original's
  // write time, and with it the name that NameOf gives.
  if (!file.valid() || !GetFileInformationByHandle(file.get(), &info) || info.nNumberOfLinks != 1) return;
  const FILETIME now = AsFileTime(NowTicks());
  SetFileTime(file.get(), nullptr, nullptr, &now);
}

// Returns the bytes the store's own files still take, linked ones left out.
uint64_t RenditionStore::Trim() {
  struct Entry {
    uint64_t shown, size;
    std::wstring path;
  };
  std::vector<Entry> entries;
  uint64_t total = 0;
  const uint64_t now = NowTicks();
  WIN32_FIND_DATAW found;
  win::FindHandle find(FindFirstFileExW((folder_ + L"\\*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                        nullptr, 0));
  if (!find.valid()) return 0;
  do {
    // In this do-while, continue goes on to FindNextFileW, so a skipped entry does not stall the
    // loop.
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    const std::wstring_view name = found.cFileName;
    // Anything else in the folder is left alone and not counted.
    if (!IsRenditionName(name)) continue;
    const std::wstring path = folder_ + L"\\" + found.cFileName;
    const uint64_t written = Ticks(found.ftLastWriteTime);
    if (name.size() >= 4 && name.substr(name.size() - 4) == L".tmp") {
      if (now > written + StaleTemporaryTicks) DeleteFileW(path.c_str());
      continue;
    }
    uint64_t size = 0;
    // Once the original is deleted, the count falls to 1 and the file is treated as the store's
    // own. A count of 0 means it could not be read.
    if (LinkCount(path, &size) != 1) continue;  // a link to a picture that is still there costs no room
    entries.push_back({written, size, path});
    total += size;
  } while (FindNextFileW(find.get(), &found));
  if (total <= maxBytes_) return total;
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.shown < b.shown; });
  // Down to nine tenths, so that the next few renditions fit without another trim.
  const uint64_t goal = maxBytes_ / 10 * 9;
  for (const Entry& entry : entries) {
    if (total <= goal) break;
    // A file that cannot be deleted, for instance one in use, stays in the total, and the loop
    // goes on to the next oldest.
    if (DeleteFileW(entry.path.c_str())) total -= entry.size;
  }
  return total;
}

}  // namespace renditions
