#include "picture_sequence.h"

#include <algorithm>
#include <chrono>
#include <unordered_set>
#include <utility>

namespace albums {

PictureSequence::PictureSequence(AlbumOrder order, std::unique_ptr<AlbumScan> scan, uint64_t seed)
    : order_(order), scan_(std::move(scan)), random_(seed) {}

PictureSequence::PictureSequence(AlbumOrder order, Scan scan, uint64_t seed)
    : PictureSequence(order, std::make_unique<WholeAlbumScan>(std::move(scan)), seed) {}

void PictureSequence::KeepRoundIn(std::unique_ptr<RoundStore> store) {
  if (order_ == AlbumOrder::Shuffled) store_ = std::move(store);
}

// The saved round goes on with what it still holds of the album just read:
// pictures removed from the album or the disk since drop out, and those added
// wait for the next round. False when there is no saved round, or nothing of
// it is left; a round used up to its end still says which picture was shown
// last, so that the next round does not start with it.
bool PictureSequence::ResumeSavedRound() {
  resumeChecked_ = true;
  SavedRound round;
  SavedPlace place;
  if (!store_->Load(round, place) || place.round != round.id || place.position > round.pictures.size()) return false;
  last_ = std::move(place.last);
  const std::unordered_set<std::wstring> inAlbum(cycle_.begin(), cycle_.end());
  std::vector<std::wstring> rest;
  for (size_t i = place.position; i < round.pictures.size(); ++i)
    if (inAlbum.count(round.pictures[i]) != 0) rest.push_back(std::move(round.pictures[i]));
  if (rest.empty()) return false;
  cycle_ = std::move(rest);
  roundId_ = round.id;
  takenInCycle_ = true;  // the round is under way: its next picture is not the last one shown
  store_->SaveRound({roundId_, cycle_});
  store_->SavePlace({roundId_, 0, last_});
  return true;
}

void PictureSequence::ReadAgainWhenExhausted(double seconds, Clock clock) {
  retrySeconds_ = seconds;
  clock_ = std::move(clock);
}

bool PictureSequence::Next(const Take& take, const BudgetSpent& spent) {
  if (exhausted_) {
    if (!clock_ || clock_() - exhaustedAt_ < retrySeconds_) return false;
    exhausted_ = false;
    BeginScan();
  }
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
        if (store_) store_->SaveRound({roundId_, cycle_});
      }
      const std::wstring& path = cycle_[position_++];
      if (take(path)) {
        last_ = path;
        takenInCycle_ = true;
        if (store_) store_->SavePlace({roundId_, position_, last_});
        if (position_ == cycle_.size()) BeginScan();  // the next round is read while this picture shows
        return true;
      }
      if (later_) {
        later_ = false;
        --position_;
        return false;
      }
    }
    if (haveCycle_ && !takenInCycle_) {  // a whole round found nothing to show
      exhausted_ = true;
      exhaustedAt_ = clock_ ? clock_() : 0;
      return false;
    }
    if (!scanning_) BeginScan();
  }
  return false;
}

bool PictureSequence::TakeUpcoming(const std::wstring& path) {
  if (path.empty() || Upcoming() != path) return false;
  return Next([this, &path](const std::wstring& offered) {
    if (offered == path) return true;
    OfferAgainLater();  // another came first (the last one shown, traded for a later one): it waits
    return false;
  });
}

void PictureSequence::BeginScan() {
  haveCycle_ = false;
  scan_->Restart();
  scanning_ = true;
}

std::vector<std::wstring> PictureSequence::Upcoming(size_t count) const {
  if (scanning_ || position_ >= cycle_.size()) return {};
  const size_t end = position_ + std::min(count, cycle_.size() - position_);
  return {cycle_.begin() + static_cast<std::ptrdiff_t>(position_), cycle_.begin() + static_cast<std::ptrdiff_t>(end)};
}

std::wstring PictureSequence::Upcoming() const {
  return !scanning_ && position_ < cycle_.size() ? cycle_[position_] : std::wstring();
}

void PictureSequence::StartCycle() {
  cycle_ = scan_->TakePictures();
  position_ = 0;
  haveCycle_ = true;
  takenInCycle_ = false;
  if (order_ != AlbumOrder::Shuffled) return;
  if (store_ && !resumeChecked_ && ResumeSavedRound()) return;
  std::shuffle(cycle_.begin(), cycle_.end(), random_);
  if (!store_) return;
  // The picture shown last goes out of the first place now, so that the saved
  // round is the one shown.
  if (cycle_.size() > 1 && cycle_.front() == last_) {
    std::uniform_int_distribution<size_t> later(1, cycle_.size() - 1);
    std::swap(cycle_.front(), cycle_[later(random_)]);
  }
  roundId_ = random_() | 1;
  store_->SaveRound({roundId_, cycle_});
  store_->SavePlace({roundId_, 0, last_});
}

}  // namespace albums

namespace albums {

void BackgroundScan::Restart() {
  Stop();
  done_.store(false);
  worker_ = std::thread([this] {
    try {
      scan_->Restart();
      scan_->Continue([this] { return stop_.load(std::memory_order_relaxed); });
    } catch (...) {  // memory ran short: an empty round
      scan_->Restart();
    }
    {
      const std::lock_guard<std::mutex> hold(doneLock_);
      done_.store(true, std::memory_order_release);
    }
    doneSignal_.notify_all();
  });
}

// A call waits a little for the round: a small album's is read at once, so
// the show's first picture comes with its first call (the saver asks again
// only a whole slide later), and the wait stays within a call's bound.
bool BackgroundScan::Continue(const BudgetSpent&) {
  if (!done_.load(std::memory_order_acquire)) {
    std::unique_lock<std::mutex> hold(doneLock_);
    doneSignal_.wait_for(hold, std::chrono::milliseconds(RoundWaitMilliseconds),
                         [this] { return done_.load(std::memory_order_acquire); });
    if (!done_.load(std::memory_order_acquire)) return false;
  }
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
