#include "background_queue.h"

#include <vector>

namespace albummaker {
namespace {

void CallDropped(std::vector<BackgroundQueue::Job>& dropped) {
  for (BackgroundQueue::Job& call : dropped)
    if (call) call();
}

}  // namespace

BackgroundQueue::BackgroundQueue(size_t maxWaiting) : maxWaiting_(maxWaiting), thread_([this] { Run(); }) {}

BackgroundQueue::~BackgroundQueue() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    waiting_.clear();
  }
  wake_.notify_all();
  thread_.join();
}

void BackgroundQueue::Add(Job job, Job dropped) {
  std::vector<Job> gaveWay;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    waiting_.push_back({std::move(job), std::move(dropped)});
    while (waiting_.size() > maxWaiting_) {
      gaveWay.push_back(std::move(waiting_.front().dropped));
      waiting_.pop_front();
    }
  }
  wake_.notify_one();
  CallDropped(gaveWay);
}

uint64_t BackgroundQueue::Cancel() {
  std::vector<Job> dropped;
  uint64_t generation;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (Waiting& waiting : waiting_) dropped.push_back(std::move(waiting.dropped));
    waiting_.clear();
    generation = ++generation_;
  }
  CallDropped(dropped);
  return generation;
}

uint64_t BackgroundQueue::generation() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return generation_;
}

bool BackgroundQueue::Idle() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return waiting_.empty() && !running_;
}

void BackgroundQueue::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
    if (stopping_) return;
    Job job = std::move(waiting_.back().job);
    waiting_.pop_back();
    running_ = true;
    lock.unlock();
    job();
    job = nullptr;
    lock.lock();
    running_ = false;
  }
}

}  // namespace albummaker
