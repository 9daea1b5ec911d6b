#include "round_file.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "album_files.h"
#include "diagnostics/trace.h"
#include "win/file_io.h"

namespace albums {
namespace {

// A round of the largest album (100,000 pictures of long names) stays well
// under this; anything larger is not ours.
constexpr size_t MaxRoundFileBytes = size_t{64} << 20;

// 64-bit FNV-1a of the path's key: a file name that every spelling of the
// same album path shares.
std::wstring HashName(const std::wstring& albumPath) {
  uint64_t hash = 14695981039346656037ull;
  for (wchar_t c : PathKey(albumPath)) {
    hash = (hash ^ static_cast<uint16_t>(c)) * 1099511628211ull;
  }
  wchar_t name[17];
  swprintf(name, 17, L"%016llx", static_cast<unsigned long long>(hash));
  return name;
}

class RoundFiles final : public RoundStore {
 public:
  explicit RoundFiles(std::wstring stem) : round_(stem + L".round"), place_(stem + L".place") {}
  ~RoundFiles() override {
    if (writer_.joinable()) writer_.join();
  }

  bool Load(SavedRound& round, SavedPlace& place) override {
    std::string roundText, placeText;
    return win::ReadWholeFile(round_, MaxRoundFileBytes, roundText) == 0 &&
           win::ReadWholeFile(place_, MaxRoundFileBytes, placeText) == 0 &&
           ParseRound(roundText, round) && ParsePlace(placeText, place);
  }
  // A round of a large album is megabytes: it is written on a thread of its
  // own, so that the call that starts the round stays within its budget. A
  // place saved before its round is on disk names a round the files do not
  // hold, and a run that stops just then starts a new round next time.
  void SaveRound(const SavedRound& round) override {
    if (writer_.joinable()) writer_.join();
    writer_ = std::thread([this, round] { Save(round_, FormatRound(round)); });
  }
  void SavePlace(const SavedPlace& place) override { Save(place_, FormatPlace(place)); }

 private:
  // A save that fails (a full disk, a read-only profile) leaves the last good
  // file, or none; the next run then starts a new round. Said once a run.
  void Save(const std::wstring& path, const std::string& text) {
    const DWORD error = win::SaveFileAtomically(path, text);
    if (error == 0 || told_.exchange(true)) return;
    TraceLine(TraceTopic::Slides, "the shuffled round is not kept between runs: error %lu writing it",
              static_cast<unsigned long>(error));
  }

  std::wstring round_, place_;
  std::atomic<bool> told_{false};
  std::thread writer_;
};

}  // namespace

std::unique_ptr<RoundStore> OpenRoundFiles(const std::wstring& albumPath, std::wstring folder) {
  if (folder.empty()) folder = win::LocalDataFolder(L"Rounds");
  if (folder.empty()) return nullptr;
  return std::make_unique<RoundFiles>(folder + L"\\" + HashName(albumPath));
}

}  // namespace albums
