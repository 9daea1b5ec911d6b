// KoDll.dll as the saver uses it: loaded by file name, entry points looked up
// by their export names, pictures checked pixel by pixel after unpacking the
// returned bitmaps. Fixtures are written by the test itself.
#include <gtest/gtest.h>
#include <windows.h>
#include <objbase.h>
#include <psapi.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "debug_output.h"
#include "fpx_bytes.h"
#include "hostile_budget.h"
#include "hostile_png_gif.h"
#include "measure.h"
#include "pellmar/saver_libraries.h"
#include "picture_rows.h"
#include "psd_writer.h"
#include "unpack_dib.h"
#include "win/late_bound.h"

namespace {

using namespace pnggiftest;

std::string WindowsPath(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return "Z:" + path;
}

struct Library {
  HMODULE module = nullptr;
  KoLoadFileProc gif = nullptr, fpx = nullptr, psd = nullptr, png = nullptr;
  KoLoadLvfFileProc lvf = nullptr;
};

const Library& KoDll() {
  static Library library = [] {
    Library l;
    l.module = LoadLibraryA(WindowsPath(KODLL_PATH).c_str());
    if (!l.module) return l;
    l.gif = win::late_bound::KoLoadGifFile.In(l.module);
    l.fpx = win::late_bound::KoLoadFpxFile.In(l.module);
    l.psd = win::late_bound::KoLoadPsdFile.In(l.module);
    l.png = win::late_bound::KoLoadPngFile.In(l.module);
    l.lvf = win::late_bound::KoLoadLvfFile.In(l.module);
    return l;
  }();
  return library;
}

// Writes the bytes to a file of the given name in the test's temp folder.
std::string WriteFixture(const std::string& name, const Bytes& bytes) {
  char folder[MAX_PATH];
  GetTempPathA(MAX_PATH, folder);
  const std::string path = std::string(folder) + "kodll_test_" + name;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file) {
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  }
  return path;
}

// Calls the loader and unpacks what it returns. False for -1; any other
// failure (0, a malformed bitmap) fails the test.
bool Load(KoLoadFileProc load, const std::string& path, picture::Picture& out) {
  out = picture::Picture{};
  const DibHandle dib = load(path.c_str());
  if (dib == NoPictureHandle()) return false;
  EXPECT_NE(dib, nullptr) << "failures must give -1, not 0";
  if (!dib) return false;
  const auto* header = static_cast<const BITMAPINFOHEADER*>(GlobalLock(dib));
  EXPECT_EQ(header->biBitCount, 24);
  EXPECT_GT(header->biHeight, 0) << "rows must be bottom-up";
  GlobalUnlock(dib);
  EXPECT_TRUE(UnpackDib(dib, out));
  GlobalFree(dib);
  return true;
}

void ExpectPixels(const picture::Picture& got, uint32_t width, uint32_t height, const Bytes& bgr,
                  int tolerance = 0) {
  ASSERT_EQ(got.width, width);
  ASSERT_EQ(got.height, height);
  const Bytes pixels = TopDownPixels(got);
  ASSERT_EQ(pixels.size(), bgr.size());
  for (size_t i = 0; i < bgr.size(); ++i)
    ASSERT_LE(std::abs(int{pixels[i]} - int{bgr[i]}), tolerance)
        << "pixel " << (i / 3) % width << "," << i / 3 / width << " channel " << i % 3;
}

TEST(KoDll, ExportsEveryEntryPoint) {
  const Library& l = KoDll();
  ASSERT_NE(l.module, nullptr);
  EXPECT_NE(l.gif, nullptr);
  EXPECT_NE(l.fpx, nullptr);
  EXPECT_NE(l.psd, nullptr);
  EXPECT_NE(l.png, nullptr);
  EXPECT_NE(l.lvf, nullptr);
}

TEST(KoDll, PngOfEveryKindGivesItsPixels) {
  const PngCase cases[] = {
      {"grey1", 0, 1}, {"grey2", 0, 2}, {"grey4", 0, 4}, {"grey8", 0, 8}, {"grey16", 0, 16},
      {"grey8-key", 0, 8, false, true},
      {"rgb8", 2, 8}, {"rgb16", 2, 16},
      {"palette1", 3, 1}, {"palette2", 3, 2}, {"palette4", 3, 4}, {"palette8", 3, 8},
      {"palette8-trns", 3, 8, false, true}, {"palette4-trns", 3, 4, false, true}, {"palette1-trns", 3, 1, false, true},
      {"greyalpha8", 4, 8}, {"greyalpha16", 4, 16},
      {"rgba8", 6, 8}, {"rgba16", 6, 16},
      {"rgb8-interlaced", 2, 8, true}, {"palette4-trns-interlaced", 3, 4, true, true},
      {"rgba16-interlaced", 6, 16, true},
      // Wider than one conversion tile: converted in column pieces.
      {"rgba8-very-wide", 6, 8, false, false, 70001, 2},
  };
  ASSERT_NE(KoDll().png, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = WriteFixture(std::string(c.name) + ".png", EncodePng(c));
    picture::Picture got;
    ASSERT_TRUE(Load(KoDll().png, path, got));
    ExpectPixels(got, c.width, c.height, ExpectedPng(c), 1);
    DeleteFileA(path.c_str());
  }
}

TEST(KoDll, GifShowsItsFirstFrameOnABlackScreen) {
  // A 3 x 2 first frame at 1, 1 on a 5 x 4 screen, red (index 0) transparent;
  // the second frame would paint everything white.
  const Bytes file = Gif(5, 4, {GifImage(1, 1, 3, 2, {0, 1, 2, 3, 0, 1}, 0),
                                GifImage(0, 0, 5, 4, Bytes(20, 3), -1)});
  const uint8_t k[3] = {0, 0, 0}, g[3] = {0, 255, 0}, b[3] = {255, 0, 0}, w[3] = {255, 255, 255};
  const uint8_t* expected[4][5] = {{k, k, k, k, k}, {k, k, g, b, k}, {k, w, k, g, k}, {k, k, k, k, k}};
  Bytes bgr;
  for (auto& row : expected)
    for (const uint8_t* pixel : row) bgr.insert(bgr.end(), pixel, pixel + 3);

  const std::string path = WriteFixture("frames.gif", file);
  picture::Picture got;
  ASSERT_TRUE(Load(KoDll().gif, path, got));
  ExpectPixels(got, 5, 4, bgr);
  DeleteFileA(path.c_str());
}

TEST(KoDll, PsdOfEveryModeGivesItsPixels) {
  for (const auto& sample : psdtest::Samples()) {
    SCOPED_TRACE(sample.name);
    const std::string path = WriteFixture(sample.name + ".psd", psdtest::Encode(sample.doc));
    picture::Picture got;
    ASSERT_TRUE(Load(KoDll().psd, path, got));
    ExpectPixels(got, sample.doc.width, sample.doc.height, sample.bgr);
    DeleteFileA(path.c_str());
  }
}


TEST(KoDll, DamagedFilesGiveMinusOne) {
  const Bytes png = EncodePng({"rgb8", 2, 8});
  const Bytes gif = Gif(5, 4, {GifImage(1, 1, 3, 2, {0, 1, 2, 3, 0, 1}, 0)});
  const Bytes psd = psdtest::Encode(psdtest::MakeSample(3, 8, true).doc);
  struct Case {
    const char* name;
    KoLoadFileProc load;
    Bytes file;
  };
  const Case cases[] = {
      {"png cut in its data", KoDll().png, Cut(png, png.size() / 2)},
      {"png cut after the header", KoDll().png, Cut(png, 33)},
      {"png of width 0", KoDll().png, PngSized(png, 0, PngHeight)},
      {"png of 60000 x 60000 pixels", KoDll().png, PngSized(png, 60000, 60000)},
      {"empty png", KoDll().png, {}},
      {"text as png", KoDll().png, Bytes{'h', 'e', 'l', 'l', 'o'}},
      {"gif cut in its header", KoDll().gif, Cut(gif, 10)},
      {"gif without an image", KoDll().gif, Cut(gif, 25)},
      {"gif with a 65535 x 65535 screen", KoDll().gif, Patched(gif, 6, {0xFF, 0xFF, 0xFF, 0xFF})},
      {"psd cut in its data", KoDll().psd, Cut(psd, psd.size() - 1)},
      {"psd with a wrong signature", KoDll().psd, Patched(psd, 0, {'8', 'B', 'P', 'X'})},
      {"psd claiming 18000 x 18000 pixels", KoDll().psd, Patched(psd, 14, {0, 0, 0x46, 0x50, 0, 0, 0x46, 0x50})},
      {"png given to the psd loader", KoDll().psd, png},
      {"empty psd", KoDll().psd, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = WriteFixture("damaged", c.file);
    EXPECT_EQ(c.load(path.c_str()), NoPictureHandle());
    DeleteFileA(path.c_str());
  }
  for (KoLoadFileProc load : {KoDll().png, KoDll().gif, KoDll().psd}) {
    EXPECT_EQ(load("Z:\\no\\such\\picture.file"), NoPictureHandle());
    EXPECT_EQ(load(""), NoPictureHandle());
  }
}

// A refused picture is named on the trace's slides topic with the decoder's
// reason. The trace switch is read once per module, so a copy of the library
// under another name is loaded after the switch is set.

TEST(KoDll, RefusalsAreTracedWithTheirPath) {
  char folder[MAX_PATH];
  GetTempPathA(MAX_PATH, folder);
  const std::string copy = std::string(folder) + "kodll_trace_copy.dll";
  ASSERT_TRUE(CopyFileA(WindowsPath(KODLL_PATH).c_str(), copy.c_str(), FALSE));
  SetEnvironmentVariableA("PELLMAR_TRACE", "slides");
  HMODULE module = LoadLibraryA(copy.c_str());
  ASSERT_NE(module, nullptr);
  const auto png = win::late_bound::KoLoadPngFile.In(module);
  const std::string path = WriteFixture("traced.png", Bytes{'h', 'e', 'l', 'l', 'o'});
  const std::string good = WriteFixture("traced_good.png", EncodePng({"rgb8", 2, 8}));
  DebugLines().clear();
  void* handler = AddVectoredExceptionHandler(1, CatchDebugOutput);
  EXPECT_EQ(png(path.c_str()), NoPictureHandle());
  const DibHandle shown = png(good.c_str());
  RemoveVectoredExceptionHandler(handler);
  SetEnvironmentVariableA("PELLMAR_TRACE", nullptr);
  EXPECT_NE(shown, NoPictureHandle());
  if (shown != NoPictureHandle()) GlobalFree(shown);
  ASSERT_EQ(DebugLines().size(), 1u) << "one line for the refused file, none for the good one";
  const std::string expected = "Pellmar Slide Show: slides: no picture: " + path + ": ";
  EXPECT_EQ(DebugLines()[0].compare(0, expected.size(), expected), 0) << DebugLines()[0];
  EXPECT_GT(DebugLines()[0].size(), expected.size() + 1) << "a reason follows the path";
  FreeLibrary(module);
  DeleteFileA(copy.c_str());
  DeleteFileA(path.c_str());
  DeleteFileA(good.c_str());
}

PROCESS_MEMORY_COUNTERS_EX MemoryCounters() {
  PROCESS_MEMORY_COUNTERS_EX counters{};
  GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                       sizeof counters);
  return counters;
}

// Whether this process has no room for the bitmap of a PNG file's picture:
// a 32-bit process's 2 GiB of address space may hold no block as large as
// the 675 MB of a 15000 x 15000 picture. The file then gives no picture,
// like any picture whose block cannot be had, and a block of that size
// fails here too.
bool NoRoomForPngBitmap(const Bytes& png) {
  if (sizeof(void*) > 4 || png.size() < 24 || std::memcmp(png.data() + 1, "PNG", 3) != 0) return false;
  const auto field = [&](size_t at) {
    return size_t(png[at]) << 24 | size_t(png[at + 1]) << 16 | size_t(png[at + 2]) << 8 | size_t(png[at + 3]);
  };
  const unsigned long long bytes = ((field(16) * 3ull + 3) & ~3ull) * field(20) + 40;
  if (bytes > 0xFFFFFFFFull) return true;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, SIZE_T(bytes));
  if (block) GlobalFree(block);
  return block == nullptr;
}

// FlashPix: 576 tile entries naming one progressive JPEG of 896 scans (26 KB;
// refused at its 101st scan), and the same entries naming one good tile
// (decoded once, then copied to every place).
std::vector<HostileFile> HostileFpxs() {
  using fpx_bytes::GreyTile, fpx_bytes::TilesSharingOneStream;
  return {{"576 tile entries naming one JPEG of 896 scans", TilesSharingOneStream(GreyTile(true))},
          {"576 tile entries naming one good JPEG", TilesSharingOneStream(GreyTile(false)), true}};
}

// Crafted files of every kind cost at most 0.25 s of CPU and 64 MiB each (and
// so do the small ones among them, the budget of any file under 64 KiB).
TEST(KoDll, HostileFilesStayWithinBudget) {
  struct Kind {
    const char* name;
    KoLoadFileProc load;
    std::vector<HostileFile> files;
  };
  const Kind kinds[] = {{"png", KoDll().png, HostilePngs()},
                        {"gif", KoDll().gif, HostileGifs()},
                        {"fpx", KoDll().fpx, HostileFpxs()}};

  // The measure sees a real picture: a black 1600 x 1600 PNG (7.7 MB as a
  // bitmap, within what any file may use) makes the peak rise by about its
  // size (a little less where the heap reuses memory it already holds, as
  // the 32-bit build's did by 4%).
  const std::string real = WriteFixture("black.png", BlackPng(1600, 1600, 1600));
  DibHandle dib = nullptr;
  const measure::Cost realCost = measure::CostOf([&] { dib = KoDll().png(real.c_str()); });
  ASSERT_NE(dib, NoPictureHandle());
  GlobalFree(dib);
  EXPECT_GE(realCost.peakBytes, 0.9 * 1600 * 1600 * 3);
  DeleteFileA(real.c_str());

  for (const auto& kind : kinds) {
    for (const auto& file : kind.files) {
      SCOPED_TRACE(std::string(kind.name) + ": " + file.name + " (" + std::to_string(file.bytes.size()) + " bytes)");
      const std::string path = WriteFixture(std::string("hostile.") + kind.name, file.bytes);
      DibHandle dib = nullptr;
      const measure::Cost cost = measure::CostOf([&] { dib = kind.load(path.c_str()); });
      double seconds = hostile_budget::ThreadSeconds, peak = hostile_budget::PeakBytes;
      if (file.holdsPicture && !(dib == NoPictureHandle() && NoRoomForPngBitmap(file.bytes))) {
        EXPECT_NE(dib, NoPictureHandle());
        if (dib != NoPictureHandle()) {
          const double bitmap = double(GlobalSize(dib));
          seconds = hostile_budget::SecondsFor(bitmap / 3), peak = hostile_budget::PeakFor(bitmap);
          GlobalFree(dib);
        }
      } else {
        EXPECT_EQ(dib, NoPictureHandle());
      }
      EXPECT_LE(cost.seconds, seconds);
      EXPECT_LE(cost.peakBytes, peak);
      DeleteFileA(path.c_str());
    }
  }
}

// The platform's codec leaked about 265 KB on every attempt to read a
// truncated GIF. Ours must leave the process's memory flat however often a
// damaged file comes round.
TEST(KoDll, DamagedFilesLeaveMemoryFlat) {
  struct Case {
    const char* name;
    KoLoadFileProc load;
    Bytes file;
  };
  const Case cases[] = {{"gif", KoDll().gif, TruncatedGif()}, {"png", KoDll().png, Cut(NoisyPng(), 2000)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = WriteFixture(std::string("truncated.") + c.name, c.file);
    auto attempts = [&](int count) {
      for (int i = 0; i < count; ++i) ASSERT_EQ(c.load(path.c_str()), NoPictureHandle());
    };
    attempts(20);  // the heap settles
    const auto before = MemoryCounters();
    attempts(300);
    const auto after = MemoryCounters();
    const auto grew = [](SIZE_T from, SIZE_T to) { return to > from ? uint64_t{to - from} : 0; };
    // 300 attempts at the old leak would be 80 MB. (Wine leaves PrivateUsage
    // at 0; PagefileUsage is the committed memory.)
    EXPECT_LE(grew(before.PagefileUsage, after.PagefileUsage), 256u << 10);
    EXPECT_LE(grew(before.WorkingSetSize, after.WorkingSetSize), 256u << 10);
    DeleteFileA(path.c_str());
  }
}

// A file that is no FlashPix document gives no picture from the FlashPix
// entry; LVF pictures are not decoded at all.
TEST(KoDll, NonFlashPixFileAndLvfGiveNoPicture) {
  const std::string path = WriteFixture("any.fpx", EncodePng({"rgb8", 2, 8}));
  EXPECT_EQ(KoDll().fpx(path.c_str()), NoPictureHandle());
  EXPECT_EQ(KoDll().lvf(path.c_str(), LvfBackground), NoPictureHandle());
  DeleteFileA(path.c_str());
}

// The saver's thread may have COM in either apartment kind, or none; a load
// works in each case and leaves the thread's COM as it found it.
TEST(KoDll, LoadsUnderAnyComStateAndLeavesItAlone) {
  const std::string path = WriteFixture("com.png", EncodePng({"rgb8", 2, 8}));
  const struct {
    const char* name;
    int mode;  // -1: none
  } states[] = {{"no COM", -1}, {"single-threaded", COINIT_APARTMENTTHREADED}, {"multithreaded", COINIT_MULTITHREADED}};
  for (const auto& state : states) {
    SCOPED_TRACE(state.name);
    bool loaded = false;
    HRESULT after = E_FAIL;
    std::thread([&] {
      if (state.mode >= 0) CoInitializeEx(nullptr, static_cast<DWORD>(state.mode));
      picture::Picture got;
      loaded = Load(KoDll().png, path, got);
      // S_OK: nobody had COM here; S_FALSE: the thread's own COM is still
      // there in the same kind.
      after = CoInitializeEx(nullptr, static_cast<DWORD>(state.mode >= 0 ? state.mode : COINIT_MULTITHREADED));
      CoUninitialize();
      if (state.mode >= 0) CoUninitialize();
    }).join();
    EXPECT_TRUE(loaded);
    EXPECT_EQ(after, state.mode >= 0 ? S_FALSE : S_OK);
  }
  DeleteFileA(path.c_str());
}

}  // namespace
