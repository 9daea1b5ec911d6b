// The password verifier and password change, with stand-ins for PASSWORD.CPL
// and MPR.DLL. Windows-95-class behaviour is reached by setting the host state.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "host/password.h"
#include "host/saver_host.h"
#include "message_pump.h"
#include "slideshow/slideshow.h"

namespace {

std::string Env(const char* name) {
  char value[4096] = "";
  GetEnvironmentVariableA(name, value, sizeof value);
  return value;
}

std::string DoublesFolder(const char* variant) {
  char exe[MAX_PATH];
  GetModuleFileNameA(nullptr, exe, MAX_PATH);
  std::string path = exe;
  path.resize(path.rfind('\\'));                        // tests\password
  path.resize(path.rfind('\\'));                        // tests
  return path + "\\doubles\\password\\" + variant;
}

BOOL ScreenSaverRunning() {
  BOOL running = FALSE;
  SystemParametersInfoA(SPI_GETSCREENSAVERRUNNING, 0, &running, 0);
  return running;
}

std::string WindowText(HWND window) {
  char text[64];
  wsprintfA(text, "%p", static_cast<void*>(window));
  return text;
}

// Each test runs with HKEY_CURRENT_USER mapped to an empty scratch key, the
// stand-ins chosen by folder, and the host in the state the test sets.
class PasswordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegDeleteTreeA(HKEY_CURRENT_USER, kScratch);
    ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, kScratch, &scratch_), ERROR_SUCCESS);
    ASSERT_EQ(RegOverridePredefKey(HKEY_CURRENT_USER, scratch_), ERROR_SUCCESS);
    SaverHostState = HostState{};
    SaverHostState.LastCheckTick = NoCheckYet;
    SaverHostState.IsWindows95Class = TRUE;
    SetEnvironmentVariableA("PASSWORD_DOUBLE_CALLS", nullptr);
    SetEnvironmentVariableA("PASSWORD_DOUBLE_ANSWER", nullptr);
    UseStandIns("verifier");
  }
  void TearDown() override {
    UnloadPasswordVerifier();
    SaverHostState.IsWindows95Class = TRUE;
    SetScreenSaverRunning(FALSE);
    SaverHostState = HostState{};
    SetDllDirectoryA(nullptr);
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    RegCloseKey(scratch_);
    RegDeleteTreeA(HKEY_CURRENT_USER, kScratch);
  }

  void UseStandIns(const char* variant) { SetDllDirectoryA(DoublesFolder(variant).c_str()); }

  // Writes "ScreenSaveUsePassword" under Control Panel\Desktop of the scratch key.
  void SetFlag(DWORD type, const void* data, DWORD size) {
    HKEY desktop;
    ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "Control Panel\\Desktop", &desktop), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(desktop, "ScreenSaveUsePassword", 0, type,
                             static_cast<const BYTE*>(data), size),
              ERROR_SUCCESS);
    RegCloseKey(desktop);
  }
  void SetFlagOn() {
    DWORD one = 1;
    SetFlag(REG_DWORD, &one, sizeof one);
  }

  static constexpr const char* kScratch = "Software\\PellmarSlideShowTests\\Password";
  HKEY scratch_ = nullptr;
};

TEST_F(PasswordTest, RegistryFlagDecidesWhetherAPasswordIsInForce) {
  struct Case {
    const char* name;
    bool createKey;
    DWORD type;
    std::vector<BYTE> data;  // empty with createKey: the key without the value
    bool inForce;
  };
  const std::vector<Case> cases = {
      {"no key", false, REG_NONE, {}, false},
      {"no value", true, REG_NONE, {}, false},
      {"REG_DWORD 0", true, REG_DWORD, {0, 0, 0, 0}, false},
      {"REG_DWORD 1", true, REG_DWORD, {1, 0, 0, 0}, true},
      {"REG_BINARY 1 byte", true, REG_BINARY, {1}, true},
      {"REG_BINARY 2 bytes, high", true, REG_BINARY, {0, 7}, true},
      {"REG_BINARY 3 bytes", true, REG_BINARY, {0, 0, 1}, true},
      {"REG_BINARY 4 bytes, last", true, REG_BINARY, {0, 0, 0, 0x80}, true},
      {"REG_BINARY 4 zero bytes", true, REG_BINARY, {0, 0, 0, 0}, false},
      {"REG_SZ \"0\": the type is not examined", true, REG_SZ, {'0', 0}, true},
      {"longer than 4 bytes", true, REG_BINARY, {1, 1, 1, 1, 1}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RegDeleteTreeA(HKEY_CURRENT_USER, "Control Panel");
    if (c.createKey) {
      HKEY desktop;
      ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "Control Panel\\Desktop", &desktop), ERROR_SUCCESS);
      RegCloseKey(desktop);
      if (!c.data.empty()) SetFlag(c.type, c.data.data(), static_cast<DWORD>(c.data.size()));
    }
    LoadPasswordVerifier();
    EXPECT_EQ(SaverHostState.VerifyPassword != nullptr, c.inForce);
    EXPECT_EQ(SaverHostState.VerifierModule != nullptr, c.inForce);
    EXPECT_EQ(GetModuleHandleA("PASSWORD.CPL") != nullptr, c.inForce);
    EXPECT_EQ(ScreenSaverRunning(), c.inForce ? TRUE : FALSE);
    UnloadPasswordVerifier();
    EXPECT_EQ(SaverHostState.VerifyPassword, nullptr);
    EXPECT_EQ(GetModuleHandleA("PASSWORD.CPL"), nullptr);
    EXPECT_FALSE(ScreenSaverRunning());
  }
}

TEST_F(PasswordTest, VerifierMissingOrWithoutItsEntryMeansNoPassword) {
  SetFlagOn();
  for (const char* variant : {"no-entry", "mpr" /* a folder without PASSWORD.CPL */}) {
    SCOPED_TRACE(variant);
    UseStandIns(variant);
    LoadPasswordVerifier();
    EXPECT_EQ(SaverHostState.VerifyPassword, nullptr);
    EXPECT_EQ(SaverHostState.VerifierModule, nullptr);
    EXPECT_EQ(GetModuleHandleA("PASSWORD.CPL"), nullptr) << "library freed again";
    EXPECT_FALSE(ScreenSaverRunning()) << "running state untouched";
  }
}

TEST_F(PasswordTest, UnloadWhenNothingIsLoadedAndTwiceDoesNothing) {
  SetScreenSaverRunning(TRUE);  // left as it is by an unload with nothing loaded
  UnloadPasswordVerifier();
  EXPECT_TRUE(ScreenSaverRunning());
  SetScreenSaverRunning(FALSE);

  SetFlagOn();
  LoadPasswordVerifier();
  ASSERT_NE(SaverHostState.VerifyPassword, nullptr);
  UnloadPasswordVerifier();
  SetScreenSaverRunning(TRUE);
  UnloadPasswordVerifier();
  EXPECT_TRUE(ScreenSaverRunning()) << "the second unload switched the running state";
}

TEST_F(PasswordTest, NtClassSystemsCallNothing) {
  SetFlagOn();
  SaverHostState.IsWindows95Class = FALSE;
  LoadPasswordVerifier();
  EXPECT_EQ(SaverHostState.VerifyPassword, nullptr);
  EXPECT_EQ(GetModuleHandleA("PASSWORD.CPL"), nullptr);
  SetScreenSaverRunning(TRUE);
  EXPECT_FALSE(ScreenSaverRunning());

  UseStandIns("mpr");
  EXPECT_EQ(SaverMain(GetModuleHandleA(nullptr), const_cast<LPSTR>("/a 12")), -1);
  EXPECT_EQ(Env("PASSWORD_DOUBLE_CALLS"), "");
}

TEST_F(PasswordTest, VerifierAnswersForTheSaverWindow) {
  SetFlagOn();
  LoadPasswordVerifier();
  ASSERT_NE(SaverHostState.VerifyPassword, nullptr);
  HWND window = GetDesktopWindow();
  SetEnvironmentVariableA("PASSWORD_DOUBLE_ANSWER", "1");
  EXPECT_TRUE(SaverHostState.VerifyPassword(window));
  SetEnvironmentVariableA("PASSWORD_DOUBLE_ANSWER", "0");
  EXPECT_FALSE(SaverHostState.VerifyPassword(window));
  EXPECT_EQ(Env("PASSWORD_DOUBLE_CALLS"),
            "verify " + WindowText(window) + ";verify " + WindowText(window) + ";");
}

TEST_F(PasswordTest, PasswordChangeCallsThePlatformOnceAndFreesIt) {
  UseStandIns("mpr");
  HWND parent = reinterpret_cast<HWND>(static_cast<UINT_PTR>(0x1234));
  ChangeSaverPassword(parent);
  EXPECT_EQ(Env("PASSWORD_DOUBLE_CALLS"), "change SCRSAVE " + WindowText(parent) + " 0 0;");
  EXPECT_EQ(GetModuleHandleA("MPR.DLL"), nullptr) << "freed after the one call";

  UseStandIns("no-entry");  // no MPR.DLL there: nothing happens
  SetEnvironmentVariableA("PASSWORD_DOUBLE_CALLS", nullptr);
  ChangeSaverPassword(parent);
  EXPECT_EQ(Env("PASSWORD_DOUBLE_CALLS"), "");
}

TEST_F(PasswordTest, ChangeModeUsesTheGivenWindowOrTheForegroundWindow) {
  UseStandIns("mpr");
  HWND parent = CreateWindowExA(0, "STATIC", "parent", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr,
                                nullptr, nullptr, nullptr);
  ASSERT_NE(parent, nullptr);
  char operand[32];
  wsprintfA(operand, "%u", static_cast<unsigned>(reinterpret_cast<UINT_PTR>(parent)));
  EXPECT_EQ(RunChangePassword(operand), 0);
  const HWND foreground = GetForegroundWindow();
  char notAWindow[] = "1234567";
  EXPECT_EQ(RunChangePassword(notAWindow), 0);
  EXPECT_EQ(Env("PASSWORD_DOUBLE_CALLS"), "change SCRSAVE " + WindowText(parent) + " 0 0;" +
                                              "change SCRSAVE " + WindowText(foreground) + " 0 0;");
  DestroyWindow(parent);
}


// A full-screen saver window of the real class, driven by real input.
class ProtectedSaverTest : public PasswordTest {
 protected:
  void SetUp() override {
    PasswordTest::SetUp();
    SetFlagOn();
    LoadPasswordVerifier();
    ASSERT_NE(SaverHostState.VerifyPassword, nullptr);
    WNDCLASSA saverClass = {};
    saverClass.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_OWNDC;
    saverClass.lpfnWndProc = SaverWindowProc;
    saverClass.hInstance = GetModuleHandleA(nullptr);
    saverClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    saverClass.lpszClassName = "WindowsScreenSaverClass";
    RegisterClassA(&saverClass);
    SetCursorPos(100, 100);
    window_ = CreateWindowExA(WS_EX_TOPMOST, "WindowsScreenSaverClass", "Screen Saver",
                              WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, 640,
                              480, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(window_, nullptr);
    SaverHostState.SaverWindow = window_;
    SetForegroundWindow(window_);
    SetFocus(window_);
    Pump(100);
  }
  void TearDown() override {
    if (IsWindow(window_)) DestroyWindow(window_);
    Pump(50);
    PasswordTest::TearDown();
  }

  static void PressKey() {
    INPUT input[2] = {};
    input[0].type = input[1].type = INPUT_KEYBOARD;
    input[0].ki.wVk = input[1].ki.wVk = VK_SHIFT;
    input[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, input, sizeof(INPUT));
  }
  int VerifierCalls() const {
    const std::string calls = Env("PASSWORD_DOUBLE_CALLS");
    int count = 0;
    for (size_t at = calls.find("verify " + WindowText(window_)); at != std::string::npos;
         at = calls.find("verify", at + 1))
      ++count;
    return count;
  }

  HWND window_ = nullptr;
};

TEST_F(ProtectedSaverTest, RefusedPasswordKeepsTheSaverRunningAndAcceptedOneClosesIt) {
  SetEnvironmentVariableA("PASSWORD_DOUBLE_ANSWER", "0");
  PressKey();
  Pump(300);
  EXPECT_EQ(VerifierCalls(), 1);
  EXPECT_TRUE(IsWindow(window_)) << "closed without the verifier's consent";
  EXPECT_EQ(GetCursor(), nullptr) << "cursor shown after a refused password";

  SetEnvironmentVariableA("PASSWORD_DOUBLE_ANSWER", "1");
  PressKey();
  Pump(300);
  EXPECT_EQ(VerifierCalls(), 2);
  EXPECT_FALSE(IsWindow(window_));
}

TEST_F(ProtectedSaverTest, CloseRequestsQueuedDuringACheckAreDropped) {
  SetEnvironmentVariableA("PASSWORD_DOUBLE_ANSWER", "0");
  PressKey();
  SetCursorPos(120, 120);  // a mouse move far beyond the threshold, queued behind the key
  mouse_event(MOUSEEVENTF_LEFTDOWN, 0, 0, 0, 0);
  mouse_event(MOUSEEVENTF_LEFTUP, 0, 0, 0, 0);
  Pump(150);
  EXPECT_EQ(VerifierCalls(), 1);
  EXPECT_TRUE(IsWindow(window_));
}

TEST_F(ProtectedSaverTest, NoInputClosesAProtectedSaverWithoutTheVerifier) {
  SetEnvironmentVariableA("PASSWORD_DOUBLE_ANSWER", "0");
  for (UINT message : {WM_KEYDOWN, WM_SYSKEYDOWN, WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN}) {
    PostMessageA(window_, message, 0, 0);
    Pump(250);  // past the pause that follows a refused check
  }
  PostMessageA(window_, WM_ACTIVATEAPP, FALSE, 0);
  Pump(250);
  PostMessageA(window_, WM_POWERBROADCAST, 0, 0);
  Pump(250);
  PostMessageA(window_, WM_CLOSE, 0, 0);
  Pump(250);
  EXPECT_TRUE(IsWindow(window_));
  EXPECT_EQ(VerifierCalls(), 8);
}

}  // namespace
