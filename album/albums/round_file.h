// The files that keep a shuffled album's round between runs (Win32): in the
// user's local application data, two files per album named after a hash of
// its full path, shared by the preview and the full-screen saver.
#pragma once
#include <memory>
#include <string>

#include "saved_round.h"

namespace albums {

// The store of the album at albumPath, its files in folder (a test's), or
// under "Rounds" in the user's local application data when folder is empty.
// Null when there is no such folder and none can be made: the show goes on
// with a round of its own.
std::unique_ptr<RoundStore> OpenRoundFiles(const std::wstring& albumPath, std::wstring folder = {});

}  // namespace albums
