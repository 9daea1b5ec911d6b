// Renditions for the pictures the saver cannot open by their own path: those
// whose ending its table does not dispatch (RenditionTypes) and those whose
// path has no form within 127 ANSI characters (a long or non-ANSI name on a
// drive without short names). They are made on a worker thread of their own,
// ahead of the picture's turn, so that handing one out costs a file lookup.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "rendition_store.h"

namespace renditions {

class Renditions {
 public:
  // Writes the picture's own path, or its short form, into the buffer when
  // one fits (albums::WriteAnsiPicturePath); tests stand in a drive without
  // short names.
  using DirectForm = bool (*)(const std::wstring& path, char* buffer, int bufferSize);

  explicit Renditions(std::wstring folder = DefaultStoreFolder(), uint64_t maxBytes = DefaultMaxStoreBytes,
                      DecodeOriginal decode = nullptr, DirectForm direct = nullptr);
  ~Renditions();  // waits for the rendition being made
  Renditions(const Renditions&) = delete;
  Renditions& operator=(const Renditions&) = delete;

  // True when the saver cannot open the picture by its own path: an ending
  // of RenditionTypes (by name alone; the path's form is checked by the
  // caller, who tries it first for the table's endings).
  static bool NeedsRenditionByName(const std::wstring& path);

  enum class Answer {
    Ready,  // the rendition's ANSI path is in the buffer
    Later,  // it is being made: offer the picture again at the next call
    Skip,   // there is none (reason says why), or the picture is gone (reason empty)
  };
  // For a picture that needs a rendition: its path when it is there, else
  // its making is started (or goes on). Costs a few file lookups.
  // facts, when given, receives the path of the file the caption's EXIF
  // date is read from (a decoded rendition's facts), or is left empty.
  Answer HandOut(const std::wstring& path, char* buffer, int bufferSize, std::string& reason,
                 std::wstring* facts = nullptr);

  // Starts making the rendition of a picture about to come, if it needs one.
  void Prepare(const std::wstring& path);

  // Waits until nothing is left to make (tests).
  void WaitIdle();

  // A rendition not ready after this long is skipped for this turn (it goes
  // on being made), so that one slow picture cannot hold the show.
  static constexpr uint64_t MaxWaitMilliseconds = 10000;
  // A rendition that could not be made is tried again after this long (a
  // full disk may have room again).
  static constexpr uint64_t RetryMilliseconds = 60000;
  // The worker thread ends after this long without a job.
  static constexpr int IdleMilliseconds = 2000;

 private:
  enum class State { Pending, Ready, Failed, Direct /* needs none */ };
  struct Status {
    std::string name;  // the rendition's name for the original as it was seen
    State state = State::Pending;
    std::string reason;
    uint64_t since = 0;  // tick count when the state was set
  };
  enum class JobKind { Make, Shown, Drop };
  struct Job {
    JobKind kind;
    std::wstring path;
  };

  bool OpenStore(std::string& reason);            // under the lock
  void Enqueue(JobKind kind, const std::wstring& path);  // under the lock
  void Work();
  void MakeOne(const std::wstring& path);

  RenditionStore store_;
  DecodeOriginal decode_;
  DirectForm direct_;
  std::mutex lock_;
  std::condition_variable changed_;
  bool storeTried_ = false;
  std::string storeReason_;
  std::unordered_map<std::wstring, Status> status_;  // by the path's key
  std::deque<Job> jobs_;
  bool working_ = false;  // the worker has a job in hand
  bool workerRunning_ = false;
  bool stopping_ = false;
  std::thread worker_;
  uint64_t bytesSinceTrim_ = 0;
  bool trimmed_ = false;
};

// How the saver opens a picture: the one rule by which PD_GETFILE hands
// pictures out (and by which the album maker counts the pictures shown
// through a rendition).
enum class PictureRoute {
  Direct,     // by its own path or its short form, now in the buffer
  Rendition,  // through a rendition: an ending of RenditionTypes, or no form of the path fits the buffer
  Gone,       // no file at the path (one of the saver's own endings)
};
// direct, when given, stands in for albums::WriteAnsiPicturePath (a drive
// without short names in the tests).
PictureRoute RouteOf(const std::wstring& path, char* buffer, int bufferSize, Renditions::DirectForm direct = nullptr);

}  // namespace renditions
