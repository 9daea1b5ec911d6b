// The rendition store and its worker: the same bytes under the saver's
// endings, long and non-ANSI paths carried, originals that change or go,
// the size bound, stores that cannot be written, and two users at once (two
// workers in one process, and two processes).
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "decoders/album_decoders.h"
#include "display/exif_orientation.h"
#include "renditions/heif_decoder.h"
#include "renditions/rendition_decoders.h"
#include "renditions/renditions.h"
#include "scratch_files.h"
#include "win/ansi_text.h"

namespace {

using renditions::Renditions;
using Answer = Renditions::Answer;

std::string Ansi(const std::wstring& wide) {
  const int length = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string text(length, '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, text.data(), length, nullptr, nullptr);
  text.resize(length - 1);
  return text;
}

bool WriteBytes(const std::wstring& path, const std::string& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                  written == bytes.size();
  CloseHandle(file);
  return ok;
}

std::string ReadBytes(const std::string& ansiPath) {
  HANDLE file = CreateFileA(ansiPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "<missing>";
  std::string bytes;
  char chunk[65536];
  DWORD got = 0;
  while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) bytes.append(chunk, got);
  CloseHandle(file);
  return bytes;
}

bool Exists(const std::string& ansiPath) { return GetFileAttributesA(ansiPath.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Asks until the rendition is there (each Later lets the worker finish).
Answer HandOutWhenMade(Renditions& store, const std::wstring& path, std::string& ansiPath, std::string& reason) {
  char buffer[128];
  Answer answer = Answer::Later;
  for (int tries = 0; tries < 3 && answer == Answer::Later; ++tries) {
    answer = store.HandOut(path, buffer, sizeof buffer, reason);
    if (answer == Answer::Later) store.WaitIdle();
  }
  ansiPath = answer == Answer::Ready ? buffer : "";
  return answer;
}

// A drive without short names, and so no form of a long path.
bool NoShortNames(const std::wstring& path, char* buffer, int bufferSize) {
  std::string narrow = Ansi(path);
  buffer[0] = '\0';
  if (narrow.size() >= static_cast<size_t>(bufferSize) || narrow.find('?') != std::string::npos) return false;
  std::memcpy(buffer, narrow.c_str(), narrow.size() + 1);
  return true;
}

// Stands in for a decoder: a width x width picture whose pixels follow the
// original's size.
bool GreyPicture(const renditions::Original& original, picture::Picture& out, std::vector<uint8_t>&,
                 std::string& reason) {
  const uint32_t width = static_cast<uint32_t>(original.size);
  if (!picture::Allocate(out, width, width)) {
    reason = "memory is short";
    return false;
  }
  for (uint32_t y = 0; y < width; ++y) std::memset(out.row(y), static_cast<int>(y & 0xFF), size_t{width} * 3);
  return true;
}

class RenditionsTest : public testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    root_ = std::wstring(temp) + L"pellmar-renditions-" + std::to_wstring(GetCurrentProcessId());
    RemoveTree(root_);
    CreateDirectoryW(root_.c_str(), nullptr);
    pictures_ = root_ + L"\\pictures";
    store_ = root_ + L"\\store";
    CreateDirectoryW(pictures_.c_str(), nullptr);
  }
  void TearDown() override { RemoveTree(root_); }

  std::wstring Picture(const std::wstring& name, const std::string& bytes) {
    const std::wstring path = pictures_ + L"\\" + name;
    EXPECT_TRUE(WriteBytes(path, bytes)) << Ansi(path);
    return path;
  }

  std::wstring root_, pictures_, store_;
};

TEST_F(RenditionsTest, OtherEndingsGetTheSameBytesUnderTheSaversEnding) {
  struct Case {
    const wchar_t* name;
    const char* shownAs;
  };
  const Case cases[] = {{L"a.jpeg", ".jpg"}, {L"B.JPEG", ".jpg"}, {L"c.jpe", ".jpg"},
                        {L"d.jfif", ".jpg"}, {L"e.tiff", ".tif"}, {L"F.TIFF", ".tif"}};
  Renditions store(store_);
  for (const Case& c : cases) {
    SCOPED_TRACE(Ansi(c.name));
    const std::string bytes = "picture bytes of " + Ansi(c.name);
    const std::wstring path = Picture(c.name, bytes);
    char buffer[128];
    std::string reason;
    EXPECT_EQ(store.HandOut(path, buffer, sizeof buffer, reason), Answer::Later) << "made ahead, never waited for";
    EXPECT_STREQ(buffer, "");
    std::string shown;
    ASSERT_EQ(HandOutWhenMade(store, path, shown, reason), Answer::Ready) << reason;
    EXPECT_LT(shown.size(), 128u);
    EXPECT_EQ(_stricmp(shown.substr(shown.size() - 4).c_str(), c.shownAs), 0) << shown;
    EXPECT_EQ(ReadBytes(shown), bytes);
    EXPECT_EQ(ReadBytes(Ansi(path)), bytes) << "the original stays as it was";
  }
}

TEST_F(RenditionsTest, LongAndNonAnsiPathsWithoutShortNamesAreCarried) {
  std::wstring deep = pictures_;
  for (int i = 0; i < 4; ++i) {
    deep += L"\\a folder with a rather long name number " + std::to_wstring(i);
    CreateDirectoryW(deep.c_str(), nullptr);
  }
  const std::wstring longPath = deep + L"\\holiday.png";
  ASSERT_TRUE(WriteBytes(longPath, "long"));
  ASSERT_GT(longPath.size(), 127u);
  const std::wstring foreign = Picture(L"\u0424\u043e\u0442\u043e \u5199\u771f.jpg", "foreign");
  std::string narrow;
  ASSERT_FALSE(win::AnsiExactly(foreign, narrow)) << "the test needs a name outside the code page";

  Renditions store(store_, renditions::DefaultMaxStoreBytes, nullptr, NoShortNames);
  for (const auto& [path, bytes, ending] :
       {std::tuple{longPath, "long", ".PNG"}, std::tuple{foreign, "foreign", ".JPG"}}) {
    std::string shown, reason;
    ASSERT_EQ(HandOutWhenMade(store, path, shown, reason), Answer::Ready) << reason;
    EXPECT_EQ(shown.substr(shown.size() - 4), ending);
    EXPECT_EQ(ReadBytes(shown), bytes);
  }
  // A short path needs none: the worker says so, and the caller hands the path itself out.
  const std::wstring plain = Picture(L"plain.png", "plain");
  store.Prepare(plain);
  store.WaitIdle();
  EXPECT_TRUE(FilesIn(store_).size() == 2u);
}

TEST_F(RenditionsTest, ChangedOriginalsGetNewRenditionsAndGoneOnesLoseThem) {
  Renditions store(store_);
  const std::wstring path = Picture(L"round.jpeg", "first round");
  std::string first, second, reason;
  ASSERT_EQ(HandOutWhenMade(store, path, first, reason), Answer::Ready) << reason;
  EXPECT_EQ(ReadBytes(first), "first round");
  store.WaitIdle();  // the worker's last look at the rendition (a link: the original's file) is over

  // Written anew (not in place, as editors save): other bytes, another time.
  DeleteFileW(path.c_str());
  Picture(L"round.jpeg", "second round, longer");
  ASSERT_EQ(HandOutWhenMade(store, path, second, reason), Answer::Ready) << reason;
  EXPECT_NE(second, first);
  EXPECT_EQ(ReadBytes(second), "second round, longer");
  EXPECT_FALSE(Exists(first)) << "the old rendition is dropped";

  store.WaitIdle();
  DeleteFileW(path.c_str());
  char buffer[128];
  EXPECT_EQ(store.HandOut(path, buffer, sizeof buffer, reason), Answer::Skip);
  EXPECT_EQ(reason, "") << "a picture that is gone is skipped silently, as before";
  store.WaitIdle();
  EXPECT_FALSE(Exists(second));
  EXPECT_TRUE(FilesIn(store_).empty());
}

TEST_F(RenditionsTest, TheStoreKeepsItsBoundDroppingTheLeastRecentlyShown) {
  // Decoded renditions of 100 x 100 pixels: 30,054 bytes each; room for four.
  const uint64_t bound = 4 * 30054 + 100;
  Renditions store(store_, bound, GreyPicture);
  std::vector<std::string> shown;
  for (int i = 0; i < 6; ++i) {
    // The originals' sizes give the pictures' widths: 100 bytes each.
    const std::wstring path = Picture(L"p" + std::to_wstring(i) + L".webp", std::string(100, 'x'));
    std::string made, reason;
    ASSERT_EQ(HandOutWhenMade(store, path, made, reason), Answer::Ready) << reason;
    EXPECT_EQ(made.substr(made.size() - 4), ".bmp");
    EXPECT_EQ(ReadBytes(made).size(), 30054u);
    shown.push_back(made);
    if (i == 0) {  // p0 is shown again later than p1 and p2
      Sleep(20);
    }
    Sleep(20);  // the file times tell the order apart
    if (i == 2) {
      std::string again;
      ASSERT_EQ(HandOutWhenMade(store, pictures_ + L"\\p0.webp", again, reason), Answer::Ready);
      store.WaitIdle();
      Sleep(20);
    }
  }
  store.WaitIdle();
  uint64_t total = 0;
  for (const std::wstring& name : FilesIn(store_)) total += ReadBytes(Ansi(store_ + L"\\" + name)).size();
  EXPECT_LE(total, bound);
  EXPECT_TRUE(Exists(shown[0])) << "shown again, so kept";
  EXPECT_FALSE(Exists(shown[1]));
  EXPECT_TRUE(Exists(shown[5]));
}

TEST_F(RenditionsTest, AStoreThatCannotBeWrittenSkipsThePictureWithItsReason) {
  // The profile's folder is a file here: no store can be made below it.
  ASSERT_TRUE(WriteBytes(root_ + L"\\profile", "not a folder"));
  Renditions store(root_ + L"\\profile\\Pellmar\\Renditions");
  const std::wstring path = Picture(L"cannot.jpeg", "bytes");
  char buffer[128];
  std::string reason;
  EXPECT_EQ(store.HandOut(path, buffer, sizeof buffer, reason), Answer::Skip);
  EXPECT_NE(reason.find("cannot make the rendition folder"), std::string::npos) << reason;

  // A decoder that gives no picture: its reason, and no file.
  Renditions decoding(store_, renditions::DefaultMaxStoreBytes, nullptr);
  const std::wstring webp = Picture(L"bad.webp", "RIFF");
  std::string shown;
  EXPECT_EQ(HandOutWhenMade(decoding, webp, shown, reason), Answer::Skip);
  EXPECT_NE(reason, "");
  EXPECT_TRUE(FilesIn(store_).empty());
}

// A drive the test command mounts small (full) or read-only, when it does.
TEST_F(RenditionsTest, AFullOrReadOnlyDriveLeavesNoHalfWrittenRendition) {
  struct Case {
    const char* variable;
    const char* reasonPart;
  };
  for (const Case& c : {Case{"PELLMAR_FULL_DRIVE", "disk is full"}, Case{"PELLMAR_READONLY_DRIVE", "error"}}) {
    const char* folder = std::getenv(c.variable);
    if (!folder || !*folder) {
      std::printf("%s not set: case left out\n", c.variable);
      continue;
    }
    SCOPED_TRACE(c.variable);
    const std::wstring drive = win::WideFromAnsi(folder) + L"\\store";
    RemoveTree(drive);
    Renditions store(drive, renditions::DefaultMaxStoreBytes, GreyPicture);
    // More than the small drive holds: a decoded one of 1000 x 1000 pixels
    // (3 MB), and a copy of 2 MB (no link reaches another drive).
    std::string shown, reason;
    for (const std::wstring& path :
         {Picture(L"big.webp", std::string(1000, 'x')), Picture(L"big.jfif", std::string(2 << 20, 'j'))}) {
      SCOPED_TRACE(Ansi(path));
      const std::string before = ReadBytes(Ansi(path));
      EXPECT_EQ(HandOutWhenMade(store, path, shown, reason), Answer::Skip);
      EXPECT_NE(reason.find(c.reasonPart), std::string::npos) << reason;
      EXPECT_TRUE(FilesIn(drive).empty()) << "no temporary or half-written file stays";
      EXPECT_EQ(ReadBytes(Ansi(path)), before);
    }
    // A small one still fits on the full drive's remaining room, and shows.
    if (std::string(c.variable) == "PELLMAR_FULL_DRIVE") {
      const std::wstring small = Picture(L"small.jpeg", "small");
      EXPECT_EQ(HandOutWhenMade(store, small, shown, reason), Answer::Ready) << reason;
    }
    RemoveTree(drive);
  }
}

TEST_F(RenditionsTest, TwoUsersOfOneStoreAtOnce) {
  std::vector<std::wstring> paths;
  for (int i = 0; i < 20; ++i)
    paths.push_back(Picture(L"shared" + std::to_wstring(i) + (i % 2 ? L".webp" : L".jfif"), std::string(60 + i, 'y')));
  // Two workers of their own, as a preview and a full-screen saver have.
  Renditions first(store_, renditions::DefaultMaxStoreBytes, GreyPicture);
  Renditions second(store_, renditions::DefaultMaxStoreBytes, GreyPicture);
  std::vector<std::string> seen[2];
  auto run = [&](Renditions& store, std::vector<std::string>& out) {
    for (const std::wstring& path : paths) store.Prepare(path);
    for (const std::wstring& path : paths) {
      std::string shown, reason;
      if (HandOutWhenMade(store, path, shown, reason) == Answer::Ready) out.push_back(ReadBytes(shown));
    }
  };
  std::thread other([&] { run(second, seen[1]); });
  run(first, seen[0]);
  other.join();
  ASSERT_EQ(seen[0].size(), paths.size());
  EXPECT_EQ(seen[0], seen[1]) << "both see every rendition whole";
  for (const std::wstring& name : FilesIn(store_)) EXPECT_EQ(name.find(L".tmp"), std::wstring::npos);
}

// The rendition GreyPicture gives an original of `width` bytes, as the
// store writes it: a 24-bit BMP file, rows bottom-up.
std::string GreyBitmap(uint32_t width) {
  const size_t stride = (size_t{width} * 3 + 3) & ~size_t{3};
  BITMAPFILEHEADER header{};
  BITMAPINFOHEADER info{};
  header.bfType = 0x4D42;
  header.bfOffBits = sizeof header + sizeof info;
  header.bfSize = static_cast<DWORD>(header.bfOffBits + stride * width);
  info.biSize = sizeof info;
  info.biWidth = static_cast<LONG>(width);
  info.biHeight = static_cast<LONG>(width);
  info.biPlanes = 1;
  info.biBitCount = 24;
  info.biSizeImage = static_cast<DWORD>(stride * width);
  std::string file(reinterpret_cast<const char*>(&header), sizeof header);
  file.append(reinterpret_cast<const char*>(&info), sizeof info);
  for (uint32_t bottom = 0; bottom < width; ++bottom) {
    std::string row(stride, '\0');
    std::memset(row.data(), static_cast<int>((width - 1 - bottom) & 0xFF), size_t{width} * 3);
    file += row;
  }
  return file;
}

uint64_t StoreBytes(const std::wstring& folder) {
  uint64_t total = 0;
  for (const std::wstring& name : FilesIn(folder)) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (name.find(L".bmp") != std::wstring::npos &&
        GetFileAttributesExW((folder + L"\\" + name).c_str(), GetFileExInfoStandard, &data))
      total += (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
  }
  return total;
}

// A show's use of the store, as in the album library: three rounds through
// the pictures, the next three prepared ahead of each, every rendition read
// as soon as it is handed out. Counts what it saw; each rendition read must
// be whole and right (one trimmed by the other process meanwhile may be gone).
struct ShowSeen {
  int shown = 0, gone = 0;
  std::vector<std::string> faults;
  uint64_t largestStore = 0;
};
ShowSeen ShowFromStore(const std::wstring& folder, uint64_t bound, const std::vector<std::wstring>& paths,
                       const std::vector<std::string>& expected) {
  Renditions store(folder, bound, GreyPicture);
  ShowSeen seen;
  for (int round = 0; round < 3; ++round)
    for (size_t i = 0; i < paths.size(); ++i) {
      for (size_t ahead = 1; ahead <= 3; ++ahead) store.Prepare(paths[(i + ahead) % paths.size()]);
      std::string shown, reason;
      if (HandOutWhenMade(store, paths[i], shown, reason) != Answer::Ready) {
        seen.faults.push_back(Ansi(paths[i]) + ": no rendition: " + reason);
        continue;
      }
      const std::string bytes = ReadBytes(shown);
      if (bytes == "<missing>")
        ++seen.gone;
      else if (bytes != expected[i])
        seen.faults.push_back(shown + ": " + std::to_string(bytes.size()) + " bytes, not the rendition");
      else
        ++seen.shown;
      seen.largestStore = std::max(seen.largestStore, StoreBytes(folder));
    }
  store.WaitIdle();
  return seen;
}

// Two processes (a preview and a full-screen saver) make and show renditions
// in one store at once, with a bound that makes them trim each other's. The
// test program starts a second instance of itself for this case, which finds
// the first one's folders in PELLMAR_RENDITIONS_PARTNER.
TEST_F(RenditionsTest, TwoProcessesShareOneStore) {
  const char* partner = std::getenv("PELLMAR_RENDITIONS_PARTNER");
  const std::wstring root = partner ? win::WideFromAnsi(partner) : root_;
  std::vector<std::wstring> paths;
  std::vector<std::string> expected;
  for (int i = 0; i < 24; ++i) {
    // Decoded ones of 100 to 123 pixels a side (the original's size), and
    // copies or links of the same bytes.
    const bool decoded = i % 3 != 0;
    const std::string bytes(decoded ? 100 + i : 50 + i, decoded ? 'd' : 's');
    const std::wstring path = root + L"\\pictures\\both" + std::to_wstring(i) + (decoded ? L".webp" : L".jfif");
    if (!partner) ASSERT_TRUE(WriteBytes(path, bytes));
    paths.push_back(path);
    expected.push_back(decoded ? GreyBitmap(static_cast<uint32_t>(bytes.size())) : bytes);
  }
  const uint64_t largest = GreyBitmap(123).size();
  const uint64_t bound = 6 * largest;  // about a third of the decoded ones
  const std::wstring folder = root + L"\\store";
  if (partner) {
    HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, std::getenv("PELLMAR_RENDITIONS_READY"));
    ASSERT_NE(ready, nullptr);
    SetEvent(ready);
    CloseHandle(ready);
    const ShowSeen seen = ShowFromStore(folder, bound, paths, expected);
    EXPECT_TRUE(seen.faults.empty()) << seen.faults.front();
    EXPECT_GT(seen.shown, 0);
    return;
  }

  const std::string readyName = "PellmarRenditionsPartner" + std::to_string(GetCurrentProcessId());
  HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, readyName.c_str());
  SetEnvironmentVariableA("PELLMAR_RENDITIONS_PARTNER", Ansi(root_).c_str());
  SetEnvironmentVariableA("PELLMAR_RENDITIONS_READY", readyName.c_str());
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring command = L"\"" + std::wstring(self) + L"\" --gtest_filter=RenditionsTest.TwoProcessesShareOneStore";
  STARTUPINFOW startup{sizeof startup};
  PROCESS_INFORMATION other{};
  const bool started =
      CreateProcessW(self, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &other);
  SetEnvironmentVariableA("PELLMAR_RENDITIONS_PARTNER", nullptr);
  SetEnvironmentVariableA("PELLMAR_RENDITIONS_READY", nullptr);
  ASSERT_TRUE(started) << GetLastError();
  EXPECT_EQ(WaitForSingleObject(ready, 60000), WAIT_OBJECT_0) << "the second process did not start";
  const ShowSeen seen = ShowFromStore(folder, bound, paths, expected);
  EXPECT_EQ(WaitForSingleObject(other.hProcess, 300000), WAIT_OBJECT_0);
  DWORD code = 1;
  GetExitCodeProcess(other.hProcess, &code);
  CloseHandle(other.hThread);
  CloseHandle(other.hProcess);
  CloseHandle(ready);
  EXPECT_EQ(code, 0u) << "the second process saw a fault (its output above)";
  EXPECT_TRUE(seen.faults.empty()) << seen.faults.front();
  EXPECT_GE(seen.shown, static_cast<int>(paths.size())) << seen.gone << " gone";
  // Each process trims after a sixteenth of the bound written: the store
  // stays within the bound and what two such writers may add before a trim.
  EXPECT_LE(seen.largestStore, bound + 2 * (bound / 16 + largest));
  Renditions last(folder, bound, GreyPicture);  // the next user trims at its first rendition
  const std::wstring extra = Picture(L"after.webp", std::string(100, 'd'));
  std::string shown, reason;
  EXPECT_EQ(HandOutWhenMade(last, extra, shown, reason), Answer::Ready) << reason;
  last.WaitIdle();
  EXPECT_LE(StoreBytes(folder), bound);
  for (const std::wstring& name : FilesIn(folder)) EXPECT_EQ(name.find(L".tmp"), std::wstring::npos) << Ansi(name);
  std::printf("two processes: %d shown here, %d trimmed by the other meanwhile, the store at most %llu of %llu bytes\n",
              seen.shown, seen.gone, static_cast<unsigned long long>(seen.largestStore),
              static_cast<unsigned long long>(bound));
}

// A PAM file of RGBA pixels, as dwebp writes it.
struct Rgba {
  int width = 0, height = 0;
  std::string pixels;
};
bool ReadPam(const std::string& bytes, Rgba& pam) {
  const size_t end = bytes.find("ENDHDR\n");
  if (end == std::string::npos || std::sscanf(bytes.c_str(), "P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4", &pam.width,
                                              &pam.height) != 2)
    return false;
  pam.pixels = bytes.substr(end + 7);
  return pam.pixels.size() == size_t(pam.width) * pam.height * 4;
}

// The mean difference a channel between what the saver shows of the
// rendition (the album library's BMP decode) and the direct decode, its
// alpha over black as PNG alpha is shown.
double MeanError(const picture::Picture& shown, const Rgba& direct) {
  double sum = 0;
  for (int y = 0; y < direct.height; ++y)
    for (int x = 0; x < direct.width; ++x) {
      const uint8_t* rgba = reinterpret_cast<const uint8_t*>(direct.pixels.data()) + (size_t(y) * direct.width + x) * 4;
      const uint8_t* bgr = shown.row(y) + size_t(x) * 3;
      for (int c = 0; c < 3; ++c) sum += std::abs(bgr[2 - c] - (rgba[c] * rgba[3] + 127) / 255);
    }
  return sum / (3.0 * direct.width * direct.height);
}

// The cases tests/renditions/webp_cases.py writes (Debian's cwebp and
// img2webp) with their direct decodes (dwebp), when the test command runs it.
TEST_F(RenditionsTest, WebpPicturesShowAsTheirDirectDecode) {
  const char* cases = std::getenv("PELLMAR_WEBP_CASES");
  if (!cases || !*cases) GTEST_SKIP() << "PELLMAR_WEBP_CASES not set";
  Renditions store(store_, renditions::DefaultMaxStoreBytes, renditions::DecodeForRendition);
  for (const char* name : {"lossy", "lossless", "lossy_alpha", "lossless_alpha", "animated", "dated"}) {
    SCOPED_TRACE(name);
    const std::string base = std::string(cases) + "\\" + name;
    Rgba direct;
    ASSERT_TRUE(ReadPam(ReadBytes(base + ".pam"), direct));
    std::string shown, reason;
    ASSERT_EQ(HandOutWhenMade(store, win::WideFromAnsi(base + ".webp"), shown, reason), Answer::Ready) << reason;
    ASSERT_EQ(shown.substr(shown.size() - 4), ".bmp");
    picture::Picture decoded;
    ASSERT_TRUE(album_decoders::DecodeFileByTypeCode(AlbumPictureBmp, shown.c_str(), decoded));
    ASSERT_EQ(decoded.width, uint32_t(direct.width));
    ASSERT_EQ(decoded.height, uint32_t(direct.height));
    EXPECT_LE(MeanError(decoded, direct), 2.0);
    EXPECT_LE(MeanError(decoded, direct), 0.01) << "the same decoder: the same pixels";
  }
  // The caption's date comes from the original's EXIF chunk.
  const album_display::PhotoFacts facts =
      album_display::PhotoFactsFromFile(win::WideFromAnsi(std::string(cases) + "\\dated.webp").c_str());
  EXPECT_TRUE(facts.dated);
  EXPECT_EQ(facts.taken.year, 2021);
  EXPECT_EQ(facts.taken.month, 7);
  EXPECT_EQ(facts.taken.day, 14);
  EXPECT_EQ(facts.orientation, album_display::OrientationNormal);
}

TEST_F(RenditionsTest, DamagedWebpFilesGiveNoPictureWithTheirReason) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* reasonPart;
  };
  const std::string riff = std::string("RIFF\x24\0\0\0WEBPVP8L\x18\0\0\0\x2f", 21);
  const Case cases[] = {
      {"not WebP", "RIFF....AVI LIST", "not a WebP"},
      {"empty", "", "ends early"},
      {"lossless header claiming 16384 x 16384, no data",
       riff + std::string("\xff\xff\xff\xff\x10\0\0\0\0\0\0\0\0\0\0\0", 16), "webp:"},
  };
  Renditions store(store_, renditions::DefaultMaxStoreBytes, renditions::DecodeForRendition);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::wstring path = Picture(win::WideFromAnsi(std::string(c.what) + ".webp"), c.bytes);
    std::string shown, reason;
    EXPECT_EQ(HandOutWhenMade(store, path, shown, reason), Answer::Skip);
    EXPECT_NE(reason.find(c.reasonPart), std::string::npos) << reason;
  }
  EXPECT_TRUE(FilesIn(store_).empty());
}

// The cases tests/renditions/heif_cases.py writes (Debian's heif-enc and
// avifenc, and an irot box added to one) with their direct decodes
// (heif-convert for HEIC, avifdec for AVIF), when the test command runs it.
TEST_F(RenditionsTest, HeifPicturesShowAsTheirDirectDecode) {
  const char* cases = std::getenv("PELLMAR_HEIF_CASES");
  if (!cases || !*cases) GTEST_SKIP() << "PELLMAR_HEIF_CASES not set";
  ASSERT_TRUE(renditions::HeifAvailable()) << "libheif.dll beside the test program";
  struct Case {
    const char* name;
    const char* ending;
  };
  Renditions store(store_, renditions::DefaultMaxStoreBytes, renditions::DecodeForRendition);
  for (const Case& c : {Case{"heic", ".heic"}, Case{"heic_alpha", ".heic"}, Case{"heic_10bit", ".heic"},
                        Case{"heic_rotated", ".heic"}, Case{"heic_grid", ".heic"}, Case{"avif", ".avif"},
                        Case{"avif_10bit", ".avif"}, Case{"avif_alpha", ".avif"}, Case{"avif_animated", ".avif"}}) {
    SCOPED_TRACE(c.name);
    const std::string base = std::string(cases) + "\\" + c.name;
    Rgba direct;
    ASSERT_TRUE(ReadPam(ReadBytes(base + ".pam"), direct));
    std::string shown, reason;
    ASSERT_EQ(HandOutWhenMade(store, win::WideFromAnsi(base + c.ending), shown, reason), Answer::Ready) << reason;
    picture::Picture decoded;
    ASSERT_TRUE(album_decoders::DecodeFileByTypeCode(AlbumPictureBmp, shown.c_str(), decoded));
    ASSERT_EQ(decoded.width, uint32_t(direct.width)) << "turned the right way, once";
    ASSERT_EQ(decoded.height, uint32_t(direct.height));
    const double error = MeanError(decoded, direct);
    std::printf("%-14s %4d x %-4d mean error %.3f levels a channel\n", c.name, direct.width, direct.height, error);
    EXPECT_LE(error, 2.0);
  }
  // The turned photo's EXIF (orientation 6, as phones write it beside irot)
  // gives the caption its date, and no second turn.
  std::string shown, reason;
  char buffer[128];
  std::wstring facts;
  ASSERT_EQ(store.HandOut(win::WideFromAnsi(std::string(cases) + "\\heic_rotated.heic"), buffer, sizeof buffer,
                          reason, &facts),
            Answer::Ready);
  ASSERT_NE(facts, L"");
  const album_display::PhotoFacts read = album_display::PhotoFactsFromFile(facts.c_str());
  EXPECT_TRUE(read.dated);
  EXPECT_EQ(read.taken.year, 2022);
  EXPECT_EQ(read.taken.day, 5);
  EXPECT_EQ(read.orientation, album_display::OrientationNormal);
}

// Files whose items claim more than the per-picture cap allows, and damaged
// ones: no picture, the reason, no rendition. The claims are written by
// tests/renditions/heif_cases.py.
TEST_F(RenditionsTest, HeifFilesOverTheCapOrDamagedGiveNoPictureWithTheirReason) {
  const char* cases = std::getenv("PELLMAR_HEIF_CASES");
  if (!cases || !*cases) GTEST_SKIP() << "PELLMAR_HEIF_CASES not set";
  struct Case {
    const char* what;
    std::string bytes;
    const char* reasonPart;
  };
  const Case table[] = {
      {"every size box claiming 60000 x 60000", ReadBytes(std::string(cases) + "\\hostile_claim.heic"),
       "exceeds the maximum image size 18918x18918"},
      {"a grid's tile an overlay on a canvas over the cap", ReadBytes(std::string(cases) + "\\hostile_overlay.heic"),
       "exceeds the maximum image size 18918x18918"},
      {"an AVIF item without data", ReadBytes(std::string(cases) + "\\hostile_empty.avif"), "heif: "},
      {"empty", "", "heif: "},
      {"not HEIF", std::string("\0\0\0\x18" "ftypmp42\0\0\0\0mp42isom", 24), "heif: "},
  };
  Renditions store(store_, renditions::DefaultMaxStoreBytes, renditions::DecodeForRendition);
  for (const Case& c : table) {
    SCOPED_TRACE(c.what);
    const std::wstring path = Picture(win::WideFromAnsi(std::string(c.what) + ".heic"), c.bytes);
    std::string shown, reason;
    EXPECT_EQ(HandOutWhenMade(store, path, shown, reason), Answer::Skip);
    EXPECT_NE(reason.find(c.reasonPart), std::string::npos) << reason;
    EXPECT_EQ(reason.find('\n'), std::string::npos) << reason;
    std::printf("%-50s %s\n", c.what, reason.c_str());
  }
  EXPECT_TRUE(FilesIn(store_).empty());
}

}  // namespace
