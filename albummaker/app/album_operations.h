// The operations on whole album files, each with the questions it asks the
// user (through prompts.h): the album folder made when there is none, a new
// album, rename, duplicate and delete (which never loses an album: to the
// Recycle Bin, or for good only after two plain questions). Each says what
// went wrong itself and returns what it did; the window follows up (lists
// the albums again, closes the open one, says it in the status bar).
#pragma once
#include <windows.h>

#include <string>

namespace albummaker {

// The system's words for a Win32 error.
std::wstring ErrorText(DWORD error);
// The words for an error of the saver's settings about `what` ("the album "Trip"").
std::wstring SaverSettingsProblem(DWORD error, const std::wstring& what);
// An album's name: its file name without ".abm".
std::wstring WithoutEnding(const std::wstring& fileName);

// The album folder the saver's settings name (with its final backslash),
// made when it is missing and the user agrees, or proposed and stored when
// the settings name none; empty when there is none. status says where it is
// (or why there is none).
std::wstring EnsureAlbumFolder(HWND owner, std::wstring& status);

// Makes a new, empty album ("New album.abm", "New album (2).abm", ...) in
// the folder; its file name, or empty when none could be made (said).
std::wstring MakeNewAlbum(HWND owner, const std::wstring& folder);

// Copies the album beside itself ("Trip copy.abm"); the copy's file name,
// or empty when it could not be made (said).
std::wstring DuplicateAlbum(HWND owner, const std::wstring& folder, const std::wstring& fileName);

// Renames the album file oldName in the folder to the name the user typed
// (".abm" added); saverAlbum (the saver's `Album`) follows when it named the
// album. False when nothing was renamed: the edit was cancelled, the name
// is unchanged, or the refusal was said.
bool RenameAlbum(HWND owner, const std::wstring& folder, const std::wstring& oldName, const wchar_t* typed,
                 std::wstring& saverAlbum, std::wstring& newName);

enum class DeleteOutcome {
  NotAsked,    // the user said no
  Recycled,    // in the Recycle Bin
  Kept,        // no Recycle Bin could take it, and the user kept it
  Failed,      // nothing was deleted (said)
  GoneForGood  // deleted for good after two questions
};
// Asks, then moves the album to the Recycle Bin; where none can take it,
// offers to keep it or, after a second question, to delete it for good.
DeleteOutcome DeleteAlbum(HWND owner, const std::wstring& path);
// What the status bar says after a delete; empty when there is nothing to say.
std::wstring DeleteOutcomeText(DeleteOutcome outcome, const std::wstring& name);

}  // namespace albummaker
