// The album open for editing: its path, its document, and the bytes it was
// read from or last saved as, by which a change someone else made on disk
// is told. Saving asks before it replaces such a change; a Save with no
// edit writes nothing.
#pragma once
#include <windows.h>

#include <string>

#include "model/album_document.h"

namespace albummaker {

class EditedAlbum {
 public:
  bool open() const { return !path_.empty(); }
  const std::wstring& path() const { return path_; }
  // Its name: the file name without ".abm".
  std::wstring name() const;
  AlbumDocument& document() { return document_; }
  const AlbumDocument& document() const { return document_; }
  bool modified() const { return open() && document_.modified(); }

  // Reads the album file (refused before any work when it is over the size
  // the saver reads); 0, or the Win32 error, and nothing is open then.
  DWORD Open(const std::wstring& path);
  void Close();
  // The file was renamed: the album goes on under its new path, edits and all.
  void Renamed(const std::wstring& path) { path_ = path; }
  // True when the file on disk now differs from what was read or saved.
  bool ChangedOnDisk() const;

  enum class SaveOutcome {
    Saved,
    NothingToSave,    // no edit: nothing was written
    Cancelled,        // the user kept editing
    TakeDiskVersion,  // the user chose the version someone else saved
    Failed,           // the file is as it was (said)
  };
  // Writes the edits atomically; first asks when the file changed on disk.
  SaveOutcome Save(HWND owner);

 private:
  std::wstring path_;  // empty: no album open
  AlbumDocument document_;
  std::string loadedBytes_;  // the file as opened or last saved
};

// Why an album could not be opened, for the words "cannot be opened: ...".
std::wstring OpenFailureText(DWORD error);

}  // namespace albummaker
