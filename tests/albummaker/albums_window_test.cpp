// The album maker's main flows driven on its real window, in this process:
// the commands a user gives through the menu, keys and buttons, the answers
// a user gives in the dialogs, and the album file checked on disk afterwards.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <thread>
#include <string>
#include <vector>

#include "jpeg_fixtures.h"
#include "main_window.h"
#include "picture_writers.h"
#include "win/file_io.h"
#include "prompts.h"
#include "resource.h"
#include "show_settings_pane.h"
#include "window_support.h"

namespace albummaker {
namespace {

const std::string Mark = "\xEF\xBB\xBF";

void WriteFileBytes(const std::wstring& path, const std::string& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
}

// A 4 x 4 24-bit BMP of one grey.
std::string SmallBmp(uint8_t shade) {
  const fixtures::Bytes bmp = fixtures::Bmp(
      {.width = 4, .height = 4, .pixels = fixtures::BmpRows(4, 4, 24, false, [shade](uint32_t, uint32_t) {
         return uint32_t{shade} * 0x010101u;
       })});
  return std::string(bmp.begin(), bmp.end());
}

// A 16 x 16 JPEG of one grey, stored as RGB so that it decodes exactly.
std::string GreyJpeg(uint8_t shade) {
  const JpegFixture fixture{.width = 16, .height = 16, .components = 3, .storeRgb = true};
  const std::vector<uint8_t> jpeg = EncodeJpeg(fixture, FlatSamples(fixture, {shade, shade, shade}));
  return std::string(jpeg.begin(), jpeg.end());
}

std::string Utf8(const std::wstring& text) {
  std::string bytes(text.size() * 3, '\0');
  bytes.resize(WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), bytes.data(),
                                   static_cast<int>(bytes.size()), nullptr, nullptr));
  return bytes;
}

std::string ReadFileBytes(const std::wstring& path) {
  std::string bytes;
  win::ReadWholeFile(path, 1 << 24, bytes);
  return bytes;
}

class AlbumsWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    root_ = std::wstring(temp) + L"pellmar_albums_ui_" + std::to_wstring(GetCurrentProcessId()) + L"\\";
    albums_ = root_ + L"Albums\\";
    photos_ = root_ + L"Photos\\";
    for (const std::wstring& folder : {root_, albums_, photos_, photos_ + L"Rome\\"})
      CreateDirectoryW(folder.c_str(), nullptr);
    for (const wchar_t* name : {L"b.bmp", L"a.bmp", L"10.bmp", L"2.bmp", L"notes.txt"})
      WriteFileBytes(photos_ + name, SmallBmp(100));
    WriteFileBytes(photos_ + L"Rome\\forum.bmp", SmallBmp(50));
    // The saver's settings name the album folder.
    savedPath_.resize(MAX_PATH);
    GetPrivateProfileStringA("ScreenSaver.Pellmar Slide Show", "Path", "", savedPath_.data(), MAX_PATH, "control.ini");
    savedAlbum_.resize(MAX_PATH);
    GetPrivateProfileStringA("ScreenSaver.Pellmar Slide Show", "Album", "", savedAlbum_.data(), MAX_PATH, "control.ini");
    std::string narrow(albums_.begin(), albums_.end());  // the temp path is ASCII here
    WritePrivateProfileStringA("ScreenSaver.Pellmar Slide Show", "Path", narrow.c_str(), "control.ini");

    Prompts& prompts = CurrentPrompts();
    prompts.ask = [this](HWND, const std::wstring& text, UINT) {
      questions_.push_back(text);
      if (answers_.empty()) return IDYES;
      const int answer = answers_.front();
      answers_.pop_front();
      return answer;
    };
    prompts.chooseFolder = [this](HWND, const std::wstring&) { return folderToChoose_; };
    prompts.choosePictures = [this](HWND, const std::wstring&, const std::wstring&) { return picturesToChoose_; };
  }

  void TearDown() override {
    if (window_) DestroyWindow(window_);
    Pump();
    CurrentPrompts() = SystemPrompts();
    WritePrivateProfileStringA("ScreenSaver.Pellmar Slide Show", "Path", savedPath_.c_str(), "control.ini");
    WritePrivateProfileStringA("ScreenSaver.Pellmar Slide Show", "Album", savedAlbum_.c_str(), "control.ini");
    SHFILEOPSTRUCTW removal{};
    std::wstring from = root_.substr(0, root_.size() - 1) + L'\0';
    removal.wFunc = FO_DELETE;
    removal.pFrom = from.c_str();
    removal.fFlags = FOF_NOCONFIRMATION | FOF_SILENT | FOF_NOERRORUI;
    SHFileOperationW(&removal);
  }

  void Open() {
    window_ = CreateMainWindow(GetModuleHandleW(nullptr), SW_SHOWNORMAL, PELLMAR_IMAGE_LOADER_FOLDER);
    ASSERT_NE(window_, nullptr);
    PumpUntilIdle();
  }

  // Handles the window's messages as its loop does; returns the longest
  // time one message took.
  double Pump() {
    double longest = 0;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      const auto start = std::chrono::steady_clock::now();
      if (window_ && IsWindow(window_))
        DispatchAppMessage(window_, message);
      else {
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
      const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (took > longest) {
        longest = took;
        slowest_ = message.message;
        slowestHwnd_ = message.hwnd;
      }
    }
    return longest;
  }

  double PumpUntilIdle() {
    double longest = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int quiet = 0;
    while (quiet < 3 && std::chrono::steady_clock::now() < deadline) {
      longest = std::max(longest, Pump());
      quiet = MainWindowIdle(window_) ? quiet + 1 : 0;
      Sleep(20);
    }
    return longest;
  }

  void Command(int id) {
    SendMessageW(window_, WM_COMMAND, id, 0);
    PumpUntilIdle();
  }

  HWND Child(int id) const { return GetDlgItem(window_, id); }

  // The status bar's text: what the last action did (part 0), how many
  // pictures go through a rendition (part 1).
  std::wstring Status(int part = 0) const {
    wchar_t text[512] = L"";
    SendMessageW(Child(IDC_STATUS), SB_GETTEXTW, part, reinterpret_cast<LPARAM>(text));
    return text;
  }

  // The colour at the middle of a cell of the thumbnail grid (cells of 96 +
  // 12 pixels at 96 dpi, the thumbnail centred in the top 96 x 96 after a
  // margin of 6), once the thumbnails have come.
  COLORREF GridCell(int cell) {
    HWND grid = Child(IDC_PICTURE_GRID);
    for (int round = 0; round < 3; ++round) {
      RedrawWindow(grid, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
      PumpUntilIdle();
    }
    HDC dc = GetDC(grid);
    const COLORREF colour = GetPixel(dc, 108 * cell + 6 + 48, 6 + 48);
    ReleaseDC(grid, dc);
    return colour;
  }

  std::wstring ListText(int id, int row, int column) const {
    wchar_t text[512] = L"";
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = 512;
    SendMessageW(Child(id), LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
    return text;
  }

  // Chooses a value in a setting's list as a user does: the list's
  // selection, then the notice it sends its parent.
  void ChooseSetting(albums::SettingId id, int value) {
    HWND list = Child(SettingControlId(id));
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(IsWindowEnabled(list));
    const int count = static_cast<int>(SendMessageW(list, CB_GETCOUNT, 0, 0));
    int item = 0;
    while (item < count && static_cast<int>(SendMessageW(list, CB_GETITEMDATA, item, 0)) != value) ++item;
    ASSERT_LT(item, count) << "no choice " << value;
    SendMessageW(list, CB_SETCURSEL, item, 0);
    SendMessageW(window_, WM_COMMAND, MAKEWPARAM(SettingControlId(id), CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
    PumpUntilIdle();
  }

  std::wstring SettingText(albums::SettingId id) const {
    HWND list = Child(SettingControlId(id));
    const LRESULT item = SendMessageW(list, CB_GETCURSEL, 0, 0);
    wchar_t text[128] = L"";
    if (item >= 0) SendMessageW(list, CB_GETLBTEXT, item, reinterpret_cast<LPARAM>(text));
    return text;
  }

  bool Exists(const std::wstring& path) const { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

  // The names in the album folder that match a pattern.
  std::vector<std::wstring> AlbumFolderFiles(const wchar_t* pattern) const {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((albums_ + pattern).c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return names;
    do names.push_back(found.cFileName);
    while (FindNextFileW(find, &found));
    FindClose(find);
    return names;
  }

  // Selects an album in the album list, which opens it.
  void SelectAlbum(int row) {
    ListView_SetItemState(Child(IDC_ALBUM_LIST), row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    PumpUntilIdle();
  }

  // Types a name into the album list's label editor and presses Enter.
  void TypeAlbumName(const wchar_t* name) {
    HWND edit = ListView_GetEditControl(Child(IDC_ALBUM_LIST));
    ASSERT_NE(edit, nullptr);
    SetWindowTextW(edit, name);
    SendMessageW(edit, WM_KEYDOWN, VK_RETURN, 0);
    PumpUntilIdle();
  }

  void SelectEntries(std::initializer_list<int> rows) {
    HWND list = Child(IDC_ENTRY_LIST);
    ListView_SetItemState(list, -1, 0, LVIS_SELECTED);
    for (int row : rows) ListView_SetItemState(list, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  }

  std::wstring root_, albums_, photos_;
  std::string savedPath_, savedAlbum_;
  HWND window_ = nullptr;
  UINT slowest_ = 0;  // the message that took longest, for the failure text
  HWND slowestHwnd_ = nullptr;
  std::deque<int> answers_;
  std::vector<std::wstring> questions_;
  std::wstring folderToChoose_;
  std::vector<std::wstring> picturesToChoose_;
};

TEST_F(AlbumsWindowTest, CreateAddReorderSave) {
  Open();
  // A new album, named in place.
  Command(ID_ALBUM_NEW);
  TypeAlbumName(L"Trip");
  const std::wstring album = albums_ + L"Trip.abm";
  ASSERT_NE(GetFileAttributesW(album.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributesW((albums_ + L"New album.abm").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(OpenAlbumPath(window_), album);

  // A folder, a folder with its subfolders, two pictures, one file the saver does not show.
  folderToChoose_ = photos_.substr(0, photos_.size() - 1);
  Command(ID_ENTRY_ADD_FOLDER);
  Command(ID_ENTRY_ADD_FOLDER_TREE);
  picturesToChoose_ = {photos_ + L"a.bmp", photos_ + L"notes.txt", photos_ + L"Rome\\forum.bmp"};
  questions_.clear();
  Command(ID_ENTRY_ADD_PICTURES);
  ASSERT_EQ(questions_.size(), 1u);
  EXPECT_NE(questions_[0].find(L"notes.txt"), std::wstring::npos);
  EXPECT_EQ(ListView_GetItemCount(Child(IDC_ENTRY_LIST)), 4);
  // The folder's four pictures, the tree's one more; the pictures are listed already.
  EXPECT_EQ(ListView_GetItemCount(Child(IDC_PICTURE_LIST)), 5);

  // The last entry up two places by keyboard, then the order.
  SelectEntries({3});
  Command(ID_ENTRY_UP);
  Command(ID_ENTRY_UP);
  Command(ID_ORDER_SHUFFLED);
  Command(ID_ALBUM_SAVE);

  const std::string photos(photos_.begin(), photos_.end() - 1);
  EXPECT_EQ(ReadFileBytes(album), Mark + "order = shuffled\r\n" + photos + "\\\r\n" + photos + "\\Rome\\forum.bmp\r\n" +
                                      photos + "\\**\r\n" + photos + "\\a.bmp\r\n");

  // Remove with the Delete key's command while the entry list has the focus.
  SetFocus(Child(IDC_ENTRY_LIST));
  SelectEntries({0});
  Command(ID_DELETE_SELECTION);
  Command(ID_ALBUM_SAVE);
  EXPECT_EQ(ReadFileBytes(album), Mark + "order = shuffled\r\n" + photos + "\\Rome\\forum.bmp\r\n" + photos +
                                      "\\**\r\n" + photos + "\\a.bmp\r\n");
}

TEST_F(AlbumsWindowTest, EditingKeepsTheLinesItDoesNotChange) {
  const std::string original = "# Our trip  \r\n; by hand\r\nunknown: 1\r\nRome\\\r\n\r\nmissing.jpg\r\n";
  WriteFileBytes(albums_ + L"Hand made.abm", original);
  WriteFileBytes(albums_ + L"Rome.bmp", SmallBmp(10));
  Open();
  EXPECT_EQ(OpenAlbumPath(window_), albums_ + L"Hand made.abm");
  EXPECT_EQ(ListView_GetItemCount(Child(IDC_ENTRY_LIST)), 2);
  SelectEntries({1});
  Command(ID_ENTRY_UP);
  Command(ID_ALBUM_SAVE);
  EXPECT_EQ(ReadFileBytes(albums_ + L"Hand made.abm"),
            "# Our trip  \r\n; by hand\r\nunknown: 1\r\nmissing.jpg\r\n\r\nRome\\\r\n");
}

// The show's settings: read from a hand-written album in its own spellings,
// each change written as that setting's own line, the other lines as they were.
TEST_F(AlbumsWindowTest, ShowSettingsAreTheAlbumsOwnLines) {
  using albums::SettingId;
  const std::wstring album = albums_ + L"Show.abm";
  WriteFileBytes(album, "# Trip\r\nTransition: Wipe\r\nDURATION=1,25\r\nmotion : PanZoom\r\n\r\na.bmp\r\n");
  Open();
  ASSERT_EQ(OpenAlbumPath(window_), album);
  EXPECT_EQ(SettingText(SettingId::Transition), L"Wipe");
  EXPECT_EQ(SettingText(SettingId::Duration), L"1.25 s");
  EXPECT_EQ(SettingText(SettingId::Motion), L"On");
  EXPECT_EQ(SettingText(SettingId::Enlarge), L"Yes");
  EXPECT_EQ(SettingText(SettingId::Caption), L"None");
  EXPECT_EQ(SettingText(SettingId::Order), L"As listed");
  EXPECT_EQ(SettingText(SettingId::Screens), L"Same picture on all");
  EXPECT_EQ(SettingText(SettingId::Pairs), L"No");
  ChooseSetting(SettingId::Transition, int(albums::TransitionChoice::Push));
  ChooseSetting(SettingId::Duration, 500);
  ChooseSetting(SettingId::Enlarge, 0);
  ChooseSetting(SettingId::Caption, int(albums::Caption::Both));
  ChooseSetting(SettingId::Order, int(albums::AlbumOrder::Shuffled));
  ChooseSetting(SettingId::Screens, int(albums::Screens::Each));
  ChooseSetting(SettingId::Pairs, 1);
  Command(ID_ALBUM_SAVE);
  EXPECT_EQ(ReadFileBytes(album), "# Trip\r\ntransition = push\r\nduration = 0.5\r\nmotion : PanZoom\r\nenlarge = no\r\n"
                                  "caption = both\r\norder = shuffled\r\nscreens = each\r\npairs = yes\r\n\r\na.bmp\r\n");
  // Pan and zoom off, crossfade, the date: the same lines change again.
  ChooseSetting(SettingId::Motion, int(albums::Motion::None));
  ChooseSetting(SettingId::Transition, int(albums::TransitionChoice::Crossfade));
  ChooseSetting(SettingId::Caption, int(albums::Caption::Date));
  ChooseSetting(SettingId::Duration, 3000);
  Command(ID_ALBUM_SAVE);
  EXPECT_EQ(ReadFileBytes(album), "# Trip\r\ntransition = crossfade\r\nduration = 3\r\nmotion = none\r\nenlarge = no\r\n"
                                  "caption = date\r\norder = shuffled\r\nscreens = each\r\npairs = yes\r\n\r\na.bmp\r\n");
}

// The fill of the bars, the caption's fields and corner: read
// back from a hand-written album, written as the album's own lines.
TEST_F(AlbumsWindowTest, FillAndCaptionsAreTheAlbumsOwnLines) {
  using albums::SettingId;
  using F = albums::CaptionField;
  const std::wstring album = albums_ + L"Frame.abm";
  WriteFileBytes(album, "Caption: folder, NAME\r\nfill:blur\r\na.bmp\r\n");
  Open();
  ASSERT_EQ(OpenAlbumPath(window_), album);
  EXPECT_EQ(SettingText(SettingId::Caption), L"Folder and name");
  EXPECT_EQ(SettingText(SettingId::Fill), L"Blurred picture");
  EXPECT_EQ(SettingText(SettingId::CaptionPlace), L"Bottom right");
  ChooseSetting(SettingId::Caption, int(albums::CaptionOf({F::Title, F::Date})));
  ChooseSetting(SettingId::CaptionPlace, int(albums::CaptionPlace::TopLeft));
  ChooseSetting(SettingId::Fill, int(albums::Fill::Black));
  Command(ID_ALBUM_SAVE);
  EXPECT_EQ(ReadFileBytes(album), "caption = title, date\r\nfill = black\r\ncaption place = top left\r\n"
                                  "a.bmp\r\n");
  // A list no choice offers is shown as the album writes it, and kept.
  WriteFileBytes(albums_ + L"Clock.abm", "caption = time, title\r\na.bmp\r\n");
  Command(ID_ALBUM_REFRESH);
  SelectAlbum(0);
  ASSERT_EQ(OpenAlbumPath(window_), albums_ + L"Clock.abm");
  EXPECT_EQ(SettingText(SettingId::Caption), L"time, title");
}

// An album without setting lines gets a line only for what the user changed.
TEST_F(AlbumsWindowTest, OnlyAChangedSettingGetsALine) {
  using albums::SettingId;
  const std::wstring album = albums_ + L"Plain.abm";
  WriteFileBytes(album, Mark + "# plain\r\na.bmp\r\nb.bmp\r\n");
  Open();
  ASSERT_EQ(OpenAlbumPath(window_), album);
  ChooseSetting(SettingId::Enlarge, 1);  // the value it has: no change
  EXPECT_FALSE(IsWindowEnabled(Child(ID_ALBUM_SAVE)));
  ChooseSetting(SettingId::Caption, int(albums::Caption::Name));
  ChooseSetting(SettingId::Transition, int(albums::TransitionChoice::Dissolve));
  Command(ID_ALBUM_SAVE);
  EXPECT_EQ(ReadFileBytes(album), Mark + "# plain\r\ncaption = name\r\ntransition = dissolve\r\na.bmp\r\nb.bmp\r\n");
}

// Changed on disk while open: the user chooses; Cancel keeps the other version.
TEST_F(AlbumsWindowTest, ChangeOnDiskIsNotOverwrittenSilently) {
  const std::wstring album = albums_ + L"Shared.abm";
  WriteFileBytes(album, Mark + "a.jpg\r\n");
  Open();
  picturesToChoose_ = {photos_ + L"b.bmp"};
  Command(ID_ENTRY_ADD_PICTURES);
  WriteFileBytes(album, Mark + "someone else's.jpg\r\n");
  questions_.clear();
  answers_ = {IDCANCEL};
  Command(ID_ALBUM_SAVE);
  ASSERT_EQ(questions_.size(), 1u);
  EXPECT_NE(questions_[0].find(L"changed on disk"), std::wstring::npos);
  EXPECT_EQ(ReadFileBytes(album), Mark + "someone else's.jpg\r\n");
  answers_ = {IDYES};
  Command(ID_ALBUM_SAVE);
  const std::string photos(photos_.begin(), photos_.end());
  EXPECT_EQ(ReadFileBytes(album), Mark + "a.jpg\r\n" + photos + "b.bmp\r\n");
}

TEST_F(AlbumsWindowTest, UseForTheSaverAndRename) {
  WriteFileBytes(albums_ + L"First.abm", Mark);
  WriteFileBytes(albums_ + L"Second.abm", Mark);
  Open();
  SelectAlbum(1);
  EXPECT_EQ(OpenAlbumPath(window_), albums_ + L"Second.abm");
  Command(ID_ALBUM_USE);
  char album[MAX_PATH];
  GetPrivateProfileStringA("ScreenSaver.Pellmar Slide Show", "Album", "", album, MAX_PATH, "control.ini");
  EXPECT_STREQ(album, "Second.abm");
  // Renaming the saver's album renames it in the settings too; a bad name is refused.
  Command(ID_ALBUM_RENAME);
  TypeAlbumName(L"Bad:name");
  EXPECT_NE(GetFileAttributesW((albums_ + L"Second.abm").c_str()), INVALID_FILE_ATTRIBUTES);
  Command(ID_ALBUM_RENAME);
  TypeAlbumName(L"Best");
  EXPECT_NE(GetFileAttributesW((albums_ + L"Best.abm").c_str()), INVALID_FILE_ATTRIBUTES);
  GetPrivateProfileStringA("ScreenSaver.Pellmar Slide Show", "Album", "", album, MAX_PATH, "control.ini");
  EXPECT_STREQ(album, "Best.abm");
}

// A folder of 10,000 pictures: the window handles every message quickly
// while the folder is read and the thumbnails come in. (Writing the 10,000
// files takes Wine most of this test's minute or two.)
TEST_F(AlbumsWindowTest, TenThousandPicturesNeverFreezeTheWindow) {
  const std::wstring many = root_ + L"Many\\";
  CreateDirectoryW(many.c_str(), nullptr);
  const std::string bmp = SmallBmp(200);
  for (int i = 0; i < 10000; ++i) WriteFileBytes(many + std::to_wstring(i) + L".bmp", bmp);
  WriteFileBytes(albums_ + L"Many.abm", Mark);
  Open();
  folderToChoose_ = many.substr(0, many.size() - 1);
  SendMessageW(window_, WM_COMMAND, ID_ENTRY_ADD_FOLDER, 0);
  const double longest = PumpUntilIdle();
  EXPECT_EQ(ListView_GetItemCount(Child(IDC_PICTURE_LIST)), 10000);
  // A second is far below the point where the system calls a window hung;
  // a virtual icon view here once took 30 s for one paint.
  char className[64] = "";
  GetClassNameA(slowestHwnd_, className, sizeof className);
  EXPECT_LT(longest, 1.0) << "message " << slowest_ << " to a " << className << " took " << longest << " s";
  // The same pictures in the grid, scrolled through to the end.
  Command(ID_VIEW_GRID);
  HWND grid = Child(IDC_PICTURE_GRID);
  for (int code : {SB_PAGEDOWN, SB_PAGEDOWN, SB_BOTTOM, SB_PAGEUP}) SendMessageW(grid, WM_VSCROLL, code, 0);
  const double longestInGrid = PumpUntilIdle();
  GetClassNameA(slowestHwnd_, className, sizeof className);
  EXPECT_LT(longestInGrid, 1.0) << "message " << slowest_ << " to a " << className << " took " << longestInGrid << " s";
  SCROLLINFO scroll{};
  scroll.cbSize = sizeof scroll;
  scroll.fMask = SIF_ALL;
  GetScrollInfo(grid, SB_VERT, &scroll);
  EXPECT_GT(scroll.nMax, 10000 / 20 * 96);  // every row of cells is there to scroll to
  EXPECT_GT(scroll.nPos, 0);
  // One by one: much faster here than the shell's folder removal.
  for (int i = 0; i < 10000; ++i) DeleteFileW((many + std::to_wstring(i) + L".bmp").c_str());
}

// The grid of thumbnails in the list's place, and back; each cell shows its picture.
TEST_F(AlbumsWindowTest, PicturesInAGrid) {
  const std::string photos(photos_.begin(), photos_.end());
  WriteFileBytes(albums_ + L"Grid.abm", Mark + photos + "Rome\\forum.bmp\r\n" + photos + "\r\n");
  Open();
  HWND list = Child(IDC_PICTURE_LIST), grid = Child(IDC_PICTURE_GRID);
  ASSERT_NE(grid, nullptr);
  EXPECT_TRUE(IsWindowVisible(list));
  EXPECT_FALSE(IsWindowVisible(grid));
  Command(ID_VIEW_GRID);
  EXPECT_FALSE(IsWindowVisible(list));
  ASSERT_TRUE(IsWindowVisible(grid));
  // Painted, the thumbnails asked for, painted again with them.
  EXPECT_EQ(GridCell(0), RGB(50, 50, 50));     // Rome\forum.bmp
  EXPECT_EQ(GridCell(1), RGB(100, 100, 100));  // the folder's first picture
  Command(ID_VIEW_LIST);
  EXPECT_TRUE(IsWindowVisible(list));
  EXPECT_FALSE(IsWindowVisible(grid));
}

// The preview plays the open album, with the settings chosen in the window
// and not yet saved, through the album library's display; it stops when
// another view takes its place, and when the album is closed.
TEST_F(AlbumsWindowTest, PreviewPlaysTheAlbumAsChosen) {
  const std::string photos(photos_.begin(), photos_.end());
  WriteFileBytes(albums_ + L"Show.abm", Mark + "duration = 0.3\r\n" + photos + "Rome\\\r\n");
  Open();
  ChooseSetting(albums::SettingId::Transition, int(albums::TransitionChoice::Crossfade));
  Command(ID_VIEW_PREVIEW);
  HWND preview = Child(IDC_PREVIEW);
  ASSERT_NE(preview, nullptr);
  ASSERT_TRUE(IsWindowVisible(preview));
  EXPECT_FALSE(IsWindowVisible(Child(IDC_PICTURE_LIST)));
  // The library plays a copy of the album as it stands in the window.
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring copy = std::wstring(temp) + L"Pellmar Albums preview " + std::to_wstring(GetCurrentProcessId()) + L".abm";
  EXPECT_EQ(ReadFileBytes(copy), Mark + "duration = 0.3\r\ntransition = crossfade\r\n" + photos + "Rome\\\r\n");
  // The one picture (grey 50), enlarged to fill the preview, on the screen.
  RECT area;
  GetWindowRect(preview, &area);
  const POINT middle{(area.left + area.right) / 2, (area.top + area.bottom) / 2};
  COLORREF seen = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    Pump();
    Sleep(50);
    HDC screen = GetDC(nullptr);
    seen = GetPixel(screen, middle.x, middle.y);
    ReleaseDC(nullptr, screen);
    if (seen == RGB(50, 50, 50)) break;
  }
  EXPECT_EQ(seen, RGB(50, 50, 50));
  EXPECT_NE(GetWindow(preview, GW_CHILD), nullptr);  // the display's own window
  // Another view: the show stops and its copy goes.
  Command(ID_VIEW_GRID);
  EXPECT_FALSE(IsWindowVisible(preview));
  EXPECT_TRUE(IsWindowVisible(Child(IDC_PICTURE_GRID)));
  EXPECT_FALSE(Exists(copy));
  EXPECT_EQ(GetWindow(preview, GW_CHILD), nullptr);
  // Back; then minimized, restored and closed.
  Command(ID_VIEW_PREVIEW);
  EXPECT_TRUE(Exists(copy));
  ShowWindow(window_, SW_MINIMIZE);
  PumpUntilIdle();
  EXPECT_FALSE(Exists(copy));
  ShowWindow(window_, SW_RESTORE);
  PumpUntilIdle();
  EXPECT_TRUE(Exists(copy));
  answers_ = {IDNO};  // the transition's change is not saved
  SendMessageW(window_, WM_CLOSE, 0, 0);
  Pump();
  EXPECT_FALSE(IsWindow(window_));
  window_ = nullptr;
  EXPECT_FALSE(Exists(copy));
}

// The mouse as a user moves it: input from another thread, in steps, while
// this thread handles the window's messages (the list view follows a drag in
// a loop of its own).
void DragWithTheMouse(POINT from, POINT to) {
  auto move = [](POINT at, DWORD buttons) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dx = MulDiv(at.x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
    input.mi.dy = MulDiv(at.y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
    input.mi.dwFlags = MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE | buttons;
    SendInput(1, &input, sizeof input);
    Sleep(60);
  };
  move(from, 0);
  move(from, MOUSEEVENTF_LEFTDOWN);
  for (int step = 1; step <= 8; ++step)
    move({from.x + (to.x - from.x) * step / 8, from.y + (to.y - from.y) * step / 8}, 0);
  move(to, 0);
  move(to, MOUSEEVENTF_LEFTUP);
}

TEST_F(AlbumsWindowTest, ReorderByDragAndDrop) {
  const std::string photos(photos_.begin(), photos_.end());
  const std::wstring album = albums_ + L"Walk.abm";
  WriteFileBytes(album, Mark + photos + "a.bmp\r\n" + photos + "b.bmp\r\n" + photos + "2.bmp\r\n");
  Open();
  HWND list = Child(IDC_ENTRY_LIST);
  ASSERT_EQ(ListView_GetItemCount(list), 3);
  SetForegroundWindow(window_);
  SelectEntries({0});
  PumpUntilIdle();
  // The first entry onto the lower half of the last: it goes to the end.
  RECT first, last;
  ListView_GetItemRect(list, 0, &first, LVIR_LABEL);
  ListView_GetItemRect(list, 2, &last, LVIR_LABEL);
  POINT from{(first.left + first.right) / 2, (first.top + first.bottom) / 2};
  POINT to{(last.left + last.right) / 2, last.bottom - 2};
  ClientToScreen(list, &from);
  ClientToScreen(list, &to);
  std::atomic<bool> done{false};
  std::thread user([&] {
    DragWithTheMouse(from, to);
    done = true;
  });
  while (!done) {
    Pump();
    Sleep(5);
  }
  user.join();
  PumpUntilIdle();
  Command(ID_ALBUM_SAVE);
  EXPECT_EQ(ReadFileBytes(album), Mark + photos + "b.bmp\r\n" + photos + "2.bmp\r\n" + photos + "a.bmp\r\n");
}

// Play starts the saver beside the program (the test's stand-in) with "/s",
// naming the album in the saver's settings while it runs and giving the old
// name back when it ends.
TEST_F(AlbumsWindowTest, PlayStartsTheInstalledSaverWithTheAlbum) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring record = std::wstring(temp) + L"pellmar_saver_stand_in.txt";
  DeleteFileW(record.c_str());
  WritePrivateProfileStringA("ScreenSaver.Pellmar Slide Show", "Album", "Before.abm", "control.ini");
  WriteFileBytes(albums_ + L"Holiday.abm", Mark + "a.jpg\r\n");
  Open();
  ASSERT_EQ(OpenAlbumPath(window_), albums_ + L"Holiday.abm");
  Command(ID_ALBUM_PLAY);
  // The stand-in has written its record and ended; the window has heard of it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  char album[MAX_PATH] = "";
  while (std::chrono::steady_clock::now() < deadline) {
    PumpUntilIdle();
    GetPrivateProfileStringA("ScreenSaver.Pellmar Slide Show", "Album", "", album, MAX_PATH, "control.ini");
    if (GetFileAttributesW(record.c_str()) != INVALID_FILE_ATTRIBUTES && std::string(album) == "Before.abm") break;
    Sleep(50);
  }
  const std::string started = ReadFileBytes(record);
  DeleteFileW(record.c_str());
  ASSERT_FALSE(started.empty()) << "the saver was not started";
  const std::string commandLine = started.substr(0, started.find('\n'));
  EXPECT_NE(commandLine.find("PellmarSlideShow.scr\" /s"), std::string::npos) << commandLine;
  EXPECT_EQ(started.substr(commandLine.size() + 1), "Holiday.abm\n");
  EXPECT_STREQ(album, "Before.abm");
}

// Delete moves the album to the Recycle Bin: Wine's shell keeps it in the
// XDG trash, which this test's environment points at a scratch folder.
TEST_F(AlbumsWindowTest, DeleteMovesTheAlbumToTheRecycleBin) {
  const std::wstring trash = PELLMAR_SCRATCH_TRASH;
  const std::wstring trashed = trash + L"\\files\\Old trip.abm";
  DeleteFileW(trashed.c_str());
  const std::string text = Mark + "# kept\r\nRome\\\r\n";
  WriteFileBytes(albums_ + L"Old trip.abm", text);
  WriteFileBytes(albums_ + L"Other.abm", Mark);
  Open();
  SelectAlbum(0);
  ASSERT_EQ(OpenAlbumPath(window_), albums_ + L"Old trip.abm");
  questions_.clear();
  answers_ = {IDYES};
  SetFocus(Child(IDC_ALBUM_LIST));
  Command(ID_DELETE_SELECTION);
  ASSERT_FALSE(questions_.empty());
  EXPECT_NE(questions_[0].find(L"Recycle Bin"), std::wstring::npos);
  EXPECT_EQ(GetFileAttributesW((albums_ + L"Old trip.abm").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(ListView_GetItemCount(Child(IDC_ALBUM_LIST)), 1);
  EXPECT_EQ(ReadFileBytes(trashed), text);
  EXPECT_EQ(Status(), L"\"Old trip\" is in the Recycle Bin.");
  EXPECT_TRUE(AlbumFolderFiles(L"*.deleting").empty());
  DeleteFileW(trashed.c_str());
  DeleteFileW((trash + L"\\info\\Old trip.abm.trashinfo").c_str());
}

// F2 on one album; meanwhile another album appears and sorts before it, and
// the list is read again; Enter renames the album whose name was edited.
TEST_F(AlbumsWindowTest, RenameActsOnTheAlbumBeingRenamedAfterARefresh) {
  WriteFileBytes(albums_ + L"Beta.abm", Mark + "# beta\r\n");
  WriteFileBytes(albums_ + L"Gamma.abm", Mark + "# gamma\r\n");
  Open();
  SelectAlbum(0);
  ASSERT_EQ(OpenAlbumPath(window_), albums_ + L"Beta.abm");
  SetFocus(Child(IDC_ALBUM_LIST));
  Command(ID_ALBUM_RENAME);
  ASSERT_NE(ListView_GetEditControl(Child(IDC_ALBUM_LIST)), nullptr);
  WriteFileBytes(albums_ + L"Alpha.abm", Mark + "# alpha\r\n");
  SendMessageW(window_, WM_COMMAND, ID_ALBUM_REFRESH, 0);
  Pump();
  TypeAlbumName(L"Renamed");
  EXPECT_EQ(ReadFileBytes(albums_ + L"Renamed.abm"), Mark + "# beta\r\n");
  EXPECT_EQ(ReadFileBytes(albums_ + L"Alpha.abm"), Mark + "# alpha\r\n");
  EXPECT_FALSE(Exists(albums_ + L"Beta.abm"));
  EXPECT_EQ(OpenAlbumPath(window_), albums_ + L"Renamed.abm");
}

// The pictures the show takes through a rendition (a .jpeg, a .heic, a path
// with no form within the saver's 127 characters) are listed, counted and
// shown like any other, and the status bar tells how many there are.
TEST_F(AlbumsWindowTest, TellsHowManyPicturesGoThroughARendition) {
  std::wstring deep = photos_;
  for (int level = 0; level < 14; ++level) {
    deep += L"abcdefghijk\\";
    CreateDirectoryW(deep.c_str(), nullptr);
  }
  deep += L"deep.bmp";
  WriteFileBytes(deep, SmallBmp(30));
  wchar_t shortForm[1024] = L"";
  ASSERT_GT(GetShortPathNameW(deep.c_str(), shortForm, 1024), 127u) << "its short form fits: no case";
  WriteFileBytes(photos_ + L"x.jpeg", GreyJpeg(80));
  WriteFileBytes(photos_ + L"y.heic", "counted by its ending");
  const std::string photos(photos_.begin(), photos_.end()), deepLine = Utf8(deep) + "\r\n";
  const struct {
    const wchar_t* album;
    std::string lines;
    const wchar_t* status;
  } cases[] = {
      {L"Mix.abm", photos + "x.jpeg\r\n" + deepLine + photos + "\r\n",
       L"3 of 7 pictures are shown through a rendition"},
      {L"One.abm", photos + "x.jpeg\r\n", L"1 of 1 picture is shown through a rendition"},
      {L"Plain.abm", photos + "a.bmp\r\n" + photos + "b.bmp\r\n", L""},
      {L"Some.abm", photos + "a.bmp\r\n" + photos + "x.jpeg\r\n", L"1 of 2 pictures is shown through a rendition"},
  };
  for (const auto& c : cases) WriteFileBytes(albums_ + c.album, Mark + c.lines);
  Open();
  for (int row = 0; row < 4; ++row) {
    SelectAlbum(row);
    ASSERT_EQ(OpenAlbumPath(window_), albums_ + cases[row].album);
    EXPECT_EQ(Status(1), cases[row].status) << row;
  }
  // The mix: each entry says what goes through a rendition, and the thumbnails are there.
  SelectAlbum(0);
  EXPECT_EQ(ListView_GetItemCount(Child(IDC_PICTURE_LIST)), 7);
  EXPECT_EQ(ListText(IDC_ENTRY_LIST, 1, 2), L"Picture, shown through a rendition");
  EXPECT_EQ(ListText(IDC_ENTRY_LIST, 2, 2), L"6 pictures, 2 shown through a rendition");
  Command(ID_VIEW_GRID);
  EXPECT_EQ(GridCell(0), RGB(80, 80, 80));  // x.jpeg
  EXPECT_EQ(GridCell(1), RGB(30, 30, 30));  // the deep picture
  // Such pictures are added like any other, and counted at once.
  SelectAlbum(2);
  questions_.clear();
  picturesToChoose_ = {deep, photos_ + L"y.heic"};
  Command(ID_ENTRY_ADD_PICTURES);
  EXPECT_TRUE(questions_.empty());
  EXPECT_EQ(Status(1), L"2 of 4 pictures are shown through a rendition");
  Command(ID_ALBUM_SAVE);
  EXPECT_EQ(ReadFileBytes(albums_ + L"Plain.abm"), Mark + cases[2].lines + deepLine + photos + "y.heic\r\n");
}

// What an album leaves out: a folder with its subfolders, a picture, every
// folder of a name; each an exclusion line of its own after the album's
// others, taken back one line at a time, the other lines as they were.
TEST_F(AlbumsWindowTest, ExclusionsAreTheAlbumsOwnLines) {
  for (const wchar_t* folder : {L"Scans\\", L"Rome\\Scans\\"}) CreateDirectoryW((photos_ + folder).c_str(), nullptr);
  WriteFileBytes(photos_ + L"Scans\\s.bmp", SmallBmp(10));
  WriteFileBytes(photos_ + L"Rome\\Scans\\t.bmp", SmallBmp(20));
  const std::string photos(photos_.begin(), photos_.end());
  const std::string head = Mark + "# tree\r\n" + photos + "**\r\nEXCLUDE: \"gone\"\r\n";
  const std::wstring album = albums_ + L"Tree.abm";
  WriteFileBytes(album, head);
  Open();
  ASSERT_EQ(OpenAlbumPath(window_), album);
  HWND list = Child(IDC_EXCLUSION_LIST);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 1);
  EXPECT_EQ(ListView_GetItemCount(Child(IDC_PICTURE_LIST)), 7);
  folderToChoose_ = photos_ + L"Rome";
  Command(ID_EXCLUDE_FOLDER);
  EXPECT_EQ(ListView_GetItemCount(Child(IDC_PICTURE_LIST)), 5);
  picturesToChoose_ = {photos_ + L"a.bmp"};
  Command(ID_EXCLUDE_PICTURE);
  EXPECT_EQ(ListView_GetItemCount(Child(IDC_PICTURE_LIST)), 4);
  folderToChoose_ = photos_ + L"Scans";
  Command(ID_EXCLUDE_FOLDERS_NAMED);
  EXPECT_EQ(ListView_GetItemCount(Child(IDC_PICTURE_LIST)), 3);
  Command(ID_EXCLUDE_FOLDERS_NAMED);  // the album has it already: no second line
  ASSERT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 4);
  wchar_t text[256] = L"";
  SendMessageW(list, LB_GETTEXT, 3, reinterpret_cast<LPARAM>(text));
  EXPECT_STREQ(text, L"Every folder named \"Scans\"");
  Command(ID_ALBUM_SAVE);
  const std::string rome = "exclude = " + photos + "Rome\r\n";
  const std::string rest = "exclude = " + photos + "a.bmp\r\nexclude = **\\Scans\r\n";
  EXPECT_EQ(ReadFileBytes(album), head + rome + rest);
  // Rome taken back: its pictures come back, but for those in a Scans folder.
  SendMessageW(list, LB_SETCURSEL, 1, 0);
  Command(ID_EXCLUDE_REMOVE);
  EXPECT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 3);
  EXPECT_EQ(ListView_GetItemCount(Child(IDC_PICTURE_LIST)), 4);
  Command(ID_ALBUM_SAVE);
  EXPECT_EQ(ReadFileBytes(album), head + rest);
  // A picture chosen in the album's own pictures.
  HWND pictures = Child(IDC_PICTURE_LIST);
  ListView_SetItemState(pictures, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  Command(ID_EXCLUDE_CHOSEN);
  EXPECT_EQ(ListView_GetItemCount(pictures), 3);
  Command(ID_ALBUM_SAVE);
  EXPECT_EQ(ReadFileBytes(album), head + rest + "exclude = " + photos + "2.bmp\r\n");
}

// A Save that cannot write (a read-only album) says so, leaves the file as
// it was and keeps the edits, which a later Save writes.
TEST_F(AlbumsWindowTest, ASaveThatFailsKeepsTheFileAndTheEdits) {
  const std::wstring album = albums_ + L"Locked.abm";
  const std::string text = Mark + "# mine\r\na.bmp\r\n";
  WriteFileBytes(album, text);
  SetFileAttributesW(album.c_str(), FILE_ATTRIBUTE_READONLY);
  Open();
  ASSERT_EQ(OpenAlbumPath(window_), album);
  ChooseSetting(albums::SettingId::Fill, int(albums::Fill::Blur));
  questions_.clear();
  Command(ID_ALBUM_SAVE);
  ASSERT_EQ(questions_.size(), 1u);
  EXPECT_NE(questions_[0].find(L"could not be saved"), std::wstring::npos) << questions_[0];
  EXPECT_EQ(ReadFileBytes(album), text);
  EXPECT_TRUE(IsWindowEnabled(Child(ID_ALBUM_SAVE)));
  SetFileAttributesW(album.c_str(), FILE_ATTRIBUTE_NORMAL);
  Command(ID_ALBUM_SAVE);
  EXPECT_EQ(ReadFileBytes(album), Mark + "# mine\r\nfill = blur\r\na.bmp\r\n");
}

// The album list counts the pictures that are there, the title its plurals right.
TEST_F(AlbumsWindowTest, CountsPicturesThatAreThere) {
  const std::string photos(photos_.begin(), photos_.end());
  WriteFileBytes(albums_ + L"One.abm", Mark + photos + "a.bmp\r\n" + photos + "gone1.bmp\r\n" + photos + "gone2.bmp\r\n");
  Open();
  ASSERT_EQ(OpenAlbumPath(window_), albums_ + L"One.abm");
  EXPECT_EQ(ListText(IDC_ALBUM_LIST, 0, 1), L"1");
  wchar_t title[256] = L"";
  GetWindowTextW(Child(IDC_ALBUM_TITLE), title, 256);
  EXPECT_EQ(std::wstring(title), L"One:  3 entries, 1 picture");
}

// An album over the size the saver reads is refused before it is read, with
// the limit in the words; the window answers at once.
TEST_F(AlbumsWindowTest, TooLargeAnAlbumIsRefusedAtOnce) {
  WriteFileBytes(albums_ + L"A small.abm", Mark + "a.bmp\r\n");
  std::string big = Mark;
  while (big.size() < (size_t{20} << 20)) big += "C:\\Photos\\a picture with a long name.jpg\r\n";
  WriteFileBytes(albums_ + L"Big.abm", big);
  Open();
  ASSERT_EQ(OpenAlbumPath(window_), albums_ + L"A small.abm");
  questions_.clear();
  ListView_SetItemState(Child(IDC_ALBUM_LIST), 1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  const double longest = PumpUntilIdle();
  ASSERT_EQ(questions_.size(), 1u);
  EXPECT_NE(questions_[0].find(L"larger than 16 MiB"), std::wstring::npos) << questions_[0];
  EXPECT_EQ(OpenAlbumPath(window_), L"");
  EXPECT_EQ(ListText(IDC_ALBUM_LIST, 1, 1), L"unreadable");
  EXPECT_LT(longest, 1.0) << "message " << slowest_ << " took " << longest << " s";
}

// Save with no edit writes nothing, even for an album in an older encoding.
TEST_F(AlbumsWindowTest, SaveWithoutChangesWritesNothing) {
  const std::wstring album = albums_ + L"Old.abm";
  const std::string ansi = "# caf\xE9\r\na.bmp\r\n";
  WriteFileBytes(album, ansi);
  FILETIME written{};
  {
    HANDLE file = CreateFileW(album.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    GetFileTime(file, nullptr, nullptr, &written);
    CloseHandle(file);
  }
  Open();
  ASSERT_EQ(OpenAlbumPath(window_), album);
  Sleep(50);
  Command(ID_ALBUM_SAVE);
  EXPECT_EQ(ReadFileBytes(album), ansi);
  HANDLE file = CreateFileW(album.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  FILETIME now{};
  GetFileTime(file, nullptr, nullptr, &now);
  CloseHandle(file);
  EXPECT_EQ(CompareFileTime(&written, &now), 0);
}

TEST_F(AlbumsWindowTest, RemembersItsPlacement) {
  Open();
  SetWindowPos(window_, nullptr, 40, 30, 900, 640, SWP_NOZORDER);
  DestroyWindow(window_);
  window_ = nullptr;
  WINDOWPLACEMENT placement{};
  ASSERT_TRUE(LoadWindowPlacement(placement));
  EXPECT_EQ(placement.rcNormalPosition.right - placement.rcNormalPosition.left, 900);
  Open();
  RECT rect;
  GetWindowRect(window_, &rect);
  EXPECT_EQ(rect.right - rect.left, 900);
  EXPECT_EQ(rect.bottom - rect.top, 640);
}

// Run with no Recycle Bin (the environment's XDG trash cannot be made): the
// shell then deletes for good and says it recycled. The album stays unless
// the user answers two plain questions.
class AlbumsNoRecycleBinTest : public AlbumsWindowTest {
 protected:
  void SetUp() override {
    // Only the run whose XDG data folder is a file (albummaker_no_recycle_bin_test).
    const char* data = getenv("XDG_DATA_HOME");
    const DWORD attributes = data ? GetFileAttributesA(("Z:" + std::string(data)).c_str()) : INVALID_FILE_ATTRIBUTES;
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
      GTEST_SKIP() << "a Recycle Bin is there";
    AlbumsWindowTest::SetUp();
  }
};

TEST_F(AlbumsNoRecycleBinTest, DeleteKeepsTheAlbumUnlessAskedTwice) {
  const std::wstring album = albums_ + L"NoBin.abm";
  const std::string text = Mark + "# kept\r\nRome\\\r\n";
  WriteFileBytes(album, text);
  // What a run that never ended left beside it: kept as it is.
  WriteFileBytes(album + L".1.deleting", "an earlier album");
  Open();
  ASSERT_EQ(OpenAlbumPath(window_), album);
  SetFocus(Child(IDC_ALBUM_LIST));
  // Yes to the Recycle Bin, then keep it.
  questions_.clear();
  answers_ = {IDYES, IDNO};
  Command(ID_DELETE_SELECTION);
  ASSERT_EQ(questions_.size(), 2u);
  EXPECT_NE(questions_[1].find(L"No Recycle Bin"), std::wstring::npos) << questions_[1];
  EXPECT_EQ(ReadFileBytes(album), text);
  EXPECT_EQ(AlbumFolderFiles(L"*.deleting"), std::vector<std::wstring>{L"NoBin.abm.1.deleting"});
  EXPECT_EQ(ReadFileBytes(album + L".1.deleting"), "an earlier album");
  EXPECT_EQ(Status(), L"\"NoBin\" was kept: no Recycle Bin could take it.");
  EXPECT_EQ(OpenAlbumPath(window_), album);
  // Delete for good, but No to the second question.
  questions_.clear();
  answers_ = {IDYES, IDYES, IDNO};
  Command(ID_DELETE_SELECTION);
  ASSERT_EQ(questions_.size(), 3u);
  EXPECT_NE(questions_[2].find(L"for good"), std::wstring::npos) << questions_[2];
  EXPECT_EQ(ReadFileBytes(album), text);
  // Yes to both.
  questions_.clear();
  answers_ = {IDYES, IDYES, IDYES};
  Command(ID_DELETE_SELECTION);
  EXPECT_EQ(questions_.size(), 3u);
  EXPECT_FALSE(Exists(album));
  EXPECT_EQ(AlbumFolderFiles(L"*.deleting"), std::vector<std::wstring>{L"NoBin.abm.1.deleting"});
  EXPECT_EQ(Status(), L"\"NoBin\" was deleted for good.");
  EXPECT_EQ(ListView_GetItemCount(Child(IDC_ALBUM_LIST)), 0);
  EXPECT_EQ(OpenAlbumPath(window_), L"");
}

}  // namespace
}  // namespace albummaker
