#include "read_ahead.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "win/clock.h"
#include "win/scoped_handles.h"

namespace read_ahead {

struct ReadAhead::Shared {
  uint64_t bytesPerSecond = 0;
  mutable std::mutex lock;
  std::wstring wanted;      // under lock: the file to read next
  uint64_t generation = 0;  // under lock: each Start and Stop moves it on
  bool stopping = false;    // under lock
  ReadAheadStatus status;   // under lock
  win::KernelObject wake;   // auto reset: something changed
};

namespace {

struct ThreadStart {
  std::shared_ptr<ReadAhead::Shared> shared;
  HMODULE module;
};

// Whether the read of generation should go on.
bool StillWanted(ReadAhead::Shared& shared, uint64_t generation) {
  const std::lock_guard<std::mutex> hold(shared.lock);
  return !shared.stopping && shared.generation == generation;
}

void Record(ReadAhead::Shared& shared, uint64_t generation, uint64_t bytes, bool finished, bool failed) {
  const std::lock_guard<std::mutex> hold(shared.lock);
  if (shared.generation != generation) return;
  shared.status.bytes = bytes;
  shared.status.finished = finished;
  shared.status.failed = failed;
}

void ReadFileAhead(ReadAhead::Shared& shared, const std::wstring& path, uint64_t generation,
                   std::vector<uint8_t>& buffer) {
  const win::FileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file.valid()) {
    Record(shared, generation, 0, true, true);
    return;
  }
  const double start = win::Seconds();
  uint64_t bytes = 0;
  while (bytes < MaxReadAheadBytes) {
    if (shared.bytesPerSecond) {  // a slow drive: no faster than its rate, in small steps
      const double due = start + static_cast<double>(bytes) / static_cast<double>(shared.bytesPerSecond);
      while (win::Seconds() < due) {
        if (!StillWanted(shared, generation)) return;
        Sleep(static_cast<DWORD>(std::clamp((due - win::Seconds()) * 1000, 1.0, 20.0)));
      }
    }
    if (!StillWanted(shared, generation)) return;
    const DWORD piece = shared.bytesPerSecond ? std::min<DWORD>(ReadAheadChunk, 64 * 1024) : ReadAheadChunk;
    DWORD read = 0;
    if (!ReadFile(file.get(), buffer.data(), piece, &read, nullptr)) {
      Record(shared, generation, bytes, true, true);
      return;
    }
    if (read == 0) break;
    bytes += read;
    Record(shared, generation, bytes, false, false);
  }
  Record(shared, generation, bytes, true, false);
}

DWORD WINAPI ReadAheadThread(void* parameter) {
  ThreadStart* start = static_cast<ThreadStart*>(parameter);
  const HMODULE module = start->module;
  {
    const std::shared_ptr<ReadAhead::Shared> shared = std::move(start->shared);
    delete start;
    std::vector<uint8_t> buffer(ReadAheadChunk);
    uint64_t done = 0;
    for (;;) {
      std::wstring path;
      uint64_t generation;
      {
        const std::lock_guard<std::mutex> hold(shared->lock);
        if (shared->stopping) break;
        generation = shared->generation;
        path = shared->wanted;
      }
      if (generation != done && !path.empty()) ReadFileAhead(*shared, path, generation, buffer);
      done = generation;
      if (StillWanted(*shared, generation)) WaitForSingleObject(shared->wake.get(), INFINITE);
    }
  }
  // The thread holds the library: it may only go once the thread is done.
  FreeLibraryAndExitThread(module, 0);
  return 0;
}

}  // namespace

ReadAhead::ReadAhead(uint64_t bytesPerSecond) : shared_(std::make_shared<Shared>()) {
  shared_->bytesPerSecond = bytesPerSecond;
  shared_->wake.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
}

void ReadAhead::Start(const std::wstring& path) {
  {
    const std::lock_guard<std::mutex> hold(shared_->lock);
    if (shared_->stopping) return;
    shared_->wanted = path;
    ++shared_->generation;
    shared_->status = ReadAheadStatus{path};
  }
  if (!thread_ && !path.empty() && shared_->wake.get()) {
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&ReadAheadThread),
                            &module))
      return;
    auto* start = new (std::nothrow) ThreadStart{shared_, module};
    thread_ = start ? CreateThread(nullptr, 0, ReadAheadThread, start, 0, nullptr) : nullptr;
    if (!thread_) {
      delete start;
      FreeLibrary(module);
      return;
    }
  }
  if (shared_->wake.get()) SetEvent(shared_->wake.get());
}

void ReadAhead::Stop() {
  {
    const std::lock_guard<std::mutex> hold(shared_->lock);
    shared_->stopping = true;
    ++shared_->generation;
  }
  if (!thread_) return;
  SetEvent(shared_->wake.get());
  WaitForSingleObject(thread_, 500);  // a paced or local read gives up within a step
  CloseHandle(thread_);
  thread_ = nullptr;
}

ReadAhead::~ReadAhead() { Stop(); }

ReadAheadStatus ReadAhead::Status() const {
  const std::lock_guard<std::mutex> hold(shared_->lock);
  return shared_->status;
}

}  // namespace read_ahead
