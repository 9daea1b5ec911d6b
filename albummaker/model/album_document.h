// An album file opened for editing. Portable C++ (no Win32).
//
// The document keeps the file as lines of bytes. Editing touches only the
// lines the user changes: comments, settings, blank lines and lines the saver
// skips are written back byte for byte, and so are entries that are only moved
// (an entry keeps its own bytes when another entry takes its place in the
// file). Line breaks stay as they were; new lines take the file's first kind.
//
// Encodings: an empty file is a new album (UTF-8 with a byte-order mark
// once it holds anything); a UTF-8 file keeps its bytes and its byte-order mark (or lack of
// one); a line that is not valid UTF-8 in a file marked as UTF-8 is kept as
// it is and, like the saver, read as nothing. A UTF-16 or ANSI file is turned
// into UTF-8 with a byte-order mark, its text unchanged (converted() is true):
// the saver reads both, and one encoding for every album we write keeps names
// from every script intact.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "albums/album_text.h"

namespace albummaker {

struct AlbumLine {
  std::string bytes;      // as written, UTF-8, without the line break
  std::string lineBreak;  // "\r\n", "\n", "\r", or "" for a last line without one
  albums::AlbumLine parsed;  // what the saver reads in it
};

class AlbumDocument {
 public:
  // A new, empty album: UTF-8 with a byte-order mark, CRLF line breaks.
  AlbumDocument();

  // The document of an album file's bytes (at most albums::MaxAlbumFileBytes:
  // the caller refuses larger files). ansi decodes text that is not UTF-8.
  static AlbumDocument FromBytes(std::string_view bytes, albums::AnsiDecoder ansi);

  // The file's bytes as they are to be written.
  std::string ToBytes() const;

  bool converted() const { return converted_; }
  bool modified() const { return modified_; }
  void MarkSaved() { modified_ = false; converted_ = false; }

  size_t EntryCount() const { return entryLines_.size(); }
  const albums::AlbumEntry& Entry(size_t index) const { return lines_[entryLines_[index]].parsed.entry; }
  // The entry's line as written, blanks around it removed.
  std::wstring EntryText(size_t index) const;

  // The value the saver uses for a setting: its last line with a known
  // value counts; without one, the default.
  int Setting(albums::SettingId id) const;
  // Rewrites that line (keeping its line break), or, when there is none,
  // adds one after the settings before the first entry (before the first
  // entry when there are none). Nothing changes when the value is the one
  // in use: an album without the setting's line gets none for its default.
  void SetSetting(albums::SettingId id, int value);
  albums::AlbumOrder Order() const { return static_cast<albums::AlbumOrder>(Setting(albums::SettingId::Order)); }
  void SetOrder(albums::AlbumOrder order) { SetSetting(albums::SettingId::Order, static_cast<int>(order)); }

  // Adds entry lines before the entry at `before` (EntryCount() appends them
  // after the last entry, or at the end of a file without entries). Texts
  // that are not entries (see EntryLineFor) are ignored; returns how many
  // were added.
  size_t InsertEntries(size_t before, const std::vector<std::wstring>& texts);
  // Removes the entries at the given indices (any order, duplicates ignored).
  void RemoveEntries(std::vector<size_t> indices);
  // Moves the entries at the given indices, in their current order, so that
  // they stand before the entry now at `before` (EntryCount() for the end).
  // Returns the moved entries' new indices.
  std::vector<size_t> MoveEntries(std::vector<size_t> indices, size_t before);

  // The album's exclusions ("exclude = ..."), in file order.
  size_t ExclusionCount() const { return exclusionLines_.size(); }
  const albums::AlbumExclusion& Exclusion(size_t index) const {
    return lines_[exclusionLines_[index]].parsed.exclusion;
  }
  // Adds an exclusion line (see ExclusionLineFor) after the album's last
  // exclusion, else after its last entry (at the end of a file without
  // entries). False, and nothing changes, for a text that is no exclusion or
  // one the album already has.
  bool AddExclusion(const std::wstring& text);
  // Removes that exclusion's line alone.
  void RemoveExclusion(size_t index);

  // The entries and exclusions as the show reads them (the settings left at
  // their defaults).
  albums::AlbumText EntriesAndExclusions() const;

  const std::vector<AlbumLine>& lines() const { return lines_; }

 private:
  void Reindex();
  AlbumLine MakeLine(std::wstring_view text) const;
  void EnsureBreakBefore(size_t lineIndex);

  std::vector<AlbumLine> lines_;
  std::vector<size_t> entryLines_;  // the line index of each entry, in file order
  std::vector<size_t> exclusionLines_;  // the line index of each exclusion, in file order
  bool byteOrderMark_ = true;
  bool markOnceWritten_ = false;  // an empty file gets the mark with its first line
  std::string lineBreak_ = "\r\n";  // for new lines
  bool converted_ = false;
  bool modified_ = false;
};

// The album line that names `path` (a full path) as an entry of an album in
// albumFolder: relative when the path lies inside that folder, with "\" for
// a folder's own pictures and "\**" for a folder with its subfolders.
std::wstring EntryLineFor(std::wstring_view albumFolder, std::wstring_view path, albums::EntryKind kind);

// The exclusion line that leaves out `path` (a full path: a picture, or a
// folder with its subfolders), relative when it lies inside albumFolder.
std::wstring ExclusionLineFor(std::wstring_view albumFolder, std::wstring_view path);
// The exclusion line that leaves out every folder of that name below a
// folder read with its subfolders ("exclude = **\@eaDir").
std::wstring ExclusionLineForFoldersNamed(std::wstring_view name);

}  // namespace albummaker
