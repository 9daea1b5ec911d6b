#include "picture_sequence.h"

#include <algorithm>
#include <utility>

namespace albums {

PictureSequence::PictureSequence(AlbumOrder order, std::unique_ptr<AlbumScan> scan, uint64_t seed)
    : order_(order), scan_(std::move(scan)), random_(seed) {}

PictureSequence::PictureSequence(AlbumOrder order, Scan scan, uint64_t seed)
    : PictureSequence(order, std::make_unique<WholeAlbumScan>(std::move(scan)), seed) {}

bool PictureSequence::Next(const Take& take, const BudgetSpent& spent) {
  if (exhausted_) return false;
  size_t offers = 0;
  for (int pass = 0; pass < 2; ++pass) {
    if (scanning_) {
      if (!scan_->Continue(spent)) return false;
      scanning_ = false;
      StartCycle();
    }
    while (position_ < cycle_.size()) {
      if (offers++ == MaxOffersPerCall || spent()) return false;
      if (order_ == AlbumOrder::Shuffled && !takenInCycle_ && cycle_[position_] == last_ &&
          position_ + 1 < cycle_.size()) {
        // The picture shown last comes up first in the new cycle: trade it for a later one.
        std::uniform_int_distribution<size_t> later(position_ + 1, cycle_.size() - 1);
        std::swap(cycle_[position_], cycle_[later(random_)]);
      }
      const std::wstring& path = cycle_[position_++];
      if (take(path)) {
        last_ = path;
        takenInCycle_ = true;
        if (position_ == cycle_.size()) BeginScan();  // the next round is read while this picture shows
        return true;
      }
    }
    if (haveCycle_ && !takenInCycle_) {  // a whole round found nothing to show
      exhausted_ = true;
      return false;
    }
    if (!scanning_) BeginScan();
  }
  return false;
}

void PictureSequence::BeginScan() {
  haveCycle_ = false;
  scan_->Restart();
  scanning_ = true;
}

void PictureSequence::StartCycle() {
  cycle_ = scan_->TakePictures();
  position_ = 0;
  haveCycle_ = true;
  takenInCycle_ = false;
  if (order_ == AlbumOrder::Shuffled) std::shuffle(cycle_.begin(), cycle_.end(), random_);
}

}  // namespace albums

namespace albums {

void BackgroundScan::Restart() {
  Stop();
  scan_->Restart();
  done_.store(false);
  worker_ = std::thread([this] {
    try {
      scan_->Continue([this] { return stop_.load(std::memory_order_relaxed); });
    } catch (...) {  // memory ran short: an empty round
      scan_->Restart();
    }
    done_.store(true, std::memory_order_release);
  });
}

bool BackgroundScan::Continue(const BudgetSpent&) {
  if (!done_.load(std::memory_order_acquire)) return false;
  if (worker_.joinable()) worker_.join();
  return true;
}

std::vector<std::wstring> BackgroundScan::TakePictures() {
  if (worker_.joinable()) worker_.join();
  return scan_->TakePictures();
}

void BackgroundScan::Stop() {
  if (!worker_.joinable()) return;
  stop_.store(true);
  worker_.join();
  stop_.store(false);
}

}  // namespace albums
