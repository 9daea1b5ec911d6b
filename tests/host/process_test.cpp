// The real PellmarSlideShow.scr started as its own process: command-line
// tails, exit codes and the windows each mode makes.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#ifndef SAVER_PROGRAM
#error "SAVER_PROGRAM names the saver program under test"
#endif

namespace {

const char SaverClass[] = "WindowsScreenSaverClass";
const DWORD StillRunning = STILL_ACTIVE;

// Waits for the process while this thread keeps answering its messages (the
// saver's preview child and the dialog's owner live here).
DWORD WaitForExit(HANDLE process, DWORD ms = 20000) {
  const DWORD start = GetTickCount();
  while (MsgWaitForMultipleObjects(1, &process, FALSE, 100, QS_ALLINPUT) != WAIT_OBJECT_0) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    if (GetTickCount() - start > ms) return StillRunning;
  }
  DWORD code = StillRunning;
  GetExitCodeProcess(process, &code);
  return code;
}

// Polls `find` for up to 20 s, pumping meanwhile.
template <typename Find>
HWND WaitForWindow(Find find) {
  for (int i = 0; i < 200; ++i) {
    if (HWND window = find()) return window;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  }
  return nullptr;
}

struct Saver {
  PROCESS_INFORMATION info = {};
  bool started = false;

  explicit Saver(const std::string& commandLine, const char* program = SAVER_PROGRAM) {
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    std::string line = commandLine;
    started = CreateProcessA(program, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info);
  }
  ~Saver() {
    if (!started) return;
    if (WaitForSingleObject(info.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(info.hProcess, 99);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
  }
  DWORD ExitCode(DWORD ms = 20000) const { return WaitForExit(info.hProcess, ms); }
  bool Owns(HWND window) const {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    return pid == info.dwProcessId;
  }
};

// The program's own path, unquoted unless it holds a blank.
std::string Plain(const std::string& tail) {
  const std::string program = SAVER_PROGRAM;
  return (program.find(' ') == std::string::npos ? program : "\"" + program + "\"") + " " + tail;
}

std::string Decimal(HWND window) { return std::to_string(reinterpret_cast<UINT_PTR>(window)); }

// A plain window of this process to host the preview or own the dialog.
HWND MakeHostWindow(int width, int height) {
  WNDCLASSA hostClass = {};
  hostClass.lpfnWndProc = DefWindowProcA;
  hostClass.hInstance = GetModuleHandleA(nullptr);
  hostClass.lpszClassName = "ProcessTestHost";
  RegisterClassA(&hostClass);
  return CreateWindowExA(0, "ProcessTestHost", "host", WS_POPUP | WS_VISIBLE, 0, 0, width, height, nullptr,
                         nullptr, hostClass.hInstance, nullptr);
}

BOOL CALLBACK CollectFullScreenSaver(HWND window, LPARAM list) {
  char className[64] = "", title[64] = "";
  GetClassNameA(window, className, sizeof className);
  GetWindowTextA(window, title, sizeof title);
  if (strcmp(className, SaverClass) == 0 && strcmp(title, "Screen Saver") == 0)
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
  return TRUE;
}

std::vector<HWND> FullScreenSavers() {
  std::vector<HWND> found;
  EnumWindows(CollectFullScreenSaver, reinterpret_cast<LPARAM>(&found));
  return found;
}

TEST(SaverProcess, TailsNamingNoModeOrWindowExitWithMinusOne) {
  HWND host = MakeHostWindow(100, 100);
  const std::string tails[] = {"/x", "/1", "/\ts", "/p", "/p:" + Decimal(host)};
  for (const std::string& tail : tails) {
    Saver saver(Plain(tail));
    ASSERT_TRUE(saver.started);
    EXPECT_EQ(saver.ExitCode(), 0xFFFFFFFFu) << tail;
  }
  DestroyWindow(host);
}

TEST(SaverProcess, FullScreenRunsOnceAndAKeyEndsIt) {
  Saver first(Plain("/s"));
  ASSERT_TRUE(first.started);
  HWND window = WaitForWindow([&] { return FindWindowA(SaverClass, "Screen Saver"); });
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(first.Owns(window));

  Saver second(Plain("-S"));
  ASSERT_TRUE(second.started);
  EXPECT_EQ(second.ExitCode(), 0u);
  EXPECT_EQ(FullScreenSavers().size(), 1u);
  EXPECT_EQ(first.ExitCode(0), StillRunning);

  // A real key press goes to the saver, which is in front.
  INPUT key[2] = {};
  key[0].type = key[1].type = INPUT_KEYBOARD;
  key[0].ki.wVk = key[1].ki.wVk = VK_SPACE;
  key[1].ki.dwFlags = KEYEVENTF_KEYUP;
  ASSERT_EQ(SendInput(2, key, sizeof key[0]), 2u);
  EXPECT_EQ(first.ExitCode(), 0u);
  EXPECT_FALSE(IsWindow(window));
}

// The program is copied to a path with blanks and started by its quoted name.
TEST(SaverProcess, PreviewFillsTheGivenWindow) {
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  const std::string folder = std::string(temp) + "pellmar host test";
  const std::string copy = folder + "\\Pellmar Slide Show.scr";
  CreateDirectoryA(folder.c_str(), nullptr);
  ASSERT_TRUE(CopyFileA(SAVER_PROGRAM, copy.c_str(), FALSE));

  HWND host = MakeHostWindow(320, 240);
  {
    Saver saver("\"" + copy + "\"  /p " + Decimal(host), copy.c_str());
    ASSERT_TRUE(saver.started);
    HWND preview = WaitForWindow([&] { return FindWindowExA(host, nullptr, SaverClass, "Preview"); });
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(saver.Owns(preview));
    RECT client;
    GetClientRect(preview, &client);
    EXPECT_EQ(client.right, 320);
    EXPECT_EQ(client.bottom, 240);
    EXPECT_TRUE(GetWindowLongA(preview, GWL_STYLE) & WS_CHILD);

    PostMessageA(preview, WM_CLOSE, 0, 0);
    EXPECT_EQ(saver.ExitCode(), 0u);
  }
  DestroyWindow(host);
  DeleteFileA(copy.c_str());
  RemoveDirectoryA(folder.c_str());
}

TEST(SaverProcess, ConfigureOpensTheDialog) {
  Saver saver(Plain("/c"));
  ASSERT_TRUE(saver.started);
  HWND dialog = WaitForWindow([&] {
    HWND found = FindWindowA(MAKEINTRESOURCEA(32770), nullptr);
    return found != nullptr && saver.Owns(found) ? found : nullptr;
  });
  ASSERT_NE(dialog, nullptr);
  PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
  EXPECT_EQ(saver.ExitCode(), 0u);
}

}  // namespace
