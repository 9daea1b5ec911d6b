// The albums of the album folder as the window lists them: the folder, each
// album file with its summary once it has come, and the album the saver
// shows. Read again on Refresh and after every change to the files.
#pragma once
#include <string>
#include <vector>

#include "background_work.h"

namespace albummaker {

struct AlbumSummary {
  std::wstring name;  // file name with ".abm"
  bool summarized = false;
  bool readable = true;
  size_t pictures = 0;
  std::vector<std::wstring> preview;  // the first few pictures
};

struct AlbumCatalog {
  std::wstring folder;  // the album folder, with its final backslash; empty: none
  std::vector<AlbumSummary> albums;
  std::wstring saverAlbum;  // `Album` as stored

  // The row of the album file of that name, or -1.
  int Row(const std::wstring& name) const;
  std::wstring PathOf(int row) const { return folder + albums[static_cast<size_t>(row)].name; }
  std::vector<std::wstring> Names() const;
  // The folder's album files again; those still there keep their summaries.
  void ReadAgain();
  // A summary that came: the row it is for, or -1 when that album is gone.
  int Take(SummaryResult& result);
};

}  // namespace albummaker
