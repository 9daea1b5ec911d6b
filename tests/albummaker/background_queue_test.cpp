// The thumbnail worker's queue: what it runs, and what it reports as dropped
// unrun, so the window asks again for thumbnails it never got.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "thumbnails/background_queue.h"

namespace albummaker {
namespace {

class BackgroundQueueTest : public ::testing::Test {
 protected:
  static constexpr size_t MaxWaiting = 3;

  // Holds the worker in a job until Release, so that the next jobs wait.
  void HoldWorker() {
    std::promise<void> started;
    queue_.Add([this, &started] {
      started.set_value();
      release_.get_future().wait();
    });
    started.get_future().wait();
  }
  void Release() { release_.set_value(); }

  void AddNumbered(int number) {
    queue_.Add(
        [this, number] {
          std::lock_guard<std::mutex> lock(mutex_);
          ran_.push_back(number);
        },
        [this, number] {
          EXPECT_EQ(std::this_thread::get_id(), caller_);
          dropped_.push_back(number);
        });
  }

  void WaitIdle() {
    for (int i = 0; i < 500 && !queue_.Idle(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(queue_.Idle());
  }

  std::vector<int> Ran() {
    std::lock_guard<std::mutex> lock(mutex_);
    return ran_;
  }

  const std::thread::id caller_ = std::this_thread::get_id();
  std::promise<void> release_;
  std::mutex mutex_;
  std::vector<int> ran_;
  std::vector<int> dropped_;  // written on the caller's thread only
  BackgroundQueue queue_{MaxWaiting};
};

TEST_F(BackgroundQueueTest, RunsNewestFirstAndReportsTheOldestThatGaveWay) {
  HoldWorker();
  for (int number = 1; number <= 5; ++number) AddNumbered(number);
  EXPECT_EQ(dropped_, (std::vector<int>{1, 2}));
  Release();
  WaitIdle();
  EXPECT_EQ(Ran(), (std::vector<int>{5, 4, 3}));
  EXPECT_EQ(dropped_, (std::vector<int>{1, 2}));
}

TEST_F(BackgroundQueueTest, CancelReportsEveryWaitingJobAndRunsNone) {
  HoldWorker();
  for (int number = 1; number <= 3; ++number) AddNumbered(number);
  const uint64_t before = queue_.generation();
  EXPECT_EQ(queue_.Cancel(), before + 1);
  EXPECT_EQ(dropped_, (std::vector<int>{1, 2, 3}));
  AddNumbered(4);
  Release();
  WaitIdle();
  EXPECT_EQ(Ran(), (std::vector<int>{4}));
  EXPECT_EQ(dropped_, (std::vector<int>{1, 2, 3}));
}

}  // namespace
}  // namespace albummaker
