/*
 * Keeps the window's album list in step with the folder: ReadAgain rebuilds the rows, and Take
 * files each summary by name, since rows may have moved while it was being made.
 */
#include "album_catalog.h"

#include "album_folder.h"
#include "text/path.h"

namespace albummaker {

int AlbumCatalog::Row(const std::wstring& name) const {
  for (size_t i = 0; i < albums.size(); ++i)
    if (text::SamePath(albums[i].name, name)) return static_cast<int>(i);
  return -1;
}

std::vector<std::wstring> AlbumCatalog::Names() const {
  std::vector<std::wstring> names;
  for (const AlbumSummary& album : albums) names.push_back(album.name);
  return names;
}

void AlbumCatalog::ReadAgain() {
  std::vector<AlbumSummary> old = std::move(albums);
  albums.clear();
  if (folder.empty()) return;
  for (const std::wstring& name : ListAlbums(folder)) {
    AlbumSummary& info = albums.emplace_back();
    info.name = name;
    // Names are compared exactly here, unlike in Row, so a file renamed only in case starts
    // without a summary.
    for (const AlbumSummary& known : old)
      if (known.name == name) info = known;
  }
}

// Moves the preview out of result, so the caller should not read it afterwards.
int AlbumCatalog::Take(SummaryResult& result) {
  const int row = Row(result.name);
  if (row < 0) return -1;
  AlbumSummary& info = albums[static_cast<size_t>(row)];
  info.summarized = true;
  info.readable = result.readable;
  info.pictures = result.pictures;
  info.preview = std::move(result.preview);
  return row;
}

}  // namespace albummaker
