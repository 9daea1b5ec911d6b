// The album library binding and the picture dispatch against the doubles of
// "pmalbum.dll" and "KoDll.dll", in process; and one run of the real program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>


#include "doubles/double_harness.h"
#include "jpeg_fixtures.h"

using namespace harness;
using Lines = std::vector<std::string>;

namespace {

const std::string GetFile = "PD_GETFILE {W} errormode=1";
const std::string ReadBmp = "PD_READALBUM {W} 0";
const std::string LoadPng = "KoLoadPngFile C:\\pics\\two.png";
const std::string LoadPsd = "KoLoadPsdFile C:\\pics\\three.psd";
const std::string ShowSmall = "PD_SHOWALBUM {W} 7 dib 4x2 24bpp ok";
const std::string ShowNone = "PD_SHOWALBUM {W} 7 0";
const std::string OpenTrip = "PD_OPENALBUM {W} C:\\Albums\\trip.abm";
const std::string BothAttach[] = {"pmalbum attach", "KoDll attach"};

constexpr UINT OutsideErrorMode = SEM_NOOPENFILEERRORBOX;

Lines Join(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// A width x height RGB JPEG, a red ramp across.
void WriteJpeg(const std::string& path, int width, int height) {
  const JpegFixture fixture{.width = width, .height = height, .quality = 75};
  const auto rows = [width](int, std::uint8_t* row) {
    std::fill_n(row, width * 3, 0);
    for (int x = 0; x < width; ++x) row[x * 3] = static_cast<std::uint8_t>(x * 16);
  };
  ASSERT_TRUE(WriteFileBytes(path, EncodeJpeg(fixture, rows)));
}

// Points the export named entry of a loaded module at the export named
// replacement, as if the library had been rebuilt in place.
bool RedirectExport(HMODULE module, const char* entry, const char* replacement) {
  auto* base = reinterpret_cast<BYTE*>(module);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
  const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + directory.VirtualAddress);
  auto* functions = reinterpret_cast<DWORD*>(base + exports->AddressOfFunctions);
  const auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
  const auto* ordinals = reinterpret_cast<const WORD*>(base + exports->AddressOfNameOrdinals);
  const FARPROC target = GetProcAddress(module, replacement);
  for (DWORD i = 0; target != nullptr && i < exports->NumberOfNames; ++i) {
    if (strcmp(reinterpret_cast<const char*>(base + names[i]), entry) != 0) continue;
    DWORD* slot = &functions[ordinals[i]];
    DWORD protection;
    if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protection)) return false;
    *slot = static_cast<DWORD>(reinterpret_cast<BYTE*>(target) - base);
    VirtualProtect(slot, sizeof *slot, protection, &protection);
    return true;
  }
  return false;
}

class AlbumBinding : public ::testing::Test {
 protected:
  const std::string exeFolder = ExeFolder();
  const std::string appFolder = exeFolder + "\\lumivar-app";
  const std::string lumivarPath = WindowsFolderFile("Lumivar.ini");
  const std::string lumivarToApp = "[User]\r\nAppName=" + appFolder + "\\app.exe\r\n";
  CallLog log{exeFolder + "\\album_binding_calls.log"};

  void SetUp() override {
    ResetSlideShow(exeFolder);
    log.Clear();
    SetErrorMode(OutsideErrorMode);
    SetEnvironment("PELLMAR_ALBUM_FILES", "C:\\pics\\one.bmp|C:\\pics\\two.png|C:\\pics\\three.psd");
    SetEnvironment("PELLMAR_ALBUM_READ", "dib");
    SetEnvironment("PELLMAR_KODLL_RESULT", "dib");
  }
  void TearDown() override {
    ResetSlideShow(exeFolder);
    PlaceDouble("", "pmalbum.dll", exeFolder);
    PlaceDouble("", "KoDll.dll", appFolder);
    WriteTextFile(lumivarPath, nullptr);
  }
  // Both doubles with every entry point, and a Lumivar.ini that names their folder.
  void PlaceFullDoubles() {
    ASSERT_TRUE(PlaceDouble("album/all", "pmalbum.dll", exeFolder));
    ASSERT_TRUE(PlaceDouble("imageloader/all", "KoDll.dll", appFolder));
    WriteTextFile(lumivarPath, lumivarToApp.c_str());
  }
  static void UseSettings(WORD showTime, const std::string& path, const std::string& album) {
    SaverSettings.ShowTime = showTime;
    SaverSettings.Effect = 7;
    lstrcpynA(SaverSettings.Path, path.c_str(), sizeof SaverSettings.Path);
    lstrcpynA(SaverSettings.Album, album.c_str(), sizeof SaverSettings.Album);
  }
};

struct FailureCase {
  const char* name;
  const char* albumVariant;  // "" for no album library
  bool lumivar;              // a Lumivar.ini naming the image loader's folder
  const char* appName;       // overrides that AppName when set
  const char* imageLoaderVariant;
  std::string path, album;
  bool directoryChanged;
  Lines expected;
};

// Three slide changes (a BMP through PD_READALBUM, a PNG and a PSD through the
// image loader), then the window is destroyed.
TEST_F(AlbumBinding, EachMissingPieceLeavesOutOnlyItsOwnCalls) {
  const std::string longFolder = "C:\\" + std::string(246, 'p') + "\\";  // 250 characters
  const std::string album9 = "trip.abm" + std::string(1, 'x');
  const std::string album10 = album9 + "x";
  const Lines slides = {GetFile, ReadBmp, ShowSmall, GetFile, LoadPng, ShowSmall, GetFile, LoadPsd, ShowSmall};
  const Lines slidesWithoutLoader = {GetFile, ReadBmp, ShowSmall, GetFile, ShowNone, GetFile, ShowNone};
  const Lines closeBoth = {"PD_FREEALBUM {W}", "pmalbum detach", "KoDll detach"};
  const Lines closeAlbum = {"PD_FREEALBUM {W}", "pmalbum detach"};
  const Lines attach(std::begin(BothAttach), std::end(BothAttach));
  const Lines opened = Join({attach, {OpenTrip}});

  const FailureCase cases[] = {
      {"everything in place", "album/all", true, nullptr, "imageloader/all", "C:\\Albums\\", "trip.abm", true,
       Join({opened, slides, closeBoth})},
      {"no album library", "", true, nullptr, "imageloader/all", "C:\\Albums\\", "trip.abm", true,
       {"KoDll attach"}},
      {"no Lumivar.ini", "album/all", false, nullptr, "imageloader/all", "C:\\Albums\\", "trip.abm", false,
       Join({{"pmalbum attach"}, slidesWithoutLoader, closeAlbum})},
      {"AppName without a backslash", "album/all", true, "app.exe", "imageloader/all", "C:\\Albums\\", "trip.abm",
       false, Join({{"pmalbum attach"}, slidesWithoutLoader, closeAlbum})},
      {"empty AppName", "album/all", true, "", "imageloader/all", "C:\\Albums\\", "trip.abm", false,
       Join({{"pmalbum attach"}, slidesWithoutLoader, closeAlbum})},
      {"no KoDll.dll", "album/all", true, nullptr, "", "C:\\Albums\\", "trip.abm", true,
       Join({{"pmalbum attach"}, slidesWithoutLoader, closeAlbum})},
      {"no PD_OPENALBUM", "album/no-PD_OPENALBUM", true, nullptr, "imageloader/all", "C:\\Albums\\", "trip.abm",
       true, Join({attach, {"box {W} PD_OPENALBUM: Can not GetProcAddress. [OK]"}, slides, closeBoth})},
      {"no PD_GETFILE", "album/no-PD_GETFILE", true, nullptr, "imageloader/all", "C:\\Albums\\", "trip.abm", true,
       Join({opened, {ShowNone, ShowNone, ShowNone}, closeBoth})},
      {"no PD_READALBUM", "album/no-PD_READALBUM", true, nullptr, "imageloader/all", "C:\\Albums\\", "trip.abm",
       true, Join({opened, {GetFile, ShowNone, GetFile, LoadPng, ShowSmall, GetFile, LoadPsd, ShowSmall}, closeBoth})},
      {"no PD_SHOWALBUM", "album/no-PD_SHOWALBUM", true, nullptr, "imageloader/all", "C:\\Albums\\", "trip.abm",
       true, Join({opened, {GetFile, ReadBmp, GetFile, LoadPng, GetFile, LoadPsd}, closeBoth})},
      {"no PD_FREEALBUM", "album/no-PD_FREEALBUM", true, nullptr, "imageloader/all", "C:\\Albums\\", "trip.abm",
       true, Join({opened, slides, {"pmalbum detach", "KoDll detach"}})},
      {"no KoLoadPsdFile: no box either", "album/all", true, nullptr, "imageloader/no-KoLoadPsdFile", "C:\\Albums\\",
       "trip.abm", true,
       Join({opened, {GetFile, ReadBmp, ShowSmall, GetFile, LoadPng, ShowSmall, GetFile, ShowNone}, closeBoth})},
      {"Path without its final backslash", "album/all", true, nullptr, "imageloader/all", "C:\\Albums", "trip.abm",
       true, Join({attach, {"PD_OPENALBUM {W} C:\\Albumstrip.abm"}, slides, closeBoth})},
      {"album path of 259 characters", "album/all", true, nullptr, "imageloader/all", longFolder, album9, true,
       Join({attach, {"PD_OPENALBUM {W} " + longFolder + album9}, slides, closeBoth})},
      {"album path of 260 characters", "album/all", true, nullptr, "imageloader/all", longFolder, album10, true,
       Join({attach, slides, closeBoth})},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    ASSERT_TRUE(PlaceDouble(c.albumVariant, "pmalbum.dll", exeFolder));
    ASSERT_TRUE(PlaceDouble(c.imageLoaderVariant, "KoDll.dll", appFolder));
    const std::string lumivar = c.appName ? std::string("[User]\r\nAppName=") + c.appName + "\r\n" : lumivarToApp;
    WriteTextFile(lumivarPath, c.lumivar ? lumivar.c_str() : nullptr);
    Lines recorded;
    {
      BoxWatcher boxes(log);
      SlideShowWindow window;
      UseSettings(1, c.path, c.album);
      for (int tick = 0; tick < 3; ++tick) window.Tick();
      EXPECT_EQ(GetErrorMode(), OutsideErrorMode);
      char current[MAX_PATH];
      GetCurrentDirectoryA(MAX_PATH, current);
      EXPECT_EQ(current, c.directoryChanged ? appFolder : exeFolder);
      const HWND handle = window.Handle();
      window.Destroy();
      EXPECT_EQ(log.Lines(), WithWindow(c.expected, handle));
    }
    TearDown();
  }
}

struct PathCase {
  std::string path;
  const char* albumResult;
  const char* loaderResult;
  Lines expected;  // after PD_GETFILE
};

TEST_F(AlbumBinding, PicturePathsGoToTheirDecoders) {
  PlaceFullDoubles();
  BoxWatcher boxes(log);
  SlideShowWindow window;
  UseSettings(1, "C:\\Albums\\", "trip.abm");
  window.Tick();  // opens the album; the current folder is now the image loader's
  WriteJpeg(appFolder + "\\photo.jpg", 16, 8);
  const std::string showJpeg = "PD_SHOWALBUM {W} 7 dib 16x8 24bpp ok";
  const std::string path127 = "C:\\" + std::string(120, 'q') + ".png";

  // In order: "BMP" follows a longer path, whose bytes stay in the buffer.
  const PathCase cases[] = {
      {"photo.jpg", "dib", "dib", {showJpeg}},
      {"PHOTO.JPG", "dib", "dib", {showJpeg}},
      {"Photo.Jpg", "dib", "dib", {showJpeg}},
      {"missing.jpg", "dib", "dib", {ShowNone}},
      {"photo.jpeg", "dib", "dib", {ShowNone}},
      {"BMP", "dib", "dib", {ShowNone}},
      {"", "dib", "dib", {ShowNone}},
      {".BMP", "dib", "dib", {ReadBmp, ShowSmall}},
      {"scan.tif", "dib", "dib", {"PD_READALBUM {W} 1", ShowSmall}},
      {"scan.pcx", "dib", "dib", {"PD_READALBUM {W} 2", ShowSmall}},
      {"scan.tga", "dib", "dib", {"PD_READALBUM {W} 4", ShowSmall}},
      {"scan.pcd", "dib", "dib", {"PD_READALBUM {W} 6", ShowSmall}},
      {"scan.bmp", "-1", "dib", {ReadBmp, ShowNone}},
      {"scan.bmp", "-2", "dib", {ReadBmp, ShowNone}},
      {"scan.bmp", "0", "dib", {ReadBmp, ShowNone}},
      {"anim.gif", "dib", "dib", {"KoLoadGifFile anim.gif", ShowSmall}},
      {"pic.lvf", "dib", "dib", {"KoLoadLvfFile pic.lvf 00ffffff", ShowSmall}},
      {"pic.png", "dib", "dib", {"KoLoadPngFile pic.png", ShowSmall}},
      {"pic.fpx", "dib", "dib", {"KoLoadFpxFile pic.fpx", ShowSmall}},
      {"pic.psd", "dib", "dib", {"KoLoadPsdFile pic.psd", ShowSmall}},
      {"pic.png", "dib", "-1", {"KoLoadPngFile pic.png", ShowNone}},
      {"pic.png", "dib", "-2", {"KoLoadPngFile pic.png", ShowNone}},
      {"pic.psd", "dib", "-1", {"KoLoadPsdFile pic.psd", ShowNone}},
      {"C:\\pics\\pic.psd", "dib", "0",
       {"KoLoadPsdFile C:\\pics\\pic.psd", "box {W} Psd: C:\\pics\\pic.psd [OK]", ShowNone}},
      {path127, "dib", "dib", {"KoLoadPngFile " + path127, ShowSmall}},
      // 128 bytes without a terminator: only the first 127 count, ending "A.PN".
      {"<fill128>", "dib", "dib", {ShowNone}},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.path);
    log.Clear();
    SetEnvironment("PELLMAR_ALBUM_FILES", c.path);
    SetEnvironment("PELLMAR_ALBUM_READ", c.albumResult);
    SetEnvironment("PELLMAR_KODLL_RESULT", c.loaderResult);
    window.Tick();
    EXPECT_EQ(log.Lines(), WithWindow(Join({{GetFile}, c.expected}), window.Handle()));
  }
  const char* name = SaverSlideShow.PictureFileName;
  EXPECT_EQ(strnlen(name, PictureFileNameSize), PictureFileNameSize - 1u);
}

// Entries replaced in the album library's export table between two slides are
// the ones called from then on: nothing keeps the old addresses.
TEST_F(AlbumBinding, AlbumEntryPointsAreLookedUpAtEveryUse) {
  PlaceFullDoubles();
  SetEnvironment("PELLMAR_ALBUM_FILES", "C:\\pics\\one.bmp");
  SlideShowWindow window;
  UseSettings(1, "C:\\Albums\\", "trip.abm");
  window.Tick();
  for (auto [entry, replacement] : {std::pair{"PD_GETFILE", "ReplacedGetFile"}, {"PD_READALBUM", "ReplacedReadAlbum"},
                                    {"PD_SHOWALBUM", "ReplacedShowAlbum"}, {"PD_FREEALBUM", "ReplacedFreeAlbum"}}) {
    ASSERT_TRUE(RedirectExport(SaverSlideShow.AlbumLibrary, entry, replacement)) << entry;
  }
  window.Tick();
  const HWND handle = window.Handle();
  window.Destroy();
  EXPECT_EQ(log.Lines(),
            WithWindow({"pmalbum attach", "KoDll attach", OpenTrip, GetFile, ReadBmp, ShowSmall,
                        "replaced PD_GETFILE {W}", "replaced PD_READALBUM {W} 0", "replaced PD_SHOWALBUM {W} 7 0",
                        "replaced PD_FREEALBUM {W}", "pmalbum detach", "KoDll detach"},
                       handle));
}

// A box shown inside a tick; the user reads it, a tick arrives, the user
// presses OK.
struct BoxCase {
  const char* name;
  const char* albumVariant;
  const char* files;
  const char* loaderResult;
  WORD counterWhileUp, counterAfter;
  Lines expected;
};

TEST_F(AlbumBinding, MessageBoxesLetTicksThrough) {
  const BoxCase cases[] = {
      // The nested tick finds the change under way.
      {"unreadable PSD", "album/all", "C:\\pics\\pic.psd", "0", 10001, 1,
       {OpenTrip, GetFile, "KoLoadPsdFile C:\\pics\\pic.psd", "box {W} Psd: C:\\pics\\pic.psd [OK]", ShowNone}},
      // The nested tick finds the open begun and shows the first slide.
      {"no PD_OPENALBUM", "album/no-PD_OPENALBUM", "C:\\pics\\two.png", "dib", 1, 2,
       {"box {W} PD_OPENALBUM: Can not GetProcAddress. [OK]", GetFile, LoadPng, ShowSmall}},
  };
  for (const BoxCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    PlaceFullDoubles();
    ASSERT_TRUE(PlaceDouble(c.albumVariant, "pmalbum.dll", exeFolder));
    SetEnvironment("PELLMAR_ALBUM_FILES", c.files);
    SetEnvironment("PELLMAR_KODLL_RESULT", c.loaderResult);
    SlideShowWindow window;
    UseSettings(10, "C:\\Albums\\", "trip.abm");
    WORD counterWhileUp = 0;
    {
      BoxWatcher boxes(log, [&](HWND) {
        SendMessageA(window.Handle(), WM_TIMER, SlideTimerId, 0);
        counterWhileUp = SaverSlideShow.SlideCounter;
      });
      window.Tick();
    }
    EXPECT_EQ(counterWhileUp, c.counterWhileUp);
    EXPECT_EQ(SaverSlideShow.SlideCounter, c.counterAfter);
    EXPECT_EQ(log.Lines(), WithWindow(Join({Lines(std::begin(BothAttach), std::end(BothAttach)), c.expected}),
                                      window.Handle()));
    window.Destroy();
    TearDown();
  }
}

// The real program, full screen, in its own folder with the doubles, showing
// an album of the given files one per second.
class SaverRun {
 public:
  SaverRun(const std::string& exeFolder, const std::string& appFolder, const std::string& lumivar,
           const std::string& files) {
    const std::string runFolder = exeFolder + "\\saver-run";
    const std::string saver = runFolder + "\\PellmarSlideShow.scr";
    CreateDirectoryA(runFolder.c_str(), nullptr);
    EXPECT_TRUE(CopyFileA((exeFolder + "\\" PELLMAR_SAVER_RELATIVE).c_str(), saver.c_str(), FALSE));
    EXPECT_TRUE(PlaceDouble("album/all", "pmalbum.dll", runFolder));
    EXPECT_TRUE(PlaceDouble("imageloader/all", "KoDll.dll", appFolder));
    WriteTextFile(WindowsFolderFile("Lumivar.ini"), lumivar.c_str());
    SetEnvironment("PELLMAR_ALBUM_FILES", files);
    WritePrivateProfileStringA(Section, "ShowTime", "1", "control.ini");
    WritePrivateProfileStringA(Section, "Effect", "1", "control.ini");
    WritePrivateProfileStringA(Section, "Path", "C:\\Albums\\", "control.ini");
    WritePrivateProfileStringA(Section, "Album", "trip.abm", "control.ini");
    std::string commandLine = "\"" + saver + "\" /s";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    started_ = CreateProcessA(saver.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                              runFolder.c_str(), &startup, &process_);
    EXPECT_TRUE(started_);
  }
  ~SaverRun() {
    if (started_) {
      if (WaitForSingleObject(process_.hProcess, 0) != WAIT_OBJECT_0) TerminateProcess(process_.hProcess, 99);
      CloseHandle(process_.hThread);
      CloseHandle(process_.hProcess);
    }
    WritePrivateProfileStringA(Section, nullptr, nullptr, "control.ini");
  }

  struct WindowSearch {
    DWORD processId;
    HWND window;
  };
  static BOOL CALLBACK FindSaverWindow(HWND window, LPARAM found) {
    auto& search = *reinterpret_cast<WindowSearch*>(found);
    DWORD owner = 0;
    char className[64] = "", title[64] = "";
    GetWindowThreadProcessId(window, &owner);
    GetClassNameA(window, className, sizeof className);
    GetWindowTextA(window, title, sizeof title);
    if (owner != search.processId || lstrcmpA(className, SaverClassName) != 0 ||
        lstrcmpA(title, FullScreenTitle) != 0) {
      return TRUE;
    }
    search.window = window;
    return FALSE;
  }

  // The saver window of this run, not that of another test's saver.
  HWND Window() const {
    WindowSearch search{process_.dwProcessId, nullptr};
    EnumWindows(FindSaverWindow, reinterpret_cast<LPARAM>(&search));
    return search.window;
  }
  void PressKey() const { PostMessageA(Window(), WM_KEYDOWN, VK_SPACE, 0); }
  // Whether the program ended within the time, and with 0.
  bool EndsWithZero(DWORD milliseconds) const {
    if (!started_ || WaitForSingleObject(process_.hProcess, milliseconds) != WAIT_OBJECT_0) return false;
    DWORD exitCode = 99;
    GetExitCodeProcess(process_.hProcess, &exitCode);
    return exitCode == 0;
  }

 private:
  static constexpr const char* Section = "ScreenSaver.Pellmar Slide Show";
  bool started_ = false;
  PROCESS_INFORMATION process_{};
};

std::ptrdiff_t CountStarting(const Lines& lines, const std::string& prefix) {
  return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

// The album opens on the first tick, every tick shows a decoded JPEG, and a
// key ends the run with the album freed and both libraries unloaded.
TEST_F(AlbumBinding, SaverShowsAnAlbumEndToEnd) {
  WriteJpeg(appFolder + "\\photo.jpg", 40, 30);
  const SaverRun run(exeFolder, appFolder, lumivarToApp, appFolder + "\\photo.jpg");
  for (int waited = 0; waited < 30000 && CountStarting(log.Lines(), "PD_SHOWALBUM") < 3; waited += 100) Sleep(100);
  const HWND saverWindow = run.Window();
  EXPECT_NE(saverWindow, nullptr);
  run.PressKey();
  EXPECT_TRUE(run.EndsWithZero(20000));

  Lines lines = log.Lines();
  const Lines opening = {"pmalbum attach", "KoDll attach", "PD_OPENALBUM {W} C:\\Albums\\trip.abm"};
  const Lines closing = {"PD_FREEALBUM {W}", "pmalbum detach", "KoDll detach"};
  ASSERT_GE(lines.size(), opening.size() + closing.size() + 6);
  const size_t slides = (lines.size() - opening.size() - closing.size()) / 2;
  Lines expected = opening;
  for (size_t i = 0; i < slides; ++i) {
    expected.push_back("PD_GETFILE {W} errormode=1");
    expected.push_back("PD_SHOWALBUM {W} 1 dib 40x30 24bpp ok");
  }
  expected.insert(expected.end(), closing.begin(), closing.end());
  EXPECT_EQ(lines, WithWindow(expected, saverWindow));
}

// Hostile JPEGs in the album: a header claiming 18880 x 18880 over a few
// hundred bytes, and the costliest file under 64 KiB that the loader still
// decodes (a 64 KiB progressive file with its 100 scans empty). A key pressed
// as a slide change begins waits for that change only: the change is over
// within a second, and the key ends the show before the next one. (Tearing
// the full-screen window down takes Wine here a second or two more, with any
// picture.)
TEST_F(AlbumBinding, KeyEndsTheShowSoonAfterAHostileSlide) {
  const std::string claim = appFolder + "\\claim.jpg", scans = appFolder + "\\scans.jpg";
  CreateDirectoryA(appFolder.c_str(), nullptr);
  ASSERT_TRUE(WriteFileBytes(claim, HeadersOnlyJpeg({.progressive = true}, 18880, 18880)));
  std::vector<std::uint8_t> emptyScans = HeadersOnlyJpeg({.progressive = true}, 1600, 1600);
  AppendEmptyScans(emptyScans, 99);
  AppendComments(emptyScans, 65535 - emptyScans.size());
  ASSERT_TRUE(WriteFileBytes(scans, emptyScans));

  for (int slide : {1, 2}) {  // the claim, then the scans
    SCOPED_TRACE(slide);
    log.Clear();
    const SaverRun run(exeFolder, appFolder, lumivarToApp, claim + "|" + scans);
    for (int waited = 0; waited < 30000 && CountStarting(log.Lines(), "PD_GETFILE") < slide; waited += 2) Sleep(2);
    ASSERT_EQ(CountStarting(log.Lines(), "PD_GETFILE"), slide);
    const DWORD keyPressed = GetTickCount();
    run.PressKey();
    while (GetTickCount() - keyPressed < 30000 && CountStarting(log.Lines(), "PD_SHOWALBUM") < slide) Sleep(2);
    EXPECT_LT(GetTickCount() - keyPressed, 1000u) << "the slide change held the key back";
    EXPECT_TRUE(run.EndsWithZero(20000));
    const Lines lines = log.Lines();
    EXPECT_EQ(CountStarting(lines, "PD_GETFILE"), slide);
    const auto shown = std::find_if(lines.rbegin(), lines.rend(), [](const std::string& l) { return l.rfind("PD_SHOWALBUM", 0) == 0; });
    ASSERT_NE(shown, lines.rend());
    EXPECT_TRUE(shown->ends_with(slide == 1 ? " 1 0" : " 1 dib 1600x1600 24bpp ok")) << *shown;
    EXPECT_EQ(CountStarting(lines, "PD_FREEALBUM"), 1);
  }
}

}  // namespace
