// The edits of the open album that ask the user first (through prompts.h):
// pictures and folders added as entries, and what the album leaves out of
// its folders (a folder with its subfolders, pictures, every folder of a
// name). Each changes the document's own lines and nothing else.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "model/album_document.h"

namespace albummaker {

// Asks for pictures and adds them after the last entry; the new entries'
// indices. A file of a type the saver does not show is named in a warning.
std::vector<size_t> AddPictures(HWND owner, AlbumDocument& document, const std::wstring& albumFolder);
// Asks for a folder and adds it (with its subfolders when asked); the new
// entry's index, or none.
std::vector<size_t> AddFolder(HWND owner, AlbumDocument& document, const std::wstring& albumFolder, bool subfolders);

// What the album leaves out, asked for; true when the document changed.
bool LeaveOutFolder(HWND owner, AlbumDocument& document, const std::wstring& albumFolder);
bool LeaveOutPictures(HWND owner, AlbumDocument& document, const std::wstring& albumFolder);
// The pictures (full paths) the user chose among the album's own.
bool LeaveOut(AlbumDocument& document, const std::wstring& albumFolder, const std::vector<std::wstring>& pictures);
// A folder chosen as an example: every folder of its name is left out.
bool LeaveOutFoldersNamed(HWND owner, AlbumDocument& document);

}  // namespace albummaker
