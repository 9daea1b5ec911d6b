// Album files (*.abm): a text of one picture or folder a line, comments and
// settings (order, transition, duration, motion, enlarge, caption, screens). Portable
// C++: the text is decoded and parsed here; finding the files is left to the
// caller.
#pragma once
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pellmar/picture_types.h"
#include "show_settings.h"

namespace albums {

enum class AlbumOrder { Listed, Shuffled };

enum class EntryKind {
  PictureOrFolder,  // a plain path: a picture, or a folder's own pictures when it names one
  Folder,           // written with a final backslash or "\*": the folder's own pictures
  FolderTree,       // written with "\**": the folder's pictures and all its subfolders'
};

struct AlbumEntry {
  EntryKind kind = EntryKind::PictureOrFolder;
  std::wstring path;  // as written, backslashes only, without the folder suffix
};

// What an album leaves out of its folders: "exclude = <path>" names a
// picture, or a folder with all its subfolders; "exclude = **\<name>" every
// folder of that name anywhere below a folder the album reads with its
// subfolders.
struct AlbumExclusion {
  bool anyFolderNamed = false;  // true: path is a folder's name alone
  std::wstring path;            // as written, backslashes only, without a folder suffix
};

struct AlbumText {
  AlbumOrder order = AlbumOrder::Listed;
  ShowSettings show;
  std::vector<AlbumEntry> entries;
  std::vector<AlbumExclusion> exclusions;
};

// Folders of these names are left out below a folder read with its
// subfolders whatever the album says (thumbnail folders that network storage
// writes beside every photo, and the system's own folders).
inline constexpr std::wstring_view FoldersLeftOut[] = {L"@eaDir", L".thumbnails", L"$RECYCLE.BIN",
                                                       L"System Volume Information"};

// The settings an album line may carry. Each has one row in Settings():
// adding a setting is a row there (and its field in AlbumText or ShowSettings).
enum class SettingId { Order, Transition, Duration, Motion, Enlarge, Caption, CaptionPlace, Fill, Screens, Pairs };

// A name a setting's value may be written as, and the value it means (the
// enumerator's number; yes 1, no 0).
struct SettingChoice {
  std::wstring_view name;
  int value;
};

struct SettingInfo {
  SettingId id;
  std::wstring_view key;  // "transition"
  // The names of its values, the one written first for each value; empty for
  // duration, whose value is milliseconds.
  std::span<const SettingChoice> choices;
  int (*read)(const AlbumText& album);
  void (*write)(AlbumText& album, int value);
  // For a value that is not one of the choices' names (a duration, a list of
  // caption fields): its parse (false for text it does not take) and the
  // text written for a value no choice names; null when only the choices count.
  bool (*parse)(std::wstring_view text, int& value) = nullptr;
  std::wstring (*format)(int value) = nullptr;
};

// Every setting, in the order the album maker shows them.
std::span<const SettingInfo> Settings();
const SettingInfo& SettingOf(SettingId id);

// The setting line the album maker writes for a value: "transition = wipe",
// "duration = 1.5".
std::wstring SettingLine(SettingId id, int value);

enum class LineKind {
  Blank,    // empty or only blanks
  Comment,  // starts with # or ;
  Setting,  // "key = value" or "key: value" of a known key, known value or not
  Entry,    // a picture or folder
  Exclusion,  // "exclude = ..."
  Skipped,  // a line that makes no sense to the show
};

// One line of an album text (without its line break), as the show reads it.
struct AlbumLine {
  LineKind kind = LineKind::Blank;
  AlbumEntry entry;  // for Entry lines
  AlbumExclusion exclusion;  // for Exclusion lines
  // For Setting lines: which, and (when valueKnown) the value it sets.
  SettingId setting = SettingId::Order;
  bool valueKnown = false;
  int value = 0;
};

AlbumLine ParseAlbumLine(std::wstring_view line);

// Album files larger than this are not read.
constexpr size_t MaxAlbumFileBytes = size_t{16} << 20;

// An album keeps at most this many entries; the lines after are read for
// settings only.
constexpr size_t MaxAlbumEntries = 1000000;

// Turns text in the ANSI code page into wide characters (the platform's job).
using AnsiDecoder = std::wstring (*)(std::string_view bytes);

// How an album file's bytes are written: the one check of byte-order marks
// and UTF-8 for the show and the album maker.
enum class AlbumEncoding {
  Utf8,         // valid UTF-8 without a mark (an empty file too)
  MarkedUtf8,   // starts with the UTF-8 mark; broken sequences read as nothing
  Utf16Little,  // FF FE
  Utf16Big,     // FE FF
  Ansi,         // anything else: the system's ANSI code page
};
AlbumEncoding EncodingOf(std::string_view bytes);

// The text of an album file: UTF-16 with a byte-order mark, UTF-8 with or
// without one, and anything that is not valid UTF-8 through ansi.
std::wstring DecodeAlbumBytes(std::string_view bytes, AnsiDecoder ansi);

// The entries and the settings of an album text. Lines that make no
// sense are left out, and so are entries already listed (same kind, same
// path but for ASCII case) and entries past MaxAlbumEntries.
AlbumText ParseAlbumText(std::wstring_view text);

// True for a path ending in one of the picture endings that the saver
// decodes (.jpg .bmp .tif .pcx .tga .pcd .gif .png .psd .fpx .lvf) or that
// the album library shows through a rendition (RenditionTypes), any case.
bool IsPictureName(std::wstring_view path);

// The rendition type of a path's ending (RenditionTypes), any case; null for
// the endings the saver dispatches itself and for anything else.
const RenditionType* RenditionTypeOf(std::wstring_view path);

// The entry's path resolved against the album file's folder: drive and UNC
// paths stay as they are, a path from the root takes the folder's drive, and
// anything else is appended to the folder. Dots are left to the platform.
std::wstring ResolveEntryPath(std::wstring_view albumFolder, std::wstring_view path);

}  // namespace albums
