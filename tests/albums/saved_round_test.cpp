// The shuffled round kept between runs: its text forms, and the order of
// pictures over many short runs that share one store.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "picture_sequence.h"
#include "saved_round.h"

namespace albums {
namespace {

std::vector<std::wstring> Pictures(size_t first, size_t count) {
  std::vector<std::wstring> names;
  for (size_t i = first; i < first + count; ++i) names.push_back(L"C:\\Photos\\p" + std::to_wstring(i) + L".jpg");
  return names;
}

// A store in memory, shared by the runs of one test; its text goes through
// the file forms, as the files' would.
struct MemoryFiles {
  std::string round, place;
  int roundWrites = 0;
};

class MemoryStore final : public RoundStore {
 public:
  explicit MemoryStore(MemoryFiles& files) : files_(files) {}
  bool Load(SavedRound& round, SavedPlace& place) override {
    return ParseRound(files_.round, round) && ParsePlace(files_.place, place);
  }
  void SaveRound(const SavedRound& round) override {
    files_.round = FormatRound(round);
    ++files_.roundWrites;
  }
  void SavePlace(const SavedPlace& place) override { files_.place = FormatPlace(place); }

 private:
  MemoryFiles& files_;
};

TEST(SavedRound, TextFormsRoundTripAndDamageIsRefused) {
  const SavedRound round{42, {L"C:\\a.jpg", L"D:\\Фото\\кот.png", L"\\\\nas\\share\\x y.tif"}};
  SavedRound readRound;
  ASSERT_TRUE(ParseRound(FormatRound(round), readRound));
  EXPECT_EQ(readRound.id, round.id);
  EXPECT_EQ(readRound.pictures, round.pictures);
  const SavedPlace place{42, 2, L"D:\\Фото\\кот.png"};
  SavedPlace readPlace;
  ASSERT_TRUE(ParsePlace(FormatPlace(place), readPlace));
  EXPECT_EQ(readPlace.round, 42u);
  EXPECT_EQ(readPlace.position, 2u);
  EXPECT_EQ(readPlace.last, place.last);

  const std::string text = FormatRound(round);
  for (size_t cut = 0; cut < text.size(); ++cut) EXPECT_FALSE(ParseRound(text.substr(0, cut), readRound)) << cut;
  const std::string damaged[] = {
      "Pellmar Slide Show round 2\n42\n0\n",         // another version
      "Pellmar Slide Show round 1\n42\n9999999999\n", // a count the text cannot hold
      "Pellmar Slide Show round 1\nx\n0\n",
      "Pellmar Slide Show round 1\n42\n1\n\xff\xfe\n",  // not UTF-8
      text + "more\n",
  };
  for (const std::string& d : damaged) EXPECT_FALSE(ParseRound(d, readRound)) << d;
  EXPECT_FALSE(ParsePlace("Pellmar Slide Show place 1\n42\n-1\nx\n", readPlace));
  EXPECT_FALSE(ParsePlace("", readPlace));
}

// Thirty runs of a few pictures each over one shuffled album of 200: every
// picture once before any comes again, never one twice in a row.
TEST(SavedRound, ShortRunsGoOnWithTheRoundAndNeverRepeatEarly) {
  MemoryFiles files;
  std::mt19937 lengths(7);
  std::vector<std::wstring> shown;
  for (int run = 0; run < 30; ++run) {
    PictureSequence sequence(AlbumOrder::Shuffled, [] { return Pictures(0, 200); }, 1000 + run);
    sequence.KeepRoundIn(std::make_unique<MemoryStore>(files));
    const int count = std::uniform_int_distribution<int>(1, 25)(lengths);
    for (int i = 0; i < count; ++i)
      ASSERT_TRUE(sequence.Next([&](const std::wstring& path) { shown.push_back(path); return true; }));
  }
  ASSERT_GT(shown.size(), 200u);
  for (size_t start = 0; start < shown.size(); start += 200) {
    std::set<std::wstring> round(shown.begin() + start, shown.begin() + std::min(start + 200, shown.size()));
    EXPECT_EQ(round.size(), std::min<size_t>(200, shown.size() - start)) << "round from " << start;
  }
  for (size_t i = 1; i < shown.size(); ++i) EXPECT_NE(shown[i], shown[i - 1]) << i;
  // The order is written when a round starts and when a run takes it up
  // again (what is left of it), never per picture.
  EXPECT_LE(files.roundWrites, 30 + static_cast<int>(shown.size() / 200) + 1);
}

// A pair on screen is two pictures of the round: the one Next hands out and
// the one after it, taken with it. Over short runs with a pair at every other
// slide, still every picture once before any comes again, and a run that
// starts again goes on after the pair.
TEST(SavedRound, APairCountsAsTwoPicturesOfTheRound) {
  MemoryFiles files;
  std::mt19937 lengths(11);
  std::vector<std::wstring> shown;
  for (int run = 0; run < 20; ++run) {
    PictureSequence sequence(AlbumOrder::Shuffled, [] { return Pictures(0, 50); }, 500 + run);
    sequence.KeepRoundIn(std::make_unique<MemoryStore>(files));
    const int slides = std::uniform_int_distribution<int>(1, 8)(lengths);
    for (int i = 0; i < slides; ++i) {
      ASSERT_TRUE(sequence.Next([&](const std::wstring& path) { shown.push_back(path); return true; }));
      if (i % 2 == 1) continue;
      const std::wstring partner = sequence.Upcoming();
      if (partner.empty()) continue;  // the round's last picture: the next round is read first
      EXPECT_FALSE(sequence.TakeUpcoming(partner + L"x")) << "only the picture that comes next";
      EXPECT_EQ(sequence.Upcoming(), partner) << "a refused take changes nothing";
      ASSERT_TRUE(sequence.TakeUpcoming(partner));
      shown.push_back(partner);
    }
  }
  ASSERT_GT(shown.size(), 100u);
  for (size_t start = 0; start < shown.size(); start += 50) {
    std::set<std::wstring> round(shown.begin() + start, shown.begin() + std::min(start + 50, shown.size()));
    EXPECT_EQ(round.size(), std::min<size_t>(50, shown.size() - start)) << "round from " << start;
  }
  for (size_t i = 1; i < shown.size(); ++i) EXPECT_NE(shown[i], shown[i - 1]) << i;
}

TEST(SavedRound, AddedPicturesWaitForTheNextRoundAndRemovedOnesDropOut) {
  MemoryFiles files;
  std::vector<std::wstring> album = Pictures(0, 10);
  std::vector<std::wstring> shown;
  auto run = [&](int pictures, uint64_t seed) {
    PictureSequence sequence(AlbumOrder::Shuffled, [&] { return album; }, seed);
    sequence.KeepRoundIn(std::make_unique<MemoryStore>(files));
    for (int i = 0; i < pictures; ++i)
      ASSERT_TRUE(sequence.Next([&](const std::wstring& path) {
        if (std::find(album.begin(), album.end(), path) == album.end()) return false;  // gone
        shown.push_back(path);
        return true;
      }));
  };
  run(4, 1);
  const std::set<std::wstring> first(shown.begin(), shown.end());
  // Two of the pictures still to come are removed, two new ones are added.
  std::vector<std::wstring> removed;
  for (const std::wstring& p : Pictures(0, 10))
    if (!first.count(p) && removed.size() < 2) removed.push_back(p);
  for (const std::wstring& p : removed) album.erase(std::find(album.begin(), album.end(), p));
  for (const std::wstring& p : Pictures(100, 2)) album.push_back(p);
  run(4 + 10, 2);  // the rest of the round (4 left), then a whole new round
  const std::vector<std::wstring> restOfRound(shown.begin() + 4, shown.begin() + 8);
  for (const std::wstring& p : restOfRound) {
    EXPECT_FALSE(first.count(p)) << "shown twice in one round";
    EXPECT_EQ(std::find(removed.begin(), removed.end(), p), removed.end()) << "a removed picture came back";
    EXPECT_EQ(p.find(L"p10"), std::wstring::npos) << "an added picture came in the old round";
  }
  const std::set<std::wstring> next(shown.begin() + 8, shown.end());
  EXPECT_EQ(next.size(), 10u);
  EXPECT_TRUE(next.count(Pictures(100, 1)[0]) && next.count(Pictures(101, 1)[0])) << "added pictures join the next round";
}

TEST(SavedRound, AMissingOrDamagedStateStartsANewRound) {
  for (const char* round : {"", "garbage", "Pellmar Slide Show round 1\n5\n1\nC:\\Photos\\p0.jpg\n"}) {
    MemoryFiles files{round, "Pellmar Slide Show place 1\n6\n0\n\n"};  // a place of another round
    PictureSequence sequence(AlbumOrder::Shuffled, [] { return Pictures(0, 5); }, 3);
    sequence.KeepRoundIn(std::make_unique<MemoryStore>(files));
    std::set<std::wstring> shown;
    for (int i = 0; i < 5; ++i) sequence.Next([&](const std::wstring& path) { shown.insert(path); return true; });
    EXPECT_EQ(shown.size(), 5u) << round;
  }
}

}  // namespace
}  // namespace albums
