#include "picture_sequence.h"

#include <algorithm>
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
        if (store_) store_->SaveRound({roundId_, cycle_});
      }
      const std::wstring& path = cycle_[position_++];
      if (take(path)) {
        last_ = path;
        takenInCycle_ = true;
        if (store_) store_->SavePlace({roundId_, position_, last_});
        return true;
      }
    }
    if (restarted) return false;
    scan_->Restart();
    scanning_ = true;
  }
}

void PictureSequence::StartCycle() {
  cycle_ = scan_->TakePictures();
  position_ = 0;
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
