// Album files (*.abm): a text of one picture or folder a line, comments and
// settings (order, transition, duration, motion, enlarge, caption, screens). Portable
// C++: the text is decoded and parsed here; finding the files is left to the
// caller.
#pragma once
#include <string>
#include <string_view>
#include <vector>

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

struct AlbumText {
  AlbumOrder order = AlbumOrder::Listed;
  ShowSettings show;
  std::vector<AlbumEntry> entries;
};

// Album files larger than this are not read.
constexpr size_t MaxAlbumFileBytes = size_t{16} << 20;

// An album keeps at most this many entries; the lines after are read for
// settings only.
constexpr size_t MaxAlbumEntries = 100000;

// Turns text in the ANSI code page into wide characters (the platform's job).
using AnsiDecoder = std::wstring (*)(std::string_view bytes);

// The text of an album file: UTF-16 with a byte-order mark, UTF-8 with or
// without one, and anything that is not valid UTF-8 through ansi.
std::wstring DecodeAlbumBytes(std::string_view bytes, AnsiDecoder ansi);

// The entries and the settings of an album text. Lines that make no
// sense are left out, and so are entries already listed (same kind, same
// path but for ASCII case) and entries past MaxAlbumEntries.
AlbumText ParseAlbumText(std::wstring_view text);

// True for a path ending in one of the picture endings that the saver
// decodes (.jpg .bmp .tif .pcx .tga .pcd .gif .png .psd .fpx .lvf), any case.
bool IsPictureName(std::wstring_view path);

// The entry's path resolved against the album file's folder: drive and UNC
// paths stay as they are, a path from the root takes the folder's drive, and
// anything else is appended to the folder. Dots are left to the platform.
std::wstring ResolveEntryPath(std::wstring_view albumFolder, std::wstring_view path);

}  // namespace albums
