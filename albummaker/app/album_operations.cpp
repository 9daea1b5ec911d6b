/*
 * Carries out the user's commands on whole album files, asking and reporting through
 * CurrentPrompts. The file work rests on album_folder.h and Win32 calls, whose error codes become
 * sentences in ErrorText. Folders are joined to file names by plain concatenation, so a folder
 * passed in must end with a backslash, as the one from EnsureAlbumFolder does. When a rename
 * touches the album the saver shows, the saver's settings are rewritten after the file has moved.
 */
#include "album_operations.h"

#include <shlobj.h>

#include "album_folder.h"
#include "prompts.h"
#include "text/path.h"
#include "win/file_io.h"

namespace albummaker {
namespace {

// Makes the folder (and those above it); false when it could not (said).
bool MakeFolder(HWND owner, const std::wstring& folder) {
  // This call returns its error code directly, so GetLastError is not consulted. A folder that
  // already exists counts as made.
  const int created = SHCreateDirectoryExW(owner, folder.c_str(), nullptr);
  if (created == ERROR_SUCCESS || created == ERROR_ALREADY_EXISTS) return true;
  CurrentPrompts().ask(owner, L"The folder \"" + folder + L"\" could not be created: " + ErrorText(created),
                       MB_OK | MB_ICONERROR);
  return false;
}

}  // namespace

std::wstring ErrorText(DWORD error) {
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address through the cast
  // pointer; it must be released with LocalFree. IGNORE_INSERTS leaves marks such as %1 alone,
  // since no arguments are passed for them.
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = text ? text : L"";
  if (text) LocalFree(text);
  // System messages end with a line break, which would split the sentences this text is appended
  // to.
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
    message.pop_back();
  // A code the system has no words for still gives something to show: 99999 becomes "Error 99999."
  if (message.empty()) message = L"Error " + std::to_wstring(error) + L".";
  return message;
}

std::wstring SaverSettingsProblem(DWORD error, const std::wstring& what) {
  if (error == SaverCannotName)
    return L"The screen saver cannot use " + what + L": its name is too long or has characters the system's code page "
           L"lacks. Rename it and try again.";
  return L"The screen saver's settings could not be written: " + ErrorText(error);
}

std::wstring WithoutEnding(const std::wstring& fileName) {
  // Four characters are cut without looking at them, so the caller must pass a name that ends in
  // ".abm": "Trip.abm" gives "Trip". Names of four characters or fewer come back whole.
  return fileName.size() > 4 ? fileName.substr(0, fileName.size() - 4) : fileName;
}

std::wstring EnsureAlbumFolder(HWND owner, std::wstring& status) {
  std::wstring folder = AlbumFolderOf(ReadSaverAlbumSettings());
  Prompts& prompts = CurrentPrompts();
  if (folder.empty()) {
    const std::wstring proposed = ProposedAlbumFolder();
    if (prompts.ask(owner,
                    L"The screen saver has no album folder yet.\n\nCreate the folder \"" + proposed +
                        L"\" and keep the albums there?",
                    MB_YESNO | MB_ICONQUESTION) != IDYES) {
      status = L"No album folder: the screen saver's settings name none.";
      return {};
    }
    if (!MakeFolder(owner, proposed)) return {};
    // The folder is created before it is stored, so the settings are not pointed at a folder that
    // could not be made.
    if (const DWORD error = WriteSaverAlbumFolder(proposed)) {
      prompts.ask(owner, SaverSettingsProblem(error, L"the folder \"" + proposed + L"\""), MB_OK | MB_ICONERROR);
      return {};
    }
    // Read back instead of using the proposed path, because the settings may hold its short form
    // when the code page cannot spell the long one.
    folder = AlbumFolderOf(ReadSaverAlbumSettings());
  } else if (GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES) {
    if (prompts.ask(owner, L"The album folder \"" + folder + L"\" does not exist.\n\nCreate it?",
                    MB_YESNO | MB_ICONQUESTION) == IDYES)
      MakeFolder(owner, folder);
  }
  status = L"Album folder: " + folder;
  return folder;
}

std::wstring MakeNewAlbum(HWND owner, const std::wstring& folder) {
  // An empty name means that all 9,999 candidates are taken; it is reported below as
  // ERROR_FILE_EXISTS.
  const std::wstring name = UnusedAlbumName(folder, L"New album");
  // A new album: the byte-order mark alone, so that its text is UTF-8 from the start.
  const DWORD error = name.empty() ? ERROR_FILE_EXISTS : win::SaveFileAtomically(folder + name, "\xEF\xBB\xBF");
  if (!error) return name;
  CurrentPrompts().ask(owner, L"A new album could not be made in \"" + folder + L"\": " + ErrorText(error),
                       MB_OK | MB_ICONERROR);
  return {};
}

std::wstring DuplicateAlbum(HWND owner, const std::wstring& folder, const std::wstring& fileName) {
  // "Trip.abm" gives the base "Trip copy", so a second duplicate becomes "Trip copy (2).abm".
  const std::wstring name = UnusedAlbumName(folder, WithoutEnding(fileName) + L" copy");
  // TRUE makes the copy fail, not overwrite, if a file of that name has appeared since the check.
  if (!name.empty() && CopyFileW((folder + fileName).c_str(), (folder + name).c_str(), TRUE)) return name;
  CurrentPrompts().ask(owner, L"The album could not be duplicated: " + ErrorText(GetLastError()), MB_OK | MB_ICONERROR);
  return {};
}

bool RenameAlbum(HWND owner, const std::wstring& folder, const std::wstring& oldName, const wchar_t* typed,
                 std::wstring& saverAlbum, std::wstring& newName) {
  if (!typed || oldName.empty()) return false;  // the edit was cancelled
  std::wstring name = typed;
  while (!name.empty() && name.back() == L' ') name.pop_back();
  // A typed ending is dropped first, so "Trip.abm" does not turn into "Trip.abm.abm".
  if (name.size() > 4 && text::SamePath(name.substr(name.size() - 4), L".abm")) name.resize(name.size() - 4);
  Prompts& prompts = CurrentPrompts();
  if (!IsUsableAlbumName(name)) {
    prompts.ask(owner, L"\"" + name + L"\" cannot be an album's name: names cannot be empty, end in a dot or a blank, "
                       L"or hold any of  \\ / : * ? \" < > |",
                MB_OK | MB_ICONWARNING);
    return false;
  }
  // Set before the remaining checks, so newName tells of a finished rename only when the result is
  // true.
  newName = name + L".abm";
  if (newName == oldName) return false;
  const std::wstring oldPath = folder + oldName, newPath = folder + newName;
  // When SamePath takes both names as one, the file found there would be the album itself, so the
  // check for a clash is left out.
  if (!text::SamePath(oldName, newName) && GetFileAttributesW(newPath.c_str()) != INVALID_FILE_ATTRIBUTES) {
    prompts.ask(owner, L"There is already an album called \"" + name + L"\".", MB_OK | MB_ICONWARNING);
    return false;
  }
  // Without MOVEFILE_REPLACE_EXISTING the move fails if another file has taken the name since the
  // check.
  if (!MoveFileExW(oldPath.c_str(), newPath.c_str(), 0)) {
    prompts.ask(owner, L"The album could not be renamed: " + ErrorText(GetLastError()), MB_OK | MB_ICONERROR);
    return false;
  }
  // The saver keeps showing the album under its new name.
  if (text::SamePath(saverAlbum, oldName)) {
    // The file already has its new name here, so a failed write only warns and the result stays
    // true, with saverAlbum unchanged. On success the stored name is read back, since it may be a
    // short one.
    if (const DWORD error = WriteSaverAlbum(newPath))
      prompts.ask(owner, SaverSettingsProblem(error, L"the album \"" + name + L"\""), MB_OK | MB_ICONWARNING);
    else
      saverAlbum = ReadSaverAlbumSettings().album;
  }
  return true;
}

DeleteOutcome DeleteAlbum(HWND owner, const std::wstring& path) {
  const std::wstring name = WithoutEnding(text::NameOf(path));
  Prompts& prompts = CurrentPrompts();
  if (prompts.ask(owner, L"Move the album \"" + name + L"\" to the Recycle Bin?\n\nIts pictures stay where they are.",
                  MB_YESNO | MB_ICONQUESTION) != IDYES)
    return DeleteOutcome::NotAsked;
  const DWORD error = MoveToRecycleBin(path);
  if (!error) return DeleteOutcome::Recycled;
  // Any code but NoRecycleBin is a plain failure; that one means the file was put back, and leads
  // to the offer to delete it for good.
  if (error != NoRecycleBin) {
    prompts.ask(owner, L"The album \"" + name + L"\" could not be moved to the Recycle Bin: " + ErrorText(error),
                MB_OK | MB_ICONERROR);
    return DeleteOutcome::Failed;
  }
  // Only after two plain questions is an album deleted for good.
  const bool destroy =
      prompts.ask(owner, L"No Recycle Bin can take the album \"" + name + L"\" (its folder is on a drive without one), "
                         L"so it is still where it was.\n\nDelete it for good instead?",
                  MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES &&
      prompts.ask(owner, L"Delete the album \"" + name + L"\" for good? It cannot be brought back.",
                  MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
  // The second question comes only after a yes to the first, and both have No as the default
  // button, so pressing Enter keeps the album.
  if (!destroy) return DeleteOutcome::Kept;
  if (!DeleteFileW(path.c_str())) {
    prompts.ask(owner, L"The album \"" + name + L"\" could not be deleted: " + ErrorText(GetLastError()),
                MB_OK | MB_ICONERROR);
    return DeleteOutcome::Failed;
  }
  return DeleteOutcome::GoneForGood;
}

std::wstring DeleteOutcomeText(DeleteOutcome outcome, const std::wstring& name) {
  switch (outcome) {
    case DeleteOutcome::NotAsked: return {};
    case DeleteOutcome::Recycled: return L"\"" + name + L"\" is in the Recycle Bin.";
    case DeleteOutcome::Kept: return L"\"" + name + L"\" was kept: no Recycle Bin could take it.";
    case DeleteOutcome::Failed: return L"\"" + name + L"\" was not deleted.";
    case DeleteOutcome::GoneForGood: return L"\"" + name + L"\" was deleted for good.";
  }
  // Reached only by a value outside the enumerators, as the switch has no default.
  return {};
}

}  // namespace albummaker
