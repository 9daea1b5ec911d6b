/*
 * Turns the user's choices into lines of the open album. Each edit asks through CurrentPrompts,
 * has the chosen path written as an entry or exclusion line relative to the album folder where one
 * is passed, and gives it to the document, whose answer decides what is reported back as added or
 * changed.
 */
#include "album_edits.h"

#include "prompts.h"
#include "text/path.h"

namespace albummaker {

std::vector<size_t> AddPictures(HWND owner, AlbumDocument& document, const std::wstring& albumFolder) {
  const std::vector<std::wstring> chosen = CurrentPrompts().choosePictures(owner, albumFolder, L"Add pictures");
  // A long path, or one the code page cannot hold, is shown through a rendition like a .heic.
  std::vector<std::wstring> lines, wrongType;
  // Files of a wrong type are gathered first, so that one message names them all and the rest are
  // still added.
  for (const std::wstring& path : chosen) {
    if (!albums::IsPictureName(path))
      wrongType.push_back(text::NameOf(path));
    else
      lines.push_back(EntryLineFor(albumFolder, path, albums::EntryKind::PictureOrFolder));
  }
  if (!wrongType.empty()) {
    std::wstring text = L"Some pictures were not added:\n";
    for (const std::wstring& name : wrongType)
      text += L"\n" + name + L": the screen saver shows only " + PictureEndings(L"", L", ") + L" files.";
    CurrentPrompts().ask(owner, text, MB_OK | MB_ICONWARNING);
  }
  // The count before inserting is the index of the first new entry: with 5 entries and 3 added,
  // the result is 5, 6 and 7.
  const size_t first = document.EntryCount();
  const size_t added = document.InsertEntries(first, lines);
  std::vector<size_t> select;
  for (size_t i = 0; i < added; ++i) select.push_back(first + i);
  return select;
}

std::vector<size_t> AddFolder(HWND owner, AlbumDocument& document, const std::wstring& albumFolder, bool subfolders) {
  const std::wstring folder =
      CurrentPrompts().chooseFolder(owner, subfolders ? L"Add a folder with its subfolders" : L"Add a folder");
  if (folder.empty()) return {};
  const std::wstring line =
      EntryLineFor(albumFolder, folder, subfolders ? albums::EntryKind::FolderTree : albums::EntryKind::Folder);
  const size_t first = document.EntryCount();
  // Nothing inserted means the document did not take the line, so the user is told and no index is
  // returned.
  if (document.InsertEntries(first, {line}) == 0) {
    CurrentPrompts().ask(owner, L"The folder \"" + folder + L"\" cannot be named in an album.", MB_OK | MB_ICONWARNING);
    return {};
  }
  return {first};
}

bool LeaveOutFolder(HWND owner, AlbumDocument& document, const std::wstring& albumFolder) {
  const std::wstring folder = CurrentPrompts().chooseFolder(owner, L"Leave out a folder with its subfolders");
  // An empty folder means none was chosen; the document is then not touched.
  return !folder.empty() && document.AddExclusion(ExclusionLineFor(albumFolder, folder));
}

bool LeaveOutPictures(HWND owner, AlbumDocument& document, const std::wstring& albumFolder) {
  return LeaveOut(document, albumFolder, CurrentPrompts().choosePictures(owner, albumFolder, L"Leave out pictures"));
}

bool LeaveOut(AlbumDocument& document, const std::wstring& albumFolder, const std::vector<std::wstring>& pictures) {
  bool changed = false;
  // The |= runs AddExclusion for every picture; a short-circuiting || could stop at the first
  // change.
  for (const std::wstring& path : pictures) changed |= document.AddExclusion(ExclusionLineFor(albumFolder, path));
  return changed;
}

bool LeaveOutFoldersNamed(HWND owner, AlbumDocument& document) {
  const std::wstring folder = CurrentPrompts().chooseFolder(
      owner, L"Choose a folder: every folder of its name is left out below the album's folders");
  // Only the last part of the path is used: choosing C:\Photos\Raw leaves out folders named Raw,
  // wherever the chosen one lies.
  const std::wstring name = text::NameOf(folder);
  return !name.empty() && document.AddExclusion(ExclusionLineForFoldersNamed(name));
}

}  // namespace albummaker
