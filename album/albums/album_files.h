// Album files and their pictures on disk (Win32, wide paths throughout).
#pragma once
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "album_text.h"
#include "picture_sequence.h"
#include "text/path.h"

namespace albums {

// Reads and parses the album file. False when it cannot be read or is larger
// than MaxAlbumFileBytes.
bool ReadAlbumFile(const std::wstring& path, AlbumText& album);

// The folder of a file's full path, without the final backslash.
std::wstring FolderOf(const std::wstring& path);

// The full path an album entry names: its environment variables expanded,
// resolved against the album's folder (ResolveEntryPath), made absolute.
std::wstring EntryFullPath(const std::wstring& albumFolder, const std::wstring& entryPath);

// The form under which a path counts once: the one rule of text/path.h.
using text::PathKey;

// A round holds at most this many pictures; the album's later pictures wait
// for a round with fewer.
constexpr size_t MaxPicturesPerRound = 100000;
// Subfolders deeper than this below a folder named with "\**" are not read.
constexpr int MaxFolderDepth = 64;

// Reads the album's pictures as they are on disk now, in listed order, each
// once: the pictures it names (those there now) and the
// pictures found in its folders (hidden and system files left out, subfolders
// after the folder's own pictures, names in the order people sort them). Each
// folder is read at most once per round, and each step of the work (one
// entry, one file name, one picture) checks the budget, so that a call stops
// soon after its budget is spent and the next goes on from there. The album
// must outlive the scan.
std::unique_ptr<AlbumScan> MakeAlbumScan(const AlbumText& album, std::wstring albumFolder);

// Writes the path of the picture file into the saver's buffer of
// bufferSize bytes in the ANSI code page: the path itself, or its short form
// when the path is too long or has characters the code page lacks. False,
// with an empty buffer, when the file is gone or no form fits (exists, when
// given, tells which).
bool WriteAnsiPicturePath(const std::wstring& path, char* buffer, int bufferSize, bool* exists = nullptr);

}  // namespace albums
