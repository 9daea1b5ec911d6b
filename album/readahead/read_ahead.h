// Reading the next picture's file ahead, in the background, while the
// current one is on screen: the file's bytes then come from the system's
// file cache when the picture's turn comes, so that a slow drive (a network
// share) does not hold up the change. Only the system's cache keeps them: the
// read goes through one buffer of its own (ReadAheadChunk) and stops at
// MaxReadAheadBytes. A read that fails or is slow only leaves the picture to
// be read as it would have been; nothing waits for it.
#pragma once
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

namespace read_ahead {

constexpr DWORD ReadAheadChunk = 1 << 20;
constexpr uint64_t MaxReadAheadBytes = uint64_t{256} << 20;

// What the last read ahead did (for tests and the trace).
struct ReadAheadStatus {
  std::wstring path;
  uint64_t bytes = 0;     // read so far
  bool finished = false;  // read to its end or its bound, or given up
  bool failed = false;    // could not be opened or read
};

class ReadAhead {
 public:
  // bytesPerSecond > 0 paces the reads (a test's slow drive); 0: as fast as the drive.
  explicit ReadAhead(uint64_t bytesPerSecond = 0);
  ~ReadAhead();  // Stop()
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // Gives up the read under way, if any, and starts reading path (nothing
  // for an empty one). Returns at once.
  void Start(const std::wstring& path);
  // Gives up the read under way and ends the thread. Waits for it only
  // briefly: a read stuck in the drive keeps its own share of the state and
  // of the library, and ends on its own.
  void Stop();

  ReadAheadStatus Status() const;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
  HANDLE thread_ = nullptr;
};

}  // namespace read_ahead
