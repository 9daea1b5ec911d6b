// pmalbum.dll as the saver uses it: album texts to the pictures PD_GETFILE
// names, pictures read back through PD_READALBUM, and nothing left behind by
// PD_FREEALBUM.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "album_library.h"
#include "black_window.h"
#include "emulation.h"
#include "jpeg_fixtures.h"
#include "measure.h"
#include "message_pump.h"
#include "scratch_files.h"
#include "pellmar/saver_libraries.h"
#include "win/file_io.h"
#include "win/late_bound.h"
#include "win/live_objects.h"
#include "win/scoped_handles.h"

namespace {

using fixtures::AlbumLibrary;

AlbumLibrary& Library() {
  static AlbumLibrary library(PMALBUM_DLL);
  return library;
}

std::string Narrow(UINT codePage, const std::wstring& wide) {
  const int length = WideCharToMultiByte(codePage, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string text(length, '\0');
  WideCharToMultiByte(codePage, 0, wide.c_str(), -1, text.data(), length, nullptr, nullptr);
  text.resize(length - 1);
  return text;
}
std::string Ansi(const std::wstring& wide) { return Narrow(CP_ACP, wide); }
std::string Utf8(const std::wstring& wide) { return Narrow(CP_UTF8, wide); }

void WriteFile(const std::wstring& path, const std::string& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << Ansi(path);
  DWORD written = 0;
  ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
}

// A 24-bit BMP file, bottom-up rows; pixels are top-down blue, green, red.
std::string BmpFile(int width, int height, const std::vector<uint8_t>& pixels) {
  const int stride = (width * 3 + 3) & ~3;
  BITMAPFILEHEADER file{};
  BITMAPINFOHEADER info{};
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof(file) + sizeof(info);
  file.bfSize = file.bfOffBits + stride * height;
  info.biSize = sizeof(info);
  info.biWidth = width;
  info.biHeight = height;
  info.biPlanes = 1;
  info.biBitCount = 24;
  std::string bytes(reinterpret_cast<const char*>(&file), sizeof(file));
  bytes.append(reinterpret_cast<const char*>(&info), sizeof(info));
  for (int y = height - 1; y >= 0; --y) {
    std::string row(stride, '\0');
    std::memcpy(row.data(), pixels.data() + size_t(y) * width * 3, size_t(width) * 3);
    bytes += row;
  }
  return bytes;
}

class AlbumTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Library().ok()) << "pmalbum.dll not loaded from " << PMALBUM_DLL;
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    root_ = std::wstring(temp) + L"pmalbum-test-" + std::to_wstring(GetCurrentProcessId());
    RemoveTree(root_);
    ASSERT_TRUE(CreateDirectoryW(root_.c_str(), nullptr));
    for (const wchar_t* folder : {L"photos", L"photos\\sub", L"photos\\sub\\deeper", L"other"})
      CreateDirectoryW((root_ + L"\\" + folder).c_str(), nullptr);
    for (const wchar_t* file : {L"a.jpg", L"b.PNG", L"c.bmp", L"notes.txt", L"photos\\1.jpg", L"photos\\2.gif",
                                L"photos\\10.jpg", L"photos\\readme.txt", L"photos\\hidden.jpg",
                                L"photos\\sub\\s.tga", L"photos\\sub\\deeper\\d.pcx", L"other\\o.tif"})
      Touch(file);
    SetFileAttributesW((root_ + L"\\photos\\hidden.jpg").c_str(), FILE_ATTRIBUTE_HIDDEN);
    ForgetShuffledRounds();
  }

  // Wine gives processes the same ids run after run, so the test folder's
  // albums come back: a shuffled album would go on with the last run's round.
  static void ForgetShuffledRounds() {
    const std::wstring rounds = win::LocalDataFolder(L"Rounds");
    WIN32_FIND_DATAW found;
    win::FindHandle find(FindFirstFileW((rounds + L"\\*.*").c_str(), &found));
    for (bool more = find.valid(); more; more = FindNextFileW(find.get(), &found)) {
      const std::wstring path = rounds + L"\\" + found.cFileName;
      SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      DeleteFileW(path.c_str());
    }
  }
  void TearDown() override {
    Library().free(nullptr);
    RemoveTree(root_);
  }

  void Touch(const std::wstring& relative) { WriteFile(root_ + L"\\" + relative, "picture"); }

  std::wstring AlbumPath() const { return root_ + L"\\test.abm"; }

  // Writes the album ("{root}" stands for the test folder) and opens it.
  BOOL OpenAlbum(std::string text) {
    for (size_t at; (at = text.find("{root}")) != std::string::npos;) text.replace(at, 6, Ansi(root_));
    WriteFile(AlbumPath(), text);
    return Library().open(nullptr, Ansi(AlbumPath()).c_str());
  }

  // The next path PD_GETFILE hands out, relative to the test folder where it
  // lies inside it. The buffer must never be written past its 128 bytes.
  std::string Call() {
    char buffer[PictureFileNameSize + 64];
    std::memset(buffer, '#', sizeof(buffer));
    const BOOL named = Library().getFile(nullptr, buffer);
    for (size_t i = PictureFileNameSize; i < sizeof(buffer); ++i)
      if (buffer[i] != '#') ADD_FAILURE() << "PD_GETFILE wrote past its buffer";
    const std::string path(buffer, strnlen(buffer, PictureFileNameSize));
    EXPECT_LT(path.size(), size_t{PictureFileNameSize});
    EXPECT_EQ(named != FALSE, !path.empty());
    const std::string prefix = Ansi(root_) + "\\";
    return path.rfind(prefix, 0) == 0 ? path.substr(prefix.size()) : path;
  }

  // The next picture named, as the show's ticks would find it: a round is
  // read in the background, so the calls are repeated (2 ms apart, for at
  // most a second) until one names a picture.
  std::string Next() {
    const double end = measure::WallSeconds() + 1;
    std::string named;
    while ((named = Call()).empty() && measure::WallSeconds() < end) Sleep(2);
    return named;
  }

  // The next path handed out, once its rendition is made: PD_GETFILE names
  // none while it is being made, and then offers the same picture again.
  std::string NextWhenMade() {
    for (int tries = 0; tries < 100; ++tries) {
      std::string path = Next();
      if (!path.empty()) return path;
      Sleep(50);
    }
    return {};
  }

  // Where the rendition store lies.
  static std::string StoreFolder() { return Ansi(win::LocalDataFolder(L"Renditions")) + "\\"; }

  std::vector<std::string> Sequence(size_t count) {
    std::vector<std::string> paths;
    for (size_t i = 0; i < count; ++i) paths.push_back(Next());
    return paths;
  }

  std::wstring root_;
};

using Paths = std::vector<std::string>;

TEST_F(AlbumTest, AlbumTextsNameTheirPicturesInListedOrderEndlessly) {
  struct Case {
    const char* what;
    const char* album;
    Paths expected;
  };
  const Case cases[] = {
      {"relative files", "a.jpg\r\nc.bmp\r\n", {"a.jpg", "c.bmp", "a.jpg", "c.bmp"}},
      {"absolute file", "{root}\\b.PNG\nother\\o.tif", {"b.PNG", "other\\o.tif", "b.PNG"}},
      {"forward slashes and dots", "photos/sub/./s.tga\nother/../a.jpg", {"photos\\sub\\s.tga", "a.jpg", "photos\\sub\\s.tga"}},
      {"folder in natural order, other and hidden files left out", "photos",
       {"photos\\1.jpg", "photos\\2.gif", "photos\\10.jpg", "photos\\1.jpg"}},
      {"folder written with a backslash", "photos\\", {"photos\\1.jpg", "photos\\2.gif", "photos\\10.jpg"}},
      {"folder written with a star", "{root}\\photos\\*", {"photos\\1.jpg", "photos\\2.gif", "photos\\10.jpg"}},
      {"folder and subfolders", "photos\\**",
       {"photos\\1.jpg", "photos\\2.gif", "photos\\10.jpg", "photos\\sub\\s.tga", "photos\\sub\\deeper\\d.pcx",
        "photos\\1.jpg"}},
      {"the album's own folder", "*", {"a.jpg", "b.PNG", "c.bmp", "a.jpg"}},
      {"comments, blanks, quotes and bad lines",
       "# holiday\n; more\n\n   \t\n  a.jpg  \nnotes.txt\nmissing\\\nwhat?.jpg\n<bad>.jpg\na.jpg:x.jpg\n"
       "order = sideways\n\"c.bmp\"\n",
       {"a.jpg", "c.bmp", "a.jpg"}},
      {"missing files skipped", "gone.jpg\na.jpg\nnowhere\\x.png", {"a.jpg", "a.jpg"}},
      {"each picture once", "a.jpg\nA.JPG\nphotos\nphotos\\1.jpg\n{root}\\a.jpg",
       {"a.jpg", "photos\\1.jpg", "photos\\2.gif", "photos\\10.jpg", "a.jpg"}},
      {"a folder named without a suffix is a folder", "other", {"other\\o.tif", "other\\o.tif"}},
      {"empty album", "", {"", ""}},
      {"only comments", "# nothing here\n", {"", ""}},
      {"only missing pictures", "gone.jpg\nmissing\\**\n", {"", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(OpenAlbum(c.album));
    EXPECT_EQ(Sequence(c.expected.size()), c.expected);
  }
}

TEST_F(AlbumTest, EncodingsOfTheAlbumTextAllReadTheSameName) {
  const std::wstring name = L"caf\u00e9.jpg";
  Touch(name);
  struct Case {
    const char* what;
    std::string album;
  };
  std::wstring utf16 = L"\uFEFF# Unicode\r\n" + name + L"\r\n";
  const Case cases[] = {
      {"UTF-8", "# plain\n" + Utf8(name) + "\n"},
      {"UTF-8 with BOM", "\xEF\xBB\xBF" + Utf8(name) + "\n"},
      {"ANSI", "# \xE0 la carte\n" + Ansi(name) + "\n"},
      {"UTF-16 with BOM", std::string(reinterpret_cast<const char*>(utf16.data()), utf16.size() * 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(OpenAlbum(c.album));
    EXPECT_EQ(Sequence(2), Paths({Ansi(name), Ansi(name)}));
  }
}

// What the saver can open: the ANSI path as it was handed out.
void ExpectShortFormOf(const std::wstring& path, const std::string& handedOut) {
  wchar_t shortPath[MAX_PATH] = {};
  ASSERT_GT(GetShortPathNameW(path.c_str(), shortPath, MAX_PATH), 0u);
  EXPECT_EQ(handedOut, Ansi(shortPath));
  EXPECT_TRUE(std::all_of(handedOut.begin(), handedOut.end(), [](char c) { return c > 0 && c < 0x7F; }));
  EXPECT_NE(GetFileAttributesA(handedOut.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(AlbumTest, LongAndNonAnsiNamesAreHandedOutInTheirShortForm) {
  const std::wstring cyrillic = L"\u0416\u0443\u043a \u0438 \u043a\u043e\u0442.jpg";
  Touch(cyrillic);
  std::wstring longFolder = L"a folder with a rather long name for its pictures";
  CreateDirectoryW((root_ + L"\\" + longFolder).c_str(), nullptr);
  longFolder += L"\\and another folder inside it, named at length too";
  CreateDirectoryW((root_ + L"\\" + longFolder).c_str(), nullptr);
  const std::wstring longName = longFolder + L"\\the picture itself.png";
  Touch(longName);
  ASSERT_GT(Ansi(root_ + L"\\" + longName).size(), 127u);
  // Already in 8.3 form and still too long: nothing shorter exists, so it is
  // shown through a rendition.
  std::wstring deep = L"deep";
  CreateDirectoryW((root_ + L"\\" + deep).c_str(), nullptr);
  while (deep.size() < 130) CreateDirectoryW((root_ + L"\\" + (deep += L"\\abcdefgh")).c_str(), nullptr);
  Touch(deep + L"\\pic.jpg");

  EXPECT_TRUE(OpenAlbum(Utf8(cyrillic) + "\n" + Utf8(longName) + "\ndeep\\**\na.jpg\n"));
  const Paths paths = Sequence(2);
  ExpectShortFormOf(root_ + L"\\" + cyrillic, paths[0]);
  ExpectShortFormOf(root_ + L"\\" + longName, paths[1]);
  const std::string carried = NextWhenMade();
  EXPECT_EQ(carried.rfind(StoreFolder(), 0), 0u) << carried;
  EXPECT_EQ(carried.substr(carried.size() - 4), ".JPG");
  EXPECT_EQ(Next(), "a.jpg");
  ExpectShortFormOf(root_ + L"\\" + cyrillic, Next());
  ExpectShortFormOf(root_ + L"\\" + longName, Next());
  EXPECT_EQ(Next(), carried) << "made once";
}

TEST_F(AlbumTest, OtherPictureEndingsAreHandedOutThroughRenditions) {
  for (const wchar_t* name : {L"one.jpeg", L"two.JFIF", L"three.tiff"}) WriteFile(root_ + L"\\" + name, Ansi(name));
  EXPECT_TRUE(OpenAlbum("one.jpeg\na.jpg\ntwo.JFIF\nthree.tiff\n"));
  // The first is made when its turn comes (the screen keeps its picture
  // meanwhile); the later ones are made ahead, while earlier ones show.
  const std::string one = NextWhenMade();
  EXPECT_EQ(Next(), "a.jpg");
  Sleep(500);
  const std::string two = Next(), three = Next();
  for (const auto& [path, ending, bytes] : {std::tuple{one, ".jpg", "one.jpeg"}, std::tuple{two, ".jpg", "two.JFIF"},
                                            std::tuple{three, ".tif", "three.tiff"}}) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(path.rfind(StoreFolder(), 0), 0u) << path;
    ASSERT_GE(path.size(), 4u);
    EXPECT_EQ(path.substr(path.size() - 4), ending);
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    char read[32] = {};
    DWORD got = 0;
    ReadFile(file, read, sizeof read, &got, nullptr);
    CloseHandle(file);
    EXPECT_EQ(std::string(read, got), bytes);
  }
  EXPECT_EQ(Next(), one);
}

// The show's first picture needs a rendition that is not made yet when the
// first slide change asks for it: the library shows it once it is made,
// without waiting for the saver's next change, and hands out the picture
// after it at that change. The WebP file is one of those
// tests/renditions/webp_cases.py writes, when the test command runs it.
TEST_F(AlbumTest, AFirstPictureThroughARenditionShowsOnceMade) {
  const char* cases = std::getenv("PELLMAR_WEBP_CASES");
  if (!cases || !*cases) GTEST_SKIP() << "PELLMAR_WEBP_CASES not set";
  std::string bytes;
  {
    HANDLE file = CreateFileA((std::string(cases) + "\\lossy.webp").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    char chunk[65536];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) bytes.append(chunk, got);
    CloseHandle(file);
  }
  WriteFile(root_ + L"\\first.webp", bytes);  // written now: no rendition of it yet
  ASSERT_TRUE(OpenAlbum("first.webp\na.jpg\n"));
  HWND window = BlackWindow(320, 240);
  ASSERT_NE(window, nullptr);
  // The first slide change: nothing named, no picture.
  char buffer[PictureFileNameSize];
  EXPECT_FALSE(Library().getFile(window, buffer));
  Library().show(window, 0, nullptr);
  // The messages the saver's loop dispatches, until the picture is on screen.
  bool shown = false;
  for (int i = 0; i < 400 && !shown; ++i) {
    Pump(25);
    shown = ScreenLitAt(160, 120);
  }
  EXPECT_TRUE(shown) << "the first picture came on screen before the next slide change";
  EXPECT_EQ(Next(), "a.jpg") << "the first picture was handed out once";
  Library().free(window);
  DestroyWindow(window);
}

TEST_F(AlbumTest, PicturesThatComeAndGoDuringTheShow) {
  EXPECT_TRUE(OpenAlbum("a.jpg\nc.bmp\nother\n"));
  EXPECT_EQ(Next(), "a.jpg");
  DeleteFileW((root_ + L"\\c.bmp").c_str());
  Touch(L"other\\new.jpg");  // folders are read again once per cycle
  EXPECT_EQ(Sequence(3), Paths({"other\\o.tif", "a.jpg", "other\\new.jpg"}));
  Touch(L"c.bmp");
  EXPECT_EQ(Sequence(2), Paths({"other\\o.tif", "a.jpg"}));
  EXPECT_EQ(Next(), "c.bmp");

  for (const wchar_t* file : {L"a.jpg", L"c.bmp", L"other\\o.tif", L"other\\new.jpg"})
    DeleteFileW((root_ + L"\\" + file).c_str());
  EXPECT_EQ(Sequence(3), Paths({"", "", ""}));
  // A round that found nothing is not read again until the album file changes.
  Touch(L"c.bmp");
  EXPECT_EQ(Call(), "");
  WriteFile(AlbumPath(), "a.jpg\nc.bmp\nother\n\n");
  EXPECT_EQ(Sequence(2), Paths({"c.bmp", "c.bmp"}));
}

TEST_F(AlbumTest, ShuffledAlbumsShowEveryPictureOncePerCycleInFreshOrders) {
  EXPECT_TRUE(OpenAlbum("Order: Shuffled\nphotos\\**\na.jpg\nb.PNG\nc.bmp\n"));
  const std::set<std::string> all = {"a.jpg", "b.PNG", "c.bmp", "photos\\1.jpg", "photos\\2.gif",
                                     "photos\\10.jpg", "photos\\sub\\s.tga", "photos\\sub\\deeper\\d.pcx"};
  std::set<Paths> orders;
  std::string previous;
  for (int cycle = 0; cycle < 12; ++cycle) {
    const Paths order = Sequence(all.size());
    EXPECT_EQ(std::set<std::string>(order.begin(), order.end()), all) << "cycle " << cycle;
    for (const std::string& path : order) {
      EXPECT_NE(path, previous) << "the same picture twice in a row";
      previous = path;
    }
    orders.insert(order);
  }
  EXPECT_GT(orders.size(), 1u);

  // Two pictures: the cycles alternate, never repeating across their boundary.
  EXPECT_TRUE(OpenAlbum("order = shuffled\na.jpg\nb.PNG\n"));
  const Paths two = Sequence(20);
  for (size_t i = 1; i < two.size(); ++i) EXPECT_NE(two[i], two[i - 1]);
}

// A shuffled round goes on where the last run stopped, however short each
// run; a picture removed from the album meanwhile drops out of it.
TEST_F(AlbumTest, AShuffledRoundGoesOnAcrossRuns) {
  const std::string text = "order = shuffled\nphotos\\**\na.jpg\nb.PNG\nc.bmp\n";
  const std::set<std::string> all = {"a.jpg", "b.PNG", "c.bmp", "photos\\1.jpg", "photos\\2.gif",
                                     "photos\\10.jpg", "photos\\sub\\s.tga", "photos\\sub\\deeper\\d.pcx"};
  for (int round = 0; round < 3; ++round) {
    std::set<std::string> shown;
    for (size_t run : {2, 1, 3, 2}) {
      ASSERT_TRUE(OpenAlbum(text));
      for (const std::string& path : Sequence(run)) EXPECT_TRUE(shown.insert(path).second) << path << " again";
      Library().free(nullptr);
    }
    EXPECT_EQ(shown, all) << "round " << round;
  }
  ASSERT_TRUE(OpenAlbum(text));
  const Paths firstRun = Sequence(3);
  Library().free(nullptr);
  ASSERT_TRUE(OpenAlbum("order = shuffled\na.jpg\nb.PNG\nc.bmp\n"));
  for (const std::string& path : Sequence(3)) EXPECT_TRUE(path == "a.jpg" || path == "b.PNG" || path == "c.bmp") << path;
  Library().free(nullptr);

  // Files that cannot be written (read-only here; a full disk alike): the
  // show goes on, and the files stay as they were.
  const std::wstring rounds = win::LocalDataFolder(L"Rounds");
  ASSERT_FALSE(rounds.empty());
  std::map<std::wstring, std::string> kept;
  WIN32_FIND_DATAW found;
  win::FindHandle find(FindFirstFileW((rounds + L"\\*.*").c_str(), &found));
  for (bool more = find.valid(); more; more = FindNextFileW(find.get(), &found)) {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    const std::wstring path = rounds + L"\\" + found.cFileName;
    win::ReadWholeFile(path, 1 << 26, kept[path]);
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY);
  }
  ASSERT_FALSE(kept.empty());
  ASSERT_TRUE(OpenAlbum(text));
  for (const std::string& path : Sequence(20)) EXPECT_TRUE(all.count(path)) << path;
  Library().free(nullptr);
  for (const auto& [path, bytes] : kept) {
    std::string now;
    win::ReadWholeFile(path, 1 << 26, now);
    EXPECT_EQ(now, bytes);
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  }
}

// Exclusions leave out a folder with its subfolders, one picture, and every
// folder of a name below a folder tree; thumbnail and system folders are left
// out by default, unless an entry names them itself.
TEST_F(AlbumTest, ExcludedFoldersAndPicturesAreLeftOut) {
  for (const wchar_t* folder : {L"photos\\@eaDir", L"photos\\sub\\.thumbnails", L"photos\\private",
                                L"photos\\private\\inner", L"photos\\Scans", L"other\\Scans"})
    CreateDirectoryW((root_ + L"\\" + folder).c_str(), nullptr);
  for (const wchar_t* file : {L"photos\\@eaDir\\1.jpg", L"photos\\sub\\.thumbnails\\s.jpg", L"photos\\private\\p.jpg",
                              L"photos\\private\\inner\\q.jpg", L"photos\\Scans\\scan.jpg", L"other\\Scans\\o.jpg"})
    Touch(file);
  ASSERT_TRUE(OpenAlbum("photos\\**\nexclude = photos\\private\nexclude = photos\\10.jpg\nexclude = **\\scans\n"
                        "other\\Scans\\*\n"));
  const Paths round = Sequence(7);
  EXPECT_EQ(round, Paths({"photos\\1.jpg", "photos\\2.gif", "photos\\sub\\s.tga", "photos\\sub\\deeper\\d.pcx",
                          "other\\Scans\\o.jpg", "photos\\1.jpg", "photos\\2.gif"}));
  ASSERT_TRUE(OpenAlbum("photos\\@eaDir\\*\n"));
  EXPECT_EQ(Next(), "photos\\@eaDir\\1.jpg") << "an entry that names the folder itself shows it";
}

// Over a tree of 10,000 pictures (2,000 under emulation) a whole round leaves
// out what the album excludes, and every call stays cheap. Making and
// removing the files takes most of the time under Wine (0.8 ms a file);
// PELLMAR_TREE_FOLDERS=100 gives the 100,000 pictures of a large collection.
TEST_F(AlbumTest, ExclusionsHoldOverALargeTree) {
  const char* asked = std::getenv("PELLMAR_TREE_FOLDERS");
  const int folders = asked ? std::max(2, std::atoi(asked)) : emulation::TimeScale() > 1 ? 2 : 10;
  constexpr int perFolder = 1000;
  CreateDirectoryW((root_ + L"\\tree").c_str(), nullptr);
  for (int f = 0; f < folders; ++f) {
    const std::wstring folder = L"tree\\f" + std::to_wstring(f);
    CreateDirectoryW((root_ + L"\\" + folder).c_str(), nullptr);
    for (int i = 0; i < perFolder; ++i) Touch(folder + L"\\" + std::to_wstring(i) + L".jpg");
    if (f % 3 == 0) {  // the thumbnails a NAS box writes beside the photos
      CreateDirectoryW((root_ + L"\\" + folder + L"\\@eaDir").c_str(), nullptr);
      for (int i = 0; i < 20; ++i) Touch(folder + L"\\@eaDir\\" + std::to_wstring(i) + L".jpg");
    }
  }
  CreateDirectoryW((root_ + L"\\tree\\f0\\Scans").c_str(), nullptr);
  Touch(L"tree\\f0\\Scans\\scan.jpg");
  ASSERT_TRUE(OpenAlbum("tree\\**\nexclude = tree\\f1\nexclude = tree\\f0\\5.jpg\nexclude = **\\scans\n"));
  const size_t expected = size_t(folders - 1) * perFolder - 1;
  std::set<std::string> shown;
  double longest = 0;
  for (size_t i = 0; i < expected; ++i) {
    const double start = measure::WineThreadSeconds();
    const std::string path = Next();
    longest = std::max(longest, measure::WineThreadSeconds() - start);
    ASSERT_FALSE(path.empty()) << "after " << i << " pictures";
    EXPECT_TRUE(path.rfind("tree\\f1\\", 0) != 0 && path != "tree\\f0\\5.jpg" &&
                path.find("@eaDir") == std::string::npos && path.find("Scans") == std::string::npos)
        << path;
    shown.insert(path);
  }
  EXPECT_EQ(shown.size(), expected);
  EXPECT_LE(longest, 0.03 * emulation::TimeScale());
  std::printf("a round of %zu pictures with exclusions: longest call %.3f s of CPU\n", expected, longest);
}

// The saver asks for the first picture right after opening the album, and
// again only a whole slide later: a small album names it at the first call.
TEST_F(AlbumTest, TheFirstCallNamesTheFirstPicture) {
  for (const char* album : {"a.jpg\nb.PNG\n", "photos\\**\n", "order = shuffled\nphotos\\*\n"}) {
    SCOPED_TRACE(album);
    ASSERT_TRUE(OpenAlbum(album));
    EXPECT_FALSE(Next().empty());
  }
}

TEST_F(AlbumTest, NoAlbumHandsOutNothing) {
  EXPECT_EQ(Call(), "");  // never opened
  EXPECT_FALSE(Library().open(nullptr, Ansi(root_ + L"\\missing.abm").c_str()));
  EXPECT_EQ(Call(), "");
  EXPECT_FALSE(Library().open(nullptr, Ansi(root_).c_str()));  // a folder
  EXPECT_EQ(Call(), "");
  EXPECT_FALSE(Library().open(nullptr, ""));
  EXPECT_EQ(Library().read(nullptr, AlbumPictureBmp), NoPictureHandle());
}

TEST_F(AlbumTest, ReadAlbumDecodesThePictureLastNamed) {
  const std::vector<uint8_t> pixels = {0, 0, 255, 0, 255, 0, 255, 0, 0,  // top row: red, green, blue
                                       1, 2, 3, 4, 5, 6, 7, 8, 9};
  WriteFile(root_ + L"\\pic.bmp", BmpFile(3, 2, pixels));
  WriteFile(root_ + L"\\broken.bmp", BmpFile(3, 2, pixels).substr(0, 20));
  ASSERT_TRUE(OpenAlbum("pic.bmp\nbroken.bmp\n"));
  EXPECT_EQ(Library().read(nullptr, AlbumPictureBmp), NoPictureHandle()) << "nothing named yet";

  ASSERT_EQ(Next(), "pic.bmp");
  DibHandle dib = Library().read(nullptr, AlbumPictureBmp);
  ASSERT_NE(dib, nullptr);
  ASSERT_NE(dib, NoPictureHandle());
  const auto* header = static_cast<const BITMAPINFOHEADER*>(GlobalLock(dib));
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->biSize, 40u);
  EXPECT_EQ(header->biWidth, 3);
  EXPECT_EQ(header->biHeight, 2);
  EXPECT_EQ(header->biBitCount, 24);
  EXPECT_EQ(header->biCompression, DWORD{BI_RGB});
  const auto* rows = reinterpret_cast<const uint8_t*>(header + 1);
  EXPECT_EQ(std::vector<uint8_t>(rows, rows + 9), std::vector<uint8_t>(pixels.begin() + 9, pixels.end()));
  EXPECT_EQ(std::vector<uint8_t>(rows + 12, rows + 21), std::vector<uint8_t>(pixels.begin(), pixels.begin() + 9));
  GlobalUnlock(dib);
  GlobalFree(dib);

  ASSERT_EQ(Next(), "broken.bmp");
  EXPECT_EQ(Library().read(nullptr, AlbumPictureBmp), NoPictureHandle());
}

// pairs = yes: when the picture shown and the next are both portraits (the
// JPEG one by its EXIF orientation), the library decodes the next one itself
// and shows it beside the first, and PD_GETFILE goes on after it. A next
// picture that is a landscape (a BMP, a JPEG known by its header), or that
// the library cannot decode (a PNG while the image loader is not loaded, a
// damaged JPEG), comes at its own turn.
TEST_F(AlbumTest, PortraitPairsAreHandedOutTogether) {
  const std::string portrait = BmpFile(6, 10, std::vector<uint8_t>(6 * 10 * 3, 0x80));
  const std::string landscape = BmpFile(10, 6, std::vector<uint8_t>(10 * 6 * 3, 0x80));
  for (const wchar_t* name : {L"p1.bmp", L"p2.bmp", L"p4.bmp", L"p6.bmp", L"p8.bmp", L"p10.bmp"}) WriteFile(root_ + L"\\" + name, portrait);
  WriteFile(root_ + L"\\l3.bmp", landscape);
  const JpegFixture turned{.width = 40, .height = 24, .quality = 75, .app1 = ExifWithThumbnail({}, 6)};
  const std::vector<uint8_t> jpeg = EncodeJpeg(turned, FlatSamples(turned, {128, 128, 128}));
  WriteFile(root_ + L"\\t7.jpg", std::string(jpeg.begin(), jpeg.end()));
  const JpegFixture wide{.width = 40, .height = 24, .quality = 75};
  const std::vector<uint8_t> wideJpeg = EncodeJpeg(wide, FlatSamples(wide, {128, 128, 128}));
  WriteFile(root_ + L"\\l5.jpg", std::string(wideJpeg.begin(), wideJpeg.end()));  // its header tells its shape
  WriteFile(root_ + L"\\g9.png", portrait);
  WriteFile(root_ + L"\\d11.jpg", std::string(jpeg.begin(), jpeg.begin() + 40));  // damaged
  const std::string pictures = "p1.bmp\np2.bmp\nl3.bmp\np4.bmp\nl5.jpg\np6.bmp\nt7.jpg\np8.bmp\ng9.png\np10.bmp\nd11.jpg\n";
  struct Case {
    const char* what;
    const char* setting;
    int width, height;
    Paths shown;  // what PD_GETFILE names, slide after slide
  };
  const Case cases[] = {
      {"pairs on a landscape window", "pairs = yes\n", 320, 240,
       {"p1.bmp", "l3.bmp", "p4.bmp", "l5.jpg", "p6.bmp", "p8.bmp", "g9.png", "p10.bmp", "d11.jpg", "p1.bmp"}},
      {"no pairs on a portrait window", "pairs = yes\n", 240, 320,
       {"p1.bmp", "p2.bmp", "l3.bmp", "p4.bmp", "l5.jpg", "p6.bmp", "t7.jpg", "p8.bmp", "g9.png", "p10.bmp"}},
      {"pairs = no", "", 320, 240,
       {"p1.bmp", "p2.bmp", "l3.bmp", "p4.bmp", "l5.jpg", "p6.bmp", "t7.jpg", "p8.bmp", "g9.png", "p10.bmp"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HWND window = CreateWindowExA(0, "STATIC", "album", WS_POPUP | WS_VISIBLE, 0, 0, c.width, c.height, nullptr,
                                  nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(OpenAlbum(c.setting + pictures));
    Paths shown;
    for (size_t i = 0; i < c.shown.size(); ++i) {
      shown.push_back(Next());
      // The saver's decode: the album library's own types here.
      const bool bmp = shown.back().size() > 4 && shown.back().substr(shown.back().size() - 4) == ".bmp";
      DibHandle dib = bmp ? Library().read(window, AlbumPictureBmp) : nullptr;
      Library().show(window, 0, dib == NoPictureHandle() ? nullptr : dib);
    }
    EXPECT_EQ(shown, c.shown);
    Library().free(window);
    DestroyWindow(window);
  }
}

TEST_F(AlbumTest, HugeAlbumsCostLittleAtEachCall) {
  // Rounds are read in the background: a call only hands out what a finished
  // round holds (Wine's thread clock moves in 10 ms steps). The first picture
  // shows at the first call after its round is read.
  const double MaxCallSeconds = 0.03 * emulation::TimeScale(), MaxSecondsToFirstPicture = 5 * emulation::TimeScale();
  struct Case {
    const char* what;
    std::string album;
    std::string wanted;  // the first picture named
    Paths round;         // then, when given, the pictures that follow
  };
  std::string missing;
  for (int i = 0; i < 5000; ++i) missing += "gone\\" + std::to_string(i) + ".jpg\n";
  // Pictures deleted from a folder that is there: each is looked at.
  std::string deleted;
  for (int i = 0; i < 99999; ++i) deleted += "other\\gone" + std::to_string(i) + ".jpg\n";
  // An album made on another machine: 200 folders that are not here.
  std::string manyMissing;
  for (int i = 0; i < 200000; ++i)
    manyMissing += "gone\\" + std::to_string(i / 1000) + "\\" + std::to_string(i) + ".jpg\n";
  std::string stars;
  for (int i = 0; i < 20000; ++i) stars += i % 2 ? "*\n" : ".\\*\n";
  // A folder that takes several calls to read, created out of order.
  CreateDirectoryW((root_ + L"\\big").c_str(), nullptr);
  CreateDirectoryW((root_ + L"\\big\\sub").c_str(), nullptr);
  constexpr int BigFolder = 1500;
  Paths big;
  for (int i = 0; i < BigFolder; ++i) Touch(L"big\\" + std::to_wstring((i * 7919) % BigFolder + 1) + L".jpg");
  for (int i = 2; i <= BigFolder; ++i) big.push_back("big\\" + std::to_string(i) + ".jpg");
  Touch(L"big\\sub\\x.png");
  big.push_back("big\\sub\\x.png");
  const Case cases[] = {
      {"1,500 pictures in a folder with a subfolder", "big\\**\nbig\\sub\n", "big\\1.jpg", big},
      {"20,000 lines naming the album's folder", stars + "c.bmp\nphotos\\**\nphotos\\sub\\*\n", "a.jpg",
       {"b.PNG", "c.bmp", "photos\\1.jpg", "photos\\2.gif", "photos\\10.jpg", "photos\\sub\\s.tga",
        "photos\\sub\\deeper\\d.pcx", "a.jpg"}},
      {"5,000 missing pictures before the one there is", missing + "other\\o.tif\n" + missing, "other\\o.tif",
       {}},
      {"99,999 pictures deleted from their folder before the one there is", deleted + "other\\o.tif\n",
       "other\\o.tif", {}},
      {"200,000 missing pictures in 200 missing folders before the one there is", manyMissing + "other\\o.tif\n",
       "other\\o.tif", {}},
      {"one line of 2 MiB before the one picture", std::string(2 << 20, 'x') + ".jpg\na.jpg\n", "a.jpg", {"a.jpg"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(OpenAlbum(c.album));
    const double opened = measure::WallSeconds();
    std::string named;
    double longest = 0;
    int calls = 0;
    for (const double end = measure::WallSeconds() + 30; named.empty() && measure::WallSeconds() < end; ++calls) {
      const double start = measure::WineThreadSeconds();
      named = Call();
      longest = std::max(longest, measure::WineThreadSeconds() - start);
      if (named.empty()) Sleep(2);
    }
    const double waited = measure::WallSeconds() - opened;
    std::printf("%s: first picture after %d calls, %.2f s, longest call %.3f s of CPU\n", c.what, calls, waited,
                longest);
    EXPECT_EQ(named, c.wanted);
    EXPECT_LE(longest, MaxCallSeconds);
    EXPECT_LE(waited, MaxSecondsToFirstPicture);
    EXPECT_EQ(Sequence(c.round.size()), c.round);
  }
}

size_t BusyHeapBlocks() {
  HANDLE heaps[64];
  const DWORD count = std::min<DWORD>(GetProcessHeaps(64, heaps), 64);
  size_t busy = 0;
  for (DWORD i = 0; i < count; ++i) {
    HeapLock(heaps[i]);
    PROCESS_HEAP_ENTRY entry{};
    while (HeapWalk(heaps[i], &entry))
      if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) ++busy;
    HeapUnlock(heaps[i]);
  }
  return busy;
}

TEST_F(AlbumTest, FreeAlbumLeavesNothingBehind) {
  WriteFile(root_ + L"\\pic.bmp", BmpFile(64, 48, std::vector<uint8_t>(64 * 48 * 3, 0x80)));
  HWND window = CreateWindowExA(0, "STATIC", "album", WS_POPUP | WS_VISIBLE, 0, 0, 320, 240, nullptr, nullptr,
                                nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  auto show = [&](int slides) {
    ASSERT_TRUE(OpenAlbum("order = shuffled\npic.bmp\nphotos\\**\n"));
    for (int i = 0; i < slides; ++i) {
      const std::string path = Next();
      DibHandle dib = path == "pic.bmp" ? Library().read(window, AlbumPictureBmp) : nullptr;
      Library().show(window, 0, dib == NoPictureHandle() ? nullptr : dib);
    }
    Library().free(window);
  };
  // First uses: state the platform and the runtime create lazily, some of it
  // only on a later round (seen once under load); a leak per round still
  // shows as twenty blocks or more below.
  for (int round = 0; round < 3; ++round) show(12);
  const size_t before = BusyHeapBlocks();
  // The shuffled round's files are written at every slide, and the platform's
  // file calls move a few blocks up and down (seen: -5 to +5): twenty rounds
  // make a leak of one block a round stand out from that.
  for (int round = 0; round < 20; ++round) show(12);
  EXPECT_LE(BusyHeapBlocks(), before + 6);
  DestroyWindow(window);
}

// The library's objects are in the process's live counts (win/live_objects.h,
// one block for every module): its display's bitmaps and memory DC are seen
// while a picture is shown, and every count is back where it started once
// the album is freed.
TEST_F(AlbumTest, ItsObjectsAreCountedAndAllComeBack) {
  WriteFile(root_ + L"\\pic.bmp", BmpFile(64, 48, std::vector<uint8_t>(64 * 48 * 3, 0x80)));
  HWND window = CreateWindowExA(0, "STATIC", "album", WS_POPUP | WS_VISIBLE, 0, 0, 320, 240, nullptr, nullptr,
                                nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  const win::LiveSnapshot start = win::TakeLiveSnapshot();
  ASSERT_TRUE(OpenAlbum("pic.bmp\n"));
  ASSERT_EQ(Next(), "pic.bmp");
  Library().show(window, 0, Library().read(window, AlbumPictureBmp));
  const win::LiveSnapshot showing = win::TakeLiveSnapshot();
  EXPECT_GT(showing[win::LiveKind::GdiObject], start[win::LiveKind::GdiObject]);
  EXPECT_GT(showing[win::LiveKind::DeviceContext], start[win::LiveKind::DeviceContext]);
  Library().free(window);
  EXPECT_EQ(win::TakeLiveSnapshot(), start);
  DestroyWindow(window);
}

}  // namespace
