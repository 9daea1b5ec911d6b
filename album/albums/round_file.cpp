#include "round_file.h"

#include <windows.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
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
  explicit RoundFiles(std::wstring stem)
      : round_(stem + L".round"), place_(stem + L".place"), writer_([this] { WriteSaves(); }) {}
  // What is still waiting is written first: the next run goes on from here.
  ~RoundFiles() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closing_ = true;
    }
    wake_.notify_one();
    writer_.join();
  }

  bool Load(SavedRound& round, SavedPlace& place) override {
    std::string roundText, placeText;
    return win::ReadWholeFile(round_, MaxRoundFileBytes, roundText) == 0 &&
           win::ReadWholeFile(place_, MaxRoundFileBytes, placeText) == 0 &&
           ParseRound(roundText, round) && ParsePlace(placeText, place);
  }
  // Saves are written on a thread of their own, in the order they came, so
  // that a picture change never waits for the disk (a round of a large album
  // is megabytes; a place is flushed to the disk). A place that comes while
  // the last one still waits takes its turn: only the newest matters. A run
  // that stops between a round and its place starts a new round next time.
  void SaveRound(const SavedRound& round) override {
    Queue(round_, [round] { return FormatRound(round); });
  }
  void SavePlace(const SavedPlace& place) override {
    Queue(place_, [place] { return FormatPlace(place); });
  }

 private:
  struct Save {
    const std::wstring* path;
    std::function<std::string()> text;  // made on the writer's thread
  };

  void Queue(const std::wstring& path, std::function<std::string()> text) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (&path == &place_ && !waiting_.empty() && waiting_.back().path == &place_)
        waiting_.back().text = std::move(text);
      else
        waiting_.push_back({&path, std::move(text)});
    }
    wake_.notify_one();
  }

  void WriteSaves() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return closing_ || !waiting_.empty(); });
      if (waiting_.empty()) return;
      Save save = std::move(waiting_.front());
      waiting_.pop_front();
      lock.unlock();
      Write(*save.path, save.text());
      lock.lock();
    }
  }

  // A save that fails (a full disk, a read-only profile) leaves the last good
  // file, or none; the next run then starts a new round. Said once a run.
  void Write(const std::wstring& path, const std::string& text) {
    const DWORD error = win::SaveFileAtomically(path, text);
    if (error == 0 || told_) return;
    told_ = true;
    TraceLine(TraceTopic::Slides, "the shuffled round is not kept between runs: error %lu writing it",
              static_cast<unsigned long>(error));
  }

  const std::wstring round_, place_;
  bool told_ = false;  // the writer's own
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Save> waiting_;
  bool closing_ = false;
  std::thread writer_;  // last: it starts once the rest is made
};

}  // namespace

std::unique_ptr<RoundStore> OpenRoundFiles(const std::wstring& albumPath, std::wstring folder) {
  if (folder.empty()) folder = win::LocalDataFolder(L"Rounds");
  if (folder.empty()) return nullptr;
  return std::make_unique<RoundFiles>(folder + L"\\" + HashName(albumPath));
}

}  // namespace albums
