// Strings, settings, the configure dialog driven as a user drives it, and the
// resources of the built programs.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "config/config_dialog.h"
#include "config/resource.h"
#include "config/settings.h"
#include "host/saver_host.h"
#include "win/scoped_handles.h"

namespace {

const char ProfileName[] = "control.ini";
const char Section[] = "[ScreenSaver.Pellmar Slide Show]";

std::string WindowsFile(const char* name) {
  char folder[MAX_PATH];
  GetWindowsDirectoryA(folder, MAX_PATH);
  return std::string(folder) + "\\" + name;
}

bool ReadWholeFile(const std::string& path, std::string* text) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  text->clear();
  char chunk[4096];
  DWORD got = 0;
  while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) text->append(chunk, got);
  CloseHandle(file);
  return true;
}

void WriteWholeFile(const std::string& path, const std::string& text) {
  HANDLE file =
      CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// Every test starts from a profile file it chooses and leaves the prefix's
// own file as it found it.
class ProfileTest : public testing::Test {
 protected:
  void SetUp() override {
    SaverHostState.ModuleInstance = GetModuleHandleA(nullptr);
    ReleaseProfileCache();
    hadProfile_ = ReadWholeFile(WindowsFile(ProfileName), &savedProfile_);
  }
  void TearDown() override {
    ReleaseProfileCache();
    if (hadProfile_) {
      WriteWholeFile(WindowsFile(ProfileName), savedProfile_);
    } else {
      DeleteFileA(WindowsFile(ProfileName).c_str());
    }
  }

  // Drops the platform's cached copy so that direct file access sees, and is
  // seen by, the profile functions.
  static void ReleaseProfileCache() {
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, ProfileName);
  }
  // nullptr: no profile file at all.
  static void SetProfile(const char* text) {
    ReleaseProfileCache();
    if (text) {
      WriteWholeFile(WindowsFile(ProfileName), text);
    } else {
      DeleteFileA(WindowsFile(ProfileName).c_str());
    }
  }
  static std::string ProfileText() {
    ReleaseProfileCache();
    std::string text;
    ReadWholeFile(WindowsFile(ProfileName), &text);
    return text;
  }

 private:
  bool hadProfile_ = false;
  std::string savedProfile_;
};

// ---- Strings and settings ----

TEST_F(ProfileTest, LoadsTheProfileNameAndSection) {
  LoadSaverStrings(SaverHostState.ModuleInstance);
  EXPECT_STREQ(SaverStrings.ProfileFileName, "control.ini");
  EXPECT_STREQ(SaverStrings.ProfileSection, "ScreenSaver.Pellmar Slide Show");
}

TEST_F(ProfileTest, ReadsTheFourSettings) {
  const std::string path130 = "C:\\" + std::string(126, 'p') + "\\";
  const std::string album40 = std::string(36, 'a') + ".abm";
  const std::string pathLongest = "C:\\" + std::string(MAX_PATH - 5, 'q') + "\\";
  const std::string albumLongest = std::string(MAX_PATH - 5, 'b') + ".abm";
  struct Case {
    const char* name;
    std::string file;  // "-" for no file
    WORD showTime;
    int effect;
    std::string path;
    std::string album;
  };
  const Case cases[] = {
      {"no file", "-", 10, 1, "", "sample.abm"},
      {"no section", "[Other]\r\nShowTime=3\r\nAlbum=x.abm\r\n", 10, 1, "", "sample.abm"},
      {"show time modulo 65536", "%s\r\nShowTime=70000\r\n", 4464, 1, "", "sample.abm"},
      {"long path and album read whole",
       "%s\r\nPath=" + path130 + "\r\nAlbum=" + album40 + "\r\n", 10, 1, path130, album40},
      {"longest path and album read whole",
       "%s\r\nPath=" + pathLongest + "\r\nAlbum=" + albumLongest + "\r\n", 10, 1, pathLongest,
       albumLongest},
      {"empty album key", "%s\r\nAlbum=\r\n", 10, 1, "", ""},
      {"effect passed on as read", "%s\r\nEffect=2\r\nShowTime=0\r\n", 0, 2, "", "sample.abm"},
      {"text that is not a number", "%s\r\nShowTime=abc\r\nEffect=x1\r\n", 0, 0, "", "sample.abm"},
  };
  ASSERT_EQ(pathLongest.size(), MAX_PATH - 1u);
  ASSERT_EQ(albumLongest.size(), MAX_PATH - 1u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = c.file;
    if (size_t at = file.find("%s"); at != std::string::npos) file.replace(at, 2, Section);
    SetProfile(c.file == "-" ? nullptr : file.c_str());
    SaverSettings = {};
    LoadSaverStrings(SaverHostState.ModuleInstance);
    ReadSaverSettings();
    EXPECT_EQ(SaverSettings.ShowTime, c.showTime);
    EXPECT_EQ(SaverSettings.Effect, c.effect);
    EXPECT_EQ(std::string(SaverSettings.Path), c.path);
    EXPECT_EQ(std::string(SaverSettings.Album), c.album);
  }
}

TEST_F(ProfileTest, WritesIntegersAsUnsignedText) {
  SetProfile(nullptr);
  LoadSaverStrings(SaverHostState.ModuleInstance);
  WriteSettingInt(SaverStrings.ProfileSection, "ShowTime", 25);
  WriteSettingInt(SaverStrings.ProfileSection, "Effect", 0);
  WriteSettingInt(SaverStrings.ProfileSection, "Other", 0xFFFFFFFFu);
  EXPECT_EQ(Lines(ProfileText()),
            (std::vector<std::string>{Section, "ShowTime=25", "Effect=0", "Other=4294967295"}));
}

// ---- The configure dialog ----

// Under Wine without a window manager, every managed window that closes waits
// two seconds for the X server to withdraw it. This program's windows are made
// unmanaged (for this program only) before its first window exists.
[[maybe_unused]] const bool UnmanagedWindows = [] {
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  const char* name = path + length;
  while (name > path && name[-1] != '\\' && name[-1] != '/') --name;
  std::string key = std::string("Software\\Wine\\AppDefaults\\") + name + "\\X11 Driver";
  return RegSetKeyValueA(HKEY_CURRENT_USER, key.c_str(), "Managed", REG_SZ, "N", 2) ==
         ERROR_SUCCESS;
}();

using DialogAction = std::function<void(HWND dialog)>;
DialogAction* PendingAction = nullptr;

BOOL CALLBACK FindDialogWindow(HWND window, LPARAM found) {
  char className[16];
  if (GetClassNameA(window, className, sizeof className) && lstrcmpA(className, "#32770") == 0 &&
      IsWindowVisible(window)) {
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
  }
  return TRUE;
}

HWND ThreadDialog() {
  HWND found = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), FindDialogWindow, reinterpret_cast<LPARAM>(&found));
  return found;
}

// Runs the user's part once the dialog is up, from inside its modal loop.
void CALLBACK DriveDialog(HWND, UINT, UINT_PTR timer, DWORD) {
  HWND dialog = ThreadDialog();
  if (!dialog) return;
  KillTimer(nullptr, timer);
  (*PendingAction)(dialog);
}

// Ends a dialog that the user's part left open, so a failing test cannot hang.
void CALLBACK GiveUp(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  if (HWND dialog = ThreadDialog()) EndDialog(dialog, -2);
}

// Runs dialog 2003 as the host does and returns DialogBoxParamA's result.
INT_PTR RunConfigureDialog(DialogAction action) {
  PendingAction = &action;
  UINT_PTR drive = SetTimer(nullptr, 0, 20, DriveDialog);
  UINT_PTR giveUp = SetTimer(nullptr, 0, 30000, GiveUp);
  EXPECT_TRUE(RegisterSaverDialogClasses(SaverHostState.ModuleInstance));
  INT_PTR result =
      DialogBoxParamA(SaverHostState.ModuleInstance, MAKEINTRESOURCEA(IDD_CONFIGURE), nullptr,
                      ScreenSaverConfigureDialog, 0);
  KillTimer(nullptr, drive);
  KillTimer(nullptr, giveUp);
  PendingAction = nullptr;
  return result;
}

// What a user does and sees.
void TypeShowTime(HWND dialog, const char* text) {
  HWND field = GetDlgItem(dialog, IDC_SHOW_TIME);
  SetFocus(field);
  SendMessageA(field, EM_SETSEL, 0, -1);
  for (const char* c = text; *c; ++c) SendMessageA(field, WM_CHAR, static_cast<BYTE>(*c), 1);
}
void Click(HWND dialog, int id) { SendMessageA(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }
void PressKey(HWND target, UINT key) {
  PostMessageA(target, WM_KEYDOWN, key, 1);
  PostMessageA(target, WM_KEYUP, key, 0xC0000001);
}
// Moves the album list's selection with the keyboard: Home, then Down.
void PickEntry(HWND dialog, int index) {
  HWND list = GetDlgItem(dialog, IDC_ALBUM_LIST);
  SetFocus(list);
  SendMessageA(list, WM_KEYDOWN, VK_HOME, 1);
  for (int i = 0; i < index; ++i) SendMessageA(list, WM_KEYDOWN, VK_DOWN, 1);
}
std::vector<std::string> ListEntries(HWND dialog) {
  HWND list = GetDlgItem(dialog, IDC_ALBUM_LIST);
  std::vector<std::string> entries;
  int count = static_cast<int>(SendMessageA(list, CB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    std::string text(SendMessageA(list, CB_GETLBTEXTLEN, i, 0) + 1, '\0');
    SendMessageA(list, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text.data()));
    entries.push_back(text.c_str());
  }
  return entries;
}
int Selection(HWND dialog) {
  return static_cast<int>(SendDlgItemMessageA(dialog, IDC_ALBUM_LIST, CB_GETCURSEL, 0, 0));
}
std::string ShowTimeText(HWND dialog) {
  char text[32];
  GetDlgItemTextA(dialog, IDC_SHOW_TIME, text, sizeof text);
  return text;
}

// An album folder in the temporary folder. The names are chosen so that the
// platform's search order differs from a sorted list's order.
class ConfigureDialogTest : public ProfileTest {
 protected:
  static const std::string& Name30() {
    static const std::string name = "Summer holiday 2026 by sea.abm";
    return name;
  }
  static const std::string& Name150() {
    static const std::string name = "Long " + std::string(141, 'n') + ".abm";
    return name;
  }

  void SetUp() override {
    ProfileTest::SetUp();
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    folder_ = std::string(temp) + "pellmar_config_test\\";
    emptyFolder_ = std::string(temp) + "pellmar_config_empty\\";
    CreateDirectoryA(folder_.c_str(), nullptr);
    CreateDirectoryA(emptyFolder_.c_str(), nullptr);
    for (const std::string& name : AlbumNames()) WriteWholeFile(folder_ + name, "");
    WriteWholeFile(folder_ + "not an album.txt", "");
    GetCurrentDirectoryA(MAX_PATH, savedDirectory_);
  }
  void TearDown() override {
    SetCurrentDirectoryA(savedDirectory_);
    for (const std::string& name : AlbumNames()) DeleteFileA((folder_ + name).c_str());
    DeleteFileA((folder_ + "not an album.txt").c_str());
    RemoveDirectoryA(folder_.c_str());
    RemoveDirectoryA(emptyFolder_.c_str());
    ProfileTest::TearDown();
  }

  static std::vector<std::string> AlbumNames() {
    return {"1c.abm", "_a.abm", "_b.abm", Name30(), Name150()};
  }
  // The names in the order the platform's file search returns them.
  std::vector<std::string> SearchOrder() const {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder_ + "*.abm").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do names.push_back(found.cFileName);
    while (FindNextFileA(search, &found));
    FindClose(search);
    return names;
  }
  void SetSettings(const std::string& keys) {
    SetProfile((std::string(Section) + "\r\nPath=" + folder_ + "\r\n" + keys).c_str());
  }

  std::string folder_;
  std::string emptyFolder_;
  char savedDirectory_[MAX_PATH] = {};
};

TEST_F(ConfigureDialogTest, ListsAlbumsInSearchOrderUnsorted) {
  std::vector<std::string> searched = SearchOrder();
  std::vector<std::string> sorted = searched;
  std::sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
    return lstrcmpiA(a.c_str(), b.c_str()) < 0;
  });
  ASSERT_EQ(searched.size(), AlbumNames().size());
  ASSERT_NE(searched, sorted) << "the folder must show the difference";

  SetSettings("Album=_a.abm\r\n");
  std::vector<std::string> listed;
  EXPECT_EQ(RunConfigureDialog([&](HWND dialog) {
              listed = ListEntries(dialog);
              Click(dialog, IDCANCEL);
            }),
            0);
  EXPECT_EQ(listed, searched);
}

TEST_F(ConfigureDialogTest, SelectsTheAlbumWithExactlyItsName) {
  std::vector<std::string> searched = SearchOrder();
  auto indexOf = [&](const std::string& name) {
    return static_cast<int>(std::find(searched.begin(), searched.end(), name) - searched.begin());
  };
  ASSERT_GT(indexOf("_b.abm"), 0) << "a match must differ from the fallback";
  struct Case {
    std::string album;
    int selected;
  };
  const Case cases[] = {
      {"_b.abm", indexOf("_b.abm")},
      {"_B.abm", 0},
      {"missing.abm", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("Album=" + c.album);
    ASSERT_LT(c.selected, static_cast<int>(searched.size()));
    SetSettings("Album=" + c.album + "\r\n");
    int selected = -1;
    RunConfigureDialog([&](HWND dialog) {
      selected = Selection(dialog);
      Click(dialog, IDCANCEL);
    });
    EXPECT_EQ(selected, c.selected);
  }
}

TEST_F(ConfigureDialogTest, OkWritesShowTimeEffectAndAlbum) {
  SetSettings("ShowTime=70000\r\nEffect=1\r\nAlbum=_b.abm\r\n");
  std::vector<std::string> searched = SearchOrder();
  std::string shown;
  BOOL checked = FALSE;
  INT_PTR result = RunConfigureDialog([&](HWND dialog) {
    shown = ShowTimeText(dialog);
    checked = IsDlgButtonChecked(dialog, IDC_TRANSITION);
    TypeShowTime(dialog, "25");
    Click(dialog, IDC_TRANSITION);
    PickEntry(dialog, 0);
    Click(dialog, IDOK);
  });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(shown, "4464");
  EXPECT_TRUE(checked);
  EXPECT_EQ(Lines(ProfileText()),
            (std::vector<std::string>{Section, "Path=" + folder_, "ShowTime=25", "Effect=0",
                                      "Album=" + searched[0]}));
  EXPECT_EQ(SaverSettings.ShowTime, 25);
  EXPECT_EQ(SaverSettings.Effect, 0);
  EXPECT_EQ(std::string(SaverSettings.Album), searched[0]);
}

TEST_F(ConfigureDialogTest, EnterConfirmsTheDefaultsWithoutWritingPath) {
  // No profile file, and no albums where the empty Path points: the current folder.
  SetProfile(nullptr);
  ASSERT_TRUE(SetCurrentDirectoryA(emptyFolder_.c_str()));
  int count = -1;
  INT_PTR result = RunConfigureDialog([&](HWND dialog) {
    count = static_cast<int>(SendDlgItemMessageA(dialog, IDC_ALBUM_LIST, CB_GETCOUNT, 0, 0));
    PressKey(GetFocus(), VK_RETURN);
  });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(Lines(ProfileText()),
            (std::vector<std::string>{Section, "ShowTime=10", "Effect=1", "Album="}));
}

TEST_F(ConfigureDialogTest, LongAlbumNamesSurviveTheRoundTrip) {
  for (const std::string& name : {Name30(), Name150()}) {
    SCOPED_TRACE(name);
    std::vector<std::string> searched = SearchOrder();
    int index =
        static_cast<int>(std::find(searched.begin(), searched.end(), name) - searched.begin());
    SetSettings("Album=1c.abm\r\n");
    EXPECT_EQ(RunConfigureDialog([&](HWND dialog) {
                PickEntry(dialog, index);
                Click(dialog, IDOK);
              }),
              1);
    EXPECT_NE(ProfileText().find("\r\nAlbum=" + name + "\r\n"), std::string::npos);
    int selected = -1;
    RunConfigureDialog([&](HWND dialog) {
      selected = Selection(dialog);
      Click(dialog, IDCANCEL);
    });
    EXPECT_EQ(selected, index);
  }
}

TEST_F(ConfigureDialogTest, CancelEscapeAndCloseWriteNothing) {
  struct Case {
    const char* name;
    std::function<void(HWND)> close;
  };
  const Case cases[] = {
      {"Cancel button", [](HWND dialog) { Click(dialog, IDCANCEL); }},
      {"Escape key", [](HWND) { PressKey(GetFocus(), VK_ESCAPE); }},
      {"close box", [](HWND dialog) { PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0); }},
      {"IDOK with a notification code, then Cancel",
       [](HWND dialog) {
         SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, 1), 0);
         Click(dialog, IDCANCEL);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetSettings("ShowTime=7\r\nEffect=1\r\nAlbum=_b.abm\r\n");
    std::string before = ProfileText();
    INT_PTR result = RunConfigureDialog([&](HWND dialog) {
      TypeShowTime(dialog, "99");
      Click(dialog, IDC_TRANSITION);
      PickEntry(dialog, 0);
      c.close(dialog);
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ProfileText(), before);
  }
}

TEST_F(ConfigureDialogTest, APatternThatDoesNotFitListsNothing) {
  // The same folder named by a Path padded with ".\" to the longest length
  // whose pattern fits, and by one character more.
  std::string longest = folder_;
  while (longest.size() + 2 <= MAX_PATH - 1 - 5) longest += ".\\";
  if (longest.size() < MAX_PATH - 1 - 5) longest.insert(folder_.size() - 1, "\\");
  ASSERT_EQ(longest.size() + 5, MAX_PATH - 1u);
  struct Case {
    std::string path;
    size_t entries;
  };
  const Case cases[] = {{longest, AlbumNames().size()}, {longest + ".\\", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.size());
    SetProfile((std::string(Section) + "\r\nPath=" + c.path + "\r\n").c_str());
    size_t entries = 99;
    int selected = 99;
    RunConfigureDialog([&](HWND dialog) {
      entries = ListEntries(dialog).size();
      selected = Selection(dialog);
      Click(dialog, IDCANCEL);
    });
    EXPECT_EQ(entries, c.entries);
    EXPECT_EQ(selected, c.entries ? 0 : CB_ERR);
  }
}

TEST(ConfigureDialogColours, GreyForDialogButtonsAndLabelsOnly) {
  struct Case {
    UINT message;
    bool grey;
  };
  const Case cases[] = {
      {WM_CTLCOLORDLG, true},       {WM_CTLCOLORBTN, true},     {WM_CTLCOLORSTATIC, true},
      {WM_CTLCOLOREDIT, false},     {WM_CTLCOLORLISTBOX, false}, {WM_CTLCOLORSCROLLBAR, false},
  };
  HDC dc = CreateCompatibleDC(nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    SetBkColor(dc, RGB(1, 2, 3));
    SetBkMode(dc, OPAQUE);
    INT_PTR result = ScreenSaverConfigureDialog(nullptr, c.message, reinterpret_cast<WPARAM>(dc), 0);
    if (c.grey) {
      EXPECT_EQ(result, reinterpret_cast<INT_PTR>(GetStockObject(LTGRAY_BRUSH)));
      EXPECT_EQ(GetBkColor(dc), RGB(192, 192, 192));
      EXPECT_EQ(GetBkMode(dc), TRANSPARENT);
    } else {
      EXPECT_EQ(result, FALSE);
      EXPECT_EQ(GetBkColor(dc), RGB(1, 2, 3));
    }
  }
  DeleteDC(dc);
}

// ---- Resources of the built programs ----

std::vector<BYTE> ResourceBytes(HMODULE module, LPCSTR type, LPCSTR name) {
  HRSRC found = FindResourceExA(module, type, name, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  if (!found) return {};
  const BYTE* data = static_cast<const BYTE*>(LockResource(LoadResource(module, found)));
  return std::vector<BYTE>(data, data + SizeofResource(module, found));
}

// A reader of a classic dialog template: fields in order, strings as UTF-16.
class TemplateReader {
 public:
  explicit TemplateReader(const std::vector<BYTE>& bytes) : bytes_(bytes) {}
  WORD Word() {
    WORD value = 0;
    if (at_ + 2 <= bytes_.size()) memcpy(&value, &bytes_[at_], 2);
    at_ += 2;
    return value;
  }
  DWORD Dword() {
    DWORD low = Word();
    return low | static_cast<DWORD>(Word()) << 16;
  }
  short Short() { return static_cast<short>(Word()); }
  // A name or ordinal field: "#n" for an ordinal.
  std::string NameOrOrdinal() {
    WORD first = Word();
    if (first == 0xFFFF) return "#" + std::to_string(Word());
    std::string text;
    for (WORD c = first; c != 0 && at_ <= bytes_.size(); c = Word()) text += static_cast<char>(c);
    return text;
  }
  void AlignDword() { at_ = (at_ + 3) & ~size_t{3}; }
  bool Overrun() const { return at_ > bytes_.size(); }

 private:
  const std::vector<BYTE>& bytes_;
  size_t at_ = 0;
};

struct ControlTemplate {
  DWORD style;
  DWORD exStyle;
  short x, y, cx, cy;
  WORD id;
  std::string className;
  std::string text;
  bool operator==(const ControlTemplate&) const = default;
};

void PrintTo(const ControlTemplate& c, std::ostream* out) {
  *out << std::hex << "{style 0x" << c.style << ", ex 0x" << c.exStyle << std::dec << ", " << c.x
       << "," << c.y << " " << c.cx << "x" << c.cy << ", id " << c.id << ", " << c.className
       << ", \"" << c.text << "\"}";
}

struct SaverProgram {
  const char* name;
  const char* path;
};

void PrintTo(const SaverProgram& program, std::ostream* out) { *out << program.path; }

class BuiltResources : public testing::TestWithParam<SaverProgram> {};

TEST_P(BuiltResources, StringTable) {
  const win::LoadedModule module(LoadLibraryExA(GetParam().path, nullptr, LOAD_LIBRARY_AS_DATAFILE));
  ASSERT_TRUE(module.get()) << GetParam().path << " not found: build that program first";
  struct Row {
    UINT id;
    const char* text;
  };
  const Row rows[] = {
      {1, "Pellmar Slide Show"},
      {1000, "PWProtected"},
      {1001, "control.ini"},
      {1002, "ScreenSaver"},
      {1003, "Password"},
      {1004, "The values for New Password and Retype New Password do not match.\n\nTry again."},
      {1005, "Change Password"},
      {1006,
       "The value for Old Password is not correct.\n\nCheck your screen-saver password, and then "
       "try again."},
      {1007, "ScreenSaver.Pellmar Slide Show"},
      {1008,
       "Not enough memory to start Help.\n\nQuit one or more applications to increase available "
       "memory, and then try again."},
      {1009, "control.hlp"},
  };
  for (const Row& row : rows) {
    char text[256] = "";
    LoadStringA(module.get(), row.id, text, sizeof text);
    EXPECT_STREQ(text, row.text) << "string " << row.id;
  }
}

TEST_P(BuiltResources, IconGroupHasOne32By32SixteenColourImage) {
  const win::LoadedModule module(LoadLibraryExA(GetParam().path, nullptr, LOAD_LIBRARY_AS_DATAFILE));
  ASSERT_TRUE(module.get()) << GetParam().path << " not found: build that program first";
  std::vector<BYTE> group = ResourceBytes(module.get(), RT_GROUP_ICON, MAKEINTRESOURCEA(IDI_SAVER));
  ASSERT_EQ(group.size(), 6u + 14u);
  EXPECT_EQ(group[4] | group[5] << 8, 1);  // one image
  EXPECT_EQ(group[6], 32);                 // width
  EXPECT_EQ(group[7], 32);                 // height
  EXPECT_EQ(group[8], 16);                 // colours
  EXPECT_EQ(group[12] | group[13] << 8, 4);  // bits per pixel
  WORD imageId = group[18] | group[19] << 8;
  std::vector<BYTE> image = ResourceBytes(module.get(), RT_ICON, MAKEINTRESOURCEA(imageId));
  EXPECT_EQ(image.size(), 40u + 16 * 4 + 32 * 16 + 32 * 4);
}

TEST_P(BuiltResources, ConfigureDialogTemplate) {
  const win::LoadedModule module(LoadLibraryExA(GetParam().path, nullptr, LOAD_LIBRARY_AS_DATAFILE));
  ASSERT_TRUE(module.get()) << GetParam().path << " not found: build that program first";
  std::vector<BYTE> bytes = ResourceBytes(module.get(), RT_DIALOG, MAKEINTRESOURCEA(IDD_CONFIGURE));
  ASSERT_FALSE(bytes.empty());
  TemplateReader reader(bytes);
  EXPECT_EQ(reader.Dword(), static_cast<DWORD>(WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU |
                                                DS_MODALFRAME | DS_SETFONT));
  EXPECT_EQ(reader.Dword(), 0u);  // extended style
  WORD count = reader.Word();
  EXPECT_EQ(count, 8);
  short x = reader.Short(), y = reader.Short(), cx = reader.Short(), cy = reader.Short();
  EXPECT_EQ((std::vector<short>{x, y, cx, cy}), (std::vector<short>{34, 32, 243, 50}));
  EXPECT_EQ(reader.NameOrOrdinal(), "");  // no menu
  EXPECT_EQ(reader.NameOrOrdinal(), "");  // the platform's dialog class
  EXPECT_EQ(reader.NameOrOrdinal(), "Pellmar Slide Show");
  EXPECT_EQ(reader.Word(), 8);  // points
  EXPECT_EQ(reader.NameOrOrdinal(), "Helv");

  constexpr DWORD Child = WS_CHILD | WS_VISIBLE;
  const std::string Button = "#128", Edit = "#129", Static = "#130", ComboBox = "#133";
  const std::vector<ControlTemplate> expected = {
      {Child | SS_LEFT, 0, 6, 6, 24, 8, 0xFFFF, Static, "Album:"},
      {Child | WS_BORDER | WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWNLIST, 0, 32, 4, 128, 60, 202,
       ComboBox, ""},
      {Child | WS_TABSTOP | BS_AUTOCHECKBOX, 0, 6, 20, 80, 12, 203, Button, "&Transition Effect"},
      {Child | SS_LEFT, 0, 6, 38, 40, 8, 0xFFFF, Static, "Slide Show:"},
      {Child | WS_BORDER | WS_TABSTOP | ES_LEFT, 0, 48, 34, 18, 12, 204, Edit, ""},
      {Child | SS_LEFT, 0, 68, 38, 32, 8, 0xFFFF, Static, "Seconds"},
      {Child | WS_GROUP | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 169, 4, 67, 16, IDOK, Button, "OK"},
      {Child | WS_TABSTOP | BS_PUSHBUTTON, 0, 169, 23, 67, 16, IDCANCEL, Button, "Cancel"},
  };
  std::vector<ControlTemplate> controls;
  for (WORD i = 0; i < count && !reader.Overrun(); ++i) {
    reader.AlignDword();
    ControlTemplate c;
    c.style = reader.Dword();
    c.exStyle = reader.Dword();
    c.x = reader.Short();
    c.y = reader.Short();
    c.cx = reader.Short();
    c.cy = reader.Short();
    c.id = reader.Word();
    c.className = reader.NameOrOrdinal();
    c.text = reader.NameOrOrdinal();
    EXPECT_EQ(reader.Word(), 0) << "creation data of control " << i;
    controls.push_back(c);
  }
  EXPECT_FALSE(reader.Overrun());
  EXPECT_EQ(controls, expected);
}

TEST_P(BuiltResources, PasswordDialogTemplates) {
  const win::LoadedModule module(LoadLibraryExA(GetParam().path, nullptr, LOAD_LIBRARY_AS_DATAFILE));
  ASSERT_TRUE(module.get()) << GetParam().path << " not found: build that program first";
  for (const char* name : {"DLG_CHANGEPASSWORD", "DLG_ENTERPASSWORD", "DLG_INVALIDPASSWORD"}) {
    EXPECT_FALSE(ResourceBytes(module.get(), RT_DIALOG, name).empty()) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, BuiltResources,
                         testing::Values(SaverProgram{"x64", PELLMAR_X64_SAVER},
                                         SaverProgram{"x86", PELLMAR_X86_SAVER}),
                         [](const testing::TestParamInfo<SaverProgram>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
