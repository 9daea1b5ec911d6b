#include "renditions.h"

#include <windows.h>

#include <cstring>

#include "albums/album_files.h"
#include "albums/album_text.h"
#include "pellmar/saver_libraries.h"

namespace renditions {
namespace {

// What the picture at path is shown as: its rendition type, or for the
// table's own endings a copy (or link) under the same ending.
bool ShownAs(const std::wstring& path, RenditionType& type) {
  if (const RenditionType* own = albums::RenditionTypeOf(path)) {
    type = *own;
    return true;
  }
  // A shorter path would make the index below wrap around, as size() is unsigned.
  if (path.size() < 4) return false;
  for (const PictureType& table : PictureTypes) {
    bool same = true;
    // Only the path's characters are raised to upper case, so the table's endings must be in upper
    // case to match: ".jpg" is compared as ".JPG".
    for (size_t i = 0; i < 4 && same; ++i) same = towupper(path[path.size() - 4 + i]) == static_cast<wchar_t>(table.ending[i]);
    if (same) {
      type = {table.ending, RenditionKind::SameBytes, table.ending};
      return true;
    }
  }
  return false;
}

// Gives the library call the three-parameter shape of DirectForm; its optional fourth parameter
// keeps it from being used as one itself.
bool OwnForm(const std::wstring& path, char* buffer, int bufferSize) {
  return albums::WriteAnsiPicturePath(path, buffer, bufferSize);
}

}  // namespace

Renditions::Renditions(std::wstring folder, uint64_t maxBytes, DecodeOriginal decode, DirectForm direct)
    : store_(std::move(folder), maxBytes), decode_(decode), direct_(direct ? direct : OwnForm) {}

Renditions::~Renditions() {
  {
    // The flag is set under the lock so that the worker cannot miss it between testing its
    // condition and going to sleep. The join stays outside, because the worker needs the lock to
    // leave its loop.
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
    jobs_.clear();
  }
  changed_.notify_all();
  if (worker_.joinable()) worker_.join();
}

bool Renditions::NeedsRenditionByName(const std::wstring& path) { return albums::RenditionTypeOf(path) != nullptr; }

// The store is tried once per object; a failure is kept and its reason given again on later calls.
bool Renditions::OpenStore(std::string& reason) {
  if (!storeTried_) {
    storeTried_ = true;
    store_.Open(storeReason_);
  }
  if (store_.opened()) return true;
  reason = storeReason_;
  return false;
}

Renditions::Answer Renditions::HandOut(const std::wstring& path, char* buffer, int bufferSize, std::string& reason,
                                       std::wstring* facts) {
  buffer[0] = '\0';
  reason.clear();
  if (facts) facts->clear();
  const std::wstring key = albums::PathKey(path);
  Original original;
  if (!DescribeOriginal(path, original)) {
    std::lock_guard<std::mutex> hold(lock_);
    // A picture unknown to this object may still have a rendition from an earlier run, so the
    // ending alone is enough to queue the drop. The reason stays empty, which tells the caller
    // that the picture is gone.
    if (status_.erase(key) || NeedsRenditionByName(path)) Enqueue(JobKind::Drop, path);
    return Answer::Skip;
  }
  RenditionType type;
  if (!ShownAs(path, type)) {
    reason = "not a picture type the saver shows";
    return Answer::Skip;
  }
  const std::string name = RenditionStore::NameOf(original, type.shownAs);
  std::lock_guard<std::mutex> hold(lock_);
  if (!OpenStore(reason)) return Answer::Skip;
  const uint64_t now = GetTickCount64();
  auto found = status_.find(key);
  // The name comes from the original as it is now, so a status under another name belongs to an
  // earlier state of the file and is replaced below.
  if (found != status_.end() && found->second.name == name) {
    Status& status = found->second;
    switch (status.state) {
      case State::Direct:
        return Answer::Skip;  // the caller found no form of the path, so it is gone
      case State::Ready:
        if (store_.Has(name)) break;
        status = {name, State::Pending, {}, now};  // trimmed, or dropped by another process
        Enqueue(JobKind::Make, path);
        return Answer::Later;
      case State::Pending:
        // Asking again does not renew since: pending from tick 5000, the answer is Later up to
        // tick 14999 and Skip from 15000, while the job goes on.
        if (now - status.since < MaxWaitMilliseconds) return Answer::Later;
        reason = "its rendition is still being made";
        return Answer::Skip;
      case State::Failed:
        if (now - status.since < RetryMilliseconds) {
          reason = status.reason;
          return Answer::Skip;
        }
        status = {name, State::Pending, {}, now};
        Enqueue(JobKind::Make, path);
        return Answer::Later;
    }
  } else if (store_.Has(name)) {  // made earlier, or by another process
    status_[key] = {name, State::Ready, {}, now};
  } else {
    status_[key] = {name, State::Pending, {}, now};
    Enqueue(JobKind::Make, path);
    return Answer::Later;
  }
  const std::string ansi = store_.AnsiPathOf(name);
  // The >= leaves room for the final null: a path of 127 characters needs a buffer of 128.
  if (ansi.size() >= static_cast<size_t>(bufferSize)) {
    reason = "the rendition's path does not fit";
    return Answer::Skip;
  }
  std::memcpy(buffer, ansi.c_str(), ansi.size() + 1);
  if (facts && type.kind == RenditionKind::Decoded && store_.Has(RenditionStore::FactsNameOf(name)))
    *facts = store_.WidePathOf(RenditionStore::FactsNameOf(name));
  // The time stamp is written by the worker, so the caller does not wait for it.
  Enqueue(JobKind::Shown, path);
  return Answer::Ready;
}

// Sets no status, so a HandOut that comes before the job is done can queue a second one. That
// costs little once the file is made: MakeOne finds it in the store and only settles the status.
void Renditions::Prepare(const std::wstring& path) {
  const std::wstring key = albums::PathKey(path);
  std::lock_guard<std::mutex> hold(lock_);
  if (stopping_ || status_.count(key)) return;
  for (const Job& job : jobs_)
    if (job.kind == JobKind::Make && albums::PathKey(job.path) == key) return;
  // Whether it needs one at all is for the worker to find out (it may need
  // a look at the drive's short names).
  Enqueue(JobKind::Make, path);
}

// The caller holds the lock, so a new thread waits at its first line until the caller is done and
// then finds the job queued.
void Renditions::Enqueue(JobKind kind, const std::wstring& path) {
  if (stopping_) return;
  jobs_.push_back({kind, path});
  if (!workerRunning_) {
    if (worker_.joinable()) worker_.join();  // it has left its loop and takes the lock no more
    try {
      workerRunning_ = true;
      worker_ = std::thread([this] { Work(); });
    } catch (...) {  // no thread: nothing will be made, so nothing waits for it
      workerRunning_ = false;
      jobs_.clear();
      for (auto& [key, status] : status_)
        if (status.state == State::Pending) status = {status.name, State::Failed, "no worker thread", GetTickCount64()};
      return;
    }
  }
  changed_.notify_all();
}

void Renditions::WaitIdle() {
  std::unique_lock<std::mutex> hold(lock_);
  // Both tests are needed: a job leaves the queue before it is run.
  changed_.wait(hold, [this] { return jobs_.empty() && !working_; });
}

void Renditions::Work() {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    // An idle worker ends, so that no thread of the library's is left when
    // the library is unloaded; the next job starts another.
    if (!changed_.wait_for(hold, std::chrono::milliseconds(IdleMilliseconds),
                           [this] { return stopping_ || !jobs_.empty(); }) ||
        stopping_) {
      // Cleared under the same lock that Enqueue holds, so a job is either seen by this thread or
      // starts a new one.
      workerRunning_ = false;
      changed_.notify_all();
      return;
    }
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    working_ = true;
    std::string reason;
    // Opened before the lock is released, since OpenStore changes shared members.
    const bool opened = OpenStore(reason);
    hold.unlock();
    // An exception leaving the thread would end the process, and working_ would stay set.
    try {
      if (opened) {
        switch (job.kind) {
          case JobKind::Make: MakeOne(job.path); break;
          case JobKind::Drop: store_.DropAll(job.path); break;
          case JobKind::Shown: {
            Original original;
            RenditionType type;
            if (DescribeOriginal(job.path, original) && ShownAs(job.path, type))
              store_.MarkShown(RenditionStore::NameOf(original, type.shownAs));
            break;
          }
        }
      }
    } catch (...) {  // memory ran short: that rendition is not made
    }
    hold.lock();
    working_ = false;
    changed_.notify_all();
  }
}

// Runs without the lock; settle takes it, and the mutex is not recursive, so settle must not be
// called while it is held.
void Renditions::MakeOne(const std::wstring& path) {
  const std::wstring key = albums::PathKey(path);
  auto settle = [&](const std::string& name, State state, const std::string& reason) {
    std::lock_guard<std::mutex> hold(lock_);
    status_[key] = {name, state, reason, GetTickCount64()};
  };
  Original original;
  RenditionType type;
  if (!DescribeOriginal(path, original) || !ShownAs(path, type)) {
    std::lock_guard<std::mutex> hold(lock_);
    status_.erase(key);
    return;
  }
  char direct[PictureFileNameSize];
  // Prepare queues by path alone, so this is where a picture that opens directly is found and kept
  // out of the store.
  if (RouteOf(path, direct, sizeof direct, direct_) == PictureRoute::Direct) return settle({}, State::Direct, {});
  const std::string name = RenditionStore::NameOf(original, type.shownAs);
  if (store_.Has(name)) return settle(name, State::Ready, {});
  std::string reason;
  uint64_t taken = 0;
  if (!store_.Make(original, type.kind, name, decode_, reason, &taken)) return settle(name, State::Failed, reason);
  settle(name, State::Ready, {});
  // Keep the store within its bound: at once the first time, then after
  // every sixteenth of the bound written.
  {
    std::lock_guard<std::mutex> hold(lock_);
    bytesSinceTrim_ += taken;
    // With the default bound of 2 GiB the next trim comes after 128 MiB of new files; hard links
    // add 0.
    if (trimmed_ && bytesSinceTrim_ < store_.maxBytes() / 16) return;
    trimmed_ = true;
    bytesSinceTrim_ = 0;
  }
  // Trimming works on the disk, so it runs after the lock is released. It may remove files whose
  // status is Ready, which is why HandOut checks the store again.
  store_.Trim();
}

PictureRoute RouteOf(const std::wstring& path, char* buffer, int bufferSize, Renditions::DirectForm direct) {
  buffer[0] = '\0';
  if (Renditions::NeedsRenditionByName(path)) return PictureRoute::Rendition;
  bool exists = true;
  const bool fits = direct ? direct(path, buffer, bufferSize) : albums::WriteAnsiPicturePath(path, buffer, bufferSize, &exists);
  if (fits) return PictureRoute::Direct;
  return exists ? PictureRoute::Rendition : PictureRoute::Gone;
}

}  // namespace renditions
