// The album folder and the saver's settings: where albums live, which album
// the saver shows, and the file operations on whole albums.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "pellmar/saver_settings.h"  // the saver's settings file, section and default album

namespace albummaker {



struct SaverAlbumSettings {
  std::wstring path;   // `Path`: the album folder with its final backslash, or empty
  std::wstring album;  // `Album`: the file name of the album the saver shows
};

// Reads `Path` and `Album` the way the saver does (the ANSI profile
// functions, the same defaults) and turns them into wide text.
SaverAlbumSettings ReadSaverAlbumSettings();

// The folder of the albums: `Path` with a final backslash; empty when
// `Path` is empty.
std::wstring AlbumFolderOf(const SaverAlbumSettings& settings);

// The name a path goes by in the saver's narrow settings: the name itself
// when the ANSI code page holds it exactly, else its short (8.3) form, else
// empty. maxChars counts the narrow characters that fit.
std::string SaverNarrowName(const std::wstring& path, bool fileNameOnly, size_t maxChars);

// What the two writes below return when the saver's narrow settings cannot
// name the file or folder (too long, or characters the code page lacks, and
// no short name).
constexpr DWORD SaverCannotName = ERROR_INVALID_NAME;

// Stores `Path` (the folder with a final backslash). 0, SaverCannotName, or
// the Win32 error of the write.
DWORD WriteSaverAlbumFolder(const std::wstring& folder);

// Stores `Album` the way the configure dialog does: the album file's name,
// as the saver will join it to `Path`. 0, SaverCannotName, or the Win32
// error of the write.
DWORD WriteSaverAlbum(const std::wstring& albumPath);

// Names an album in the saver's settings while the saver plays it, and gives
// the old name back afterwards, unless someone chose another album meanwhile.
class SaverAlbumWhilePlaying {
 public:
  // Stores the album as the saver's `Album`; what WriteSaverAlbum returns.
  DWORD Begin(const std::wstring& albumPath);
  // The play is over (or never started): the old name comes back.
  void End();

 private:
  bool active_ = false;
  std::string before_, during_;  // `Album` as stored before and while it plays
};

// The album files (*.abm) of the folder, names only, sorted as people sort.
std::vector<std::wstring> ListAlbums(const std::wstring& folder);

// A file name in the folder that no file has yet: "New album.abm",
// "New album (2).abm", ... (base without ".abm").
std::wstring UnusedAlbumName(const std::wstring& folder, const std::wstring& base);

// True for a name that can be an album's file name: not empty, none of the
// characters Windows refuses, no final dot or blank. The ".abm" ending is
// added by the caller.
bool IsUsableAlbumName(const std::wstring& name);

// What MoveToRecycleBin returns when no Recycle Bin took the file (a
// network share, a drive without one, a bin too small for it, Wine without
// an XDG trash): the file is where it was.
constexpr DWORD NoRecycleBin = ERROR_NOT_SUPPORTED;

// Sends the file to the Recycle Bin, without questions of its own; 0 when
// it is there. The shell deletes a file for good, and says it recycled it,
// wherever no bin can take it: the file is first linked (or copied) beside
// itself ("name.abm.1.deleting"), and put back from there unless the bin's
// count of items grew, so
// that it is never lost. Returns NoRecycleBin then, or the Win32 error of
// a failed move.
DWORD MoveToRecycleBin(const std::wstring& path);

// The saver program to play with: beside this program first, then in the
// system folders where it is installed. Empty when there is none.
std::wstring FindInstalledSaver();

// The folder a new album folder is proposed in: the user's Pictures folder
// followed by "Albums\".
std::wstring ProposedAlbumFolder();

}  // namespace albummaker
