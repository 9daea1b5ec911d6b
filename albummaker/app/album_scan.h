// What an album's entries resolve to on disk now. Runs on a worker thread:
// a folder may hold thousands of pictures or sit on a slow network drive.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "albums/album_text.h"

namespace albummaker {

enum class EntryState {
  Picture,      // a picture file that is there
  Folder,       // a folder (its pictures counted)
  Missing,      // nothing at that path
  NotAPicture,  // a file of a type the saver does not show
};

struct EntryStatus {
  EntryState state = EntryState::Missing;
  size_t pictures = 0;         // pictures the entry adds (folders: their pictures)
  size_t throughRendition = 0;  // of those, pictures the show takes through a rendition
  std::wstring resolvedPath;   // the full path the entry names
};

struct AlbumScan {
  std::vector<EntryStatus> entries;    // one per entry
  std::vector<std::wstring> pictures;  // the album's pictures, each once, in show order
  size_t throughRendition = 0;         // of those, the pictures the show takes through a rendition
};

// Resolves each entry of the album against its folder as the saver does,
// leaving out what the album's exclusions (and the folders always left out)
// name. Only the entries and exclusions of album count.
AlbumScan ScanAlbum(const albums::AlbumText& album, const std::wstring& albumFolder);

// The picture count and the first few pictures of an album file, for the
// album list. False when the file cannot be read.
bool SummarizeAlbum(const std::wstring& albumPath, size_t previewCount, size_t& pictures,
                    std::vector<std::wstring>& preview);

// True when the show takes the picture through a rendition (the album
// library's own rule, renditions::RouteOf): an ending the saver's table does
// not reach, or a path with no form within the saver's 127 ANSI characters.
bool ShownThroughRendition(const std::wstring& path);

}  // namespace albummaker
