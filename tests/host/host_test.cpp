// The saver host in-process: command-line parsing, the modes, message routing
// on a real window of the saver class, the closing rules with real cursor
// moves, the password branch with a test verifier, and the exception guards.
// Windows-95-class behaviour is reached by setting the host state.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "config/resource.h"
#include "config/settings.h"
#include "debug_output.h"
#include "diagnostics/trace.h"
#include "host/saver_host.h"
#include "message_pump.h"
#include "slideshow/slideshow.h"

namespace {

HINSTANCE Instance() { return GetModuleHandleA(nullptr); }

bool TakeQueued(HWND window, UINT message) {
  MSG msg;
  return PeekMessageA(&msg, window, message, message, PM_REMOVE) != 0;
}

bool TakeQuit(WPARAM* code) {
  MSG msg;
  if (!PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) return false;
  *code = msg.wParam;
  return true;
}

HCURSOR Arrow() { return LoadCursorA(nullptr, MAKEINTRESOURCEA(32512)); }

void ResetHost() {
  SaverHostState = HostState{};
  SaverHostState.ModuleInstance = Instance();
}

// A plain top-level window that records the messages posted to it.
struct Recorded {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};
std::vector<Recorded> ParentLog;
std::function<void(HWND, UINT, WPARAM)> ParentAction;

LRESULT CALLBACK ParentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CONTEXTMENU || message == WM_HELP || message >= WM_APP)
    ParentLog.push_back({message, wParam, lParam});
  if (ParentAction && (message == WM_TIMER || message >= WM_APP)) ParentAction(window, message, wParam);
  return DefWindowProcA(window, message, wParam, lParam);
}

HWND MakeParent(int clientWidth, int clientHeight) {
  static bool registered = [] {
    WNDCLASSA parentClass = {};
    parentClass.lpfnWndProc = ParentProc;
    parentClass.hInstance = Instance();
    parentClass.lpszClassName = "HostTestParent";
    return RegisterClassA(&parentClass) != 0;
  }();
  EXPECT_TRUE(registered);
  // A popup without caption: the X11 driver then does not wait for a
  // window manager when it goes away.
  return CreateWindowExA(0, "HostTestParent", "parent", WS_POPUP | WS_VISIBLE, 10, 10, clientWidth, clientHeight,
                         nullptr, nullptr, Instance(), nullptr);
}

std::string Decimal(HWND window) { return std::to_string(reinterpret_cast<UINT_PTR>(window)); }

// Every test leaves no saver window, no class and no quit message behind.
class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetHost();
    ParentLog.clear();
    ParentAction = nullptr;
    SaverSlideShow.SlideCounter = 1;
    SaverSlideShow.AlbumOpenPending = false;
  }
  void TearDown() override {
    ParentAction = nullptr;
    for (HWND window : {SaverHostState.SaverWindow, parent_})
      if (window != nullptr && IsWindow(window)) DestroyWindow(window);
    Pump();
    WPARAM code;
    TakeQuit(&code);
    UnregisterClassA(SaverClassName, Instance());
    SetUnhandledExceptionFilter(nullptr);
    ResetHost();
  }

  // The saver window as RunSaverWindow creates it, without the slide timer:
  // the tests send the ticks they need.
  HWND Create(HWND parent = nullptr) {
    HWND window = CreateSaverWindow(parent);
    EXPECT_NE(window, nullptr);
    KillTimer(window, SlideTimerId);
    SaverSettings.ShowTime = 10;
    Pump();
    return window;
  }
  HWND CreatePreview() {
    parent_ = MakeParent(200, 150);
    return Create(parent_);
  }

  HWND parent_ = nullptr;
};

// ---------------------------------------------------------------------------
// Command line

TEST(CommandLine, TailStartsAfterProgramNameAndBlanks) {
  const struct {
    const char* line;
    const char* tail;
  } cases[] = {
      {"saver.scr /s", "/s"},
      {"saver.scr \t /p 12", "/p 12"},
      {"\"C:\\Program Files\\Pellmar Slide Show.scr\"  /c:5", "/c:5"},
      {"\"C:\\a b\\saver.scr\"/s", "/s"},
      {"\"never closed /s", ""},
      {"saver.scr", ""},
      {"  /s", "/s"},
      {"\"\" -s", "-s"},
  };
  for (const auto& c : cases) {
    std::string line = c.line;
    EXPECT_STREQ(CommandLineTail(line.data()), c.tail) << c.line;
  }
}

TEST(CommandLine, ParseWindowHandleReadsLeadingDecimalDigits) {
  const struct {
    const char* text;
    UINT_PTR value;
  } cases[] = {
      {"12ab", 12}, {"", 0}, {"0012", 12}, {" 5", 0}, {"-5", 0}, {"4294967295", 0xFFFFFFFFu},
      {"4294967296", 0}, {"4294967297", 1}, {"7:3", 7}, {"\xB5", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(reinterpret_cast<UINT_PTR>(ParseWindowHandle(c.text)), c.value) << c.text;
}

TEST(CommandLine, TickDifferenceIsModulo32Bits) {
  EXPECT_EQ(TickDifference(100, 300), 200u);
  EXPECT_EQ(TickDifference(0xFFFFFFF0u, 0x10u), 0x20u);
  EXPECT_EQ(TickDifference(5, 5), 0u);
}

// ---------------------------------------------------------------------------
// Modes run in this process

TEST_F(HostTest, TailsNamingNoModeOrWindowGiveMinusOne) {
  parent_ = MakeParent(100, 100);
  const std::string valid = Decimal(parent_);
  const std::string tails[] = {"/x", "/1", "/\ts", "\ts", "/p", "/p ", "/p 0", "/p:" + valid, "-l",
                               "/p 99999999", "/a " + valid, "\xE4", "--/ z"};
  for (const std::string& tail : tails) {
    std::string text = tail;
    EXPECT_EQ(SaverMain(Instance(), text.data()), -1) << tail;
    EXPECT_EQ(FindWindowA(SaverClassName, nullptr), nullptr) << tail;
  }
}

// The parent closes the preview on its first tick; the mode then ends with 0.
TEST_F(HostTest, PreviewTailsRunThePreviewInTheGivenWindow) {
  parent_ = MakeParent(240, 180);
  RECT seen = {};
  std::string title;
  ParentAction = [&](HWND parent, UINT message, WPARAM) {
    if (message != WM_TIMER) return;
    KillTimer(parent, 1);
    HWND preview = FindWindowExA(parent, nullptr, SaverClassName, nullptr);
    if (preview == nullptr) return;
    char text[32] = "";
    GetWindowTextA(preview, text, sizeof text);
    title = text;
    GetClientRect(preview, &seen);
    SendMessageA(preview, WM_CLOSE, 0, 0);
  };
  const std::string n = Decimal(parent_);
  for (const std::string& tail : {"/p " + n, "/p" + n, "-P   " + n, "/l " + n, "L" + n + "junk"}) {
    ResetHost();
    title.clear();
    seen = {};
    SetTimer(parent_, 1, 50, nullptr);
    std::string text = tail;
    EXPECT_EQ(SaverMain(Instance(), text.data()), 0) << tail;
    EXPECT_EQ(title, "Preview") << tail;
    EXPECT_EQ(seen.right, 240) << tail;
    EXPECT_EQ(seen.bottom, 180) << tail;
    EXPECT_TRUE(SaverHostState.IsPreview);
    UnregisterClassA(SaverClassName, Instance());
  }
}

TEST_F(HostTest, WindowModeFailsWithItsOwnCodeWhenTheClassCannotBeRegistered) {
  parent_ = MakeParent(100, 100);
  WNDCLASSA taken = {};
  taken.lpfnWndProc = DefWindowProcA;
  taken.hInstance = Instance();
  taken.lpszClassName = SaverClassName;
  ASSERT_NE(RegisterClassA(&taken), 0);
  std::string tail = "/p " + Decimal(parent_);
  EXPECT_EQ(SaverMain(Instance(), tail.data()), WindowFailedExitCode);
}

// The configure dialog runs modally here; a thread timer ends it with a code
// the mode then returns, after noting the dialog's owner.
HWND EndedDialogOwner;
bool DialogEnded;
void CALLBACK EndThisThreadsDialog(HWND, UINT, UINT_PTR id, DWORD) {
  HWND dialog = FindWindowA(MAKEINTRESOURCEA(32770), nullptr);
  if (dialog == nullptr || GetWindowThreadProcessId(dialog, nullptr) != GetCurrentThreadId()) return;
  KillTimer(nullptr, id);
  DialogEnded = true;
  EndedDialogOwner = GetWindow(dialog, GW_OWNER);
  EndDialog(dialog, 77);
}

TEST_F(HostTest, ConfigureTailsChooseTheOwner) {
  parent_ = MakeParent(100, 100);
  HWND foreground = MakeParent(100, 100);
  SetForegroundWindow(foreground);
  Pump(50);
  ASSERT_EQ(GetForegroundWindow(), foreground);

  const TIMERPROC endDialog = EndThisThreadsDialog;
  const std::string n = Decimal(parent_);
  const struct {
    std::string tail;
    HWND owner;
  } cases[] = {
      {"", nullptr}, {"/", nullptr}, {"/c:" + n, parent_}, {"/c", foreground}, {"/c:0", foreground},
      {"/c " + n, foreground}, {"C:" + n + "x", parent_},
  };
  for (const auto& c : cases) {
    EndedDialogOwner = nullptr;
    DialogEnded = false;
    SetTimer(nullptr, 0, 50, endDialog);
    std::string text = c.tail;
    EXPECT_EQ(SaverMain(Instance(), text.data()), 77) << c.tail;
    EXPECT_TRUE(DialogEnded) << c.tail;
    EXPECT_EQ(EndedDialogOwner, c.owner) << c.tail;
    if (IsWindow(foreground)) SetForegroundWindow(foreground);
    Pump(20);
  }
  DestroyWindow(foreground);
}

// ---------------------------------------------------------------------------
// The saver window

TEST_F(HostTest, FullScreenWindowCoversTheScreenAndHidesTheCursor) {
  SetCursorPos(300, 200);
  SetCursor(Arrow());
  HWND window = Create();
  EXPECT_EQ(GetCursor(), nullptr);
  EXPECT_EQ(SaverHostState.SavedCursorPos.x, 300);
  EXPECT_EQ(SaverHostState.SavedCursorPos.y, 200);
  EXPECT_FALSE(SaverHostState.IsPreview);

  RECT screen, frame;
  HDC dc = GetDC(nullptr);
  GetClipBox(dc, &screen);
  ReleaseDC(nullptr, dc);
  GetWindowRect(window, &frame);
  EXPECT_TRUE(EqualRect(&screen, &frame));
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE)) & 0xFFFF0000u, 0x96000000u);
  EXPECT_TRUE(GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_TOPMOST);
  EXPECT_EQ(GetClassLongA(window, GCL_STYLE), 0x2Bu);
  EXPECT_EQ(reinterpret_cast<HGDIOBJ>(GetClassLongPtrA(window, GCLP_HBRBACKGROUND)), GetStockObject(BLACK_BRUSH));
  EXPECT_EQ(FindWindowA(SaverClassName, FullScreenTitle), window);
}

TEST_F(HostTest, PreviewIsAChildFillingTheParentAndKeepsTheCursor) {
  SetCursor(Arrow());
  HWND window = CreatePreview();
  EXPECT_EQ(GetCursor(), Arrow());
  EXPECT_TRUE(SaverHostState.IsPreview);
  EXPECT_EQ(GetParent(window), parent_);
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE)) & 0xFFFF0000u, 0x52000000u);
  RECT client;
  GetClientRect(window, &client);
  EXPECT_EQ(client.right, 200);
  EXPECT_EQ(client.bottom, 150);
}

TEST_F(HostTest, TitleCannotBeChanged) {
  for (bool preview : {false, true}) {
    HWND window = preview ? CreatePreview() : Create();
    EXPECT_EQ(SendMessageA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("other")), 0);
    char title[32] = "";
    GetWindowTextA(window, title, sizeof title);
    EXPECT_STREQ(title, preview ? PreviewTitle : FullScreenTitle);
    DestroyWindow(window);
    Pump();
    UnregisterClassA(SaverClassName, Instance());
  }
}

TEST_F(HostTest, DestroyPostsQuitWithZero) {
  HWND window = Create();
  DestroyWindow(window);
  WPARAM code = 99;
  ASSERT_TRUE(TakeQuit(&code));
  EXPECT_EQ(code, 0u);
}

TEST_F(HostTest, TicksReachTheSlideShowUntilClosingIsDecided) {
  HWND window = Create();
  SendMessageA(window, WM_TIMER, SlideTimerId, 0);
  EXPECT_EQ(SaverSlideShow.SlideCounter, 2);
  SaverHostState.ClosingDecided = 1;
  EXPECT_EQ(SendMessageA(window, WM_TIMER, SlideTimerId, 0), 0);
  EXPECT_EQ(SaverSlideShow.SlideCounter, 2);
}

TEST_F(HostTest, PaintHidesTheCursorOnlyInFullScreenWhileRunning) {
  const struct {
    bool preview;
    int closingDecided;
    bool hidden;
  } cases[] = {{false, 0, true}, {false, 1, false}, {true, 0, false}};
  for (const auto& c : cases) {
    HWND window = c.preview ? CreatePreview() : Create();
    SaverHostState.ClosingDecided = c.closingDecided;
    SetCursor(Arrow());
    SendMessageA(window, WM_PAINT, 0, 0);
    EXPECT_EQ(GetCursor() == nullptr, c.hidden) << c.preview << c.closingDecided;
    DestroyWindow(window);
    Pump();
    UnregisterClassA(SaverClassName, Instance());
    SaverHostState.ClosingDecided = 0;
  }
}

// DefWindowProcA announces each system command it carries out to the CBT
// hook, which here records it and cancels it.
std::vector<WPARAM> CommandsReachingDefault;
LRESULT CALLBACK RecordSystemCommand(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_SYSCOMMAND) {
    CommandsReachingDefault.push_back(wParam);
    return 1;
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

TEST_F(HostTest, FullScreenConsumesExactlyTheTaskSwitchAndSaverCommands) {
  const struct {
    bool preview;
    WPARAM command;
    bool consumed;
  } cases[] = {
      {false, SC_SCREENSAVE, true},      {false, SC_NEXTWINDOW, true},      {false, SC_PREVWINDOW, true},
      {false, SC_SCREENSAVE | 1, false}, {false, SC_NEXTWINDOW | 2, false}, {false, SC_CLOSE, false},
      {true, SC_SCREENSAVE, false},      {true, SC_NEXTWINDOW, false},
  };
  HHOOK hook = SetWindowsHookExA(WH_CBT, RecordSystemCommand, nullptr, GetCurrentThreadId());
  ASSERT_NE(hook, nullptr);
  for (bool preview : {false, true}) {
    HWND window = preview ? CreatePreview() : Create();
    for (const auto& c : cases) {
      if (c.preview != preview) continue;
      CommandsReachingDefault.clear();
      EXPECT_EQ(SendMessageA(window, WM_SYSCOMMAND, c.command, 0), 0);
      EXPECT_EQ(CommandsReachingDefault.empty(), c.consumed) << std::hex << c.command << " preview " << preview;
    }
    DestroyWindow(window);
    Pump();
    UnregisterClassA(SaverClassName, Instance());
  }
  UnhookWindowsHookEx(hook);
}

// WM_HELP carries a pointer, so the platform refuses to post it; the preview
// still answers 1 and leaves it to the display settings.
TEST_F(HostTest, PreviewSendsContextMenuToItsParent) {
  HWND window = CreatePreview();
  EXPECT_EQ(SendMessageA(window, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(window), MAKELPARAM(5, 6)), 1);
  HELPINFO help = {};
  help.cbSize = sizeof help;
  EXPECT_EQ(SendMessageA(window, WM_HELP, 0, reinterpret_cast<LPARAM>(&help)), 1);
  Pump();
  ASSERT_GE(ParentLog.size(), 1u);
  EXPECT_EQ(ParentLog[0].message, static_cast<UINT>(WM_CONTEXTMENU));
  EXPECT_EQ(ParentLog[0].wParam, reinterpret_cast<WPARAM>(parent_));
  EXPECT_EQ(ParentLog[0].lParam, MAKELPARAM(5, 6));
  for (const Recorded& r : ParentLog) EXPECT_NE(r.message, static_cast<UINT>(WM_HELP)) << "posted after all";
}

// ---------------------------------------------------------------------------
// Closing on input

struct InputCase {
  UINT message;
  WPARAM wParam;
  bool closes;
};
const InputCase InputCases[] = {
    {WM_KEYDOWN, 'A', true},           {WM_SYSKEYDOWN, VK_MENU, true},   {WM_KEYUP, 'A', false},
    {WM_CHAR, 'a', false},             {WM_LBUTTONDOWN, 0, true},        {WM_RBUTTONDOWN, 0, true},
    {WM_MBUTTONDOWN, 0, true},         {WM_LBUTTONUP, 0, false},         {WM_LBUTTONDBLCLK, 0, false},
    {WM_MOUSEWHEEL, 0, false},         {WM_ACTIVATEAPP, 0, true},        {WM_ACTIVATEAPP, 1, false},
    {WM_POWER, PWR_CRITICALRESUME, true}, {WM_POWER, PWR_SUSPENDREQUEST, false},
    {WM_POWERBROADCAST, PBT_APMRESUMESUSPEND, true},
};

TEST_F(HostTest, InputPostsACloseRequestWhileRunning) {
  HWND window = Create();
  for (const InputCase& c : InputCases) {
    SendMessageA(window, c.message, c.wParam, 0);
    EXPECT_EQ(TakeQueued(window, WM_CLOSE), c.closes) << std::hex << c.message << " " << c.wParam;
  }
}

TEST_F(HostTest, InputPostsNothingInPreviewDuringACheckOrOnceClosing) {
  const struct {
    const char* name;
    bool preview;
    BOOL checkRunning;
    int closingDecided;
  } states[] = {{"preview", true, FALSE, 0}, {"checking", false, TRUE, 0}, {"closing", false, FALSE, 1}};
  for (const auto& state : states) {
    HWND window = state.preview ? CreatePreview() : Create();
    SaverHostState.CheckRunning = state.checkRunning;
    SaverHostState.ClosingDecided = state.closingDecided;
    for (const InputCase& c : InputCases) {
      SendMessageA(window, c.message, c.wParam, 0);
      EXPECT_FALSE(TakeQueued(window, WM_CLOSE)) << state.name << " " << std::hex << c.message;
    }
    SaverHostState.CheckRunning = FALSE;
    SaverHostState.ClosingDecided = 0;
    DestroyWindow(window);
    Pump();
    UnregisterClassA(SaverClassName, Instance());
  }
}

TEST_F(HostTest, SetCursorIsAnsweredOnlyWhileRunning) {
  HWND window = Create();
  SetCursor(Arrow());
  EXPECT_EQ(SendMessageA(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)),
            TRUE);
  EXPECT_EQ(GetCursor(), nullptr);

  SaverHostState.CheckRunning = TRUE;
  SetCursor(Arrow());
  EXPECT_EQ(SendMessageA(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)),
            FALSE);
  EXPECT_EQ(GetCursor(), Arrow());
  SaverHostState.CheckRunning = FALSE;

  SendMessageA(window, WM_SHOWWINDOW, TRUE, 0);
  EXPECT_EQ(GetCursor(), nullptr);
}

TEST_F(HostTest, CloseOnNtClassSystemsClosesAtOnce) {
  HWND window = Create();
  SendMessageA(window, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(SaverHostState.ClosingDecided, 0);
}

// Real cursor moves: each path starts at the reference point taken when the
// window is created; the window is gone once a close request was handled.
TEST_F(HostTest, MouseMovesCloseBeyondFourPixelsInTotal) {
  const POINT start = {640, 500};
  const struct {
    const char* name;
    std::vector<POINT> path;
    bool closes;
  } cases[] = {
      {"2 right, 2 down", {{2, 2}}, false},
      {"3 right, 2 down", {{3, 2}}, true},
      {"5 left", {{-5, 0}}, true},
      {"3 right and back", {{3, 0}, {0, 0}}, false},
      {"small steps add up", {{2, 0}, {4, 0}, {2, -3}}, true},
  };
  for (const auto& c : cases) {
    SetCursorPos(start.x, start.y);
    Pump(50);
    HWND window = Create();
    ASSERT_EQ(SaverHostState.SavedCursorPos.x, start.x);
    for (POINT step : c.path) {
      SetCursorPos(start.x + step.x, start.y + step.y);
      Pump(100);
    }
    EXPECT_EQ(!IsWindow(window), c.closes) << c.name;
    if (IsWindow(window)) DestroyWindow(window);
    Pump();
    UnregisterClassA(SaverClassName, Instance());
  }
}

TEST_F(HostTest, PreviewIgnoresMouseMoves) {
  SetCursorPos(30, 30);
  HWND window = CreatePreview();
  SetCursorPos(120, 100);
  Pump(100);
  SendMessageA(window, WM_MOUSEMOVE, 0, 0);
  Pump();
  EXPECT_TRUE(IsWindow(window));
}

// ---------------------------------------------------------------------------
// The close-reason trace: debugger output, caught here as the exception that
// OutputDebugString raises for a debugger.


class CloseTraceTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    SetEnvironmentVariableA("PELLMAR_TRACE", "close");
    ResetTraceSwitch();
    DebugLines().clear();
    handler_ = AddVectoredExceptionHandler(1, CatchDebugOutput);
  }
  void TearDown() override {
    RemoveVectoredExceptionHandler(handler_);
    SetEnvironmentVariableA("PELLMAR_TRACE", nullptr);
    ResetTraceSwitch();
    HostTest::TearDown();
  }
  std::string Trace() const {
    std::string all;
    for (const std::string& line : DebugLines()) all += line;
    return all;
  }
  void* handler_ = nullptr;
};

TEST_F(CloseTraceTest, EachClosingRuleNamesItselfBeforeTheWindowCloses) {
  const struct {
    UINT message;
    WPARAM wParam;
    const char* reason;
  } cases[] = {
      {WM_KEYDOWN, 'A', "close: WM_KEYDOWN: virtual key 0x41\n"},
      {WM_SYSKEYDOWN, VK_MENU, "close: WM_SYSKEYDOWN: virtual key 0x12\n"},
      {WM_LBUTTONDOWN, 0, "close: WM_LBUTTONDOWN\n"},
      {WM_RBUTTONDOWN, 0, "close: WM_RBUTTONDOWN\n"},
      {WM_MBUTTONDOWN, 0, "close: WM_MBUTTONDOWN\n"},
      {WM_ACTIVATEAPP, 0, "close: WM_ACTIVATEAPP: activation lost to "},
      {WM_POWER, PWR_CRITICALRESUME, "close: WM_POWER: critical resume\n"},
      {WM_POWERBROADCAST, PBT_APMRESUMESUSPEND, "close: WM_POWERBROADCAST: event 0x0007\n"},
  };
  for (const auto& c : cases) {
    DebugLines().clear();
    HWND window = Create();
    SendMessageA(window, c.message, c.wParam, 0);
    Pump();
    EXPECT_FALSE(IsWindow(window)) << c.reason;
    const std::string trace = Trace();
    const size_t reason = trace.find(std::string("Pellmar Slide Show: ") + c.reason);
    const size_t closes = trace.find("Pellmar Slide Show: close: WM_CLOSE: the saver window closes\n");
    EXPECT_NE(reason, std::string::npos) << c.reason << " in:\n" << trace;
    EXPECT_NE(closes, std::string::npos) << trace;
    EXPECT_LT(reason, closes) << trace;
    EXPECT_EQ(trace.find("from outside"), std::string::npos) << trace;
    UnregisterClassA(SaverClassName, Instance());
  }
}

TEST_F(CloseTraceTest, MouseMoveGivesItsDistanceAndOutsideClosesAreNamed) {
  SetCursorPos(300, 300);
  Pump(50);
  HWND window = Create();
  SetCursorPos(306, 302);
  Pump(100);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_NE(Trace().find("close: WM_MOUSEMOVE: moved 8 pixels, (300,300) to (306,302)\n"), std::string::npos)
      << Trace();
  UnregisterClassA(SaverClassName, Instance());

  for (bool otherThread : {false, true}) {
    DebugLines().clear();
    window = Create();
    if (otherThread) {
      std::thread sender([window] { SendMessageTimeoutA(window, WM_CLOSE, 0, 0, SMTO_NORMAL, 5000, nullptr); });
      while (IsWindow(window)) Pump(10);
      sender.join();
    } else {
      PostMessageA(window, WM_CLOSE, 0, 0);
      Pump();
    }
    EXPECT_FALSE(IsWindow(window));
    EXPECT_NE(Trace().find(otherThread ? "close: WM_CLOSE from outside (sent by another thread)\n"
                                       : "close: WM_CLOSE from outside (posted, or sent by this thread)\n"),
              std::string::npos)
        << Trace();
    UnregisterClassA(SaverClassName, Instance());
  }
}

TEST_F(CloseTraceTest, OffUnlessSwitchedOnAndTopicsParse) {
  SetEnvironmentVariableA("PELLMAR_TRACE", "slides");
  ResetTraceSwitch();
  HWND window = Create();
  SendMessageA(window, WM_KEYDOWN, 'A', 0);
  Pump();
  EXPECT_FALSE(IsWindow(window));
  EXPECT_TRUE(DebugLines().empty()) << Trace();

  const struct {
    const char* text;
    unsigned topics;
  } switches[] = {{"", 0},          {"close", 1},         {"CLOSE", 1},     {"slides", 2},
                  {"close,slides", 3}, {" all ", 3},       {"closed", 0},    {"x;close", 1}};
  for (const auto& s : switches) EXPECT_EQ(ParseTraceTopics(s.text), s.topics) << s.text;
}

// ---------------------------------------------------------------------------
// The AutoPlay message

BOOL WINAPI RefusingVerifier(HWND) { return FALSE; }

TEST_F(HostTest, AutoPlayMessagePostsCloseAndAnswersWhetherAPasswordIsInForce) {
  const UINT autoPlay = RegisterWindowMessageA("QueryCancelAutoPlay");
  const VerifyPasswordProc verifier = RefusingVerifier;
  const struct {
    const char* name;
    bool preview;
    VerifyPasswordProc verifier;
    int closingDecided;
    LRESULT answer;
  } cases[] = {
      {"no password", false, nullptr, 0, 0},
      {"password", false, verifier, 0, 1},
      {"preview", true, nullptr, 0, 0},
      {"closing", false, verifier, 1, 1},
  };
  for (const auto& c : cases) {
    SaverHostState.IsWindows95Class = TRUE;
    HWND window = c.preview ? CreatePreview() : Create();
    EXPECT_EQ(SaverHostState.QueryCancelAutoPlayMessage, autoPlay);
    SaverHostState.VerifyPassword = c.verifier;
    SaverHostState.ClosingDecided = c.closingDecided;
    EXPECT_EQ(SendMessageA(window, autoPlay, 0, 0), c.answer) << c.name;
    EXPECT_TRUE(TakeQueued(window, WM_CLOSE)) << c.name;
    ResetHost();
    DestroyWindow(window);
    Pump();
    UnregisterClassA(SaverClassName, Instance());
  }
}

TEST_F(HostTest, AutoPlayMessageIsNotRegisteredOnNtClassSystems) {
  HWND window = Create();
  EXPECT_EQ(SaverHostState.QueryCancelAutoPlayMessage, 0u);
  EXPECT_EQ(SendMessageA(window, RegisterWindowMessageA("QueryCancelAutoPlay"), 0, 0), 0);
  EXPECT_FALSE(TakeQueued(window, WM_CLOSE));
  EXPECT_EQ(SendMessageA(window, VerificationRequest, 0, 0), 0);  // left to the default handling
}

// ---------------------------------------------------------------------------
// The password branch (Windows-95-class systems)

struct TestVerifier {
  BOOL answer = FALSE;
  int calls = 0;
  std::function<void(HWND)> duringCheck;
};
TestVerifier Verifier;

BOOL WINAPI VerifyForTest(HWND window) {
  ++Verifier.calls;
  EXPECT_TRUE(SaverHostState.CheckRunning);
  if (Verifier.duringCheck) Verifier.duringCheck(window);
  return Verifier.answer;
}

class PasswordBranchTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    Verifier = TestVerifier{};
    SaverHostState.IsWindows95Class = TRUE;
    window_ = Create();
    SaverHostState.VerifyPassword = VerifyForTest;
  }

  // Starts right after the tick count changed, so no tick passes before
  // ConfirmClose reads it again.
  void SetLastCheckMillisecondsAgo(DWORD ms) {
    const DWORD before = GetTickCount();
    while (GetTickCount() == before) Sleep(0);
    SaverHostState.LastCheckTick = GetTickCount() - ms;
  }

  HWND window_ = nullptr;
};

TEST_F(PasswordBranchTest, RefusedPasswordKeepsTheSaverRunningWithTheCursorHidden) {
  for (int i = 0; i < 3; ++i) PostMessageA(window_, WM_TIMER, SlideTimerId, 0);
  SaverHostState.SavedCursorPos = {1, 1};
  SetCursor(Arrow());
  EXPECT_EQ(SendMessageA(window_, WM_CLOSE, 0, 0), 0);

  EXPECT_EQ(Verifier.calls, 1);
  EXPECT_TRUE(IsWindow(window_));
  EXPECT_EQ(SaverHostState.ClosingDecided, 0);
  EXPECT_FALSE(SaverHostState.CheckRunning);
  EXPECT_EQ(GetCursor(), nullptr);
  EXPECT_LT(TickDifference(SaverHostState.LastCheckTick, GetTickCount()), 1000u);
  POINT cursor;
  GetCursorPos(&cursor);
  EXPECT_EQ(SaverHostState.SavedCursorPos.x, cursor.x);
  EXPECT_EQ(SaverHostState.SavedCursorPos.y, cursor.y);
  // Two of the three queued ticks were dropped when the check began.
  EXPECT_TRUE(TakeQueued(window_, WM_TIMER));
  EXPECT_FALSE(TakeQueued(window_, WM_TIMER));
}

TEST_F(PasswordBranchTest, AcceptedPasswordClosesTheSaver) {
  Verifier.answer = TRUE;
  SendMessageA(window_, WM_CLOSE, 0, 0);
  EXPECT_EQ(Verifier.calls, 1);
  EXPECT_FALSE(IsWindow(window_));
  EXPECT_EQ(SaverHostState.ClosingDecided, 1);
}

TEST_F(PasswordBranchTest, CloseRequestsAreDroppedFor200msAfterACheck) {
  const struct {
    DWORD ago;
    int checks;
  } cases[] = {{199, 0}, {200, 1}, {0, 0}, {5000, 1}};
  for (const auto& c : cases) {
    Verifier.calls = 0;
    SetLastCheckMillisecondsAgo(c.ago);
    SendMessageA(window_, WM_CLOSE, 0, 0);
    EXPECT_EQ(Verifier.calls, c.checks) << c.ago;
    EXPECT_TRUE(IsWindow(window_));
  }
}

TEST_F(PasswordBranchTest, DuringACheckTicksRunAndNothingElseClosesOrStartsACheck) {
  const UINT autoPlay = SaverHostState.QueryCancelAutoPlayMessage;
  Verifier.duringCheck = [&](HWND window) {
    SendMessageA(window, WM_TIMER, SlideTimerId, 0);
    EXPECT_EQ(SaverSlideShow.SlideCounter, 2);
    for (const InputCase& c : InputCases) SendMessageA(window, c.message, c.wParam, 0);
    EXPECT_FALSE(TakeQueued(window, WM_CLOSE));
    EXPECT_EQ(SendMessageA(window, WM_CLOSE, 0, 0), 0);
    EXPECT_EQ(SendMessageA(window, autoPlay, 0, 0), 1);  // queued as a close request
  };
  SendMessageA(window_, WM_CLOSE, 0, 0);
  EXPECT_EQ(Verifier.calls, 1);

  // The close request queued during the check arrives within 200 ms: dropped.
  Pump();
  EXPECT_EQ(Verifier.calls, 1);
  EXPECT_TRUE(IsWindow(window_));
  EXPECT_EQ(SaverHostState.ClosingDecided, 0);
}

TEST_F(PasswordBranchTest, QueuedInputIsDroppedAndOnlyTheVerifierCloses) {
  // A key press followed by mouse buttons: one check, the rest dropped.
  SendMessageA(window_, WM_KEYDOWN, 'A', 0);
  SendMessageA(window_, WM_LBUTTONDOWN, 0, 0);
  SendMessageA(window_, WM_RBUTTONDOWN, 0, 0);
  Pump();
  EXPECT_EQ(Verifier.calls, 1);
  EXPECT_TRUE(IsWindow(window_));

  Verifier.answer = TRUE;
  SetLastCheckMillisecondsAgo(200);
  SendMessageA(window_, WM_KEYDOWN, 'A', 0);
  Pump();
  EXPECT_EQ(Verifier.calls, 2);
  EXPECT_FALSE(IsWindow(window_));
}

TEST_F(PasswordBranchTest, VerificationRequestWithoutVerifierIsAccepted) {
  SaverHostState.VerifyPassword = nullptr;
  EXPECT_EQ(SendMessageA(window_, VerificationRequest, 0, 0), 1);
  SendMessageA(window_, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(window_));
  EXPECT_EQ(SaverHostState.ClosingDecided, 1);
}

// ---------------------------------------------------------------------------
// Exception guards

LONG Verdict;
LONG WINAPI TopLevelFilter(EXCEPTION_POINTERS*) { return Verdict; }

// The preview's parent raises inside the saver's message loop; the system's
// filter (here deciding through the top-level filter) chooses what happens.
TEST_F(HostTest, TopLevelGuardFollowsTheSystemFilter) {
  parent_ = MakeParent(100, 100);
  SetUnhandledExceptionFilter(TopLevelFilter);
  const struct {
    LONG verdict;
    int exitCode;
  } cases[] = {{EXCEPTION_EXECUTE_HANDLER, ExceptionExitCode}, {EXCEPTION_CONTINUE_EXECUTION, 0}};
  for (const auto& c : cases) {
    ResetHost();
    Verdict = c.verdict;
    ParentAction = [](HWND parent, UINT message, WPARAM) {
      if (message == WM_APP) RaiseException(0xE0000001, 0, 0, nullptr);
      if (message == WM_APP + 1) SendMessageA(GetWindow(parent, GW_CHILD), WM_CLOSE, 0, 0);
    };
    PostMessageA(parent_, WM_APP, 0, 0);
    PostMessageA(parent_, WM_APP + 1, 0, 0);
    std::string tail = "/p " + Decimal(parent_);
    EXPECT_EQ(SaverMain(Instance(), tail.data()), c.exitCode) << c.verdict;
    if (IsWindow(SaverHostState.SaverWindow)) DestroyWindow(SaverHostState.SaverWindow);
    Pump();
    WPARAM code;
    TakeQuit(&code);
    UnregisterClassA(SaverClassName, Instance());
  }
}

// A verification request sent from another thread arrives through the
// platform's callback, which would swallow the verifier's exception; the
// window procedure's own guard ends the process with ExceptionExitCode.
// Runs in a child process (see main).
const char GuardChildSwitch[] = "--exception-in-sent-message";

BOOL WINAPI RaisingVerifier(HWND) {
  RaiseException(0xE0000002, 0, 0, nullptr);
  return FALSE;
}

LONG WINAPI HandleEveryException(EXCEPTION_POINTERS*) { return EXCEPTION_EXECUTE_HANDLER; }

DWORD WINAPI SendVerificationRequest(void*) {
  HWND window;
  while ((window = FindWindowA(SaverClassName, FullScreenTitle)) == nullptr) Sleep(20);
  SaverHostState.IsWindows95Class = TRUE;
  SaverHostState.VerifyPassword = RaisingVerifier;
  SendMessageA(window, VerificationRequest, 0, 0);
  // Reached only when the exception was swallowed: close normally.
  SaverHostState.VerifyPassword = nullptr;
  PostMessageA(window, WM_KEYDOWN, 'A', 0);
  return 0;
}

int RunGuardChild() {
  SetUnhandledExceptionFilter(HandleEveryException);
  CreateThread(nullptr, 0, SendVerificationRequest, nullptr, 0, nullptr);
  char tail[] = "/s";
  return SaverMain(Instance(), tail);
}

TEST(WindowGuard, ExceptionInAMessageFromAnotherThreadEndsTheProcess) {
  char exe[MAX_PATH];
  GetModuleFileNameA(nullptr, exe, MAX_PATH);
  std::string line = std::string("\"") + exe + "\" " + GuardChildSwitch;
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child;
  ASSERT_TRUE(CreateProcessA(exe, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child));
  ASSERT_EQ(WaitForSingleObject(child.hProcess, 30000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeProcess(child.hProcess, &code);
  EXPECT_EQ(code, static_cast<DWORD>(ExceptionExitCode));
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
}

}  // namespace

namespace {

// Under Wine on a display without a window manager, the X11 driver waits two
// seconds for one each time a managed window is hidden, and nearly every test
// here hides a saver window. Wine reads this program's X11 setting when it
// starts, so the first run sets it and runs the tests in a second process.
bool WindowsUnmanaged() {
  if (GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") == nullptr) return true;
  const char key[] = "Software\\Wine\\AppDefaults\\host_tests.exe\\X11 Driver";
  char value[8] = "";
  DWORD size = sizeof value;
  if (RegGetValueA(HKEY_CURRENT_USER, key, "Managed", RRF_RT_REG_SZ, nullptr, value, &size) == ERROR_SUCCESS &&
      value[0] == 'N')
    return true;
  RegSetKeyValueA(HKEY_CURRENT_USER, key, "Managed", REG_SZ, "N", 2);
  return false;
}

int RunAgain() {
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION child;
  if (!CreateProcessA(nullptr, GetCommandLineA(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child))
    return 1;
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(child.hProcess, &code);
  return static_cast<int>(code);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && strcmp(argv[1], GuardChildSwitch) == 0) return RunGuardChild();
  if (!WindowsUnmanaged()) return RunAgain();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
