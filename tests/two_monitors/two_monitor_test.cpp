// The show on a display of several monitors (with_monitors.sh: a nested X
// server whose screens Xinerama joins): the monitors as Wine reports them,
// and pmalbum.dll driven as the saver drives it, one picture a tick through
// PD_SHOWALBUM, in a full-screen window over the whole virtual screen. What
// each monitor shows is read from outside the program (grab_server.py).
//
// PELLMAR_MONITORS names the arrangement's monitors as Wine should report
// them ("left,top,right,bottom/..."), the primary first.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "caption.h"
#include "display.h"
#include "album_library.h"
#include "display_objects.h"
#include "measure.h"
#include "message_pump.h"
#include "picture/picture.h"
#include "picture_writers.h"
#include "pellmar/picture_types.h"
#include "win/clock.h"
#include "win/live_objects.h"
#include "window_screens.h"

using namespace album_display;

namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// A Unix path as Wine's Z: drive shows it.
std::string OnDriveZ(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return "Z:" + path;
}

std::string Text(const ScreenRect& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

std::vector<ScreenRect> ExpectedMonitors() {
  std::vector<ScreenRect> monitors;
  const std::string text = Env("PELLMAR_MONITORS");
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('/', start);
    if (end == std::string::npos) end = text.size();
    ScreenRect r;
    if (std::sscanf(text.substr(start, end - start).c_str(), "%d,%d,%d,%d", &r.left, &r.top, &r.right, &r.bottom) == 4)
      monitors.push_back(r);
    start = end + 1;
  }
  return monitors;
}

// The virtual screen's top-left corner: where the X root's 0,0 lies.
POINT VirtualOrigin() { return POINT{GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN)}; }

// ---- reading the screen from outside ----

// Asks grab_server.py, which reads the X screen, through request and reply files.
class ScreenReader {
 public:
  ScreenReader() : folder_(OnDriveZ(Env("PELLMAR_GRAB_DIR"))) {}

  std::vector<std::string> Ask(const std::vector<std::string>& lines) {
    const std::string name = folder_ + "\\" + std::to_string(++requests_);
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    const std::string part = name + ".part-request";
    FILE* file = std::fopen(part.c_str(), "wb");
    if (!file) return {};
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
    MoveFileExA(part.c_str(), (name + ".request").c_str(), MOVEFILE_REPLACE_EXISTING);
    std::vector<std::string> replies;
    for (int wait = 0; wait < 2000; ++wait) {  // 20 s
      if (FILE* reply = std::fopen((name + ".reply").c_str(), "rb")) {
        char line[512];
        while (std::fgets(line, sizeof line, reply)) replies.emplace_back(line, std::strcspn(line, "\r\n"));
        std::fclose(reply);
        DeleteFileA((name + ".reply").c_str());
        return replies;
      }
      Sleep(10);
    }
    ADD_FAILURE() << "no answer from the screen reader in " << folder_;
    return replies;
  }

  static std::string Rect(const char* what, const ScreenRect& onScreen) {
    const POINT origin = VirtualOrigin();
    return std::string(what) + " " + std::to_string(onScreen.left - origin.x) + " " +
           std::to_string(onScreen.top - origin.y) + " " + std::to_string(onScreen.Width()) + " " +
           std::to_string(onScreen.Height());
  }

  // The colour each monitor shows (most of its middle), "RRGGBB", or "mixed"
  // when its middle is not one colour.
  std::vector<std::string> Colours(const std::vector<ScreenRect>& monitors) {
    std::vector<std::string> lines;
    for (const ScreenRect& monitor : monitors) lines.push_back(Rect("colours", monitor));
    std::vector<std::string> replies = Ask(lines);
    for (std::string& reply : replies) {
      unsigned colour = 0, spread = 0;
      if (std::sscanf(reply.c_str(), "%x %u", &colour, &spread) == 2)
        reply = spread <= 8 ? reply.substr(0, 6) : "mixed";
    }
    replies.resize(monitors.size());
    return replies;
  }

  std::vector<std::string> Digests(const std::vector<ScreenRect>& monitors) {
    std::vector<std::string> lines;
    for (const ScreenRect& monitor : monitors) lines.push_back(Rect("digest", monitor));
    std::vector<std::string> replies = Ask(lines);
    replies.resize(monitors.size());
    return replies;
  }

 private:
  std::string folder_;
  int requests_ = 0;
};

// ---- the album library and a saver window ----

LRESULT CALLBACK SaverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

// The saver window's class: a black background.
const char* SaverClass() {
  static const bool registered = [] {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = SaverProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    windowClass.lpszClassName = "TwoMonitorSaver";
    return RegisterClassA(&windowClass) != 0;
  }();
  return registered ? "TwoMonitorSaver" : nullptr;
}

// A full-screen window as the saver makes it: over the screen DC's clip box.
HWND CreateFullScreenWindow() {
  if (!SaverClass()) return nullptr;
  RECT area;
  HDC screen = GetDC(nullptr);
  GetClipBox(screen, &area);
  ReleaseDC(nullptr, screen);
  HWND window = CreateWindowExA(WS_EX_TOPMOST, "TwoMonitorSaver", "Screen Saver",
                                WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, area.left, area.top,
                                area.right - area.left, area.bottom - area.top, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
  SetForegroundWindow(window);
  Pump(100);
  return window;
}

constexpr uint32_t Red = 0xFF0000, Green = 0x00FF00, Blue = 0x0000FF, Yellow = 0xFFFF00, Magenta = 0xFF00FF,
                   Cyan = 0x00FFFF, Black = 0;

std::string Hex(uint32_t rgb) {
  char text[8];
  std::snprintf(text, sizeof text, "%06X", rgb);
  return text;
}

fixtures::Bytes BmpOf(int width, int height, const std::function<uint32_t(int, int)>& colour) {
  fixtures::BmpFields fields;
  fields.width = width;
  fields.height = height;
  fields.pixels = fixtures::BmpRows(width, height, 24, false,
                                    [&](uint32_t x, uint32_t y) { return colour(int(x), int(y)); });
  return fixtures::Bmp(fields);
}

struct Picture {
  int width, height;
  uint32_t colour;
  const char* name = nullptr;  // the file's name; its number when null
};

class TwoMonitorTest : public testing::Test {
 protected:
  void SetUp() override {
    monitors_ = SystemMonitors();
    std::sort(monitors_.begin(), monitors_.end(),
              [](const ScreenRect& a, const ScreenRect& b) { return a.left != b.left ? a.left < b.left : a.top < b.top; });
    if (monitors_.size() < 2) GTEST_SKIP() << "one monitor: run through with_monitors.sh";
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    folder_ = std::string(temp) + "two-monitors-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(folder_.c_str(), nullptr);
  }
  void TearDown() override {
    if (window_) DestroyWindow(window_);
    Pump(50);
    for (const std::string& file : files_) DeleteFileA(file.c_str());
    RemoveDirectoryA(folder_.c_str());
  }

  // Writes the pictures as BMP files and an album of them with the given settings.
  std::string WriteAlbum(const std::string& settings, const std::vector<Picture>& pictures,
                         const std::function<uint32_t(const Picture&, int, int)>& paint = nullptr) {
    std::string album = settings + "\n";
    for (size_t i = 0; i < pictures.size(); ++i) {
      const Picture& p = pictures[i];
      const std::string path = folder_ + "\\" + (p.name ? p.name : std::to_string(i)) + ".bmp";
      const fixtures::Bytes bytes = BmpOf(p.width, p.height, [&](int x, int y) {
        return paint ? paint(p, x, y) : p.colour;
      });
      Write(path, std::string(bytes.begin(), bytes.end()));
      album += path + "\n";
    }
    const std::string path = folder_ + "\\show.abm";
    Write(path, album);
    return path;
  }

  void Write(const std::string& path, const std::string& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    files_.push_back(path);
  }

  // Opens the album in window, else in a fresh full-screen window.
  void Open(const std::string& album, HWND window = nullptr) {
    ASSERT_TRUE(library_.ok()) << "pmalbum.dll not loaded from " << PMALBUM_DLL;
    window_ = window ? window : CreateFullScreenWindow();
    ASSERT_NE(window_, nullptr);
    ASSERT_TRUE(library_.open(window_, album.c_str()));
  }

  // One slide change, as the saver makes it. The album's round is read in
  // the background: the first calls may name no picture yet, and are
  // repeated as the show's ticks would.
  void NextSlide(int effect) {
    char path[PictureFileNameSize] = {};
    for (int call = 0; call < 1000 && !library_.getFile(window_, path); ++call) Pump(10);
    ASSERT_NE(path[0], '\0') << "the album names no picture";
    library_.show(window_, effect, library_.read(window_, AlbumPictureBmp));
  }

  void Close() {
    library_.free(window_);
    DestroyWindow(window_);
    window_ = nullptr;
    Pump(50);
  }

  fixtures::AlbumLibrary library_{PMALBUM_DLL};
  std::vector<ScreenRect> monitors_;  // left to right, in virtual-screen coordinates
  std::string folder_;
  std::vector<std::string> files_;
  HWND window_ = nullptr;
  ScreenReader reader_;
};

}  // namespace

TEST(Arrangement, WineReportsTheMonitorsAndAVirtualScreenAroundThem) {
  const std::vector<ScreenRect> expected = ExpectedMonitors();
  if (expected.empty()) GTEST_SKIP() << "no arrangement named: run through with_monitors.sh";
  std::vector<ScreenRect> monitors = SystemMonitors();
  ASSERT_EQ(monitors.size(), expected.size());
  for (const ScreenRect& monitor : expected)
    EXPECT_NE(std::find(monitors.begin(), monitors.end(), monitor), monitors.end()) << Text(monitor);
  // The primary monitor is the first of the arrangement, at 0,0.
  const HMONITOR primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTONULL);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  ASSERT_TRUE(GetMonitorInfoW(primary, &info));
  EXPECT_TRUE(info.dwFlags & MONITORINFOF_PRIMARY);
  EXPECT_EQ(Text(FromRect(info.rcMonitor)), Text(expected[0]));
  // The virtual screen (and the screen DC the saver sizes its window by)
  // starts at the leftmost and topmost monitor's edges.
  ScreenRect around = expected[0];
  for (const ScreenRect& m : expected)
    around = {std::min(around.left, m.left), std::min(around.top, m.top), std::max(around.right, m.right),
              std::max(around.bottom, m.bottom)};
  const POINT origin = VirtualOrigin();
  EXPECT_EQ(Text({origin.x, origin.y, origin.x + GetSystemMetrics(SM_CXVIRTUALSCREEN),
                  origin.y + GetSystemMetrics(SM_CYVIRTUALSCREEN)}),
            Text(around));
  RECT clip;
  HDC screen = GetDC(nullptr);
  GetClipBox(screen, &clip);
  ReleaseDC(nullptr, screen);
  EXPECT_EQ(Text(FromRect(clip)), Text(around));

  // A full-screen window: each monitor's part in window coordinates, and the
  // rest unseen.
  HWND window = CreateFullScreenWindow();
  const ScreenLayout layout = WindowScreens(window);
  ASSERT_EQ(layout.monitors.size(), expected.size());
  long long shown = 0, unseen = 0;
  for (const ScreenRect& part : layout.monitors) {
    const ScreenRect onScreen{part.left + around.left, part.top + around.top, part.right + around.left,
                              part.bottom + around.top};
    EXPECT_NE(std::find(expected.begin(), expected.end(), onScreen), expected.end()) << Text(part);
    shown += static_cast<long long>(part.Width()) * part.Height();
  }
  for (const ScreenRect& part : layout.unseen) unseen += static_cast<long long>(part.Width()) * part.Height();
  EXPECT_EQ(shown + unseen, static_cast<long long>(around.Width()) * around.Height());
  DestroyWindow(window);
  Pump(50);
}

TEST_F(TwoMonitorTest, EachMonitorShowsItsOwnPictureAndTheyAdvanceInTurn) {
  // Square pictures suit every monitor: strictly in turn, left to right.
  const std::vector<Picture> pictures = {{300, 300, Red}, {300, 300, Green}, {300, 300, Blue}, {300, 300, Yellow},
                                         {300, 300, Magenta}};
  Open(WriteAlbum("screens = each", pictures));
  std::vector<std::string> expected(monitors_.size(), Hex(Black));
  for (size_t slide = 0; slide < pictures.size(); ++slide) {
    NextSlide(0);
    Pump(300);
    expected[slide % monitors_.size()] = Hex(pictures[slide].colour);
    EXPECT_EQ(reader_.Colours(monitors_), expected) << "after slide " << slide + 1;
  }
  Close();
}

TEST_F(TwoMonitorTest, TheSameShowPutsEveryPictureOnEveryMonitor) {
  const std::vector<Picture> pictures = {{300, 300, Red}, {300, 300, Green}};
  Open(WriteAlbum("", pictures));
  for (const Picture& picture : pictures) {
    NextSlide(0);
    Pump(300);
    EXPECT_EQ(reader_.Colours(monitors_), std::vector<std::string>(monitors_.size(), Hex(picture.colour)));
  }
  Close();
}

TEST_F(TwoMonitorTest, PortraitsGoToPortraitMonitorsAndLandscapesToLandscapeOnes) {
  size_t portraits = 0;
  for (const ScreenRect& m : monitors_) portraits += m.Height() > m.Width();
  if (portraits == 0 || portraits == monitors_.size()) GTEST_SKIP() << "monitors all of one shape";
  const std::vector<Picture> pictures = {{300, 450, Red},   {450, 300, Green},  {300, 450, Blue},
                                         {450, 300, Yellow}, {450, 300, Magenta}, {300, 450, Cyan}};
  Open(WriteAlbum("screens = each", pictures));
  for (size_t slide = 0; slide < pictures.size(); ++slide) {
    const Picture& picture = pictures[slide];
    NextSlide(0);
    Pump(300);
    const std::vector<std::string> shown = reader_.Colours(monitors_);
    const auto on = std::find(shown.begin(), shown.end(), Hex(picture.colour));
    ASSERT_NE(on, shown.end()) << "slide " << slide + 1 << " is on no monitor";
    const ScreenRect& monitor = monitors_[on - shown.begin()];
    EXPECT_EQ(monitor.Height() > monitor.Width(), picture.height > picture.width)
        << "slide " << slide + 1 << " on the monitor at " << Text(monitor);
  }
  Close();
}

// pairs = yes with screens = each: a landscape monitor whose turn it is shows
// the next two portraits side by side; a portrait monitor shows one. Read
// from the screen: the colours of each monitor's left and right halves.
TEST_F(TwoMonitorTest, EachMonitorDecidesForItselfWhetherPortraitsPair) {
  const std::vector<Picture> pictures = {{300, 450, Red},     {300, 450, Green}, {300, 450, Blue},
                                         {300, 450, Yellow},  {300, 450, Magenta}, {300, 450, Cyan},
                                         {300, 450, 0x808080}, {300, 450, 0xFF8000}, {300, 450, 0x8000FF},
                                         {300, 450, 0x0080FF}};
  Open(WriteAlbum("screens = each\npairs = yes", pictures));
  std::vector<ScreenRect> halves;
  for (const ScreenRect& m : monitors_) {
    const int middle = m.left + m.Width() / 2;
    halves.push_back({m.left, m.top, middle, m.bottom});
    halves.push_back({middle, m.top, m.right, m.bottom});
  }
  std::vector<std::string> before(halves.size(), Hex(Black));
  size_t next = 0, pairs = 0, singles = 0;
  for (int slide = 0; slide < 4 && next + 1 < pictures.size(); ++slide) {
    SCOPED_TRACE("slide " + std::to_string(slide + 1));
    NextSlide(0);
    Pump(300);
    const std::vector<std::string> shown = reader_.Colours(halves);
    size_t changed = monitors_.size();
    for (size_t m = 0; m < monitors_.size(); ++m)
      if (shown[2 * m] != before[2 * m] || shown[2 * m + 1] != before[2 * m + 1]) {
        EXPECT_EQ(changed, monitors_.size()) << "one monitor changes at a time";
        changed = m;
      }
    ASSERT_LT(changed, monitors_.size()) << "no monitor changed";
    const ScreenRect& monitor = monitors_[changed];
    EXPECT_EQ(shown[2 * changed], Hex(pictures[next].colour)) << "on the monitor at " << Text(monitor);
    if (monitor.Width() > monitor.Height()) {
      EXPECT_EQ(shown[2 * changed + 1], Hex(pictures[next + 1].colour)) << "the next one beside it";
      next += 2, ++pairs;
    } else {
      EXPECT_EQ(shown[2 * changed + 1], Hex(pictures[next].colour)) << "a portrait monitor shows one";
      next += 1, ++singles;
    }
    before = shown;
  }
  EXPECT_GT(pairs, 0u);
  if (std::any_of(monitors_.begin(), monitors_.end(), [](const ScreenRect& m) { return m.Height() > m.Width(); }))
    EXPECT_GT(singles, 0u) << "the portrait monitor took its turns";
  Close();
}

TEST_F(TwoMonitorTest, TransitionsRunOnTheMonitorWhosePictureChangesWhileTheOthersKeepMoving) {
  // Stripes show pan and zoom as changing pixels; the middle of each picture
  // is one colour for the colour reads.
  const std::vector<Picture> pictures = {{400, 400, Red}, {400, 400, Green}, {400, 400, Blue}};
  const auto striped = [](const Picture& p, int x, int y) {
    const bool middle = x > p.width / 8 && x < p.width * 7 / 8 && y > p.height / 8 && y < p.height * 7 / 8;
    return middle || (x / 3 + y / 3) % 2 ? p.colour : 0xFFFFFFu;
  };
  Open(WriteAlbum("screens = each\nmotion = panzoom\ntransition = crossfade\nduration = 3", pictures, striped));
  for (size_t slide = 0; slide < monitors_.size(); ++slide) {  // every monitor gets its first picture
    NextSlide(1);
    Pump(3300);
  }
  const std::vector<std::string> before = reader_.Colours(monitors_);
  EXPECT_EQ(before[0], Hex(Red));
  EXPECT_EQ(before[1], Hex(Green));
  NextSlide(1);  // the third picture goes to the first monitor, over three seconds
  Pump(500);
  const std::vector<std::string> digests = reader_.Digests(monitors_);
  const std::vector<std::string> during = reader_.Colours(monitors_);
  Pump(200);
  const std::vector<std::string> later = reader_.Digests(monitors_);
  EXPECT_NE(during[0], Hex(Red)) << "the first monitor is on its way from red to blue";
  EXPECT_NE(during[0], Hex(Blue)) << "the first monitor is on its way from red to blue";
  for (size_t m = 1; m < monitors_.size(); ++m) {
    EXPECT_EQ(during[m], before[m]) << "monitor " << m << " keeps its picture";
    EXPECT_NE(digests[m], later[m]) << "monitor " << m << " keeps moving";
  }
  Pump(3000);
  EXPECT_EQ(reader_.Colours(monitors_)[0], Hex(Blue));
  Close();
}

TEST_F(TwoMonitorTest, ThePreviewIsOneMonitorEvenAcrossTwo) {
  // A preview window over the edge where the first two monitors meet.
  const ScreenRect& a = monitors_[0];
  const ScreenRect& b = monitors_[1];
  POINT edge{};
  if (a.right == b.left)
    edge = {a.right, std::max(a.top, b.top) + 150};
  else
    edge = {std::max(a.left, b.left) + 150, a.bottom == b.top ? a.bottom : a.top};
  const ScreenRect preview{edge.x - 126, edge.y - 94, edge.x + 126, edge.y + 94};
  ASSERT_NE(MonitorFromPoint({preview.left, preview.top}, MONITOR_DEFAULTTONULL),
            MonitorFromPoint({preview.right - 1, preview.bottom - 1}, MONITOR_DEFAULTTONULL));
  HWND settings = CreateWindowExA(WS_EX_TOPMOST, SaverClass(), "Display settings", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, preview.left,
                                  preview.top, preview.Width(), preview.Height(), nullptr, nullptr, nullptr, nullptr);
  HWND child = CreateWindowExA(0, SaverClass(), "Preview", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                               preview.Width(), preview.Height(), settings, nullptr, GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(child, nullptr);
  Pump(100);
  const std::vector<Picture> pictures = {{300, 200, Red}, {300, 200, Green}};
  Open(WriteAlbum("screens = each", pictures), child);
  // Its two halves, one on each monitor.
  const bool across = a.right == b.left;
  const std::vector<ScreenRect> halves = {
      across ? ScreenRect{preview.left, preview.top, edge.x, preview.bottom}
             : ScreenRect{preview.left, preview.top, preview.right, edge.y},
      across ? ScreenRect{edge.x, preview.top, preview.right, preview.bottom}
             : ScreenRect{preview.left, edge.y, preview.right, preview.bottom}};
  for (const Picture& picture : pictures) {
    NextSlide(0);
    Pump(300);
    EXPECT_EQ(reader_.Colours(halves), std::vector<std::string>(2, Hex(picture.colour)));

  }
  library_.free(window_);
  DestroyWindow(settings);
  window_ = nullptr;
  Pump(50);
}

TEST_F(TwoMonitorTest, NothingIsComposedOrDrawnWhereNoMonitorShows) {
  const std::vector<Picture> pictures = {{300, 300, Red}, {300, 300, Green}};
  Open(WriteAlbum("screens = each\nmotion = panzoom", pictures));
  NextSlide(1);
  NextSlide(1);
  Pump(200);
  const ScreenLayout layout = WindowScreens(window_);
  HWND child = GetWindow(window_, GW_CHILD);
  ASSERT_NE(child, nullptr);
  // The display's window covers the monitors alone.
  HRGN region = CreateRectRgn(0, 0, 0, 0);
  const int kind = GetWindowRgn(child, region);
  if (layout.unseen.empty()) {
    EXPECT_EQ(kind, ERROR) << "monitors that fill the window need no region";
  } else {
    EXPECT_NE(kind, ERROR);
    for (const ScreenRect& part : layout.unseen)
      EXPECT_FALSE(PtInRegion(region, (part.left + part.right) / 2, (part.top + part.bottom) / 2)) << Text(part);
  }
  for (const ScreenRect& part : layout.monitors)
    EXPECT_TRUE(kind == ERROR || PtInRegion(region, (part.left + part.right) / 2, (part.top + part.bottom) / 2));
  DeleteObject(region);
  Close();
}

// The display itself (linked in, so that its objects can be counted): over
// 200 slides on every monitor its GDI objects stay the same few and memory
// stays flat, and closing frees them all.
TEST_F(TwoMonitorTest, MemoryAndGdiObjectsStayFlatOver200Slides) {
  window_ = CreateFullScreenWindow();
  const ScreenLayout layout = WindowScreens(window_);
  long long monitorPixels = 0;
  for (const ScreenRect& part : layout.monitors) monitorPixels += static_cast<long long>(part.Width()) * part.Height();
  for (const albums::Screens screens : {albums::Screens::Each, albums::Screens::Same}) {
    SCOPED_TRACE(screens == albums::Screens::Each ? "screens = each" : "screens = same");
    albums::ShowSettings settings;
    settings.screens = screens;
    settings.motion = albums::Motion::PanZoom;
    settings.transitionMs = albums::MinTransitionMs;
    const win::LiveSnapshot before = win::TakeLiveSnapshot();
    double committedAt20 = 0;
    size_t objectsAt20 = 0;
    win::LiveSnapshot liveAt20;
    for (int slide = 0; slide < 200; ++slide) {
      picture::Picture picture;
      const bool portrait = slide % 3 == 0;
      ASSERT_TRUE(picture::Allocate(picture, portrait ? 600 : 800, portrait ? 800 : 600));
      ShowAlbumPicture(window_, 1, static_cast<HGLOBAL>(picture.TakeBitmap()), nullptr, settings);
      Pump(slide % 10 == 0 ? 400 : 20);  // now and then a transition runs to its end
      const std::vector<HGDIOBJ> objects = DisplayGdiObjects(window_);
      // A memory DC and the same few frames for each monitor.
      ASSERT_GT(objects.size(), layout.monitors.size());
      const size_t framesEach = (objects.size() - 1) / layout.monitors.size();
      ASSERT_EQ(objects.size(), 1 + framesEach * layout.monitors.size());
      long long framePixels = 0;
      for (HGDIOBJ object : objects) {
        BITMAP bitmap{};
        if (GetObjectType(object) == OBJ_BITMAP && GetObjectW(object, sizeof bitmap, &bitmap))
          framePixels += static_cast<long long>(bitmap.bmWidth) * bitmap.bmHeight;
      }
      ASSERT_EQ(framePixels, static_cast<long long>(framesEach) * monitorPixels) << "frames cover the monitors alone";
      if (slide == 20) committedAt20 = measure::CommittedBytes(), objectsAt20 = objects.size(), liveAt20 = win::TakeLiveSnapshot();
    }
    EXPECT_EQ(DisplayGdiObjects(window_).size(), objectsAt20);
    // Counted by our own owners (the system's counters read 0 under Wine):
    // what the display holds after 20 slides, it holds after 200.
    const win::LiveSnapshot at200 = win::TakeLiveSnapshot();
    EXPECT_GT(liveAt20.Gdi(), before.Gdi()) << "the count moves: the display's frames are counted";
    EXPECT_EQ(at200.Gdi(), liveAt20.Gdi());
    EXPECT_EQ(at200.Handles(), liveAt20.Handles());
    EXPECT_EQ(at200[win::LiveKind::GlobalMemory], liveAt20[win::LiveKind::GlobalMemory]);
    EXPECT_LT(measure::CommittedBytes() - committedAt20, 4e6) << "committed memory from slide 20 to 200";
    ReleaseAlbumDisplay(window_);
    EXPECT_TRUE(DisplayGdiObjects(window_).empty());
    Pump(50);
    EXPECT_EQ(win::TakeLiveSnapshot().Gdi(), before.Gdi()) << "closing frees every GDI object";
  }
}

// The installed pieces as a user runs them: the saver full screen, the album
// library and the image loader from the build, an album with screens = each.
// Each monitor shows its own picture, and they change one at a time.
// The clock in captions on every monitor (the display linked in, its local
// clock replaced to cross a minute at once): with screens = same and each,
// every monitor's caption turns with the minute, and nothing else changes.
TEST_F(TwoMonitorTest, EveryMonitorsClockTurnsWithTheMinute) {
  window_ = CreateFullScreenWindow();
  const LocalClock system = CurrentLocalClock();
  SYSTEMTIME evening{};
  evening.wYear = 2027, evening.wMonth = 1, evening.wDay = 5, evening.wHour = 19, evening.wMinute = 7;
  FILETIME units;
  SystemTimeToFileTime(&evening, &units);
  const ULONGLONG turn = ULONGLONG{units.dwHighDateTime} << 32 | units.dwLowDateTime, second = 10000000;
  std::vector<ScreenRect> corners, middles;  // the caption's corner of each monitor, and the rest above it
  for (const ScreenRect& m : monitors_) {
    corners.push_back({m.left + m.Width() / 2, m.bottom - m.Height() / 8, m.right, m.bottom});
    middles.push_back({m.left, m.top, m.right, m.bottom - m.Height() / 8});
  }
  for (const albums::Screens screens : {albums::Screens::Same, albums::Screens::Each}) {
    SCOPED_TRACE(screens == albums::Screens::Each ? "screens = each" : "screens = same");
    albums::ShowSettings settings;
    settings.screens = screens;
    settings.caption = albums::CaptionOf({albums::CaptionField::Time});
    const double start = win::Seconds();
    auto clockNow = [=] { return turn - 3 * second + static_cast<ULONGLONG>((win::Seconds() - start) * 1e7); };
    CurrentLocalClock() = clockNow;
    const uint32_t colours[] = {Red, Green, Blue};
    for (size_t m = 0; m < (screens == albums::Screens::Each ? monitors_.size() : 1); ++m) {
      picture::Picture picture;
      ASSERT_TRUE(picture::Allocate(picture, 300, 300));
      for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 300; ++x) {
          uint8_t* pixel = picture.row(y) + x * 3;
          pixel[0] = colours[m % 3] & 0xFF, pixel[1] = (colours[m % 3] >> 8) & 0xFF, pixel[2] = colours[m % 3] >> 16;
        }
      ShowAlbumPicture(window_, 0, static_cast<HGLOBAL>(picture.TakeBitmap()), nullptr, settings);
    }
    Pump(300);
    const std::vector<std::string> before = reader_.Digests(corners), rest = reader_.Digests(middles);
    ASSERT_LT(clockNow(), turn) << "read before the minute turned";
    while (clockNow() < turn + 3 * second / 2) Pump(50);
    const std::vector<std::string> after = reader_.Digests(corners);
    EXPECT_EQ(reader_.Digests(middles), rest) << "nothing but the captions changes";
    for (size_t m = 0; m < monitors_.size(); ++m) EXPECT_NE(before[m], after[m]) << "monitor " << m << "'s caption";
    EXPECT_EQ(DisplayActivityOf(window_).captionsRedrawn, monitors_.size());
    ReleaseAlbumDisplay(window_);  // its frame thread ends: the clock may be changed
    Pump(50);
  }
  CurrentLocalClock() = system;
}

TEST_F(TwoMonitorTest, TheSaverShowsEachMonitorItsOwnPictureInTurn) {
  const std::vector<Picture> pictures = {{300, 300, Red}, {300, 300, Green}, {300, 300, Blue}};
  const std::string album = WriteAlbum("screens = each", pictures);
  const std::string bin = OnDriveZ(PELLMAR_BIN_DIR);
  const char* section = "ScreenSaver.Pellmar Slide Show";
  WritePrivateProfileStringA(section, "ShowTime", "1", "control.ini");
  WritePrivateProfileStringA(section, "Effect", "0", "control.ini");
  WritePrivateProfileStringA(section, "Path", (folder_ + "\\").c_str(), "control.ini");
  WritePrivateProfileStringA(section, "Album", "show.abm", "control.ini");
  WritePrivateProfileStringA("User", "AppName", (bin + "\\PellmarAlbums.exe").c_str(), "Lumivar.ini");
  std::string commandLine = "\"" + bin + "\\PellmarSlideShow.scr\" /s";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION saver{};
  ASSERT_TRUE(CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, bin.c_str(), &startup,
                             &saver));
  // Read every monitor about six times a slide (ShowTime 1: 850 ms).
  std::vector<std::vector<std::string>> samples;
  const ULONGLONG end = GetTickCount64() + 9000;
  while (GetTickCount64() < end && WaitForSingleObject(saver.hProcess, 0) == WAIT_TIMEOUT) {
    samples.push_back(reader_.Colours(monitors_));
    Sleep(100);
  }
  if (HWND window = FindWindowA("WindowsScreenSaverClass", "Screen Saver")) PostMessageA(window, WM_KEYDOWN, VK_SPACE, 0);
  EXPECT_EQ(WaitForSingleObject(saver.hProcess, 20000), WAIT_OBJECT_0) << "a key ends the show";
  TerminateProcess(saver.hProcess, 99);
  CloseHandle(saver.hThread);
  CloseHandle(saver.hProcess);
  WritePrivateProfileStringA(section, nullptr, nullptr, "control.ini");
  WritePrivateProfileStringA("User", "AppName", nullptr, "Lumivar.ini");

  std::vector<std::vector<std::string>> changes;  // what the monitors showed, each time it changed
  for (const auto& sample : samples)
    if (std::count(sample.begin(), sample.end(), "mixed") == 0 && (changes.empty() || changes.back() != sample))
      changes.push_back(sample);
  ASSERT_GE(changes.size(), 2 * monitors_.size() + 1) << "the show ran on";
  const std::vector<std::string> shown = {Hex(Red), Hex(Green), Hex(Blue), Hex(Black)};
  std::vector<int> changesOf(monitors_.size(), 0);
  for (size_t c = 1; c < changes.size(); ++c) {
    size_t changed = 0;
    for (size_t m = 0; m < monitors_.size(); ++m) {
      EXPECT_NE(std::find(shown.begin(), shown.end(), changes[c][m]), shown.end()) << changes[c][m];
      if (changes[c][m] != changes[c - 1][m]) ++changed, ++changesOf[m];
    }
    EXPECT_LE(changed, 1u) << "one monitor at a time, at change " << c;
    if (std::count(changes[c].begin(), changes[c].end(), Hex(Black)) == 0) {
      for (size_t m = 1; m < monitors_.size(); ++m)
        EXPECT_NE(changes[c][m], changes[c][m - 1]) << "neighbours show different pictures";
    }
  }
  for (size_t m = 0; m < monitors_.size(); ++m) EXPECT_GE(changesOf[m], 2) << "monitor " << m << " advances";
}

TEST_F(TwoMonitorTest, TheWholeShowOnEveryMonitorForTheReadme) {
  // Photo-like pictures of both shapes with their captions, every monitor
  // showing its own; saved as a small PNG when PELLMAR_SCREENSHOT names a file.
  const std::string shot = Env("PELLMAR_SCREENSHOT");
  if (shot.empty()) GTEST_SKIP() << "PELLMAR_SCREENSHOT names no file";
  const std::vector<Picture> pictures = {
      {640, 480, 0, "Harbour morning"}, {480, 640, 1, "The old tower"}, {640, 480, 2, "Evening"}};
  const auto scene = [](const Picture& p, int x, int y) -> uint32_t {
    const double u = double(x) / p.width, v = double(y) / p.height;
    const double dx = x - 0.7 * p.width, dy = y - 0.25 * p.height, radius = 0.07 * std::min(p.width, p.height);
    if (dx * dx + dy * dy < radius * radius) return 0xFFF2B0;
    const double hill = 0.62 + 0.08 * std::sin(u * 7 + p.colour * 2.0);
    if (v > hill) return p.colour == 1 ? 0x3C7A3A : 0x4E8F3F + (static_cast<uint32_t>(v * 40) << 8);
    const unsigned sky = static_cast<unsigned>(120 + 100 * v);
    return p.colour == 2 ? (0xF0 << 16 | sky / 2 << 8 | sky / 3) : (sky / 3 << 16 | sky / 2 << 8 | 0xE0);
  };
  Open(WriteAlbum("screens = each\ncaption = name", pictures, scene));
  for (size_t slide = 0; slide < monitors_.size(); ++slide) NextSlide(0);
  Pump(500);
  EXPECT_EQ(reader_.Ask({"save " + std::string(shot) + " 640"}), std::vector<std::string>{"saved"});
  Close();
}
