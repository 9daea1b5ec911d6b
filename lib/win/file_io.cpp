#include "file_io.h"

#include <shlobj.h>

#include <algorithm>

#include "scoped_handles.h"
#include "text/path.h"

namespace win {
namespace {

bool WriteChunk(HANDLE file, const char* data, DWORD size) {
  DWORD written = 0;
  return WriteFile(file, data, size, &written, nullptr) && written == size;
}

// Beside the file (text::TemporaryNameBeside), unique to this process and attempt.
std::wstring TemporaryNameFor(const std::wstring& path, unsigned attempt) {
  return text::TemporaryNameBeside(
      path, std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount() + attempt));
}

}  // namespace

DWORD ReadWholeFile(const std::wstring& path, size_t maxBytes, std::string& bytes) {
  bytes.clear();
  FileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return GetLastError() ? GetLastError() : ERROR_OPEN_FAILED;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file.get(), &size)) return GetLastError() ? GetLastError() : ERROR_READ_FAULT;
  if (size.QuadPart < 0 || static_cast<unsigned long long>(size.QuadPart) > maxBytes) return ERROR_FILE_TOO_LARGE;
  bytes.resize(static_cast<size_t>(size.QuadPart));
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD read = 0;
    if (!ReadFile(file.get(), bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &read, nullptr)) {
      const DWORD error = GetLastError() ? GetLastError() : ERROR_READ_FAULT;
      bytes.clear();
      return error;
    }
    if (read == 0) break;
    done += read;
  }
  bytes.resize(done);
  return 0;
}

DWORD SaveFileAtomically(const std::wstring& path, std::string_view bytes, const ChunkWriter& writer) {
  // A read-only file is the user's word that it stays as it is (some file
  // systems would let the replace through).
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) return ERROR_ACCESS_DENIED;
  std::wstring temporary;
  HANDLE created = INVALID_HANDLE_VALUE;
  for (unsigned attempt = 0; attempt < 100 && created == INVALID_HANDLE_VALUE; ++attempt) {
    temporary = TemporaryNameFor(path, attempt);
    created = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (created == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) return GetLastError();
  }
  if (created == INVALID_HANDLE_VALUE) return ERROR_FILE_EXISTS;

  DWORD error = 0;
  {
    FileHandle file(created);
    for (size_t done = 0; done < bytes.size() && !error;) {
      const DWORD size = static_cast<DWORD>(std::min<size_t>(SaveChunkBytes, bytes.size() - done));
      const bool written = writer ? writer(file.get(), bytes.data() + done, size)
                                  : WriteChunk(file.get(), bytes.data() + done, size);
      if (!written) error = GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
      done += size;
    }
    // The data must be on the disk before the name points at it.
    if (!error && !FlushFileBuffers(file.get())) error = GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
  }
  if (error) {
    DeleteFileW(temporary.c_str());
    return error;
  }

  if (attributes != INVALID_FILE_ATTRIBUTES &&
      ReplaceFileW(path.c_str(), temporary.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr))
    return 0;
  // No old file, or the replace failed (some file systems cannot; when the old
  // file is already gone the move finishes the job).
  if (MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
  error = GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
  DeleteFileW(temporary.c_str());
  return error;
}

std::wstring LocalDataFolder(const wchar_t* part) {
  wchar_t base[MAX_PATH];
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, base)))
    return {};
  std::wstring folder = base;
  for (const wchar_t* step : {L"Pellmar", L"Pellmar Slide Show", part}) {
    folder += L'\\';
    folder += step;
    if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return {};
  }
  return folder;
}

}  // namespace win
