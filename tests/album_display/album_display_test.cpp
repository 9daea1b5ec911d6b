// The album display in a window that stands in for the saver's: what it
// shows (read back from the window), its transitions, that every input and
// no timer of its own reaches the saver window, and that it frees everything.
#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "caption.h"
#include "display.h"
#include "display_objects.h"
#include "exif_orientation.h"
#include "fit_scale.h"
#include "frame_pacer.h"
#include "jpeg_fixtures.h"
#include "measure.h"
#include "message_pump.h"
#include "motion.h"
#include "picture/dib.h"
#include "transitions.h"
#include "win/clock.h"
#include "win/dib_section.h"
#include "win/dpi.h"
#include "win/scoped_handles.h"

using namespace album_display;

namespace {

// Colours are written 0xRRGGBB. A 32-bit DIB pixel read as a little-endian uint32_t has the same
// order, with blue in the low byte, so a pixel read back compares directly with these once its top
// byte is masked off. Orange 0xFF8000 is red 255, green 128, blue 0.
constexpr uint32_t Black = 0x000000, Red = 0xFF0000, Green = 0x00FF00, Blue = 0x0000FF, White = 0xFFFFFF,
                   Orange = 0xFF8000;

// ---- the stand-in saver window ----

int TimerMessages = 0;
// Counted in TestSaverProc, which runs on the thread that made the window, so a plain int is
// enough. The fixture's SetUp zeroes both counters. The input test zeroes this one again just
// before it sends input, since showing pictures and pumping may already have delivered mouse
// moves.
int InputMessages = 0;

// Stands in for the saver's window procedure. It counts the input and timer messages that reach
// this window and swallows them, so nothing further happens because of them. A message that goes
// to the display's child instead is not counted, so a full count shows that the child did not take
// the input.
LRESULT CALLBACK TestSaverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    // DispatchMessage hands a WM_TIMER to the window procedure only when the timer was set for
    // this window without a callback of its own. A count above zero therefore means that somebody
    // set such a timer on the saver window.
    case WM_TIMER:
      ++TimerMessages;
      return 0;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_KEYDOWN:
    case WM_KEYUP:
      ++InputMessages;
      return 0;
    // A parent gets WM_DESTROY before its child windows are destroyed, so the display's child
    // still exists when ReleaseAlbumDisplay looks for it here.
    case WM_DESTROY:  // as the saver does: the album is freed while the window goes
      ReleaseAlbumDisplay(window);
      return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// Makes a visible popup, or a visible child when a parent is given, as the small preview is. The
// window class is registered once for the process; if that fails, the flag stays false and the
// next call tries again. The caller destroys the window, directly or by destroying its parent.
HWND CreateSaverWindow(int width, int height, HWND parent = nullptr) {
  static bool registered = false;
  if (!registered) {
    WNDCLASSA windowClass{};
    windowClass.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_OWNDC;
    windowClass.lpfnWndProc = TestSaverProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    windowClass.lpszClassName = "TestSaverWindow";
    registered = RegisterClassA(&windowClass) != 0;
  }
  // WS_CLIPCHILDREN keeps the window's own painting out of its child's area. Without it, erasing
  // the background with the black brush would paint over the picture that the display's child
  // shows.
  const DWORD style = parent ? WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN : WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN;
  HWND window = CreateWindowExA(0, "TestSaverWindow", parent ? "Preview" : "Screen Saver", style, 0, 0, width,
                                height, parent, nullptr, GetModuleHandleA(nullptr), nullptr);
  // Only a top-level window can be brought to the foreground. The input test needs this, because
  // keybd_event sends its keys to whichever window has the keyboard.
  if (!parent) SetForegroundWindow(window);
  Pump(50);
  return window;
}

// ---- pictures ----

HGLOBAL ColourDib(int width, int height, const std::function<uint32_t(int x, int y)>& colour) {
  // Paints a 24-bit bitmap by asking `colour` for each pixel, with row 0 at the top, and returns
  // it as a global memory block. The block belongs to whoever receives it: ScaledPicture frees it
  // itself, while a block passed to ShowAlbumPicture is not freed by the tests afterwards.
  picture::Picture picture;
  picture::Allocate(picture, width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint32_t rgb = colour(x, y);
      uint8_t* pixel = picture.row(y) + x * 3;
      // The bytes go blue, green, red, as in every 24-bit DIB: Orange 0xFF8000 is stored as 00 80
      // FF.
      pixel[0] = rgb & 0xFF;
      pixel[1] = (rgb >> 8) & 0xFF;
      pixel[2] = (rgb >> 16) & 0xFF;
    }
  return picture.TakeBitmap();
}

// The picture `colour` paints, scaled by ScaleDib to toWidth x toHeight.
bool ScaledPicture(int width, int height, const std::function<uint32_t(int x, int y)>& colour, int toWidth,
                   int toHeight, Pixels32& out) {
  HGLOBAL dib = ColourDib(width, height, colour);
  DibView view;
  // ScaleDib runs only on a view that ReadDibView has accepted. The block stays locked until both
  // have returned, because the view was read from its memory.
  const bool scaled = ReadDibView(static_cast<const uint8_t*>(GlobalLock(dib)), GlobalSize(dib), view) &&
                      ScaleDib(view, toWidth, toHeight, out);
  GlobalUnlock(dib);
  GlobalFree(dib);
  return scaled;
}

HGLOBAL FlatDib(int width, int height, uint32_t rgb) {
  return ColourDib(width, height, [rgb](int, int) { return rgb; });
}

// 8-bit grey with the 256-entry grey palette, as the JPEG loader makes them.
HGLOBAL GreyDib(int width, int height, uint8_t grey) {
  // DIB rows are padded to a multiple of four bytes: a width of 300 stays 300, a width of 301
  // becomes 304. The block holds the 40-byte header, 256 palette entries of 4 bytes (1024), then
  // the rows.
  const size_t stride = (width + 3) & ~3;
  HGLOBAL dib = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 40 + 1024 + stride * height);
  auto* data = static_cast<uint8_t*>(GlobalLock(dib));
  // The zeros at the end are allowed defaults: no image size is needed for BI_RGB, and zero
  // colours used means the full 256 entries at 8 bits a pixel.
  BITMAPINFOHEADER header{sizeof header, width, height, 1, 8, BI_RGB, 0, 0, 0, 0, 0};
  std::memcpy(data, &header, sizeof header);
  // Entry i is the grey (i, i, i), so a pixel's index is also its brightness: GreyDib with 77 must
  // show as 0x4D4D4D.
  for (int i = 0; i < 256; ++i) {
    RGBQUAD entry{static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i), 0};
    std::memcpy(data + 40 + i * 4, &entry, 4);
  }
  std::memset(data + 40 + 1024, grey, stride * height);
  GlobalUnlock(dib);
  return dib;
}

// Red, green / blue, white quadrants (top-left, top-right / bottom-left, bottom-right).
uint32_t Quadrant(int x, int y, int width, int height) {
  static const uint32_t colours[4] = {Red, Green, Blue, White};
  // The lower half adds 2 to the index and the right half adds 1. In a 200 x 100 picture, (150,
  // 20) gives 1, Green, and (150, 80) gives 3, White.
  return colours[(y >= height / 2) * 2 + (x >= width / 2)];
}

// ---- reading back what the window shows ----

struct Snapshot {
  // Holds a picture row by row from the top, `width` pixels to a row. at() drops the top byte,
  // which carries no colour, so its results can be compared with the colour constants. It does not
  // check its arguments: x and y must lie inside the picture.
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  uint32_t at(int x, int y) const { return pixels[size_t(y) * width + x] & 0xFFFFFF; }
};

// Runs `draw` on a memory DC whose bitmap is a top-down 32-bit DIB section, then copies the pixels
// out. Shown and OnScreen differ only in the `draw` they pass.
template <class Draw>
Snapshot Capture(int width, int height, Draw draw) {
  Snapshot shot;
  shot.width = width;
  shot.height = height;
  uint32_t* bits = nullptr;
  const win::GdiObject<HBITMAP> bitmap(win::CreateTopDownDibSection(width, height, &bits));
  // Declared after the bitmap so that it is destroyed first. GDI does not delete a bitmap that is
  // still selected into a DC, so the other order could leave the bitmap behind after every
  // snapshot.
  const win::MemoryDc dc;
  SelectObject(dc.get(), bitmap.get());
  draw(dc.get());
  // GDI may hold drawing calls back in a batch. The bits are read directly from memory below, so
  // the batch must be carried out first, or the snapshot could miss the last drawing.
  GdiFlush();
  shot.pixels.assign(bits, bits + size_t(width) * height);
  return shot;
}

// The display child's own picture, through WM_PRINTCLIENT.
Snapshot Shown(HWND window) {
  // Asks the display's child to draw itself into the snapshot. The result does not depend on what
  // covers the window or on whether a frame has reached the screen. With no child, nothing is
  // drawn into the bitmap.
  RECT client;
  GetClientRect(window, &client);
  HWND child = GetWindow(window, GW_CHILD);
  return Capture(client.right, client.bottom, [&](HDC dc) {
    if (child) SendMessageA(child, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
  });
}

// What is on the screen over the window's client area.
Snapshot OnScreen(HWND window) {
  // Copies from the screen's DC at the place where the client area lies, so whatever covers the
  // window is copied too. Tests use this where it matters that a frame was really presented, or
  // that the picture came back after being covered.
  RECT client;
  GetClientRect(window, &client);
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  return Capture(client.right, client.bottom, [&](HDC dc) {
    HDC screen = GetDC(nullptr);
    BitBlt(dc, 0, 0, client.right, client.bottom, screen, origin.x, origin.y, SRCCOPY);
    ReleaseDC(nullptr, screen);
  });
}

// Compares red, green and blue one by one and ignores the top byte. A difference equal to the
// tolerance still passes: with 3, 0x838080 is near 0x808080, and 0x848080 is not.
bool Near(uint32_t actual, uint32_t expected, int tolerance = 3) {
  for (int shift = 0; shift < 24; shift += 8) {
    const int a = (actual >> shift) & 0xFF, e = (expected >> shift) & 0xFF;
    if (a - e > tolerance || e - a > tolerance) return false;
  }
  return true;
}

// Gives at least six digits, the same form as the colour constants. A value with a non-zero top
// byte gives up to eight, which the buffer also holds.
std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%06X", value);
  return text;
}

// ---- JPEG files with an EXIF orientation ----

std::vector<uint8_t> ExifOrientation(int orientation, bool bigEndian) {
  // Builds an APP1 payload: six bytes of identifier, then a TIFF block whose offsets count from
  // its byte-order mark. In that block the entry count is at 8, the first entry at 10 and the
  // orientation entry at 22, with its type at 24 and its value at 30. The damage cases of the EXIF
  // test write to these positions, so a change of layout here must be carried over there.
  std::vector<uint8_t> bytes = {'E', 'x', 'i', 'f', 0, 0};
  auto u16 = [&](unsigned v) {
    if (bigEndian)
      bytes.insert(bytes.end(), {uint8_t(v >> 8), uint8_t(v)});
    else
      bytes.insert(bytes.end(), {uint8_t(v), uint8_t(v >> 8)});
  };
  auto u32 = [&](uint32_t v) {
    if (bigEndian)
      bytes.insert(bytes.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
    else
      bytes.insert(bytes.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
  };
  bytes.push_back(bigEndian ? 'M' : 'I');
  bytes.push_back(bigEndian ? 'M' : 'I');
  u16(42);
  u32(8);  // IFD0 right after the header
  u16(2);  // two entries: an unrelated one first
  u16(0x010F), u16(2), u32(4), u32(0);  // Make, ASCII
  // A 16-bit value stands at the start of the four-byte value field, whichever the byte order, so
  // it is written as u16 and a padding u16. Orientation 8 in big-endian order is 00 08 00 00;
  // written as one u32 it would be 00 00 00 08, and a reader would find 0.
  u16(0x0112), u16(3), u32(1), u16(orientation), u16(0);
  u32(0);  // no next IFD
  return bytes;
}

// An APP1 payload whose IFD0 points to an Exif IFD holding DateTimeOriginal.
std::vector<uint8_t> ExifDateTaken(const char* date) {
  // The offsets follow from the sizes: a header of 8 bytes, then two IFDs of 18 bytes each (2 for
  // the count, 12 for one entry, 4 for the next offset), so they start at 8 and 26, and the text
  // follows at 44.
  std::vector<uint8_t> bytes = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0};
  auto u16 = [&](unsigned v) { bytes.insert(bytes.end(), {uint8_t(v), uint8_t(v >> 8)}); };
  auto u32 = [&](uint32_t v) { bytes.insert(bytes.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); };
  u16(1), u16(0x8769), u16(4), u32(1), u32(26), u32(0);   // IFD0 at 8: the Exif IFD at 26
  // The text's length is fixed at 20, so `date` must have 19 characters and its terminator, as in
  // "2021:07:04 18:30:00".
  u16(1), u16(0x9003), u16(2), u32(20), u32(44), u32(0);  // Exif IFD at 26: the text at 44
  bytes.insert(bytes.end(), date, date + std::strlen(date) + 1);
  return bytes;
}

// A small grey JPEG with the given APP1 payload (if any).
std::vector<uint8_t> JpegWithApp1(const std::vector<uint8_t>& app1) {
  // The picture in this file does not matter. The tests hand the display its pixels separately as
  // a DIB and use the file only for its name and for what its EXIF says.
  const JpegFixture fixture{.width = 16, .height = 8, .quality = 75, .app1 = app1};
  return EncodeJpeg(fixture, FlatSamples(fixture, {128, 128, 128}));
}

// Writes the bytes to the user's temporary folder, replacing a file of the same name, so a loop
// may use one name for all its cases. The file is closed before the path is returned, so that
// others can open it. The caller deletes it.
std::wstring WriteTempFile(const std::vector<uint8_t>& bytes, const wchar_t* name) {
  wchar_t folder[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  std::wstring path = std::wstring(folder) + name;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  return path;
}

// One stand-in saver window for the suite: Wine takes seconds to make and
// destroy one on a busy machine.
class DisplayTest : public ::testing::Test {
 protected:
  // The window is shared, but a test may destroy it, as the one about freed memory does, so a new
  // one is made when the handle no longer names a window. The size is set back each time because
  // several tests change it.
  void SetUp() override {
    if (!IsWindow(window_)) window_ = CreateSaverWindow(320, 240);
    SetWindowPos(window_, HWND_TOP, 0, 0, 320, 240, SWP_NOACTIVATE);
    // Zeroed last, so that messages from making and moving the window do not count against the
    // test.
    TimerMessages = InputMessages = 0;
  }
  void TearDown() override { ReleaseAlbumDisplay(window_); }
  static void TearDownTestSuite() {
    if (IsWindow(window_)) DestroyWindow(window_);
  }
  static HWND window_;
};
// Static because GoogleTest makes a new fixture object for each test; an ordinary member would
// lose the window between tests.
HWND DisplayTest::window_ = nullptr;

}  // namespace

// ---- fitting: letterbox bars, centre, preview size, grey input ----

// fill = blur: the bars show a soft, darkened copy of the picture, still or
// moving, and the picture itself is as before.
TEST_F(DisplayTest, BlurFillsTheBarsWithThePicture) {
  // A 200 x 100 picture in a 320 x 240 window is scaled by 1.6 to 320 x 160, which leaves bars in
  // rows 0 to 39 and 200 to 239. Rows 5 and 234 lie inside them. Columns 20 and 300 lie well away
  // from the seam at 160, where the blur mixes the two colours.
  SetWindowPos(window_, nullptr, 0, 0, 320, 240, SWP_NOZORDER);
  // Channel 0 is blue, 1 is green and 2 is red, counted from the low byte.
  auto ChannelOf = [](uint32_t pixel, int channel) { return static_cast<int>((pixel >> (8 * channel)) & 0xFF); };
  // Left half orange, right half blue: the bars above and below take the
  // colour of the part of the picture they lie beside.
  auto halves = [] { return ColourDib(200, 100, [](int x, int) { return x < 100 ? Orange : Blue; }); };
  for (albums::Motion motion : {albums::Motion::None, albums::Motion::PanZoom}) {
    SCOPED_TRACE(motion == albums::Motion::None ? "still" : "moving");
    albums::ShowSettings settings;
    settings.fill = albums::Fill::Blur;
    settings.motion = motion;
    ShowAlbumPicture(window_, 0, halves(), nullptr, settings);
    if (motion == albums::Motion::PanZoom) Pump(100);
    const Snapshot shot = Shown(window_);
    for (int y : {5, 234}) {
      const uint32_t left = shot.at(20, y), right = shot.at(300, y);
      EXPECT_GT(ChannelOf(left, 2), 0x60) << Hex(left) << " reddish, from the orange half";
      // The upper limit tells a darkened copy from a plain one: orange has 0xFF in red, so a bar
      // that was only blurred would exceed it.
      EXPECT_LT(ChannelOf(left, 2), 0xD0) << Hex(left) << " darkened";
      EXPECT_GT(ChannelOf(right, 0), 0x60) << Hex(right) << " bluish";
      EXPECT_LT(ChannelOf(right, 2), 0x30) << Hex(right);
    }
    EXPECT_TRUE(Near(shot.at(60, 120), Orange, 8)) << Hex(shot.at(60, 120));
    // The next case must start on a fresh display, not on the blurred picture and motion of the
    // one before; this also holds for the check of the default below the loop.
    ReleaseAlbumDisplay(window_);
  }
  // The default keeps the bars black.
  ShowAlbumPicture(window_, 0, halves(), nullptr);
  EXPECT_EQ(Shown(window_).at(20, 5), Black);
}

// The expected rectangles come from scaling by the smaller of the two ratios and centring. For
// 3000 x 1000 in 152 x 112, the width decides: the height becomes 1000 * 152 / 3000, about 51, and
// the top is (112 - 51) / 2 = 30, so the picture takes rows 30 to 80. Right and bottom are
// exclusive, as usual in a RECT.
TEST_F(DisplayTest, FitsThePictureCentredOnBlack) {
  struct Case {
    const char* name;
    int windowWidth, windowHeight;
    bool preview;
    std::function<HGLOBAL()> dib;
    RECT picture;  // where the picture must land
    uint32_t colour;
  };
  const Case cases[] = {
      {"wide picture: bars above and below", 320, 240, false, [] { return FlatDib(200, 100, Orange); },
       {0, 40, 320, 200}, Orange},
      {"tall picture: bars left and right", 320, 240, false, [] { return FlatDib(100, 300, Blue); },
       {120, 0, 200, 240}, Blue},
      {"small picture grows to fill", 320, 240, false, [] { return FlatDib(16, 12, Green); }, {0, 0, 320, 240},
       Green},
      {"grey 8-bit photo", 320, 240, false, [] { return GreyDib(300, 300, 77); }, {40, 0, 280, 240}, 0x4D4D4D},
      {"preview size", 152, 112, true, [] { return FlatDib(3000, 1000, Red); }, {0, 30, 152, 81}, Red},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HWND settings = nullptr, window = window_;
    if (c.preview) {
      // The preview is a child window, so it needs a parent, which stands in for the settings
      // dialog. `settings` stays null in the other cases, and that decides the cleanup at the end
      // of the loop.
      settings = CreateSaverWindow(400, 300);
      window = CreateSaverWindow(c.windowWidth, c.windowHeight, settings);
    } else {
      SetWindowPos(window_, nullptr, 0, 0, c.windowWidth, c.windowHeight, SWP_NOZORDER);
    }
    ShowAlbumPicture(window, 0, c.dib(), nullptr);
    const Snapshot shot = Shown(window);
    ASSERT_EQ(shot.width, c.windowWidth);
    const int midX = (c.picture.left + c.picture.right) / 2, midY = (c.picture.top + c.picture.bottom) / 2;
    EXPECT_TRUE(Near(shot.at(midX, midY), c.colour)) << Hex(shot.at(midX, midY));
    // Just inside each edge of the picture, and just outside where there are bars.
    EXPECT_TRUE(Near(shot.at(c.picture.left + 1, midY), c.colour)) << Hex(shot.at(c.picture.left + 1, midY));
    EXPECT_TRUE(Near(shot.at(c.picture.right - 2, midY), c.colour));
    EXPECT_TRUE(Near(shot.at(midX, c.picture.top + 1), c.colour));
    EXPECT_TRUE(Near(shot.at(midX, c.picture.bottom - 2), c.colour));
    if (c.picture.left > 0) {
      // The first pixel outside the picture must be exactly black. The checks inside use a
      // tolerance, but the edge of the picture may not bleed into the bar at all.
      EXPECT_EQ(shot.at(c.picture.left - 1, midY), Black);
      EXPECT_EQ(shot.at(0, 0), Black);
      EXPECT_EQ(shot.at(c.picture.right, c.windowHeight - 1), Black);
    }
    if (c.picture.top > 0) {
      EXPECT_EQ(shot.at(midX, c.picture.top - 1), Black);
      EXPECT_EQ(shot.at(0, 0), Black);
      EXPECT_EQ(shot.at(c.windowWidth - 1, c.picture.bottom), Black);
    }
    if (settings) DestroyWindow(settings);  // destroys the preview first, which frees its display
  }
}

// ---- the scaler ----

TEST(DisplayScaling, AveragesWhenShrinkingAndInterpolatesWhenGrowing) {
  // Each case names a source painted by a function, a target size and its own check. Shrinking
  // must weigh every source pixel under an output pixel, where picking single ones would give
  // stripes or patterns; growing must blend between neighbours.
  struct Case {
    const char* name;
    int width, height;
    std::function<uint32_t(int, int)> colour;
    int toWidth, toHeight;
    std::function<void(const Pixels32&)> check;
  };
  const Case cases[] = {
      {"one-pixel stripes average to grey, not to one of them", 64, 48,
       [](int x, int) { return x % 2 ? White : Black; }, 16, 12,
       [](const Pixels32& out) {
         // Each output pixel covers four source columns, two white and two black, so the average
         // is 127.5 in every channel.
         for (uint32_t pixel : out.pixels) ASSERT_TRUE(Near(pixel, 0x808080, 2)) << Hex(pixel);
       }},
      {"checkerboard shrunk by a fraction stays even grey", 90, 90,
       [](int x, int y) { return (x + y) % 2 ? White : Black; }, 37, 37,
       [](const Pixels32& out) {
         // Here an output pixel covers 90 / 37, about 2.43, source pixels each way. The share of
         // white changes a little from pixel to pixel, which is why the tolerance is wider than
         // for the stripes.
         for (uint32_t pixel : out.pixels) ASSERT_TRUE(Near(pixel, 0x808080, 6)) << Hex(pixel);
       }},
      {"halves keep their colours away from the seam", 400, 100,
       [](int x, int) { return x < 200 ? Red : Blue; }, 100, 25,
       [](const Pixels32& out) {
         // Four source columns make one output column, so the seam at source column 200 falls
         // exactly between output columns 49 and 50. Neither may contain any of the other colour.
         EXPECT_EQ(out.pixels[10 * 100 + 49] & 0xFFFFFF, Red);
         EXPECT_EQ(out.pixels[10 * 100 + 50] & 0xFFFFFF, Blue);
       }},
      {"growing ramps smoothly between two pixels", 2, 1, [](int x, int) { return x ? White : Black; }, 16, 1,
       [](const Pixels32& out) {
         EXPECT_EQ(out.pixels.front() & 0xFFFFFF, Black);
         EXPECT_EQ(out.pixels.back() & 0xFFFFFF, White);
         for (int x = 1; x < 16; ++x) EXPECT_GE(out.pixels[x] & 0xFF, out.pixels[x - 1] & 0xFF);
         // The centre of output pixel 7 lies at 7.5 / 8 - 0.5 = 0.4375 between the two source
         // pixels, and 0.4375 * 255 is about 112, or 0x70.
         EXPECT_TRUE(Near(out.pixels[7], 0x707070, 0x18)) << Hex(out.pixels[7]);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pixels32 out;
    ASSERT_TRUE(ScaledPicture(c.width, c.height, c.colour, c.toWidth, c.toHeight, out));
    c.check(out);
  }
}

// Noise, the hardest case for a resampler: every channel differs from its
// neighbours by up to the whole range.
uint32_t Noise(int x, int y) {
  // Depends only on x and y, so a test can work out any source pixel again without keeping the
  // picture. The arithmetic is unsigned and wraps by definition, and the final mask leaves the top
  // byte zero.
  uint32_t value = static_cast<uint32_t>(x) * 2654435761u ^ static_cast<uint32_t>(y) * 40503u;
  value ^= value >> 15;
  return (value * 2246822519u >> 8) & 0xFFFFFF;
}

// A 203 x 117 source of noise for the resampler: its widths are no multiple
// of the vector steps, so every loop's tail is reached.
Pixels32 NoiseSource() {
  Pixels32 source;
  source.width = 203;
  source.height = 117;
  for (int y = 0; y < source.height; ++y)
    for (int x = 0; x < source.width; ++x) source.pixels.push_back(Noise(x, y));
  return source;
}

// Works out each output pixel again as the weighted mean of the source pixels it covers, and keeps
// the worst difference over all pixels and channels. This is slow but simple, and shares no code
// with the scaler.
TEST(DisplayScaling, ShrinksNoiseToItsAreaAverage) {
  // Against the area average worked out in floating point: by factors that
  // put three to four source pixels under most output pixels, and one to two.
  struct Case {
    int width, height, toWidth, toHeight;
  } const cases[] = {{521, 347, 200, 133}, {263, 131, 201, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " to " << c.toWidth << " x " << c.toHeight);
    Pixels32 out;
    ASSERT_TRUE(ScaledPicture(c.width, c.height, Noise, c.toWidth, c.toHeight, out));
    const double scaleX = double(c.width) / c.toWidth, scaleY = double(c.height) / c.toHeight;
    // How much of source index j lies under output index i.
    const auto overlap = [](int i, int j, double scale) {
      // The length of the part that [i * scale, (i + 1) * scale) and [j, j + 1) have in common, or
      // 0 if they do not meet. At a scale of 2.605, output 1 covers 2.605 to 5.21: 0.395 of source
      // 2, all of 3 and 4, and 0.21 of 5, which add up to 2.605.
      return std::max(0.0, std::min((i + 1) * scale, j + 1.0) - std::max(i * scale, double(j)));
    };
    int worst = 0;
    for (int y = 0; y < c.toHeight; ++y)
      for (int x = 0; x < c.toWidth; ++x)
        for (int shift = 0; shift < 24; shift += 8) {
          double sum = 0;
          // The upper end is limited to the picture because (y + 1) * scaleY can come out a hair
          // above the height for the last row, and rounding that up would name a row that does not
          // exist.
          for (int sy = int(y * scaleY); sy < std::min(c.height, int(std::ceil((y + 1) * scaleY))); ++sy)
            for (int sx = int(x * scaleX); sx < std::min(c.width, int(std::ceil((x + 1) * scaleX))); ++sx)
              sum += overlap(y, sy, scaleY) * overlap(x, sx, scaleX) * ((Noise(sx, sy) >> shift) & 0xFF);
          const int expected = int(std::lround(sum / (scaleX * scaleY)));
          worst = std::max(worst, std::abs(int((out.pixels[y * c.toWidth + x] >> shift) & 0xFF) - expected));
        }
    // One level is allowed for the scaler's own rounding.
    EXPECT_LE(worst, 1);
    for (uint32_t pixel : out.pixels) ASSERT_EQ(pixel >> 24, 0u);
  }
}

// Starts from one good bitmap and spoils one thing at a time, so that each refusal can only come
// from that one fault.
TEST(DisplayScaling, RefusesBitmapsThatDoNotFitTheirBlock) {
  HGLOBAL dib = FlatDib(64, 64, Red);
  const auto* data = static_cast<const uint8_t*>(GlobalLock(dib));
  DibView view;
  EXPECT_TRUE(ReadDibView(data, GlobalSize(dib), view));
  // A row of 64 pixels takes 192 bytes and needs no padding, so the bitmap ends exactly at 40 + 64
  // * 64 * 3 = 12328. The size is worked out here because GlobalSize may report more than was
  // asked for.
  EXPECT_FALSE(ReadDibView(data, 40 + 64 * 64 * 3 - 1, view)) << "rows past the block";
  EXPECT_FALSE(ReadDibView(data, 39, view)) << "a header cut short";
  std::vector<uint8_t> bad(data, data + GlobalSize(dib));
  reinterpret_cast<BITMAPINFOHEADER*>(bad.data())->biBitCount = 16;
  EXPECT_FALSE(ReadDibView(bad.data(), bad.size(), view)) << "16 bits";
  // The bit depth is put back first, so that the height alone is wrong in the next check. A
  // negative height marks a top-down DIB and has to be negated to count rows, but INT32_MIN has no
  // positive counterpart in 32 bits.
  reinterpret_cast<BITMAPINFOHEADER*>(bad.data())->biBitCount = 24;
  reinterpret_cast<BITMAPINFOHEADER*>(bad.data())->biHeight = INT32_MIN;
  EXPECT_FALSE(ReadDibView(bad.data(), bad.size(), view)) << "height that cannot be negated";
  // A 24-bit bitmap may carry a colour table in front of its pixels.
  std::vector<uint8_t> withTable(data, data + 40);
  // Two colours of four bytes each put the pixels at 48 instead of 40. A reader that ignored the
  // table would start 8 bytes early. As 8 is no multiple of 3, each channel would be taken for
  // another, and the picture would not come out red.
  reinterpret_cast<BITMAPINFOHEADER*>(withTable.data())->biClrUsed = 2;
  withTable.insert(withTable.end(), 8, 0x55);
  withTable.insert(withTable.end(), data + 40, data + GlobalSize(dib));
  ASSERT_TRUE(ReadDibView(withTable.data(), withTable.size(), view));
  Pixels32 out;
  ASSERT_TRUE(ScaleDib(view, 8, 8, out));
  EXPECT_EQ(out.pixels[0] & 0xFFFFFF, Red);
  EXPECT_FALSE(ReadDibView(withTable.data(), withTable.size() - 8, view)) << "the table pushes rows past the block";
  GlobalUnlock(dib);
  GlobalFree(dib);
}

// Checks every kind of transition at its start, middle and end. The high byte of a pixel tells the
// picture it came from (0x10 or 0x20) and the low byte its column, so the test can see where each
// pixel of a frame was taken from.
TEST(DisplayTransitions, EachKindRunsFromTheOldPictureToTheNewWithinEachMonitor) {
  // Two monitors side by side; each pixel carries its column in its low byte.
  constexpr int Width = 64, Height = 16;
  const std::vector<RECT> monitors = {{0, 0, 32, Height}, {32, 0, Width, Height}};
  std::vector<uint32_t> from(Width * Height), to(Width * Height);
  for (int i = 0; i < Width * Height; ++i) {
    from[i] = 0x100000 | (i % Width);
    to[i] = 0x200000 | (i % Width);
  }
  for (int kind = 0; kind < TransitionKinds(); ++kind) {
    SCOPED_TRACE(TransitionName(MixedTransition(kind)));
    const TransitionPlan plan = PlanTransition(MixedTransition(kind), Width, Height, 3, monitors);
    // The same buffer goes through all three calls, as a display's frame would: it begins as the
    // old picture, and each call must bring it to the state for its progress.
    std::vector<uint32_t> out = from;
    RenderTransition(plan, from.data(), to.data(), out.data(), 0);
    EXPECT_EQ(out, from);
    RenderTransition(plan, from.data(), to.data(), out.data(), ProgressEnd / 2);
    EXPECT_NE(out, from);
    EXPECT_NE(out, to);
    for (int i = 0; i < Width * Height; ++i) {
      const int column = i % Width, shownColumn = out[i] & 0xFF;
      // A push moves pixels sideways, so a pixel may show another column, but only one of its own
      // monitor. Both pictures carry the same column number at the same place, so a blend does not
      // disturb the check.
      ASSERT_EQ(column < 32, shownColumn < 32) << "a picture crossed into the other monitor at column " << column;
    }
    RenderTransition(plan, from.data(), to.data(), out.data(), ProgressEnd);
    EXPECT_EQ(out, to);
  }
}

// Renders each frame twice: once from the full pictures and once from copies in which everything
// outside the columns named by VisibleIn is overwritten. If the two frames differ, the transition
// read a column that it had not announced.
TEST(DisplayTransitions, AFrameShowsOnlyTheColumnsItSaysOfEachPicture) {
  // Moving pictures are resampled only in those columns: what lies outside
  // them must not reach the frame.
  constexpr int Width = 96, Height = 8;
  const std::vector<RECT> monitors = {{0, 0, 40, Height}, {40, 0, Width, Height}};
  std::vector<uint32_t> from(Width * Height), to(Width * Height);
  for (int i = 0; i < Width * Height; ++i) {
    from[i] = 0x102030 + (i % Width);
    to[i] = 0x605040 + (i % Width);
  }
  for (int kind = 0; kind < TransitionKinds(); ++kind) {
    SCOPED_TRACE(TransitionName(MixedTransition(kind)));
    const TransitionPlan plan = PlanTransition(MixedTransition(kind), Width, Height, 5, monitors);
    for (uint32_t progress = 0; progress <= ProgressEnd; progress += ProgressEnd / 16) {
      SCOPED_TRACE(progress);
      std::vector<uint32_t> whole = from;
      RenderTransition(plan, from.data(), to.data(), whole.data(), progress);
      // Magenta and cyan occur in neither picture, so a column that was wrongly read shows up in
      // the result.
      std::vector<uint32_t> fromSeen(Width * Height, 0xFF00FF), toSeen(Width * Height, 0x00FFFF);
      for (size_t area = 0; area < plan.areas.size(); ++area) {
        // The column ranges count from the left edge of their area, not of the window, and their
        // ends are exclusive. In the second area, column 0 is therefore window column 40.
        const VisibleColumns visible = VisibleIn(plan, area, progress);
        const int left = plan.areas[area].left;
        for (int y = 0; y < Height; ++y) {
          for (int x = left + visible.fromBegin; x < left + visible.fromEnd; ++x) fromSeen[y * Width + x] = from[y * Width + x];
          for (int x = left + visible.toBegin; x < left + visible.toEnd; ++x) toSeen[y * Width + x] = to[y * Width + x];
        }
      }
      std::vector<uint32_t> out = fromSeen;
      RenderTransition(plan, fromSeen.data(), toSeen.data(), out.data(), progress);
      ASSERT_EQ(out, whole);
    }
  }
}

// ---- EXIF orientation ----

TEST(DisplayTransitions, EveryFrameMixesEachChannelBetweenTheTwoPictures) {
  // Noise in both pictures, at a width that leaves part of a vector step and
  // part of a dissolve tile: each channel of each frame lies between the old
  // picture's and the new one's, and the new one's share only grows.
  constexpr int Width = 301, Height = 7;
  std::vector<uint32_t> from(Width * Height), to(Width * Height);
  for (int i = 0; i < Width * Height; ++i) {
    from[i] = Noise(i % Width, i / Width);
    // The shift by 1000 gives the new picture noise of its own; with the same coordinates, the two
    // pictures would be equal and there would be nothing to measure.
    to[i] = Noise(i % Width + 1000, i / Width + 1000);
  }
  for (Transition kind : {Transition::Crossfade, Transition::Wipe, Transition::Dissolve}) {
    SCOPED_TRACE("kind " + std::to_string(static_cast<int>(kind)));
    const TransitionPlan plan = PlanTransition(kind, Width, Height, 5);
    // Below any possible share, so that the first frame, whose share is 0, passes the check that
    // the share does not fall.
    double lastShare = -1;
    for (uint32_t progress = 0; progress <= ProgressEnd; progress += ProgressEnd / 8) {
      std::vector<uint32_t> out = from;
      RenderTransition(plan, from.data(), to.data(), out.data(), progress);
      double moved = 0, distance = 0;
      for (int i = 0; i < Width * Height; ++i)
        for (int shift = 0; shift < 24; shift += 8) {
          const int old = (from[i] >> shift) & 0xFF, fresh = (to[i] >> shift) & 0xFF, shown = (out[i] >> shift) & 0xFF;
          ASSERT_GE(shown, std::min(old, fresh)) << "pixel " << i << " at " << progress;
          ASSERT_LE(shown, std::max(old, fresh)) << "pixel " << i << " at " << progress;
          moved += std::abs(shown - old);
          distance += std::abs(fresh - old);
        }
      // Adds up how far all channels have moved and divides by how far they have to go: 0 is the
      // old picture, 1 the new one.
      const double share = moved / distance;
      EXPECT_GE(share, lastShare) << "at " << progress;
      lastShare = share;
      // Each pixel's weight, read back from its channels that differ most:
      // pixels turn over in the order of their rank in the dissolve, and
      // from right to left across the wipe's soft edge.
      const auto weight = [&](int x, int y) {
        const int i = y * Width + x;
        double sum = 0;
        int channels = 0;
        for (int shift = 0; shift < 24; shift += 8) {
          const int old = (from[i] >> shift) & 0xFF, fresh = (to[i] >> shift) & 0xFF;
          // A channel that hardly differs says little about the weight. One level of rounding
          // shifts the result by 256 / difference, which is 5.3 at 48 and so stays within the 6
          // allowed below; at a difference of 10 it would be 25.6.
          if (std::abs(fresh - old) < 48) continue;
          sum += 256.0 * (int((out[i] >> shift) & 0xFF) - old) / (fresh - old);
          ++channels;
        }
        // -1 marks a pixel whose three channels are all too close to judge. Real weights lie
        // between 0 and 256, so the callers can skip it by its sign.
        return channels ? sum / channels : -1.0;
      };
      for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x) {
          const double here = weight(x, y);
          if (here < 0) continue;
          if (kind == Transition::Wipe && x > 0 && weight(x - 1, y) >= 0) {
            // The wipe comes in from the left, so a pixel may not be further along than its left
            // neighbour, apart from the rounding explained above.
            ASSERT_LE(here, weight(x - 1, y) + 6) << "x " << x << " at " << progress;
          }
          if (kind != Transition::Dissolve) continue;
          // The ranks cover one square tile that repeats across the picture, hence the remainders.
          const int rank = plan.pixelRank[(y % DissolveTile) * DissolveTile + x % DissolveTile];
          for (int later = 0; later < Width; ++later) {
            // Compares only with pixels that turn clearly later in the same row. Those with nearly
            // equal ranks turn almost together, and rounding could swap their weights.
            if (plan.pixelRank[(y % DissolveTile) * DissolveTile + later % DissolveTile] < rank + 1024) continue;
            const double turned = weight(later, y);
            if (turned >= 0) {
              ASSERT_GE(here, turned - 6) << "x " << x << " and " << later << " at " << progress;
            }
          }
        }
    }
    // The last frame must be the new picture in every channel. This relies on the loop reaching
    // ProgressEnd itself, so ProgressEnd has to be a multiple of 8.
    EXPECT_DOUBLE_EQ(lastShare, 1.0);
  }
}

// Every fault must lead to the normal orientation, both when the TIFF block is read directly and
// when it is found inside a JPEG.
TEST(DisplayExif, ReadsTheOrientationOnlyFromWellFormedSegments) {
  const std::vector<uint8_t> good = JpegWithApp1(ExifOrientation(6, false));
  EXPECT_EQ(OrientationFromJpeg(good.data(), good.size()), 6);
  const std::vector<uint8_t> motorola = JpegWithApp1(ExifOrientation(8, true));
  EXPECT_EQ(OrientationFromJpeg(motorola.data(), motorola.size()), 8);

  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>& tiff)> damage;
  };
  // The positions are those of the block that ExifOrientation builds, without its six leading
  // bytes. The first case makes the IFD offset 0x7FFFFFF0, so large that adding to it could
  // overflow a signed 32-bit number; the second claims 65535 entries in a block of 38 bytes.
  const Case cases[] = {
      {"IFD offset past the end", [](auto& t) { t[4] = 0xF0, t[5] = 0xFF, t[6] = 0xFF, t[7] = 0x7F; }},
      {"entry count past the end", [](auto& t) { t[8] = 0xFF, t[9] = 0xFF; }},
      {"cut inside the IFD", [](auto& t) { t.resize(20); }},
      {"orientation out of range", [](auto& t) { t[30] = 9; }},
      {"orientation of the wrong type", [](auto& t) { t[24] = 4; }},
      {"no byte-order mark", [](auto& t) { t[0] = 'X'; }},
      {"not TIFF", [](auto& t) { t[2] = 43; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> tiff = ExifOrientation(6, false);
    tiff.erase(tiff.begin(), tiff.begin() + 6);
    // Confirms that the block is read as 6 before it is damaged. Otherwise a reader that always
    // answered "normal" would pass every case.
    ASSERT_EQ(OrientationFromTiff(tiff.data(), tiff.size()), 6);
    c.damage(tiff);
    EXPECT_EQ(OrientationFromTiff(tiff.data(), tiff.size()), OrientationNormal);
    std::vector<uint8_t> app1 = {'E', 'x', 'i', 'f', 0, 0};
    app1.insert(app1.end(), tiff.begin(), tiff.end());
    const std::vector<uint8_t> jpeg = JpegWithApp1(app1);
    EXPECT_EQ(OrientationFromJpeg(jpeg.data(), jpeg.size()), OrientationNormal);
  }
  std::vector<uint8_t> truncated = good;
  truncated.resize(30);  // the APP1 segment's length runs past the data
  EXPECT_EQ(OrientationFromJpeg(truncated.data(), truncated.size()), OrientationNormal);
  const std::vector<uint8_t> plain = JpegWithApp1({});
  EXPECT_EQ(OrientationFromJpeg(plain.data(), plain.size()), OrientationNormal);
  EXPECT_EQ(OrientationFromFile(L"C:\\no such folder\\photo.jpg"), OrientationNormal);
}

// The DIB is always handed over as stored, and the path leads to a file with the orientation tag,
// so any turning seen here comes from the display. With orientation 6 the stored bottom-left
// corner, Blue, becomes the top-left one, and the stored top-left, Red, goes to the top right.
TEST_F(DisplayTest, TurnsJpegPhotosUprightByTheirOrientation) {
  // The stored picture: a 200 x 100 landscape of four quadrants. Each case
  // gives the colours of the shown quadrants TL, TR, BL, BR.
  struct Case {
    int orientation;
    bool bigEndian;
    uint32_t shown[4];
  };
  const Case cases[] = {
      {1, false, {Red, Green, Blue, White}},
      {2, true, {Green, Red, White, Blue}},
      {3, true, {White, Blue, Green, Red}},
      {6, false, {Blue, Red, White, Green}},
      {8, true, {Green, White, Red, Blue}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("orientation " + std::to_string(c.orientation));
    const std::wstring path = WriteTempFile(JpegWithApp1(ExifOrientation(c.orientation, c.bigEndian)),
                                            L"album_display_exif.jpg");
    ShowAlbumPicture(window_, 0, ColourDib(200, 100, [](int x, int y) { return Quadrant(x, y, 200, 100); }),
                     path.c_str());
    // The file goes before the picture is looked at, so the display must have read the orientation
    // by the time ShowAlbumPicture returns.
    DeleteFileW(path.c_str());
    const Snapshot shot = Shown(window_);
    // Landscape stays 320 x 160 (rows 40..199); portrait becomes 120 x 240 (columns 100..219).
    const bool portrait = c.orientation >= 5;
    // Orientations 5 to 8 swap width and height. The 200 x 100 picture then stands as 100 x 200,
    // is scaled by 1.2 to 120 x 240 and leaves 100 columns on each side.
    const RECT area = portrait ? RECT{100, 0, 220, 240} : RECT{0, 40, 320, 200};
    // A quarter and three quarters of the way across are the middles of the quadrants, as far as
    // possible from the seams: columns 80 and 240 for the landscape, 130 and 190 for the portrait.
    const int qx[2] = {area.left + (area.right - area.left) / 4, area.left + 3 * (area.right - area.left) / 4};
    const int qy[2] = {area.top + (area.bottom - area.top) / 4, area.top + 3 * (area.bottom - area.top) / 4};
    for (int q = 0; q < 4; ++q)
      EXPECT_TRUE(Near(shot.at(qx[q % 2], qy[q / 2]), c.shown[q])) << "quadrant " << q << ": " << Hex(shot.at(qx[q % 2], qy[q / 2]));
    if (portrait) {
      EXPECT_EQ(shot.at(area.left - 1, 120), Black);
      EXPECT_EQ(shot.at(area.right, 120), Black);
    } else {
      EXPECT_EQ(shot.at(160, area.top - 1), Black);
    }
  }
}

// ---- transitions, input, timers ----

TEST_F(DisplayTest, TransitionsStartFromTheOldPictureAndEndOnTheNew) {
  ShowAlbumPicture(window_, 0, FlatDib(64, 48, Red), nullptr);
  EXPECT_EQ(Shown(window_).at(160, 120), Red) << "a clean cut without the effect";
  uint32_t previous = Red;
  const uint32_t next[] = {Blue, Green, White, Orange};  // one slide of each kind of transition
  for (uint32_t colour : next) {
    SCOPED_TRACE(Hex(colour));
    ShowAlbumPicture(window_, 1, FlatDib(64, 48, colour), nullptr);
    // Taken right after the call, before any message is pumped, so it shows the first moment of
    // the transition.
    const Snapshot start = Shown(window_);
    EXPECT_EQ(start.at(160, 120), previous) << "no black frame and no jump at the start";
    EXPECT_EQ(start.at(5, 5), previous);
    Pump(1200);
    const Snapshot end = Shown(window_);
    // The centre and two opposite corners, because the kinds finish in different places: a push or
    // a wipe that stopped short would leave the old colour at one side.
    EXPECT_EQ(end.at(160, 120), colour);
    EXPECT_EQ(end.at(5, 5), colour);
    EXPECT_EQ(end.at(314, 234), colour);
    previous = colour;
  }
  EXPECT_EQ(TimerMessages, 0) << "the display's timer must never reach the saver window";
}

// A null handle and a block too short for a bitmap header are both ignored, even when a transition
// is asked for. The display takes over the junk block too, so the test does not free it.
TEST_F(DisplayTest, NoPictureKeepsTheCurrentOne) {
  ShowAlbumPicture(window_, 0, FlatDib(64, 48, Green), nullptr);
  ShowAlbumPicture(window_, 1, nullptr, nullptr);
  Pump(100);
  EXPECT_EQ(Shown(window_).at(160, 120), Green);
  // A block that holds no bitmap is freed and changes nothing either.
  HGLOBAL junk = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 16);
  ShowAlbumPicture(window_, 1, junk, nullptr);
  Pump(100);
  EXPECT_EQ(Shown(window_).at(160, 120), Green);
}

// Uses real, system-wide input instead of messages sent to the window, because only that goes
// through the system's own choice of target: hit testing for the mouse, focus for the keyboard.
TEST_F(DisplayTest, InputReachesTheSaverWindowAlsoMidTransition) {
  albums::ShowSettings moving;
  moving.motion = albums::Motion::PanZoom;
  for (const albums::ShowSettings& settings : {albums::ShowSettings{}, moving}) {
    SCOPED_TRACE(settings.motion == albums::Motion::PanZoom ? "pan and zoom" : "still pictures");
    ShowAlbumPicture(window_, 0, FlatDib(64, 48, Red), nullptr, settings);
    ShowAlbumPicture(window_, 1, FlatDib(64, 48, Blue), nullptr, settings);
    Pump(200);  // the transition is running
    HWND child = GetWindow(window_, GW_CHILD);
    ASSERT_NE(child, nullptr);
    POINT centre{160, 120};
    ClientToScreen(window_, &centre);
    // The child covers this point, yet the system must name the saver window as the one under the
    // cursor; otherwise mouse input would go to the child and the saver would not notice it.
    EXPECT_EQ(WindowFromPoint(centre), window_);
    EXPECT_NE(GetFocus(), child);

    InputMessages = 0;
    SetCursorPos(centre.x, centre.y);
    // The first move is delivered on its own. Windows merges waiting mouse moves, and the second
    // position differs so that at least one more move is certain to be reported.
    Pump(50);
    SetCursorPos(centre.x + 20, centre.y + 10);
    mouse_event(MOUSEEVENTF_LEFTDOWN, 0, 0, 0, 0);
    mouse_event(MOUSEEVENTF_LEFTUP, 0, 0, 0, 0);
    keybd_event(VK_SHIFT, 0, 0, 0);
    keybd_event(VK_SHIFT, 0, KEYEVENTF_KEYUP, 0);
    Pump(100);
    // A lower bound, since the number of mouse moves is not fixed. Button down and up and key down
    // and up give four messages, and at least one move makes five.
    EXPECT_GE(InputMessages, 5) << "move, button down and up, key down and up";
    EXPECT_NE(GetFocus(), child);
    EXPECT_NE(GetActiveWindow(), child);
    EXPECT_EQ(TimerMessages, 0);
  }
}

// Reads the screen itself, because WM_PRINTCLIENT would draw the picture even if nothing had been
// repainted. The 64 x 32 picture fills rows 40 to 199, so row 10 checks that a bar is restored as
// well.
TEST_F(DisplayTest, RepaintsWhenUncovered) {
  ShowAlbumPicture(window_, 0, FlatDib(64, 32, Orange), nullptr);
  Pump(50);
  ASSERT_EQ(OnScreen(window_).at(160, 120), Orange);
  HWND cover = CreateWindowExA(WS_EX_TOPMOST, "STATIC", "", WS_POPUP | WS_VISIBLE | SS_WHITERECT, 0, 0, 320, 240,
                               nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  Pump(100);
  ASSERT_NE(OnScreen(window_).at(160, 120), Orange) << "the cover is on screen";
  DestroyWindow(cover);
  Pump(200);
  const Snapshot shot = OnScreen(window_);
  EXPECT_EQ(shot.at(160, 120), Orange);
  EXPECT_EQ(shot.at(160, 10), Black);
}

// ---- freeing everything ----

TEST_F(DisplayTest, MemoryAndHandlesStayFlatAndReleaseFreesAll) {
  // Every GDI object the display has held must be gone once it no longer holds it.
  std::set<HGDIOBJ> seen;
  // GetObjectType gives 0 for a handle that no longer names an object. Everything seen so far must
  // either be among the handles held now or be gone.
  auto expectFreedUnlessHeld = [&](const std::vector<HGDIOBJ>& held) {
    for (HGDIOBJ object : seen)
      if (std::find(held.begin(), held.end(), object) == held.end()) {
        ASSERT_EQ(GetObjectType(object), 0u) << "a GDI object left behind";
      }
  };
  auto slide = [&](int i) {
    // The width is worked out in whole numbers from left to right: slide 99 sets 320 - 99 / 50 * 8
    // = 312, slide 149 sets 304 and slide 199 sets 296.
    if (i % 50 == 49)  // a new size makes new frames
      SetWindowPos(window_, nullptr, 0, 0, 320 - i / 50 * 8, 240, SWP_NOZORDER | SWP_NOACTIVATE);
    // Alternate cuts and transitions, and cut into running transitions.
    ShowAlbumPicture(window_, i % 3 != 0, FlatDib(400, 300, i % 2 ? Red : Blue), nullptr);
    // Most slides get no time at all, so the next one cuts into a transition that has barely
    // begun; every fifth runs for a moment.
    Pump(i % 5 == 0 ? 30 : 0);
    const std::vector<HGDIOBJ> held = DisplayGdiObjects(window_);
    EXPECT_EQ(held.size(), 5u) << "a memory DC and four frames";
    // Handles from earlier slides are checked before the current ones are added, so an object
    // replaced by this slide has to be gone already.
    expectFreedUnlessHeld(held);
    seen.insert(held.begin(), held.end());
  };
  for (int i = 0; i < 20; ++i) slide(i);
  // Measured only after 20 slides, so that memory taken once at the start does not count as
  // growth.
  const double memoryBefore = measure::CommittedBytes();
  ASSERT_GT(memoryBefore, 0u);
  for (int i = 20; i < 200; ++i) slide(i);
  // One 400 x 300 picture takes 360,000 bytes. If each of the 180 slides since the first
  // measurement left one behind, growth would be about 62 MB, far over this limit, while a little
  // noise in the heap passes.
  EXPECT_LT(measure::CommittedBytes(), memoryBefore + 4 * 1024 * 1024) << "grew from " << memoryBefore;
  EXPECT_GT(seen.size(), 5u) << "frames were remade at each new size";

  HWND child = GetWindow(window_, GW_CHILD);
  ASSERT_NE(child, nullptr);
  ReleaseAlbumDisplay(window_);  // mid-transition
  EXPECT_FALSE(IsWindow(child));
  expectFreedUnlessHeld({});
  WNDCLASSEXW unused{};
  unused.cbSize = sizeof unused;
  EXPECT_FALSE(GetClassInfoExW(GetModuleHandleW(nullptr), L"PellmarAlbumDisplay", &unused))
      << "the class must not outlive the library";
  Pump(100);
  EXPECT_EQ(TimerMessages, 0);
  ReleaseAlbumDisplay(window_);  // twice is harmless

  // Shown again after a release, then released by the window's own WM_DESTROY.
  ShowAlbumPicture(window_, 1, FlatDib(64, 48, Green), nullptr);
  child = GetWindow(window_, GW_CHILD);
  ASSERT_NE(child, nullptr);
  // Handle values are used again by later objects, so those of the released display say nothing
  // about the new one.
  seen.clear();
  const std::vector<HGDIOBJ> held = DisplayGdiObjects(window_);
  seen.insert(held.begin(), held.end());
  // Destroys the fixture's shared window on purpose, to go through WM_DESTROY in TestSaverProc.
  // The next test's SetUp makes another.
  DestroyWindow(window_);
  EXPECT_FALSE(IsWindow(child));
  expectFreedUnlessHeld({});
}

// ---- album settings: pan and zoom, transitions, enlarging, captions ----

namespace {

// Every pixel tells where it lies in the picture: red across, green down, and
// never black.
HGLOBAL PositionDib(int width, int height) {
  // Red runs from 0 to 255 across and green from 0 to 255 down, so a colour read back gives the
  // position in the picture. Blue stays at 0x40, which tells even the top-left corner from a black
  // bar. Both sides must be at least 2 pixels, because the size less one is a divisor.
  return ColourDib(width, height, [=](int x, int y) {
    return uint32_t(x * 255 / (width - 1)) << 16 | uint32_t(y * 255 / (height - 1)) << 8 | 0x40;
  });
}

// Shift 16 gives red, 8 green and 0 blue.
int Channel(uint32_t pixel, int shift) { return (pixel >> shift) & 0xFF; }

albums::ShowSettings Moving() {
  albums::ShowSettings settings;
  settings.motion = albums::Motion::PanZoom;
  return settings;
}

}  // namespace

// Follows the planned paths of twelve slides in nine steps each. The steps of 0.125 are exact in
// binary, so the loop does reach 1.0, the end of the path, where a view would be most likely to
// leave the source.
TEST(DisplayMotion, ViewsStayInsideTheSourceAndPortraitsMoveUpOrDown) {
  for (unsigned slide = 0; slide < 12; ++slide) {
    for (bool portrait : {false, true}) {
      const MotionPath path = PlanMotion(slide, portrait);
      if (portrait) {
        EXPECT_EQ(path.directionX, 0.0) << "slide " << slide;
      }
      // A slide may zoom in or out, so the two ends are put in order before they are compared with
      // the limits.
      const double zoomEnds[2] = {path.zoomFrom, path.zoomTo};
      EXPECT_DOUBLE_EQ(std::min(zoomEnds[0], zoomEnds[1]), PanZoomLeast);
      EXPECT_DOUBLE_EQ(std::max(zoomEnds[0], zoomEnds[1]), PanZoomMost);
      for (double progress = 0; progress <= 1.0; progress += 0.125) {
        const SourceView view = ViewAt(path, progress, 384, 288);
        ASSERT_GE(view.left, 0.0);
        ASSERT_GE(view.top, 0.0);
        // The small allowance is for rounding when left and width are added; the left and top
        // edges are compared with zero exactly.
        ASSERT_LE(view.left + view.width, 384.0 + 1e-9);
        ASSERT_LE(view.top + view.height, 288.0 + 1e-9);
      }
    }
  }
  // Consecutive landscape slides move in different directions.
  const MotionPath first = PlanMotion(0, false), second = PlanMotion(1, false);
  EXPECT_GT(std::abs(first.directionX - second.directionX) + std::abs(first.directionY - second.directionY), 0.5);
}

TEST(DisplayMotion, ResamplesBilinearToTheSubpixelAlikeOnEveryProcessor) {
  // Every frame against bilinear interpolation worked out in floating point,
  // at the positions the view asks for: zoomed in at fractional offsets,
  // against the far edges, at the source's own scale, and enlarging. Widths
  // that are not multiples of the vector steps reach every loop's tail.
  const Pixels32 source = NoiseSource();
  struct Case {
    const char* name;
    SourceView view;
    int width, height;
  } const cases[] = {
      {"zoomed in, fractional offsets", {11.3, 7.71, 176.5, 101.7}, 169, 97},
      {"against the right and bottom edges", {26.5, 15.3, 176.5, 101.7}, 150, 85},
      {"the whole source", {0, 0, 203, 117}, 169, 98},
      {"enlarging a corner", {0.25, 0.5, 40, 30}, 61, 43},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Maps the centre of output pixel i into the source and takes off half a pixel to get from
    // positions to indices. For the whole source, the step is 203 / 169, about 1.201, and output 0
    // lands at 0.5 * 1.201 - 0.5, about 0.10. The clamp keeps positions beyond the first or last
    // centre on the edge pixel.
    const auto sample = [&](double start, double step, int i, int size) {
      return std::clamp(start + (i + 0.5) * step - 0.5, 0.0, size - 1.0);
    };
    std::vector<uint32_t> portable(size_t(c.width) * c.height), fastest(portable.size());
    ResampleScratch scratch;
    ResampleView(source, c.view, portable.data(), c.width, c.width, c.height, scratch, ResampleKernels::Portable);
    ResampleView(source, c.view, fastest.data(), c.width, c.width, c.height, scratch, FastestResampleKernels());
    // The two versions must agree bit for bit, so only one of them has to be measured against
    // floating point below. It also means that a picture does not depend on the processor.
    EXPECT_EQ(fastest, portable);
    int worst = 0;
    double total = 0;
    for (int y = 0; y < c.height; ++y) {
      const double sy = sample(c.view.top, c.view.height / c.height, y, source.height);
      // At the last row the neighbour below is the row itself, which matches a resampler that
      // repeats its edge.
      const int top = int(sy), below = std::min(top + 1, source.height - 1);
      for (int x = 0; x < c.width; ++x) {
        const double sx = sample(c.view.left, c.view.width / c.width, x, source.width);
        const int left = int(sx), right = std::min(left + 1, source.width - 1);
        for (int shift = 0; shift < 32; shift += 8) {
          const auto at = [&](int px, int py) { return double((source.pixels[py * source.width + px] >> shift) & 0xFF); };
          const double upper = at(left, top) + (at(right, top) - at(left, top)) * (sx - left);
          const double lower = at(left, below) + (at(right, below) - at(left, below)) * (sx - left);
          const double expected = upper + (lower - upper) * (sy - top);
          const double error = std::abs(int((portable[y * c.width + x] >> shift) & 0xFF) - expected);
          // Rounds the error up, less a tiny amount, so that an error of exactly 3 with
          // floating-point noise does not count as 4.
          worst = std::max(worst, int(std::ceil(error - 1e-9)));
          total += error;
        }
      }
    }
    // Positions are rounded to 1/64 pixel, and each pass rounds once: on
    // noise that moves a channel by a few levels at most, by much less on
    // average. A wrong column, row or channel would be off by about 85.
    EXPECT_LE(worst, 5);
    EXPECT_LT(total / (portable.size() * 4), 0.6);
  }
}

// Draws the frame whole once, then compares each part with the same place in it. The part must
// match pixel for pixel and everything around it must stay as it was.
TEST(DisplayMotion, APartOrAFadedFrameHasTheWholeFramesPixels) {
  // What a wipe or a push shows of a moving picture is resampled alone, and a
  // crossfade blends the new picture as it is resampled: each must give the
  // very pixels of the whole frame (blended afterwards).
  const Pixels32 source = NoiseSource();
  const SourceView view{11.3, 7.71, 176.5, 101.7};
  constexpr int Width = 169, Height = 97;
  std::vector<uint32_t> whole(size_t(Width) * Height), under(whole.size());
  for (size_t i = 0; i < under.size(); ++i) under[i] = Noise(int(i % 77), int(i / 77)) ^ 0x5A5A5A;
  ResampleScratch scratch;
  ResampleView(source, view, whole.data(), Width, Width, Height, scratch);
  struct Case {
    const char* name;
    OutputPart part;
  } const cases[] = {{"the whole frame", {0, 0, Width, Height}},
                     {"a band of columns", {37, 0, 61, Height}},
                     {"a caption's corner", {120, 80, 49, 17}},
                     {"one pixel", {5, 6, 1, 1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 0 must leave the old picture and 256 must give the new one alone; 1 and 255 are the values
    // next to these ends, where a shortcut for "none" or "all" could wrongly apply.
    for (unsigned alpha : {0u, 1u, 100u, 255u, 256u}) {
      SCOPED_TRACE(alpha);
      std::vector<uint32_t> part = under, faded = under;
      // The output pointer names the part's own top-left pixel, while the stride stays that of the
      // whole frame. The caption's corner starts at 80 * 169 + 120 = 13640 and reaches the right
      // and bottom edges, since 120 + 49 = 169 and 80 + 17 = 97.
      const ptrdiff_t offset = ptrdiff_t{c.part.top} * Width + c.part.left;
      ResampleView(source, view, part.data() + offset, Width, Width, Height, scratch, FastestResampleKernels(), &c.part);
      // The old picture is read at the same offset as the output is written, so each pixel is
      // blended with the one beneath it.
      const BlendUnder blend{under.data() + offset, Width, alpha};
      ResampleView(source, view, faded.data() + offset, Width, Width, Height, scratch, FastestResampleKernels(), &c.part,
                   &blend);
      for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x) {
          const size_t i = size_t(y) * Width + x;
          const bool inside = x >= c.part.left && x < c.part.left + c.part.width && y >= c.part.top &&
                              y < c.part.top + c.part.height;
          uint32_t blended = 0;
          BlendPixels(&under[i], &whole[i], &blended, 1, alpha);
          ASSERT_EQ(part[i], inside ? whole[i] : under[i]) << x << "," << y;
          ASSERT_EQ(faded[i], inside ? blended : under[i]) << x << "," << y;
        }
    }
  }
}

TEST_F(DisplayTest, PanAndZoomMovesThePictureWithoutBlackEdges) {
  struct Case {
    const char* name;
    int width, height;
    RECT place;  // where the picture lies in the 320 x 240 window
  };
  const Case cases[] = {
      {"landscape filling the window", 400, 300, {0, 0, 320, 240}},
      {"portrait between bars", 100, 200, {100, 0, 220, 240}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A first picture a second earlier: the display expects each to stay
    // about that long, so the second one's motion runs within 1.25 s.
    ShowAlbumPicture(window_, 0, PositionDib(c.width, c.height), nullptr, Moving());
    Pump(100);
    ShowAlbumPicture(window_, 0, PositionDib(c.width, c.height), nullptr, Moving());
    std::vector<Snapshot> shots = {Shown(window_)};
    for (int i = 0; i < 3; ++i) {
      Pump(400);
      shots.push_back(Shown(window_));
    }
    const int midX = (c.place.left + c.place.right) / 2, midY = (c.place.top + c.place.bottom) / 2;
    for (const Snapshot& shot : shots) {
      for (int x = c.place.left; x < c.place.right; ++x) {
        // PositionDib has 0x40 in blue everywhere, so a lower value along an edge means that the
        // view left the picture and mixed in black. All four edges are walked in each snapshot.
        ASSERT_GE(Channel(shot.at(x, c.place.top), 0), 0x30) << "black at the top edge, x " << x;
        ASSERT_GE(Channel(shot.at(x, c.place.bottom - 1), 0), 0x30) << "black at the bottom edge, x " << x;
      }
      for (int y = c.place.top; y < c.place.bottom; ++y) {
        ASSERT_GE(Channel(shot.at(c.place.left, y), 0), 0x30) << "black at the left edge, y " << y;
        ASSERT_GE(Channel(shot.at(c.place.right - 1, y), 0), 0x30) << "black at the right edge, y " << y;
      }
      if (c.place.left > 0) {
        EXPECT_EQ(shot.at(c.place.left - 1, midY), Black) << "the bars stay black";
        EXPECT_EQ(shot.at(c.place.right, midY), Black);
      }
    }
    // The centre of the window shows another part of the picture as time goes.
    const uint32_t first = shots.front().at(midX, midY), last = shots.back().at(midX, midY);
    // The colour at a fixed point tells which part of the picture lies there. One level of red in
    // the 400-pixel picture is about 1.6 source pixels.
    const int movedAcross = std::abs(Channel(last, 16) - Channel(first, 16));
    const int movedDown = std::abs(Channel(last, 8) - Channel(first, 8));
    EXPECT_GE(movedAcross + movedDown, 4) << Hex(first) << " then " << Hex(last);
    if (c.height > c.width) {
      EXPECT_LE(movedAcross, 2) << "a portrait moves only up or down";
      EXPECT_GE(movedDown, 4);
    }
    // Past the length its motion was planned for (the next picture is late),
    // it still moves.
    Pump(800);
    const Snapshot late = Shown(window_);
    Pump(200);
    EXPECT_NE(Shown(window_).pixels, late.pixels) << "the picture stood still";
  }
  EXPECT_EQ(TimerMessages, 0);
}

// Samples the progress in steps of a thousandth of one length. It must stay between 0 and 1, must
// not jump, and must keep moving, also where it turns round at an end of the path.
TEST(DisplayMotion, APictureThatStaysLongerGoesBackAndForthWithoutStopping) {
  constexpr double Step = 0.001;
  double before = PathProgress(0);
  EXPECT_EQ(before, 0);
  EXPECT_DOUBLE_EQ(PathProgress(0.5), 0.5) << "the first length goes straight along the path";
  double windowStart = before;
  for (int i = 1; i <= 20000; ++i) {  // twenty lengths
    const double progress = PathProgress(i * Step);
    ASSERT_GE(progress, 0.0);
    ASSERT_LE(progress, 1.0);
    ASSERT_LE(std::abs(progress - before), Step * 1.0001) << "faster than the path's own speed at " << i * Step;
    before = progress;
    if (i % 100 == 0) {  // every tenth of a length it has moved on
      // At full speed a tenth of a length moves it by 0.1. A turn inside the window cancels part
      // of that, hence the much lower bound.
      ASSERT_GT(std::abs(progress - windowStart), 0.02) << "stood still near " << i * Step;
      windowStart = progress;
    }
  }
}

TEST_F(DisplayTest, TransitionSettingsChooseTheKindAndItsLength) {
  // From red to blue; what a frame 400 ms into a three-second transition
  // shows, or the end of a short one.
  struct Case {
    // `effect` is what the saver passes as its own switch, while `transition` and `milliseconds`
    // come from the album's settings. The last case shows that the switch wins: with 0, the new
    // picture is simply there.
    const char* name;
    albums::TransitionChoice transition;
    int milliseconds;
    int effect;
    std::function<void(const Snapshot&)> check;
  };
  using T = albums::TransitionChoice;
  const Case cases[] = {
      {"crossfade: the same blend everywhere", T::Crossfade, 3000, 1,
       [](const Snapshot& shot) {
         const uint32_t centre = shot.at(160, 120);
         EXPECT_NE(centre, Red);
         EXPECT_NE(centre, Blue);
         EXPECT_EQ(shot.at(2, 2), centre);
         EXPECT_EQ(shot.at(317, 237), centre);
       }},
      {"push: the new picture comes in from the right", T::Push, 3000, 1,
       [](const Snapshot& shot) {
         EXPECT_EQ(shot.at(2, 120), Red);
         EXPECT_EQ(shot.at(318, 120), Blue);
       }},
      {"wipe: the old picture still stands at the right", T::Wipe, 3000, 1,
       [](const Snapshot& shot) {
         EXPECT_NE(shot.at(0, 120), Red);
         EXPECT_EQ(shot.at(318, 120), Red);
       }},
      {"dissolve: a fine grain, not blocks", T::Dissolve, 3000, 1,
       [](const Snapshot& shot) {
         // Counts how often the colour changes between neighbours along one row. Blocks 16 pixels
         // wide could give at most 19 changes in 320 columns, so more than 40 needs a finer grain.
         // The second count makes sure that the dissolve is under way but not finished.
         int changes = 0, turned = 0;
         for (int x = 1; x < 320; ++x) {
           changes += shot.at(x, 120) != shot.at(x - 1, 120);
           turned += shot.at(x, 120) != Red;
         }
         EXPECT_GT(changes, 40) << "neighbours change often along a row";
         EXPECT_GT(turned, 10);
         EXPECT_LT(turned, 310);
       }},
      {"a short transition is over", T::Crossfade, 300, 1,
       [](const Snapshot& shot) { EXPECT_EQ(shot.at(160, 120), Blue); }},
      {"no effect: a clean cut whatever the album says", T::Push, 3000, 0,
       [](const Snapshot& shot) { EXPECT_EQ(shot.at(2, 120), Blue); }},
  };
  // Still pictures, and moving ones (each transition then draws from both
  // pictures as they move: only what a wipe or a push shows of each, a
  // crossfade blended as the new one is resampled).
  for (albums::Motion motion : {albums::Motion::None, albums::Motion::PanZoom})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (motion == albums::Motion::PanZoom ? ", moving" : ", still"));
      albums::ShowSettings settings;
      settings.transition = c.transition;
      settings.transitionMs = c.milliseconds;
      settings.motion = motion;
      ShowAlbumPicture(window_, 0, FlatDib(64, 48, Red), nullptr, settings);
      ShowAlbumPicture(window_, c.effect, FlatDib(64, 48, Blue), nullptr, settings);
      // The short transition gets far more time than it needs; the long ones are looked at 400 ms
      // into their 3000, when both pictures are still visible.
      Pump(c.milliseconds < 1000 ? 1500 : 400);
      c.check(Shown(window_));
    }
}

TEST_F(DisplayTest, SmallPicturesKeepTheirSizeWhenNotEnlarged) {
  for (bool enlarge : {true, false}) {
    SCOPED_TRACE(enlarge ? "enlarged" : "own size");
    albums::ShowSettings settings;
    settings.enlarge = enlarge;
    ShowAlbumPicture(window_, 0, FlatDib(60, 60, Green), nullptr, settings);
    const Snapshot shot = Shown(window_);
    EXPECT_EQ(shot.at(160, 120), Green);
    EXPECT_EQ(shot.at(131, 91), Green) << "inside the 60 x 60 square in the middle";
    EXPECT_EQ(shot.at(188, 148), Green);
    // At its own size the square takes columns 130 to 189 and rows 90 to 149, so these two points
    // are just outside it. Enlarged to 240 x 240, it starts at column 40 and row 0 and covers
    // both.
    EXPECT_EQ(shot.at(125, 120) == Green, enlarge);
    EXPECT_EQ(shot.at(160, 85) == Green, enlarge);
  }
}

TEST_F(DisplayTest, CaptionsStandSmallInTheirCorner) {
  // Where the caption's pixels differ from a plain grey picture.
  auto captionBox = [&](albums::Caption caption, const wchar_t* path, albums::Motion motion,
                        albums::CaptionPlace place = albums::CaptionPlace::BottomRight) {
    albums::ShowSettings settings;
    settings.caption = caption;
    settings.motion = motion;
    settings.captionPlace = place;
    ShowAlbumPicture(window_, 0, FlatDib(64, 48, 0x808080), path, settings);
    const Snapshot shot = Shown(window_);
    // Starts inside out, so that the first differing pixel sets all four sides. If nothing
    // differs, it stays that way.
    RECT box{320, 240, 0, 0};
    int light = 0, dark = 0;
    for (int y = 0; y < 240; ++y)
      for (int x = 0; x < 320; ++x) {
        const uint32_t pixel = shot.at(x, y);
        if (Near(pixel, 0x808080, 2)) continue;
        box = {std::min<LONG>(box.left, x), std::min<LONG>(box.top, y), std::max<LONG>(box.right, x + 1),
               std::max<LONG>(box.bottom, y + 1)};
        // Counts nearly white and clearly dark pixels apart, because the text needs both: white
        // letters alone would vanish on a bright picture.
        light += Channel(pixel, 0) >= 0xE0;
        dark += Channel(pixel, 0) <= 0x50;
      }
    EXPECT_GT(light, 10) << "white text";
    EXPECT_GT(dark, 10) << "a dark shadow around it";
    return box;
  };
  for (albums::Motion motion : {albums::Motion::None, albums::Motion::PanZoom}) {
    SCOPED_TRACE(motion == albums::Motion::None ? "still" : "moving");
    const RECT longName = captionBox(albums::Caption::Name, L"C:\\Pictures\\Harbour at dawn.jpg", motion);
    EXPECT_GE(longName.left, 160) << "in the right half";
    EXPECT_GE(longName.top, 240 - 240 / 8) << "in the bottom strip";
    EXPECT_LE(longName.right, 318) << "clear of the edges";
    EXPECT_LE(longName.bottom, 238);
    const RECT shortName = captionBox(albums::Caption::Name, L"C:\\Pictures\\Ox.jpg", motion);
    EXPECT_LT(shortName.right - shortName.left, longName.right - longName.left) << "the box holds its text";
    // The two names end in different letters, whose edges do not reach equally far, hence the 3
    // pixels.
    EXPECT_NEAR(shortName.right, longName.right, 3) << "both end at the same corner";
  }
  // The other corners, as the album's caption place says.
  const struct {
    albums::CaptionPlace place;
    bool left, top;
  } corners[] = {{albums::CaptionPlace::BottomLeft, true, false},
                 {albums::CaptionPlace::TopRight, false, true},
                 {albums::CaptionPlace::TopLeft, true, true}};
  for (const auto& corner : corners) {
    SCOPED_TRACE(static_cast<int>(corner.place));
    const RECT box = captionBox(albums::Caption::Name, L"C:\\Pictures\\Harbour at dawn.jpg", albums::Motion::None,
                                corner.place);
    if (corner.left) {
      EXPECT_GE(box.left, 2);
      EXPECT_LE(box.right, 160);
    } else {
      EXPECT_GE(box.left, 160);
    }
    if (corner.top) {
      EXPECT_GE(box.top, 2);
      EXPECT_LE(box.bottom, 240 / 8);
    } else {
      EXPECT_GE(box.top, 240 - 240 / 8);
    }
  }
  albums::ShowSettings none;
  ShowAlbumPicture(window_, 0, FlatDib(64, 48, 0x808080), L"C:\\Pictures\\Harbour at dawn.jpg", none);
  const Snapshot plain = Shown(window_);
  EXPECT_TRUE(std::all_of(plain.pixels.begin(), plain.pixels.end(),
                          [](uint32_t p) { return Near(p & 0xFFFFFF, 0x808080, 1); }))
      << "no caption unless the album asks for one";
}

TEST(DisplayCaption, NamesAndDatesInTheUsersFormat) {
  const std::wstring dated = WriteTempFile(JpegWithApp1(ExifDateTaken("2021:07:04 18:30:00")), L"Harbour at dawn.jpg");
  const std::wstring undated = WriteTempFile(JpegWithApp1({}), L"Plain.jpg");
  // Formats the expected date with the user's own settings, so the test holds in any language.
  auto longDate = [](WORD year, WORD month, WORD day) {
    SYSTEMTIME time{};
    time.wYear = year, time.wMonth = month, time.wDay = day;
    wchar_t text[128];
    GetDateFormatW(LOCALE_USER_DEFAULT, DATE_LONGDATE, &time, nullptr, text, 128);
    return std::wstring(text);
  };
  WIN32_FILE_ATTRIBUTE_DATA attributes;
  ASSERT_TRUE(GetFileAttributesExW(undated.c_str(), GetFileExInfoStandard, &attributes));
  FILETIME local;
  SYSTEMTIME changed;
  // Windows keeps file times in UTC. Near midnight the local date can differ by a day, so the time
  // is converted before its date is compared.
  FileTimeToLocalFileTime(&attributes.ftLastWriteTime, &local);
  FileTimeToSystemTime(&local, &changed);

  using C = albums::Caption;
  struct Case {
    C caption;
    const std::wstring* path;
    std::wstring text;
  };
  const Case cases[] = {
      {C::None, &dated, L""},
      {C::Name, &dated, L"Harbour at dawn"},
      {C::Date, &dated, longDate(2021, 7, 4)},
      {C::Both, &dated, L"Harbour at dawn  \u2013  " + longDate(2021, 7, 4)},
      {C::Date, &undated, longDate(changed.wYear, changed.wMonth, changed.wDay)},  // no EXIF date: the file's
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(CaptionText(c.caption, c.path->c_str(), PhotoFactsFromFile(c.path->c_str())), c.text);
  }
  // The name comes from the path alone and needs no file. Without a date, the separator goes as
  // well.
  EXPECT_EQ(CaptionText(C::Both, L"C:\\no such folder\\Lost.jpg", PhotoFacts{}), L"Lost") << "no file, no date";

  // Lists of fields in the album's order: title, folder and a clock.
  using F = albums::CaptionField;
  PhotoFacts titled;
  titled.title = L"\u041c\u043e\u0441\u043a\u0432\u0430 \u6771\u4eac";  // outside any one code page
  SYSTEMTIME evening{};
  evening.wYear = 2027, evening.wMonth = 1, evening.wDay = 5, evening.wHour = 19, evening.wMinute = 7;
  wchar_t clock[64];
  GetTimeFormatW(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &evening, nullptr, clock, 64);
  const std::wstring photo = L"C:\\Pictures\\Summer 2024\\Beach.jpg";
  EXPECT_EQ(CaptionText(albums::CaptionOf({F::Title, F::Folder}), photo.c_str(), titled), titled.title + L"  \u2013  Summer 2024");
  EXPECT_EQ(CaptionText(albums::CaptionOf({F::Time}), photo.c_str(), titled, &evening), clock);
  EXPECT_EQ(CaptionText(albums::CaptionOf({F::Folder, F::Name, F::Title}), photo.c_str(), PhotoFacts{}),
            L"Summer 2024  \u2013  Beach")
      << "a field with nothing to say is left out";
  EXPECT_EQ(CaptionText(albums::CaptionOf({F::Folder}), L"C:\\Beach.jpg", PhotoFacts{}), L"") << "a drive's root has no folder name";
  DeleteFileW(dated.c_str());
  DeleteFileW(undated.c_str());
}

// ---- the clock in captions ----

namespace {

// Gives a time on one fixed date. The day of the week stays 0, which does no harm:
// SystemTimeToFileTime ignores it.
SYSTEMTIME TimeOfDay(WORD hour, WORD minute, WORD second = 0) {
  SYSTEMTIME time{};
  time.wYear = 2027, time.wMonth = 1, time.wDay = 5;
  time.wHour = hour, time.wMinute = minute, time.wSecond = second;
  return time;
}

// Joins the two halves of a FILETIME into one number that can be added to and compared. It counts
// units of 100 nanoseconds, so a second is 10,000,000 and a minute 600,000,000.
ULONGLONG LocalUnits(const SYSTEMTIME& time) {
  FILETIME units;
  SystemTimeToFileTime(&time, &units);
  return ULONGLONG{units.dwHighDateTime} << 32 | units.dwLowDateTime;
}

// The user's short time picture set for a while (in the test prefix), and
// put back.
class UserShortTime {
 public:
  // Changes a setting of the user's, which would outlast the process, so the old value is kept
  // first and the destructor writes it back. If it could not be read, nothing is written back.
  // Tests must check set() before they rely on the new format.
  explicit UserShortTime(const wchar_t* picture) {
    saved_ = GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SSHORTTIME, old_, 80) > 0;
    set_ = SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SSHORTTIME, picture) != 0;
  }
  ~UserShortTime() {
    if (saved_) SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SSHORTTIME, old_);
  }
  bool set() const { return set_; }

 private:
  wchar_t old_[80] = L"";
  bool saved_ = false, set_ = false;
};

}  // namespace

TEST(DisplayCaption, TheTimeInTheShortTimeFormat) {
  const struct {
    LCID locale;
    SYSTEMTIME time;
    const wchar_t* text;
  } cases[] = {
      {0x0409, TimeOfDay(19, 7, 42), L"7:07 PM"},  // English (United States): no seconds
      {0x0409, TimeOfDay(0, 5), L"12:05 AM"},
      {0x0407, TimeOfDay(19, 7, 42), L"19:07"},  // German
      {0x0407, TimeOfDay(9, 5), L"09:05"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.text)));
    EXPECT_EQ(ShortTimeText(c.time, c.locale), c.text);
  }
  // The user's own short time, also where it is not the long one without
  // its seconds, and with characters outside any one code page.
  const struct {
    const wchar_t* picture;
    const wchar_t* text;
  } own[] = {{L"HH.mm", L"19.07"}, {L"H'\u6642'mm'\u5206'", L"19\u664207\u5206"}};
  for (const auto& c : own) {
    // Lives for one round of the loop. The old format comes back even when an assertion leaves the
    // test early, since its destructor runs then too.
    const UserShortTime set(c.picture);
    ASSERT_TRUE(set.set());
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.picture)));
    const SYSTEMTIME evening = TimeOfDay(19, 7, 42);
    EXPECT_EQ(ShortTimeText(evening), c.text);
    using F = albums::CaptionField;
    EXPECT_EQ(CaptionText(albums::CaptionOf({F::Name, F::Time}), L"C:\\Pictures\\Beach.jpg", PhotoFacts{}, &evening),
              std::wstring(L"Beach  \u2013  ") + c.text);
  }
}

// The frame thread's wake-up: the frame function once at the time asked,
// though no frames are wanted; a later call moves or cancels it.
TEST(DisplayFramePacer, WakesOnceAtTheTimeAskedThoughNoFramesAreWanted) {
  // Declared before the counters its callback refers to, so it would be destroyed after them. The
  // Stop at the end of the test is therefore needed: it ends the callbacks while the counters
  // still exist.
  FramePacer pacer;
  std::atomic<int> calls{0};
  std::atomic<LONGLONG> calledAt{0};
  pacer.Start(GetDesktopWindow(), [&] {
    // The time is stored before the count goes up. A test that sees the new count can then rely on
    // finding the time that belongs to it.
    calledAt = win::Ticks();
    ++calls;
  });
  const LONGLONG second = win::TicksPerSecond();
  auto wakeIn = [&](double seconds) {
    // The pacer's lock is held while its wake-up time changes, because its thread uses the same
    // time.
    const auto hold = pacer.Lock();
    const LONGLONG at = win::Ticks() + static_cast<LONGLONG>(seconds * second);
    pacer.WakeAt(at);
    return at;
  };
  auto waitFor = [&](int count, double seconds) {
    // Returns as soon as the count is reached, or with the count as it stands when the time is up.
    // The second use makes it a check that nothing happens: asking for one call more than is due
    // must run out of time.
    const double until = win::Seconds() + seconds;
    while (calls < count && win::Seconds() < until) Sleep(10);
    return calls.load();
  };
  const LONGLONG at = wakeIn(0.3);
  EXPECT_EQ(waitFor(1, 3), 1);
  EXPECT_GE(calledAt - at, 0) << "not before the time";
  EXPECT_EQ(waitFor(2, 0.5), 1) << "once";
  // Moved earlier: at the new time; cancelled: never.
  wakeIn(30);
  // Replaces the wake-up asked for 30 seconds ahead. If both were kept, or the later one won, the
  // next check would not see its call within 3 seconds.
  const LONGLONG sooner = wakeIn(0.2);
  EXPECT_EQ(waitFor(2, 3), 2);
  EXPECT_GE(calledAt - sooner, 0);
  wakeIn(0.2);
  {
    const auto hold = pacer.Lock();
    // Zero is not a time but means that no wake-up is wanted.
    pacer.WakeAt(0);
  }
  EXPECT_EQ(waitFor(3, 0.6), 2) << "cancelled";
  EXPECT_FALSE(pacer.Running()) << "no frames were wanted meanwhile";
  pacer.Stop();
}

// A caption that tells the time is drawn again as the minute turns, on the
// screen, within about a second: on a still picture (the display wakes for
// it though no frame is due), during a transition, under pan and zoom and in
// the preview; a caption without the time is never drawn again and nothing
// is presented.
TEST_F(DisplayTest, TheClockInACaptionTurnsWithTheMinute) {
  // The display asks CurrentLocalClock for the time, and the test puts its own clock there. The
  // old one is kept, to be put back at the end for the tests that follow.
  const LocalClock system = CurrentLocalClock();
  const ULONGLONG minute = 600000000ull, second = minute / 60;
  const ULONGLONG turn = LocalUnits(TimeOfDay(19, 7));  // the minute turns at 19:07
  // The caption as it should stand on a plain grey picture filling a window.
  const int dpi = static_cast<int>(win::DpiOf(window_));
  // Builds the frame that should be on the screen with the display's own caption functions on
  // plain grey, so the font and its rendering do not matter to the comparison.
  auto expected = [&](const std::wstring& text, int width, int height) {
    std::vector<uint32_t> frame(size_t(width) * height, 0x808080);
    BlendCaption(DrawCaption(text, width, height, dpi), frame.data(), width, RECT{0, 0, width, height});
    return frame;
  };
  auto differences = [](const Snapshot& shot, const std::vector<uint32_t>& frame) {
    int count = 0;
    for (size_t i = 0; i < frame.size(); ++i) count += !Near(shot.pixels[i] & 0xFFFFFF, frame[i] & 0xFFFFFF, 3);
    return count;
  };
  const std::wstring before = ShortTimeText(TimeOfDay(19, 6)), after = ShortTimeText(TimeOfDay(19, 7));
  // If the two times looked alike at the smallest size, the later comparisons would pass without
  // proving anything.
  ASSERT_GT(differences(Snapshot{184, 112, expected(before, 184, 112)}, expected(after, 184, 112)), 5)
      << "the two times look apart, even in a preview";

  using F = albums::CaptionField;
  const struct {
    const char* what;
    albums::Caption caption;
    albums::Motion motion;
    int effect;
    bool preview;  // in the display settings' preview: a small child window
  } cases[] = {
      {"still", albums::CaptionOf({F::Time}), albums::Motion::None, 0, false},
      {"in a transition", albums::CaptionOf({F::Time}), albums::Motion::None, 1, false},
      {"moving", albums::CaptionOf({F::Time}), albums::Motion::PanZoom, 0, false},
      {"in the preview", albums::CaptionOf({F::Time}), albums::Motion::None, 0, true},
      {"no time in the caption", albums::Caption::Name, albums::Motion::None, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HWND window = c.preview ? CreateSaverWindow(184, 112, window_) : window_;
    RECT client;
    GetClientRect(window, &client);
    const int width = client.right, height = client.bottom;
    const bool timed = albums::CaptionHas(c.caption, F::Time);
    albums::ShowSettings settings;
    settings.caption = c.caption;
    settings.motion = c.motion;
    settings.transition = albums::TransitionChoice::Crossfade;
    settings.transitionMs = 3000;
    // The clock runs from 1.5 s before the turn (a transition: from 1 s before, so that it turns mid-way).
    const double start = win::Seconds();
    const ULONGLONG from = turn - (c.effect ? second : second * 3 / 2);
    // Runs at the speed of real time from `from`. It holds copies of its values, so it stays valid
    // when the frame thread calls it.
    auto clockNow = [=] { return from + static_cast<ULONGLONG>((win::Seconds() - start) * 1e7); };
    CurrentLocalClock() = clockNow;
    if (c.effect) ShowAlbumPicture(window, 0, FlatDib(64, 48, 0x202020), nullptr, settings);  // what it starts from
    // The picture has exactly the window's size, so it fills the window without bars or scaling
    // and matches the plain grey frame from `expected`.
    ShowAlbumPicture(window, c.effect, FlatDib(width, height, 0x808080), L"C:\\Pictures\\Beach.jpg", settings);
    Pump(150);
    const DisplayActivity first = DisplayActivityOf(window);
    const Snapshot early = OnScreen(window);
    // On a busy machine the minute may already have turned by now; the check of the time before
    // the turn is then left out rather than failed.
    if (!c.effect && clockNow() < turn) {
      if (timed)
        EXPECT_EQ(differences(early, expected(before, width, height)), 0) << "the time before the turn";
      else
        EXPECT_GT(differences(early, expected(before, width, height)), 20) << "the name, not the time";
    }
    bool redrawnMidTransition = false;
    while (clockNow() < turn + second * 3 / 2) {  // 1.5 s past the turn
      Pump(50);
      const DisplayActivity now = DisplayActivityOf(window);
      // Looks at both facts in the same reading: the caption was drawn again while the transition
      // was still running. The turn comes 1 s into a transition of 3 s, so there is time to see
      // it.
      redrawnMidTransition |= now.transition && now.captionsRedrawn > first.captionsRedrawn;
    }
    if (c.effect) {
      EXPECT_TRUE(redrawnMidTransition) << "the minute turned during the transition";
      while (DisplayActivityOf(window).transition && clockNow() < turn + 10 * second) Pump(50);
    }
    const DisplayActivity last = DisplayActivityOf(window);
    const Snapshot late = OnScreen(window);
    if (timed) {
      EXPECT_EQ(differences(late, expected(after, width, height)), 0) << "the time after the turn";
      // Exactly one more than before: a caption drawn again for every frame would show the right
      // time too, but would waste work.
      EXPECT_EQ(last.captionsRedrawn, first.captionsRedrawn + 1) << "drawn once for the minute";
      if (!c.effect && c.motion == albums::Motion::None) {
        EXPECT_GT(last.framesPresented, first.framesPresented) << "a still picture presented again";
      }
    } else {
      EXPECT_EQ(last.captionsRedrawn, 0u);
      EXPECT_EQ(last.framesPresented, first.framesPresented) << "nothing presented for the minute";
      EXPECT_EQ(differences(late, early.pixels), 0) << "the screen unchanged";
    }
    ReleaseAlbumDisplay(window);  // its frame thread ends: the clock may be changed
    if (c.preview) DestroyWindow(window);
  }
  CurrentLocalClock() = system;
}

// Damages the block from ExifDateTaken one byte or two at a time. "Text past the end" keeps 50
// bytes, only 6 of the 20 that the entry promises from 44 on; the IFD case moves the offset at 18
// to 0xFFF0, far outside the block.
TEST(DisplayExif, ReadsTheDateTakenOnlyWhenWellFormed) {
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>& tiff)> change;
    bool dated;
  };
  const Case cases[] = {
      {"well formed", [](auto&) {}, true},
      {"month 13", [](auto& t) { t[44 + 5] = '1', t[44 + 6] = '3'; }, false},
      {"letters in the year", [](auto& t) { t[44] = 'x'; }, false},
      {"text past the end", [](auto& t) { t.resize(50); }, false},
      {"Exif IFD past the end", [](auto& t) { t[18] = 0xF0, t[19] = 0xFF; }, false},
      {"date of the wrong type", [](auto& t) { t[30] = 7; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The TIFF block: IFD0 at 8 points (bytes 18..21) to the Exif IFD at 26,
    // whose entry's type is at 30; the text lies at 44.
    std::vector<uint8_t> tiff = ExifDateTaken("2021:07:04 18:30:00");
    tiff.erase(tiff.begin(), tiff.begin() + 6);
    c.change(tiff);
    PhotoDate date;
    ASSERT_EQ(DateTakenFromTiff(tiff.data(), tiff.size(), date), c.dated);
    if (c.dated) {
      EXPECT_EQ(date.year, 2021);
      EXPECT_EQ(date.month, 7);
      EXPECT_EQ(date.day, 4);
      EXPECT_EQ(date.hour, 18);
    }
  }
}

namespace {

// The snapshot lists the threads of the whole system, whatever process is named, so each entry is
// compared with this process. dwSize must be set beforehand, or Thread32First fails.
int ThreadsOfThisProcess() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  int count = 0;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
    count += entry.th32OwnerProcessID == GetCurrentProcessId();
  CloseHandle(snapshot);
  return count;
}

}  // namespace

TEST_F(DisplayTest, MovingPicturesKeepMemoryFlatAndTheirThreadEndsWithTheShow) {
  // The display of an earlier test may still be winding down, so it is released and given time
  // before the threads are counted.
  ReleaseAlbumDisplay(window_);
  Pump(300);
  const int threadsBefore = ThreadsOfThisProcess();
  albums::ShowSettings settings = Moving();
  settings.caption = albums::Caption::Name;
  auto slide = [&](int i) {
    // Wide and tall pictures take turns, so the motion, the scaled source and the caption are all
    // made anew for each slide.
    ShowAlbumPicture(window_, i % 3 != 0, i % 2 ? PositionDib(400, 300) : PositionDib(150, 300),
                     i % 2 ? L"C:\\Pictures\\Wide.jpg" : L"C:\\Pictures\\Tall.jpg", settings);
    Pump(i % 5 == 0 ? 30 : 0);
    EXPECT_EQ(DisplayGdiObjects(window_).size(), 5u) << "a memory DC and four frames";
  };
  for (int i = 0; i < 20; ++i) slide(i);
  const double memoryBefore = measure::CommittedBytes();
  for (int i = 20; i < 200; ++i) slide(i);
  EXPECT_LT(measure::CommittedBytes(), memoryBefore + 4 * 1024 * 1024) << "grew from " << memoryBefore;
  EXPECT_TRUE(DisplayActivityOf(window_).moving);
  EXPECT_EQ(ThreadsOfThisProcess(), threadsBefore + 1) << "one frame pacer";

  ReleaseAlbumDisplay(window_);  // mid-motion, as when a key ends the show
  EXPECT_EQ(GetWindow(window_, GW_CHILD), nullptr);
  // Gives the thread up to a second (50 waits of 20 ms) to disappear from the system's list, and
  // goes on as soon as it has.
  for (int wait = 0; wait < 50 && ThreadsOfThisProcess() > threadsBefore; ++wait) Sleep(20);
  EXPECT_EQ(ThreadsOfThisProcess(), threadsBefore) << "the pacer's thread ends with the show";
  Pump(100);
  EXPECT_EQ(TimerMessages, 0);
}

// ---- frames that do not wait for the saver's thread; closing at any moment ----

namespace {

// The saver's thread busy (decoding the next picture) for that long: no
// message of its own is handled meanwhile.
void Busy(DWORD milliseconds) { Sleep(milliseconds); }

// These three pass values to and from the timer callback below, whose fixed signature has no room
// for them.
HWND ClosingWindow = nullptr;
// Holds the number of frames at the moment the box opens; the callback then turns it into the
// number presented since.
unsigned FramesWhileBoxOpen = 0;
bool ClosedFromTheBox = false;

void CALLBACK CloseFromInsideTheBox(HWND, UINT, UINT_PTR timer, DWORD) {
  // Stops the timer first, so that it cannot fire again while the window is being destroyed. A
  // timer without a window is known by its id alone.
  KillTimer(nullptr, timer);
  // Must be read before the window goes, because the display and its counts go with it.
  FramesWhileBoxOpen = DisplayActivityOf(ClosingWindow).framesPresented - FramesWhileBoxOpen;
  // As the saver does on input during the box: WM_CLOSE destroys the window
  // (and with it the box it owns), inside the box's own message loop.
  ClosedFromTheBox = true;
  DestroyWindow(ClosingWindow);
}

}  // namespace

// The display's child belongs to the saver's thread, which sleeps here and handles no messages.
// Frames that appear meanwhile can only have been presented from another thread, both for a moving
// picture and for a transition between still ones.
TEST_F(DisplayTest, FramesGoOnWhileTheSaversThreadIsBusy) {
  struct Case {
    const char* name;
    int effect;
    albums::ShowSettings settings;
  };
  const Case cases[] = {{"a moving picture", 0, Moving()}, {"a transition of three seconds", 1, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    albums::ShowSettings settings = c.settings;
    settings.transitionMs = 3000;
    ShowAlbumPicture(window_, 0, PositionDib(400, 300), nullptr, settings);
    ShowAlbumPicture(window_, c.effect, c.effect ? FlatDib(400, 300, Green) : PositionDib(300, 200), nullptr, settings);
    Pump(100);
    const Snapshot before = OnScreen(window_);
    const unsigned framesBefore = DisplayActivityOf(window_).framesPresented;
    // No Pump here: handling messages would let the saver's thread help, which is just what must
    // not be needed.
    Busy(500);
    const unsigned frames = DisplayActivityOf(window_).framesPresented - framesBefore;
    EXPECT_GE(frames, 10u) << "frames presented in half a second while the saver's thread did not return";
    EXPECT_NE(OnScreen(window_).pixels, before.pixels) << "the screen did not change";
  }
}

TEST_F(DisplayTest, ClosingMidDecodeMidTransitionOrUnderAMessageBoxLeavesNothing) {
  enum class When { MidTransition, MidDecode, UnderMessageBox };
  struct Case {
    const char* name;
    When when;
  };
  const Case cases[] = {{"mid-transition", When::MidTransition},
                        {"while the saver's thread decodes the next picture", When::MidDecode},
                        {"with the saver's message box open", When::UnderMessageBox}};
  ReleaseAlbumDisplay(window_);
  Pump(300);
  const int threadsBefore = ThreadsOfThisProcess();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case destroys its window, so it gets one of its own and the fixture's stays whole.
    HWND window = CreateSaverWindow(320, 240);
    ShowAlbumPicture(window, 0, PositionDib(400, 300), nullptr, Moving());
    ShowAlbumPicture(window, 1, PositionDib(300, 400), nullptr, Moving());
    Pump(50);
    ASSERT_TRUE(DisplayActivityOf(window).transition);
    EXPECT_EQ(ThreadsOfThisProcess(), threadsBefore + 1);
    // The handles are noted while the display is alive; afterwards it can no longer be asked for
    // them.
    const std::vector<HGDIOBJ> held = DisplayGdiObjects(window);
    HWND child = GetWindow(window, GW_CHILD);
    switch (c.when) {
      case When::MidTransition:
        DestroyWindow(window);
        break;
      case When::MidDecode:
        // Input comes while the thread decodes: the close waits for it.
        PostMessageA(window, WM_CLOSE, 0, 0);
        Busy(300);
        // WM_CLOSE has been waiting in the queue during the sleep. Handling it now makes
        // DefWindowProc destroy the window, which leads to the release in WM_DESTROY.
        Pump(0);
        break;
      case When::UnderMessageBox: {
        ClosingWindow = window;
        ClosedFromTheBox = false;
        FramesWhileBoxOpen = DisplayActivityOf(window).framesPresented;
        // A timer of the thread, not of a window. The message box runs its own message loop, which
        // dispatches this timer and so calls the callback from inside MessageBoxA.
        SetTimer(nullptr, 0, 400, CloseFromInsideTheBox);
        // The box is owned by the saver window. When the callback destroys the owner, the box goes
        // too and this call returns without anybody pressing OK.
        MessageBoxA(window, "C:\\Pictures\\broken.psd", "Psd", MB_OK);
        EXPECT_TRUE(ClosedFromTheBox);
        EXPECT_GE(FramesWhileBoxOpen, 8u) << "frames presented while the box was open";
        break;
      }
    }
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(IsWindow(child));
    for (HGDIOBJ object : held) EXPECT_EQ(GetObjectType(object), 0u) << "a GDI object left behind";
    // Compared at once, without a wait: the thread must have ended before the window's destruction
    // is complete, whichever way it was closed.
    EXPECT_EQ(ThreadsOfThisProcess(), threadsBefore) << "the frame thread has ended";
    Pump(100);
  }
  EXPECT_EQ(TimerMessages, 0);
}

// ---- pairs = yes: two portraits side by side ----

namespace {

// The album's next picture as the display is offered it.
class OfferedNext final : public FollowingPicture {
 public:
  // Each test fills in what it offers and afterwards reads from the counters how far the display
  // went: it only peeked, it decoded the picture, or it took it from the album.
  std::function<HGLOBAL()> picture;  // null: nothing to offer
  std::wstring path;
  int headerWidth = 0, headerHeight = 0;  // the stored size its header tells; 0: none
  bool canTake = true;
  int decodes = 0, takes = 0;

  // Gives the path and the stored size without decoding anything, so that the display can turn a
  // picture down cheaply. A width and height of 0 mean that the size is not known yet.
  bool Peek(std::wstring& sourcePath, std::wstring& factsPath, int& width, int& height) override {
    sourcePath = path;
    factsPath.clear();
    width = headerWidth, height = headerHeight;
    return picture != nullptr;
  }
  // Hands over a new block each time, which then belongs to the caller. It may only be called
  // after Peek has returned true; calling an empty std::function throws.
  HGLOBAL Decode() override {
    ++decodes;
    return picture();
  }
  // With canTake false the album has moved on between the peek and now. The display must then
  // leave the picture it has decoded out of the show.
  bool Take() override {
    ++takes;
    return canTake;
  }
};

albums::ShowSettings Pairs(albums::Motion motion = albums::Motion::None) {
  albums::ShowSettings settings;
  settings.pairs = true;
  settings.motion = motion;
  return settings;
}

// In the 320 x 240 window a pair's halves are 0..158 and 162..320 (a gap of
// 3); a 60 x 100 portrait fits each as 144 x 240, at 7..151 and 169..313.
constexpr int LeftCentre = 79, RightCentre = 241, GapColumn = 160;

// Looks at red and blue only. The limits are wide enough for a darkened blur, and black, grey and
// white satisfy neither test.
bool Reddish(uint32_t pixel) { return Channel(pixel, 16) > 0x60 && Channel(pixel, 0) < 0x30; }
bool Bluish(uint32_t pixel) { return Channel(pixel, 0) > 0x60 && Channel(pixel, 16) < 0x30; }

}  // namespace

// Two portraits in a row: each fitted to its half, with a black gap between,
// still or moving, cut or with a transition, with black or blurred bars.
TEST_F(DisplayTest, TwoPortraitsShowSideBySideEachInItsHalf) {
  struct Case {
    const char* what;
    albums::Motion motion;
    // 0 is a cut; 1, 2 and 3 choose crossfade, wipe and push in the settings below. The display
    // itself is told only whether to use a transition at all.
    int effect;
    albums::Fill fill;
  };
  const Case cases[] = {
      {"still, at once", albums::Motion::None, 0, albums::Fill::Black},
      {"still, after a crossfade", albums::Motion::None, 1, albums::Fill::Black},
      {"still, after a wipe", albums::Motion::None, 2, albums::Fill::Black},
      {"moving", albums::Motion::PanZoom, 0, albums::Fill::Black},
      {"moving, after a push", albums::Motion::PanZoom, 3, albums::Fill::Black},
      {"still, blurred bars", albums::Motion::None, 0, albums::Fill::Blur},
      {"moving, blurred bars", albums::Motion::PanZoom, 1, albums::Fill::Blur},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    albums::ShowSettings settings = Pairs(c.motion);
    settings.fill = c.fill;
    settings.transitionMs = 300;
    if (c.effect) settings.transition = c.effect == 1   ? albums::TransitionChoice::Crossfade
                                        : c.effect == 2 ? albums::TransitionChoice::Wipe
                                                        : albums::TransitionChoice::Push;
    ShowAlbumPicture(window_, 0, FlatDib(100, 60, Green), nullptr);  // what was on screen before
    OfferedNext next;
    next.picture = [] { return FlatDib(60, 100, Blue); };
    ShowAlbumPicture(window_, c.effect ? 1 : 0, FlatDib(60, 100, Red), nullptr, settings, nullptr, &next);
    EXPECT_EQ(next.takes, 1) << "the second picture is taken from the album";
    // Waits past the 300 ms of the transition, so that only the pair is left on screen. A still
    // picture shown at once needs no time.
    Pump(c.effect || c.motion == albums::Motion::PanZoom ? 600 : 0);
    const Snapshot shot = Shown(window_);
    for (int y : {20, 120, 220}) {
      EXPECT_TRUE(Reddish(shot.at(LeftCentre, y))) << Hex(shot.at(LeftCentre, y));
      EXPECT_TRUE(Bluish(shot.at(RightCentre, y))) << Hex(shot.at(RightCentre, y));
      EXPECT_EQ(shot.at(GapColumn, y), Black) << "the gap";
    }
    // Each stays within its half: nothing of one in the other's, whatever
    // its motion; the bars beside each are black, or its own blur.
    for (int y = 0; y < 240; y += 4)
      for (int x = 0; x < 320; ++x) {
        const uint32_t pixel = shot.at(x, y);
        ASSERT_FALSE(x >= 158 && Reddish(pixel)) << x << "," << y << " " << Hex(pixel);
        ASSERT_FALSE(x < 162 && Bluish(pixel)) << x << "," << y << " " << Hex(pixel);
        // The earlier picture was plain green, and neither red nor blue has any green in it, so
        // green anywhere means that something of the old frame is left.
        ASSERT_FALSE(Channel(pixel, 8) > 0x30) << "the green picture before is gone at " << x << "," << y;
      }
    if (c.fill == albums::Fill::Blur) {
      EXPECT_GT(Channel(shot.at(2, 120), 16), 0x40) << Hex(shot.at(2, 120)) << " the left bar from the red one";
      EXPECT_GT(Channel(shot.at(317, 120), 0), 0x40) << Hex(shot.at(317, 120)) << " the right bar from the blue one";
    } else if (c.motion == albums::Motion::None) {
      EXPECT_EQ(shot.at(2, 120), Black);
      EXPECT_EQ(shot.at(317, 120), Black);
    }
    ReleaseAlbumDisplay(window_);
  }
}

// When no pair is made, the first picture shows alone as it always has, and
// nothing is taken from the album.
TEST_F(DisplayTest, APairNeedsTwoPortraitsAndAMonitorWiderThanTall) {
  // Only the EXIF of this file is used. The picture offered with it is a 100 x 60 DIB, which
  // orientation 6 turns into a 60 x 100 portrait.
  const std::wstring turned = WriteTempFile(JpegWithApp1(ExifOrientation(6, false)), L"album_display_pair.jpg");
  struct Case {
    const char* what;
    bool pairs;
    int windowWidth, windowHeight;
    int firstWidth, firstHeight;
    int secondWidth, secondHeight;  // 0: nothing to offer
    const wchar_t* secondPath;      // its EXIF orientation
    bool header;                    // its header tells its size before it is decoded
    bool canTake;
    // How often the second picture may be decoded. It is 0 wherever the answer is known without
    // it: pairs switched off, a first picture or a monitor of the wrong shape, nothing offered, or
    // a header that already tells a landscape.
    int decodes;
    bool paired;
  };
  const Case cases[] = {
      {"two portraits", true, 320, 240, 60, 100, 60, 100, L"", false, true, 1, true},
      {"the second turned portrait by its orientation (6)", true, 320, 240, 60, 100, 100, 60, turned.c_str(), false,
       true, 1, true},
      {"the same, known from its header", true, 320, 240, 60, 100, 100, 60, turned.c_str(), true, true, 1, true},
      {"pairs = no", false, 320, 240, 60, 100, 60, 100, L"", false, true, 0, false},
      {"the first is a landscape", true, 320, 240, 100, 60, 60, 100, L"", false, true, 0, false},
      {"the second is a landscape", true, 320, 240, 60, 100, 100, 60, L"", false, true, 1, false},
      {"the second's header tells a landscape: not even decoded", true, 320, 240, 60, 100, 100, 60, L"", true, true,
       0, false},
      {"the second is square", true, 320, 240, 60, 100, 80, 80, L"", false, true, 1, false},
      {"nothing comes next yet", true, 320, 240, 60, 100, 0, 0, L"", false, true, 0, false},
      {"the album moved on meanwhile", true, 320, 240, 60, 100, 60, 100, L"", false, false, 1, false},
      {"a monitor turned to portrait", true, 240, 320, 60, 100, 60, 100, L"", false, true, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetWindowPos(window_, nullptr, 0, 0, c.windowWidth, c.windowHeight, SWP_NOZORDER);
    OfferedNext next;
    if (c.secondWidth)
      next.picture = [&c] { return FlatDib(c.secondWidth, c.secondHeight, Blue); };
    next.path = c.secondPath;
    // The header gives the size as stored, before turning. For the turned picture that is 100 x
    // 60, so the display has to apply the orientation before it judges the shape.
    if (c.header) next.headerWidth = c.secondWidth, next.headerHeight = c.secondHeight;
    next.canTake = c.canTake;
    albums::ShowSettings settings = Pairs();
    settings.pairs = c.pairs;
    ShowAlbumPicture(window_, 0, FlatDib(c.firstWidth, c.firstHeight, Red), nullptr, settings, nullptr, &next);
    EXPECT_EQ(next.decodes, c.decodes);
    const Snapshot shot = Shown(window_);
    const bool anyBlue = std::any_of(shot.pixels.begin(), shot.pixels.end(),
                                     [](uint32_t pixel) { return Bluish(pixel & 0xFFFFFF); });
    EXPECT_EQ(anyBlue, c.paired);
    if (c.paired) {
      EXPECT_TRUE(Reddish(shot.at(LeftCentre, 120))) << Hex(shot.at(LeftCentre, 120));
      EXPECT_TRUE(Bluish(shot.at(RightCentre, 120))) << Hex(shot.at(RightCentre, 120));
    } else {
      EXPECT_TRUE(Reddish(shot.at(c.windowWidth / 2, c.windowHeight / 2))) << "alone, in the middle";
      // Without a pair the album must keep its next picture, so Take is not called. The exception
      // is the album that moved on: there Take is tried once and refused.
      EXPECT_EQ(next.takes, c.canTake ? 0 : 1);
    }
    ReleaseAlbumDisplay(window_);
  }
  DeleteFileW(turned.c_str());
}

// Each picture of a pair has its own caption in its half, in the corner the
// album says, sized for the half.
TEST_F(DisplayTest, EachPictureOfAPairHasItsOwnCaption) {
  // Where the caption's white text lies within [left, right) of the window.
  auto textBox = [](const Snapshot& shot, int left, int right) {
    // Only nearly white pixels count, so the grey picture, the black bars and the shadow are
    // passed over. The box starts inside out, and an empty half shows as left not being less than
    // right.
    RECT box{right, 240, left, 0};
    for (int y = 0; y < 240; ++y)
      for (int x = left; x < right; ++x)
        if (Channel(shot.at(x, y), 0) >= 0xE0)
          box = {std::min<LONG>(box.left, x), std::min<LONG>(box.top, y), std::max<LONG>(box.right, x + 1),
                 std::max<LONG>(box.bottom, y + 1)};
    return box;
  };
  const struct {
    albums::Motion motion;
    albums::CaptionPlace place;
  } cases[] = {{albums::Motion::None, albums::CaptionPlace::BottomRight},
               {albums::Motion::PanZoom, albums::CaptionPlace::BottomRight},
               {albums::Motion::None, albums::CaptionPlace::TopLeft}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.motion)) + " " + std::to_string(static_cast<int>(c.place)));
    albums::ShowSettings settings = Pairs(c.motion);
    settings.caption = albums::Caption::Name;
    settings.captionPlace = c.place;
    OfferedNext next;
    next.picture = [] { return FlatDib(60, 100, 0x808080); };
    next.path = L"C:\\Pictures\\Ox.jpg";
    ShowAlbumPicture(window_, 0, FlatDib(60, 100, 0x808080), L"C:\\Pictures\\Harbour at dawn.jpg", settings, nullptr,
                     &next);
    const Snapshot shot = Shown(window_);
    const RECT first = textBox(shot, 0, 160), second = textBox(shot, 160, 320);
    ASSERT_LT(first.left, first.right) << "a caption in the left half";
    ASSERT_LT(second.left, second.right) << "a caption in the right half";
    EXPECT_GT(first.right - first.left, second.right - second.left) << "each says its own picture's name";
    // A half is 158 pixels wide, so the text may take 79, with 2 more allowed at its edges.
    EXPECT_LE(first.right - first.left, 158 / 2 + 2) << "no wider than half its half";
    if (c.place == albums::CaptionPlace::BottomRight) {
      EXPECT_GE(first.top, 240 - 240 / 8);
      EXPECT_GE(second.top, 240 - 240 / 8);
      EXPECT_LE(first.right, 158) << "at the right of its own half";
      EXPECT_GE(first.left, 158 / 3) << "in the right part of its half";
      // The right half starts at column 162, so its limits are those of the left half moved by
      // 162: 162 + 52 = 214 here.
      EXPECT_GE(second.left, 162 + 158 / 3);
    } else {
      EXPECT_LE(first.bottom, 240 / 8);
      EXPECT_LE(second.bottom, 240 / 8);
      EXPECT_LE(first.right, 158 / 2 + 2);
      EXPECT_GE(second.left, 162);
      EXPECT_LE(second.right, 162 + 158 / 2 + 2);
    }
    ReleaseAlbumDisplay(window_);
  }
}
