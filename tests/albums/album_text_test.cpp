// The album parser and the picture order, natively under the sanitizers.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "album_text.h"
#include "picture_sequence.h"

namespace albums {
namespace {

std::wstring Latin1(std::string_view bytes) {
  std::wstring text;
  for (char c : bytes) text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
  return text;
}

struct Entry {
  EntryKind kind;
  std::wstring path;
  bool operator==(const Entry&) const = default;
};

std::vector<Entry> Entries(const AlbumText& album) {
  std::vector<Entry> entries;
  for (const AlbumEntry& entry : album.entries) entries.push_back({entry.kind, entry.path});
  return entries;
}

constexpr auto Plain = EntryKind::PictureOrFolder;
constexpr auto Folder = EntryKind::Folder;
constexpr auto Tree = EntryKind::FolderTree;

TEST(AlbumText, LinesBecomeEntries) {
  struct Case {
    const wchar_t* text;
    std::vector<Entry> entries;
  };
  const Case cases[] = {
      {L"a.jpg\r\nb.png\rc.bmp\nd.gif", {{Plain, L"a.jpg"}, {Plain, L"b.png"}, {Plain, L"c.bmp"}, {Plain, L"d.gif"}}},
      {L"  \t spaced name.jpg \t", {{Plain, L"spaced name.jpg"}}},
      {L"\"C:\\My Pictures\\x.jpg\"", {{Plain, L"C:\\My Pictures\\x.jpg"}}},
      {L"photos/2024/x.jpg", {{Plain, L"photos\\2024\\x.jpg"}}},
      {L"photos\nphotos\\\nphotos\\**", {{Plain, L"photos"}, {Folder, L"photos"}, {Tree, L"photos"}}},
      {L"photos/*\nphotos//**", {{Folder, L"photos"}, {Tree, L"photos"}}},
      {L"*\n**\nC:\\\nC:\\**\n\\", {{Folder, L""}, {Tree, L""}, {Folder, L"C:\\"}, {Tree, L"C:\\"}, {Folder, L"\\"}}},
      {L"# comment\n; comment\n   # indented\n\n\t\n", {}},
      {L"what?.jpg\n<x>.jpg\na|b.jpg\nst*r.jpg\nq\"uote.jpg\nC:\\a:b.jpg\nab:c.jpg\nbell\a.jpg\n\"\"", {}},
      {L"\\\\server\\share\\pics\\**", {{Tree, L"\\\\server\\share\\pics"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.text)));
    EXPECT_EQ(Entries(ParseAlbumText(c.text)), c.entries);
  }
}

TEST(AlbumText, ExclusionLines) {
  struct Case {
    const wchar_t* line;
    bool exclusion;
    bool anyFolderNamed;
    const wchar_t* path;
  };
  const Case cases[] = {
      {L"exclude = D:\\Photos\\private", true, false, L"D:\\Photos\\private"},
      {L"Exclude: \"private/2019\\**\"", true, false, L"private\\2019"},
      {L"EXCLUDE=beach.jpg", true, false, L"beach.jpg"},
      {L"exclude = **\\@eaDir", true, true, L"@eaDir"},
      {L"exclude = **/Thumbs\\", true, true, L"Thumbs"},
      {L"exclude = **\\a\\b", false, false, L""},  // a name only
      {L"exclude = a|b", false, false, L""},
      {L"exclude =", false, false, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.line)));
    const AlbumLine line = ParseAlbumLine(c.line);
    ASSERT_EQ(line.kind == LineKind::Exclusion, c.exclusion);
    if (!c.exclusion) {
      EXPECT_EQ(line.kind, LineKind::Skipped);
      continue;
    }
    EXPECT_EQ(line.exclusion.anyFolderNamed, c.anyFolderNamed);
    EXPECT_EQ(line.exclusion.path, c.path);
  }
  // Names that merely start like the key stay pictures.
  EXPECT_EQ(ParseAlbumLine(L"excluded.jpg").kind, LineKind::Entry);
  EXPECT_EQ(ParseAlbumLine(L"exclude.jpg").kind, LineKind::Entry);
  const AlbumText album = ParseAlbumText(L"a.jpg\nexclude = b\nexclude = **\\x\n");
  ASSERT_EQ(album.exclusions.size(), 2u);
  EXPECT_EQ(album.entries.size(), 1u);
}

TEST(AlbumText, OrderSetting) {
  struct Case {
    const wchar_t* text;
    AlbumOrder order;
    size_t entries;
  };
  const Case cases[] = {
      {L"a.jpg", AlbumOrder::Listed, 1},
      {L"order = shuffled\na.jpg", AlbumOrder::Shuffled, 1},
      {L"ORDER:Shuffle", AlbumOrder::Shuffled, 0},
      {L"order=shuffled\norder = listed", AlbumOrder::Listed, 0},
      {L"order = shuffled\norder = sideways", AlbumOrder::Shuffled, 0},  // unknown values are ignored
      {L"order\norders = shuffled.jpg", AlbumOrder::Listed, 2},          // paths, not settings
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.text)));
    const AlbumText album = ParseAlbumText(c.text);
    EXPECT_EQ(album.order, c.order);
    EXPECT_EQ(album.entries.size(), c.entries);
  }
}

TEST(AlbumText, SettingLinesReadBack) {
  for (const SettingInfo& setting : Settings())
    for (const SettingChoice& choice : setting.choices) {
      const AlbumLine line = ParseAlbumLine(SettingLine(setting.id, choice.value));
      EXPECT_TRUE(line.kind == LineKind::Setting && line.setting == setting.id && line.valueKnown &&
                  line.value == choice.value)
          << testing::PrintToString(SettingLine(setting.id, choice.value));
    }
  const Caption list = CaptionOf({CaptionField::Title, CaptionField::Folder, CaptionField::Time});
  EXPECT_EQ(SettingLine(SettingId::Caption, static_cast<int>(list)), L"caption = title, folder, time");
  EXPECT_EQ(ParseAlbumLine(L"caption = title, folder, time").value, static_cast<int>(list));
  EXPECT_EQ(SettingLine(SettingId::Caption, static_cast<int>(Caption::Both)), L"caption = both");
  EXPECT_EQ(SettingLine(SettingId::CaptionPlace, static_cast<int>(CaptionPlace::TopRight)), L"caption place = top right");
}

TEST(AlbumText, ShowSettings) {
  // Album lines in, how the show goes out; albums without settings keep the defaults.
  struct Case {
    const wchar_t* text;
    ShowSettings show;
    size_t entries;
  };
  using T = TransitionChoice;
  using F = CaptionField;
  const ShowSettings plain;
  const Case cases[] = {
      {L"a.jpg\norder = shuffled", plain, 1},
      {L"transition = push", {T::Push, 1000, Motion::None, true, Caption::None}, 0},
      {L"Transition: DISSOLVE\nduration = 2.5", {T::Dissolve, 2500, Motion::None, true, Caption::None}, 0},
      {L"transition = crossfade\ntransition = spin", {T::Crossfade, 1000, Motion::None, true, Caption::None}, 0},
      {L"transition=wipe\ntransition = mixed", plain, 0},
      {L"duration = 0.3", {T::Mixed, 300, Motion::None, true, Caption::None}, 0},
      {L"duration = 0,75", {T::Mixed, 750, Motion::None, true, Caption::None}, 0},
      {L"duration = 0.1", {T::Mixed, 300, Motion::None, true, Caption::None}, 0},     // kept within 0.3..3
      {L"duration = 45", {T::Mixed, 3000, Motion::None, true, Caption::None}, 0},
      {L"duration = 2\nduration = fast", {T::Mixed, 2000, Motion::None, true, Caption::None}, 0},
      {L"duration = 1.2.3\nduration = -1\nduration =", plain, 0},
      {L"motion = panzoom\nenlarge = no", {T::Mixed, 1000, Motion::PanZoom, false, Caption::None}, 0},
      {L"motion = panzoom\nmotion = none\nenlarge = maybe", plain, 0},
      {L"caption = date", {T::Mixed, 1000, Motion::None, true, Caption::Date}, 0},
      {L"caption: Both\nb.jpg", {T::Mixed, 1000, Motion::None, true, Caption::Both}, 1},
      {L"caption = name\ncaption = weather", {T::Mixed, 1000, Motion::None, true, Caption::Name}, 0},
      {L"caption = title, date,time", {T::Mixed, 1000, Motion::None, true, CaptionOf({F::Title, F::Date, F::Time})}, 0},
      {L"Caption: folder + NAME name", {T::Mixed, 1000, Motion::None, true, CaptionOf({F::Folder, F::Name})}, 0},
      {L"caption = name date", {T::Mixed, 1000, Motion::None, true, Caption::Both}, 0},
      {L"caption = date\ncaption = date, clock", {T::Mixed, 1000, Motion::None, true, Caption::Date}, 0},
      {L"caption place = top left\nfill = blur",
       {T::Mixed, 1000, Motion::None, true, Caption::None, CaptionPlace::TopLeft, Fill::Blur}, 0},
      {L"Caption  Place:  BOTTOM   left\nfill: black",
       {T::Mixed, 1000, Motion::None, true, Caption::None, CaptionPlace::BottomLeft, Fill::Black}, 0},
      {L"caption place = middle\nfill = grey", plain, 0},
      {L"captions = name.jpg\nmotion", plain, 2},  // paths, not settings
      {L"screens = each", {T::Mixed, 1000, Motion::None, true, Caption::None, CaptionPlace::BottomRight, Fill::Black, Screens::Each}, 0},
      {L"SCREENS: Each\nc.jpg", {T::Mixed, 1000, Motion::None, true, Caption::None, CaptionPlace::BottomRight, Fill::Black, Screens::Each}, 1},
      {L"screens = each\nscreens = same", plain, 0},
      {L"screens = each\nscreens = all\nscreens =", {T::Mixed, 1000, Motion::None, true, Caption::None, CaptionPlace::BottomRight, Fill::Black, Screens::Each}, 0},
      {L"screens=each.jpg", plain, 0},  // a value with a dot: an unknown value, not a path
      {L"pairs = yes", {T::Mixed, 1000, Motion::None, true, Caption::None, CaptionPlace::BottomRight, Fill::Black, Screens::Same, true}, 0},
      {L"PAIRS: Yes\nd.jpg", {T::Mixed, 1000, Motion::None, true, Caption::None, CaptionPlace::BottomRight, Fill::Black, Screens::Same, true}, 1},
      {L"pairs = yes\npairs = no", plain, 0},
      {L"pairs = yes\npairs = both\npairs =", {T::Mixed, 1000, Motion::None, true, Caption::None, CaptionPlace::BottomRight, Fill::Black, Screens::Same, true}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.text)));
    const AlbumText album = ParseAlbumText(c.text);
    EXPECT_EQ(album.show.transition, c.show.transition);
    EXPECT_EQ(album.show.transitionMs, c.show.transitionMs);
    EXPECT_EQ(album.show.motion, c.show.motion);
    EXPECT_EQ(album.show.enlarge, c.show.enlarge);
    EXPECT_EQ(album.show.caption, c.show.caption);
    EXPECT_EQ(album.show.captionPlace, c.show.captionPlace);
    EXPECT_EQ(album.show.fill, c.show.fill);
    EXPECT_EQ(album.show.screens, c.show.screens);
    EXPECT_EQ(album.show.pairs, c.show.pairs);
    EXPECT_EQ(album.entries.size(), c.entries);
  }
}

TEST(AlbumText, RepeatedEntriesAreDroppedAndTheCountIsCapped) {
  EXPECT_EQ(Entries(ParseAlbumText(L"a.jpg\nA.JPG\n*\n*\n**\nphotos\nphotos\\\nPhotos/*\nb.jpg\na.jpg")),
            std::vector<Entry>({{Plain, L"a.jpg"}, {Folder, L""}, {Tree, L""}, {Plain, L"photos"},
                                {Folder, L"photos"}, {Plain, L"b.jpg"}}));
  // The entries stop at the cap, the settings after it still count.
  std::wstring text;
  for (size_t i = 0; i < MaxAlbumEntries + 20000; ++i) text += std::to_wstring(i) + L".jpg\n";
  text += L"order = shuffled\n";
  const AlbumText album = ParseAlbumText(text);
  ASSERT_EQ(album.entries.size(), MaxAlbumEntries);
  EXPECT_EQ(album.entries.back().path, std::to_wstring(MaxAlbumEntries - 1) + L".jpg");
  EXPECT_EQ(album.order, AlbumOrder::Shuffled);
}

TEST(AlbumText, BytesDecodeByTheirEncoding) {
  struct Case {
    const char* what;
    std::string bytes;
    std::wstring text;
  };
  const Case cases[] = {
      {"ASCII", "a.jpg\n", L"a.jpg\n"},
      {"UTF-8", "caf\xC3\xA9 \xD0\x96 \xF0\x9F\x98\x80", L"caf\u00E9 \u0416 \U0001F600"},
      {"UTF-8 with BOM", "\xEF\xBB\xBF" "caf\xC3\xA9", L"caf\u00E9"},
      {"ANSI", "caf\xE9", L"caf\u00E9"},
      {"overlong UTF-8 is ANSI", "\xC0\xAF", L"\u00C0\u00AF"},
      {"UTF-8 surrogate is ANSI", "\xED\xA0\x80", L"\u00ED\u00A0\u0080"},
      {"truncated UTF-8 is ANSI", "ab\xE2\x82", L"ab\u00E2\u0082"},
      {"broken line of a UTF-8 file dropped", "\xEF\xBB\xBF" "a\xFF\nb\xC3\xA9", L"\nb\u00E9\n"},
      {"UTF-16 LE", std::string("\xFF\xFE" "a\0\x16\x04", 6), L"a\u0416"},
      {"UTF-16 BE", std::string("\xFE\xFF\0a\x04\x16", 6), L"a\u0416"},
      {"UTF-16 pair", std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), L"\U0001F600"},
      {"UTF-16 odd byte", std::string("\xFF\xFE" "a\0b", 5), L"a"},
      {"empty", "", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(DecodeAlbumBytes(c.bytes, Latin1), c.text);
  }
}

TEST(AlbumText, PictureEndings) {
  for (const wchar_t* name : {L"a.jpg", L"B.BMP", L"c.Tif", L"d.pcx", L"e.tga", L"f.pcd", L"g.gif", L"h.png",
                              L"i.psd", L"j.fpx", L"k.lvf", L".jpg", L"C:\\x y\\z.JpG"}) {
    EXPECT_TRUE(IsPictureName(name)) << testing::PrintToString(std::wstring(name));
    EXPECT_EQ(RenditionTypeOf(name), nullptr) << "the saver opens it itself";
  }
  // Shown through a rendition under one of the saver's endings.
  struct Case {
    const wchar_t* name;
    const char* shownAs;
  };
  for (const Case& c : {Case{L"a.jpeg", ".jpg"}, Case{L"A.JPEG", ".jpg"}, Case{L"b.jpe", ".jpg"},
                        Case{L"c.JFIF", ".jpg"}, Case{L"d.tiff", ".tif"}, Case{L"e.WebP", ".bmp"}}) {
    EXPECT_TRUE(IsPictureName(c.name)) << testing::PrintToString(std::wstring(c.name));
    const RenditionType* type = RenditionTypeOf(c.name);
    ASSERT_NE(type, nullptr) << testing::PrintToString(std::wstring(c.name));
    EXPECT_STREQ(type->shownAs, c.shownAs);
  }
  for (const wchar_t* name : {L"a.txt", L"jpg", L"a.jpg.txt", L"a.jpg ", L"", L"a_jpg", L"ajpeg", L"a.tiff2"})
    EXPECT_FALSE(IsPictureName(name)) << testing::PrintToString(std::wstring(name));
}

TEST(AlbumText, EntriesResolveAgainstTheAlbumFolder) {
  struct Case {
    const wchar_t* folder;
    const wchar_t* path;
    const wchar_t* resolved;
  };
  const Case cases[] = {
      {L"C:\\Albums", L"a.jpg", L"C:\\Albums\\a.jpg"},
      {L"C:\\Albums\\", L"sub\\a.jpg", L"C:\\Albums\\sub\\a.jpg"},
      {L"C:\\", L"a.jpg", L"C:\\a.jpg"},
      {L"C:\\Albums", L"", L"C:\\Albums"},
      {L"C:\\Albums", L"..\\x", L"C:\\Albums\\..\\x"},
      {L"C:\\Albums", L"D:\\Photos", L"D:\\Photos"},
      {L"C:\\Albums", L"D:Photos", L"D:\\Photos"},
      {L"C:\\Albums", L"D:", L"D:\\"},
      {L"C:\\Albums", L"\\Photos", L"C:\\Photos"},
      {L"\\\\nas\\share\\albums", L"\\Photos", L"\\\\nas\\share\\Photos"},
      {L"\\\\nas\\share\\albums", L"a.jpg", L"\\\\nas\\share\\albums\\a.jpg"},
      {L"C:\\Albums", L"\\\\nas\\share\\a.jpg", L"\\\\nas\\share\\a.jpg"},
  };
  for (const Case& c : cases) EXPECT_EQ(ResolveEntryPath(c.folder, c.path), c.resolved) << testing::PrintToString(std::wstring(c.path));
}

std::vector<std::wstring> Names(size_t count) {
  std::vector<std::wstring> names;
  for (size_t i = 0; i < count; ++i) names.push_back(L"p" + std::to_wstring(i) + L".jpg");
  return names;
}

TEST(PictureSequence, ListedOrderRepeatsAndSkipsWhatCannotBeTaken) {
  PictureSequence sequence(AlbumOrder::Listed, [] { return Names(3); }, 1);
  std::vector<std::wstring> shown;
  auto takeAllBut = [&](const std::wstring& skipped) {
    return [&, skipped](const std::wstring& path) {
      if (path == skipped) return false;
      shown.push_back(path);
      return true;
    };
  };
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(sequence.Next(takeAllBut(L"p1.jpg")));
  EXPECT_EQ(shown, std::vector<std::wstring>({L"p0.jpg", L"p2.jpg", L"p0.jpg", L"p2.jpg"}));
}

TEST(PictureSequence, UpcomingNamesWhatComesNextWithinTheRound) {
  for (AlbumOrder order : {AlbumOrder::Listed, AlbumOrder::Shuffled}) {
    PictureSequence sequence(order, [] { return Names(4); }, 3);
    EXPECT_EQ(sequence.Upcoming(), L"") << "nothing known before the album is read";
    std::wstring upcoming, taken;
    for (int i = 0; i < 4; ++i) {
      ASSERT_TRUE(sequence.Next([&](const std::wstring& path) { taken = path; return true; }));
      if (i > 0) EXPECT_EQ(taken, upcoming);
      upcoming = sequence.Upcoming();
    }
    EXPECT_EQ(upcoming, L"") << "the round is over: the album is read again first";
  }
}

TEST(PictureSequence, NothingToTakeEndsAfterOneScanAndBoundedWork) {
  int scans = 0;
  size_t offers = 0;
  PictureSequence sequence(AlbumOrder::Shuffled, [&] { ++scans; return Names(50); }, 2);
  // A round that found nothing is remembered: later calls neither scan nor offer.
  for (int call = 1; call <= 3; ++call) {
    EXPECT_FALSE(sequence.Next([&](const std::wstring&) { ++offers; return false; }));
    EXPECT_EQ(scans, 1);
    EXPECT_EQ(offers, 50u);
    EXPECT_TRUE(sequence.Exhausted());
  }
  // A huge album of vanished pictures: each call does a bounded share of the
  // walk, and the one picture left is found in the end.
  constexpr size_t count = 3 * PictureSequence::MaxOffersPerCall;
  PictureSequence large(AlbumOrder::Listed, [&] { return Names(count); }, 4);
  const std::wstring last = L"p" + std::to_wstring(count - 1) + L".jpg";
  int calls = 1;
  for (offers = 0; !large.Next([&](const std::wstring& path) { ++offers; return path == last; }); offers = 0, ++calls)
    EXPECT_LE(offers, PictureSequence::MaxOffersPerCall);
  EXPECT_EQ(calls, 3);
  PictureSequence empty(AlbumOrder::Listed, [] { return std::vector<std::wstring>{}; }, 3);
  EXPECT_FALSE(empty.Next([](const std::wstring&) { return true; }));
}

TEST(PictureSequence, AnAlbumThatFoundNothingIsReadAgainAtASlowPace) {
  // The album's pictures lie on a removable drive, unplugged at first.
  bool plugged = false;
  int scans = 0;
  double now = 1000;
  const auto read = [&] {
    ++scans;
    return plugged ? Names(3) : std::vector<std::wstring>{};
  };
  const auto take = [](const std::wstring&) { return true; };
  PictureSequence sequence(AlbumOrder::Listed, read, 5);
  sequence.ReadAgainWhenExhausted(60, [&] { return now; });
  EXPECT_FALSE(sequence.Next(take));
  EXPECT_TRUE(sequence.Exhausted());
  EXPECT_EQ(scans, 1);
  now += 59;
  EXPECT_FALSE(sequence.Next(take));
  EXPECT_EQ(scans, 1);
  now += 1;  // a minute on: read again, still nothing, then another minute's pause
  EXPECT_FALSE(sequence.Next(take));
  EXPECT_EQ(scans, 2);
  now += 30;
  plugged = true;
  EXPECT_FALSE(sequence.Next(take));
  EXPECT_EQ(scans, 2);
  now += 30;
  EXPECT_TRUE(sequence.Next(take));
  EXPECT_EQ(scans, 3);
  EXPECT_FALSE(sequence.Exhausted());

  // Read in the background: the call that starts the scan returns at once,
  // and the picture comes at a call after the reading.
  plugged = false;
  PictureSequence background(AlbumOrder::Listed, std::make_unique<BackgroundScan>(std::make_unique<WholeAlbumScan>(read)),
                             6);
  background.ReadAgainWhenExhausted(60, [&] { return now; });
  bool named = false;
  for (int i = 0; i < 1000 && !background.Exhausted(); ++i, std::this_thread::sleep_for(std::chrono::milliseconds(1)))
    named = background.Next(take);
  ASSERT_TRUE(background.Exhausted());
  plugged = true;
  now += 60;
  for (int i = 0; i < 1000 && !named; ++i, std::this_thread::sleep_for(std::chrono::milliseconds(1)))
    named = background.Next(take);
  EXPECT_TRUE(named);
}

// A scan that reads one picture per step and counts its restarts.
class StepScan final : public AlbumScan {
 public:
  explicit StepScan(size_t count) : count_(count) {}
  void Restart() override {
    ++restarts;
    read_.clear();
  }
  bool Continue(const BudgetSpent& spent) override {
    while (read_.size() < count_) {
      if (spent()) return false;
      read_.push_back(L"p" + std::to_wstring(read_.size()) + L".jpg");
    }
    return true;
  }
  std::vector<std::wstring> TakePictures() override { return std::move(read_); }
  int restarts = 0;

 private:
  size_t count_;
  std::vector<std::wstring> read_;
};

TEST(PictureSequence, ALargeScanIsSpreadOverCallsThatEachStopWhenTheirBudgetIsSpent) {
  constexpr int StepsPerCall = 100;
  for (AlbumOrder order : {AlbumOrder::Listed, AlbumOrder::Shuffled}) {
    auto owned = std::make_unique<StepScan>(1050);
    StepScan& scan = *owned;
    PictureSequence sequence(order, std::move(owned), 5);
    int steps = 0, calls = 0;
    auto budget = [&] { return [&] { return ++steps > StepsPerCall; }; };
    std::set<std::wstring> shown;
    // The first round: eleven calls read the album, the last of them names a picture.
    for (int round = 0; round < 2; ++round) {
      bool named = false;
      for (calls = 0; !named; ++calls) {
        steps = 0;
        named = sequence.Next([&](const std::wstring& path) { return shown.insert(path).second; }, budget());
        EXPECT_LE(steps, StepsPerCall + 1);
        ASSERT_LT(calls, 100);
      }
      EXPECT_EQ(calls, 11);
      EXPECT_EQ(scan.restarts, round + 1);
      // The rest of the round, each picture once; a picture refused still costs its step.
      for (size_t i = 1; i < 1050; ++i) {
        steps = 0;
        ASSERT_TRUE(sequence.Next([&](const std::wstring& path) { return shown.insert(path).second; }, budget()));
      }
      EXPECT_EQ(shown.size(), 1050u);
      shown.clear();
    }
  }
}

TEST(PictureSequence, ShuffleShowsEachPictureOncePerCycleAndNeverTwiceInARow) {
  for (size_t count : {2u, 3u, 7u}) {
    for (uint64_t seed = 0; seed < 50; ++seed) {
      PictureSequence sequence(AlbumOrder::Shuffled, [&] { return Names(count); }, seed);
      std::wstring previous;
      std::set<std::vector<std::wstring>> orders;
      for (int cycle = 0; cycle < 8; ++cycle) {
        std::vector<std::wstring> order;
        for (size_t i = 0; i < count; ++i) {
          ASSERT_TRUE(sequence.Next([&](const std::wstring& path) { order.push_back(path); return true; }));
          ASSERT_NE(order.back(), previous) << "seed " << seed;
          previous = order.back();
        }
        EXPECT_EQ(std::set<std::wstring>(order.begin(), order.end()).size(), count);
        orders.insert(order);
      }
      if (count > 2) EXPECT_GT(orders.size(), 1u);
    }
  }
}

TEST(PictureSequence, ShuffleAvoidsARepeatEvenWhenTheFirstPicturesAreSkipped) {
  // Only p0 and p1 can be shown: whatever the shuffle puts first, they alternate.
  for (uint64_t seed = 0; seed < 100; ++seed) {
    PictureSequence sequence(AlbumOrder::Shuffled, [] { return Names(6); }, seed);
    std::wstring previous;
    for (int i = 0; i < 12; ++i) {
      std::wstring shown;
      ASSERT_TRUE(sequence.Next([&](const std::wstring& path) {
        if (path != L"p0.jpg" && path != L"p1.jpg") return false;
        shown = path;
        return true;
      }));
      ASSERT_NE(shown, previous) << "seed " << seed;
      previous = shown;
    }
  }
}

}  // namespace
}  // namespace albums
