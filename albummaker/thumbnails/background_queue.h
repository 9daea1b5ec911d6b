// One worker thread that runs jobs newest first, so the work the user asked
// for last (the pictures now on screen) comes before older requests. Jobs of
// an older generation are dropped unrun once the generation moves on (the
// user opened another album). Jobs report back with PostMessage; whoever
// receives a result checks its generation, since a result may still be on
// its way when the generation changes.
//
// A job may come with a second function that runs instead when the job is
// dropped unrun (it gave way to newer ones, or Cancel dropped it), on the
// thread that called Add or Cancel, after the queue's lock is released: the
// caller's books on what it asked for stay true. The destructor drops the
// waiting jobs without calling them.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace albummaker {

class BackgroundQueue {
 public:
  using Job = std::function<void()>;

  // At most maxWaiting jobs wait; the oldest give way to new ones.
  explicit BackgroundQueue(size_t maxWaiting);
  // Drops the waiting jobs and waits for the running one.
  ~BackgroundQueue();
  BackgroundQueue(const BackgroundQueue&) = delete;
  BackgroundQueue& operator=(const BackgroundQueue&) = delete;

  // Queues a job of the current generation; `dropped`, when given, runs if
  // the job is dropped unrun.
  void Add(Job job, Job dropped = nullptr);
  // Drops every waiting job and starts a new generation, which it returns.
  uint64_t Cancel();
  uint64_t generation() const;
  // True when nothing waits and nothing runs.
  bool Idle() const;

 private:
  struct Waiting {
    Job job, dropped;
  };
  void Run();

  const size_t maxWaiting_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Waiting> waiting_;
  uint64_t generation_ = 1;
  bool running_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace albummaker
