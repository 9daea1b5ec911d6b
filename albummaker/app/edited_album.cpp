/*
 * Reads, compares and saves one album file. The comparison works on raw bytes and not on the
 * decoded document, so the file's encoding plays no part in it. Open and a successful Save renew
 * the stored bytes, and Close empties them together with the path and the document. Save reads the
 * file once more before it writes and leaves the choice to the user when the two differ.
 */
#include "edited_album.h"

#include "album_operations.h"
#include "prompts.h"
#include "text/path.h"
#include "win/ansi_text.h"
#include "win/file_io.h"

namespace albummaker {
namespace {

std::wstring DecodeAnsi(std::string_view bytes) { return win::WideFromAnsi(bytes); }

}  // namespace

std::wstring EditedAlbum::name() const { return WithoutEnding(text::NameOf(path_)); }

DWORD EditedAlbum::Open(const std::wstring& path) {
  // Closing first means a failed read leaves no album open; path_, which open() tests, is set only
  // after the read has succeeded.
  Close();
  std::string bytes;
  if (const DWORD error = win::ReadWholeFile(path, albums::MaxAlbumFileBytes, bytes)) return error;
  // The document is built before the next line moves the bytes away.
  document_ = AlbumDocument::FromBytes(bytes, DecodeAnsi);
  loadedBytes_ = std::move(bytes);
  path_ = path;
  return 0;
}

void EditedAlbum::Close() {
  path_.clear();
  document_ = AlbumDocument();
  loadedBytes_.clear();
}

bool EditedAlbum::ChangedOnDisk() const {
  std::string onDisk;
  // A file that cannot be read counts as unchanged here, while Save counts it as changed, because
  // Save is about to write over it.
  return open() && win::ReadWholeFile(path_, albums::MaxAlbumFileBytes, onDisk) == 0 && onDisk != loadedBytes_;
}

EditedAlbum::SaveOutcome EditedAlbum::Save(HWND owner) {
  // Nothing changed here: the file stays as it is, whatever its encoding.
  if (!modified()) return SaveOutcome::NothingToSave;
  Prompts& prompts = CurrentPrompts();
  // Someone else may have changed the file since it was opened (or removed it).
  std::string onDisk;
  const DWORD read = win::ReadWholeFile(path_, albums::MaxAlbumFileBytes, onDisk);
  const bool changed = read != 0 || onDisk != loadedBytes_;
  if (changed) {
    const int answer = prompts.ask(
        owner,
        L"The album \"" + name() + L"\" was changed on disk since you opened it.\n\n"
        L"Yes: replace it with your version.\nNo: open the version on disk and drop your changes.\n"
        L"Cancel: keep editing without saving.",
        MB_YESNOCANCEL | MB_ICONWARNING);
    if (answer == IDNO) return SaveOutcome::TakeDiskVersion;
    if (answer != IDYES) return SaveOutcome::Cancelled;
  }
  const std::string bytes = document_.ToBytes();
  if (const DWORD error = win::SaveFileAtomically(path_, bytes)) {
    prompts.ask(owner,
                L"The album \"" + name() + L"\" could not be saved: " + ErrorText(error) +
                    L"\n\nThe file on disk is as it was, and your changes are still here.",
                MB_OK | MB_ICONERROR);
    return SaveOutcome::Failed;
  }
  // Reached only after a successful write. A failed one returns above with the stored bytes and
  // the edit mark untouched, so Save can be tried again.
  loadedBytes_ = bytes;
  document_.MarkSaved();
  return SaveOutcome::Saved;
}

std::wstring OpenFailureText(DWORD error) {
  if (win::IsMissing(error)) return L"it is no longer there.";
  if (error == ERROR_FILE_TOO_LARGE)
    return L"it is larger than " + std::to_wstring(albums::MaxAlbumFileBytes >> 20) +
           L" MiB, which the screen saver does not read.";
  return ErrorText(error);
}

}  // namespace albummaker
