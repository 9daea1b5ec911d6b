// The order in which an album's pictures are shown, cycle after cycle.
// Portable C++: the caller scans the album and decides whether a picture can
// still be shown.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "album_text.h"
#include "saved_round.h"

namespace albums {

// True once the current call has done its share of work.
using BudgetSpent = std::function<bool()>;

// Reads the album's pictures as they are now, a share at a time: a large
// album takes several calls to Continue, each stopping when its budget is spent.
class AlbumScan {
 public:
  virtual ~AlbumScan() = default;
  // Forgets any scan under way and starts reading the album afresh.
  virtual void Restart() = 0;
  // Reads on from where the last call stopped: true when the album has been
  // read to its end, false when spent() said stop first.
  virtual bool Continue(const BudgetSpent& spent) = 0;
  // The pictures read, in listed order, each once; call after Continue returned true.
  virtual std::vector<std::wstring> TakePictures() = 0;
};

// An AlbumScan that reads the whole album in one step.
class WholeAlbumScan final : public AlbumScan {
 public:
  using Read = std::function<std::vector<std::wstring>()>;
  explicit WholeAlbumScan(Read read) : read_(std::move(read)) {}
  void Restart() override { pictures_.clear(); }
  bool Continue(const BudgetSpent&) override {
    pictures_ = read_();
    return true;
  }
  std::vector<std::wstring> TakePictures() override { return std::move(pictures_); }

 private:
  Read read_;
  std::vector<std::wstring> pictures_;
};

// Runs another scan on a thread of its own, so that no call waits for a
// round's reading however long it takes (a folder tree of 100,000 files, a
// slow network drive, an entry whose path takes long to resolve). Continue
// asks whether the reading is done, waiting for it RoundWaitMilliseconds at
// most. Restarting, taking the pictures and
// destroying it stop a reading under way first (the scan checks at each step).
class BackgroundScan final : public AlbumScan {
 public:
  // How long one call waits for a round still being read.
  static constexpr int RoundWaitMilliseconds = 20;
  explicit BackgroundScan(std::unique_ptr<AlbumScan> scan) : scan_(std::move(scan)) {}
  ~BackgroundScan() override { Stop(); }
  void Restart() override;
  bool Continue(const BudgetSpent& spent) override;
  std::vector<std::wstring> TakePictures() override;

 private:
  void Stop();

  std::unique_ptr<AlbumScan> scan_;
  std::thread worker_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> done_{false};
  std::mutex doneLock_;
  std::condition_variable doneSignal_;
};

class PictureSequence {
 public:
  // The album's pictures as they are now, in listed order, each once.
  using Scan = WholeAlbumScan::Read;
  // Hands the picture out and returns true, or returns false to skip it.
  using Take = std::function<bool(const std::wstring& path)>;

  PictureSequence(AlbumOrder order, std::unique_ptr<AlbumScan> scan, uint64_t seed);
  PictureSequence(AlbumOrder order, Scan scan, uint64_t seed);

  // At most this many pictures are offered per call, so that an album whose
  // pictures have mostly disappeared does not stall the show; the next call
  // goes on where this one stopped.
  static constexpr size_t MaxOffersPerCall = 2000;

  // Offers the next pictures to take, one by one, until it accepts one. Once
  // the last picture of a cycle is taken the album is scanned again (meanwhile
  // that picture shows), and a new cycle starts: the listed order again, or a
  // fresh shuffle whose first picture is not the one shown last. False when
  // no picture was taken: nothing could be, the scan is not done yet, or
  // spent() said stop first (the scan or the offers go on at the next call).
  // A whole cycle in which nothing could be taken is remembered: every later
  // call gives false at once, without scanning again (see Exhausted), until
  // the pause of ReadAgainWhenExhausted has passed.
  bool Next(const Take& take, const BudgetSpent& spent = [] { return false; });

  // Called from inside take: the picture being offered is not ready yet
  // (its rendition is being made). Next then stops, and the next call offers
  // the same picture again first.
  void OfferAgainLater() { later_ = true; }

  // Up to count pictures that the current cycle offers next, in order (the
  // next cycle's are not known until it starts).
  std::vector<std::wstring> Upcoming(size_t count) const;

  // The picture the next call of Next will most likely offer first (for
  // reading it ahead); empty when that is not known yet (the cycle ends and
  // the album is read again first).
  std::wstring Upcoming() const;

  // Hands out the picture that Next would offer now, when it is `path`
  // (shown together with the one before it): it counts as shown, like any
  // picture Next hands out. False, with nothing changed, when the next
  // picture is another or not known yet.
  bool TakeUpcoming(const std::wstring& path);

  // True once a whole cycle gave no picture; the owner decides when the album
  // is worth reading again (a new sequence).
  bool Exhausted() const { return exhausted_; }

  // Seconds on a clock that keeps running (wall time).
  using Clock = std::function<double()>;
  // An album that found nothing is scanned again once `seconds` have passed
  // since (a removable drive plugged in again, a network share back): the
  // call after the pause starts the scan, the calls while it reads give false
  // at once, and a scan that finds nothing again waits as long once more.
  void ReadAgainWhenExhausted(double seconds, Clock clock);

  // A shuffled album keeps its round in the store: the first round goes on
  // with the rest of the round saved last (the pictures removed from the
  // album since drop out, those added wait for the next round), each new
  // round is saved when it starts, and the place in it after each picture
  // taken. Call before the first Next.
  void KeepRoundIn(std::unique_ptr<RoundStore> store);

 private:
  void StartCycle();
  void BeginScan();
  bool ResumeSavedRound();

  AlbumOrder order_;
  std::unique_ptr<AlbumScan> scan_;
  bool scanning_ = false;
  std::mt19937_64 random_;
  std::vector<std::wstring> cycle_;
  size_t position_ = 0;
  bool haveCycle_ = false;  // cycle_ comes from a finished scan
  bool takenInCycle_ = false;
  bool later_ = false;
  bool exhausted_ = false;
  double exhaustedAt_ = 0;
  double retrySeconds_ = 0;
  Clock clock_;
  std::wstring last_;
  std::unique_ptr<RoundStore> store_;
  uint64_t roundId_ = 0;
  bool resumeChecked_ = false;
};

}  // namespace albums
