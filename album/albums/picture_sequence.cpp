#include "picture_sequence.h"

#include <algorithm>
#include <utility>

namespace albums {

PictureSequence::PictureSequence(AlbumOrder order, std::unique_ptr<AlbumScan> scan, uint64_t seed)
    : order_(order), scan_(std::move(scan)), random_(seed) {}

PictureSequence::PictureSequence(AlbumOrder order, Scan scan, uint64_t seed)
    : PictureSequence(order, std::make_unique<WholeAlbumScan>(std::move(scan)), seed) {}

bool PictureSequence::Next(const Take& take, const BudgetSpent& spent) {
  size_t offers = 0;
  for (bool restarted = false;; restarted = true) {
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
        return true;
      }
      if (later_) {
        later_ = false;
        --position_;
        return false;
      }
    }
    if (restarted) return false;
    scan_->Restart();
    scanning_ = true;
  }
}

std::vector<std::wstring> PictureSequence::Upcoming(size_t count) const {
  const size_t end = position_ + std::min(count, cycle_.size() - position_);
  return {cycle_.begin() + static_cast<std::ptrdiff_t>(position_), cycle_.begin() + static_cast<std::ptrdiff_t>(end)};
}

void PictureSequence::StartCycle() {
  cycle_ = scan_->TakePictures();
  position_ = 0;
  takenInCycle_ = false;
  if (order_ == AlbumOrder::Shuffled) std::shuffle(cycle_.begin(), cycle_.end(), random_);
}

}  // namespace albums
