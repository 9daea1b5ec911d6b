#include "album_scan.h"

#include <windows.h>

#include <algorithm>
#include <memory>
#include <unordered_set>

#include "albums/album_files.h"
#include "albums/picture_sequence.h"
#include "pellmar/saver_libraries.h"
#include "renditions/renditions.h"

namespace albummaker {
namespace {

// The album's pictures, read to the end in one go (this runs on a worker thread).
std::vector<std::wstring> FindPictures(const albums::AlbumText& album, const std::wstring& folder) {
  std::unique_ptr<albums::AlbumScan> scan = albums::MakeAlbumScan(album, folder);
  while (!scan->Continue([] { return false; })) {
  }
  return scan->TakePictures();
}

}  // namespace

bool ShownThroughRendition(const std::wstring& path) {
  char buffer[PictureFileNameSize];
  return renditions::RouteOf(path, buffer, sizeof buffer) == renditions::PictureRoute::Rendition;
}

AlbumScan ScanAlbum(const albums::AlbumText& album, const std::wstring& albumFolder) {
  AlbumScan scan;
  std::unordered_set<std::wstring> seen;
  for (const albums::AlbumEntry& entry : album.entries) {
    EntryStatus& status = scan.entries.emplace_back();
    status.resolvedPath = albums::EntryFullPath(albumFolder, entry.path);
    const DWORD attributes = GetFileAttributesW(status.resolvedPath.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      status.state = EntryState::Missing;
      continue;
    }
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      if (entry.kind != albums::EntryKind::PictureOrFolder) {
        status.state = EntryState::Missing;  // written as a folder, but a file is there
        continue;
      }
      if (!albums::IsPictureName(status.resolvedPath)) {
        status.state = EntryState::NotAPicture;
        continue;
      }
    }
    status.state = attributes & FILE_ATTRIBUTE_DIRECTORY ? EntryState::Folder : EntryState::Picture;
    albums::AlbumText single;
    single.entries.push_back(entry);
    single.exclusions = album.exclusions;
    for (std::wstring& picture : FindPictures(single, albumFolder)) {
      ++status.pictures;
      const bool rendition = ShownThroughRendition(picture);
      if (rendition) ++status.throughRendition;
      if (!seen.insert(albums::PathKey(picture)).second) continue;
      if (rendition) ++scan.throughRendition;
      scan.pictures.push_back(std::move(picture));
    }
  }
  return scan;
}

bool SummarizeAlbum(const std::wstring& albumPath, size_t previewCount, size_t& pictures,
                    std::vector<std::wstring>& preview) {
  albums::AlbumText text;
  if (!albums::ReadAlbumFile(albumPath, text)) return false;
  std::vector<std::wstring> found = FindPictures(text, albums::FolderOf(albumPath));
  // Pictures named one by one are listed whether they are there or not; the count is of those there.
  found.erase(std::remove_if(found.begin(), found.end(),
                             [](const std::wstring& path) {
                               const DWORD attributes = GetFileAttributesW(path.c_str());
                               return attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY);
                             }),
              found.end());
  pictures = found.size();
  if (found.size() > previewCount) found.resize(previewCount);
  preview = std::move(found);
  return true;
}

}  // namespace albummaker
