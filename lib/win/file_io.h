// Reading a file whole, and writing one so that a crash, a full disk or
// a power cut leaves either the old file or the new one, never a part.
#pragma once
#include <windows.h>

#include <functional>
#include <string>
#include <string_view>

namespace win {

// Reads the whole file into bytes when it holds at most maxBytes: 0, or the
// Win32 error (ERROR_FILE_TOO_LARGE for a file over maxBytes), bytes empty.
DWORD ReadWholeFile(const std::wstring& path, size_t maxBytes, std::string& bytes);

// True for the errors that say the file or its folder is not there.
inline bool IsMissing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// Writes one chunk of the temporary file; false (with the thread's last
// error set) stops the save. Tests pass their own to fail midway.
using ChunkWriter = std::function<bool(HANDLE file, const char* data, DWORD size)>;

// Writes bytes to path atomically: a new file in the same folder is written
// in chunks, flushed to the disk, then put in the old one's place in one step
// (ReplaceFileW, which keeps the old file's attributes and security, or
// MoveFileExW when there is no old file or the replace cannot be done). On
// any failure the temporary file is deleted, the old file stays as it was,
// and the Win32 error is returned; 0 means saved. A read-only file is
// refused (ERROR_ACCESS_DENIED) before anything is written.
DWORD SaveFileAtomically(const std::wstring& path, std::string_view bytes, const ChunkWriter& writer = {});

// The folder of this product's data for `part` ("Rounds", ...) under the
// user's local application data, made when missing; empty when it cannot be
// found or made (a profile without one, a read-only disk).
std::wstring LocalDataFolder(const wchar_t* part);

// The size of the chunks SaveFileAtomically writes.
constexpr DWORD SaveChunkBytes = 64 * 1024;

}  // namespace win
