// The small shared helpers of lib/: paths and the one rule for whether two
// paths are the same file, the live counts the owners keep (seen to move on a
// leak made on purpose, and shared by every module through the named block),
// the scoped window DC and selection, and the late-bound table.
#include <gtest/gtest.h>
#include <windows.h>

#include "text/ascii.h"
#include "text/path.h"
#include "win/late_bound.h"
#include "win/live_objects.h"
#include "win/scoped_handles.h"

namespace {

TEST(Paths, FolderAndName) {
  struct Case {
    const wchar_t* path;
    const wchar_t* folder;
    const wchar_t* name;
  };
  const Case cases[] = {
      {L"C:\\Photos\\a.jpg", L"C:\\Photos", L"a.jpg"},
      {L"C:\\a.jpg", L"C:\\", L"a.jpg"},
      {L"C:/Photos/Summer/b.png", L"C:/Photos/Summer", L"b.png"},
      {L"\\\\server\\share\\c.bmp", L"\\\\server\\share", L"c.bmp"},
      {L"d.gif", L"", L"d.gif"},
      {L"C:\\Photos\\", L"C:\\Photos", L""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text::FolderOf(c.path), c.folder) << c.path;
    EXPECT_EQ(text::NameOf(c.path), c.name) << c.path;
  }
  EXPECT_EQ(text::TemporaryNameBeside(L"C:\\Albums\\trip.abm", L"12-34"), L"C:\\Albums\\~trip.abm.12-34.tmp");
  EXPECT_EQ(text::TemporaryNameBeside(L"trip.abm", L"1"), L"~trip.abm.1.tmp");
}

// The rule is the system's own for file names: it must agree with
// CompareStringOrdinal (ignoring case) on letters beyond ASCII too, where an
// ASCII-only or a lower-casing rule would not.
TEST(Paths, SamePathAgreesWithTheSystemsOrdinalRule) {
  const std::wstring pairs[][2] = {
      {L"C:\\Photos\\A.JPG", L"c:\\photos\\a.jpg"},
      {L"C:\\\u00C9t\u00E9\\x.png", L"c:\\\u00E9T\u00C9\\X.PNG"},  // Été / éTÉ
      {L"\u0416\u0443\u043A.bmp", L"\u0436\u0423\u041A.BMP"},       // Cyrillic
      {L"a.jpg", L"a.jpeg"},
      {L"C:\\a\\b.jpg", L"C:\\a/b.jpg"},  // another spelling, not the same name
      {L"stra\u00DFe.jpg", L"STRASSE.JPG"},  // no linguistic folding
      {L"\u212A.jpg", L"k.jpg"},             // the Kelvin sign lower-cases to k, yet names another file
      {L"\u0131.jpg", L"I.JPG"},             // dotless i
  };
  for (const auto& pair : pairs) {
    const bool system = CompareStringOrdinal(pair[0].c_str(), -1, pair[1].c_str(), -1, TRUE) == CSTR_EQUAL;
    EXPECT_EQ(text::SamePath(pair[0], pair[1]), system) << static_cast<int>(&pair - pairs);
    EXPECT_EQ(text::PathKey(pair[0]) == text::PathKey(pair[1]), system) << static_cast<int>(&pair - pairs);
  }
  EXPECT_TRUE(text::SamePath(L"C:\\\u00C9t\u00E9", L"c:\\\u00E9T\u00C9"));
  // Two files on the disk, which a lower-casing rule (Windows lower-cases the
  // Kelvin sign to k) would take for one.
  EXPECT_FALSE(text::SamePath(L"\u212A.jpg", L"k.jpg"));
  EXPECT_TRUE(text::EndsWithPathEnding(L"Trip.ABM", L".abm"));
  EXPECT_FALSE(text::EndsWithPathEnding(L"abm", L".abm"));
}

TEST(Text, AsciiCaseAndBlanks) {
  EXPECT_EQ(text::TrimBlanks(L" \t order = listed \t"), L"order = listed");
  EXPECT_EQ(text::TrimBlanks(L" \t "), L"");
  EXPECT_TRUE(text::EqualsAsciiNoCase(L"Shuffled", L"sHUFFLED"));
  EXPECT_FALSE(text::EqualsAsciiNoCase(L"\u00C9", L"\u00E9"));  // keywords are ASCII: É is not é here
  EXPECT_EQ(text::AsciiLower(std::wstring_view(L"A.JPG \u00C9")), L"a.jpg \u00C9");
  EXPECT_EQ(text::AsciiLowerWide(".BMP"), L".bmp");
}

// A leak made on purpose shows in the count, and freeing it brings the count
// back; every kind the owners keep is seen to move.
TEST(LiveObjects, ALeakMadeOnPurposeIsCounted) {
  const win::LiveSnapshot start = win::TakeLiveSnapshot();
  auto* leaked = new win::GdiObject<HBITMAP>(CreateBitmap(4, 4, 1, 32, nullptr));
  ASSERT_NE(leaked->get(), nullptr);
  EXPECT_EQ(win::TakeLiveSnapshot()[win::LiveKind::GdiObject], start[win::LiveKind::GdiObject] + 1);
  EXPECT_NE(win::TakeLiveSnapshot(), start);
  delete leaked;
  EXPECT_EQ(win::TakeLiveSnapshot(), start);

  {
    win::KernelObject event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    win::FileHandle file(CreateFileW(L"lib_test_counted.tmp", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                     FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    win::LoadedModule module(LoadLibraryW(L"gdi32.dll"));
    win::GlobalMemory memory(GlobalAlloc(GMEM_MOVEABLE, 16));
    win::MemoryDc memoryDc;
    win::WindowDc screen(nullptr);
    win::RegistryKey key;
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, &opened) == ERROR_SUCCESS) key.reset(opened);
    WIN32_FIND_DATAW found;
    win::FindHandle search(FindFirstFileW(L"C:\\windows\\*", &found));
    const win::LiveSnapshot held = win::TakeLiveSnapshot();
    EXPECT_EQ(held[win::LiveKind::KernelHandle], start[win::LiveKind::KernelHandle] + 2);
    EXPECT_EQ(held[win::LiveKind::Module], start[win::LiveKind::Module] + 1);
    EXPECT_EQ(held[win::LiveKind::GlobalMemory], start[win::LiveKind::GlobalMemory] + 1);
    EXPECT_EQ(held[win::LiveKind::DeviceContext], start[win::LiveKind::DeviceContext] + 2);
    EXPECT_EQ(held[win::LiveKind::RegistryKey], start[win::LiveKind::RegistryKey] + 1);
    EXPECT_EQ(held[win::LiveKind::FindHandle], start[win::LiveKind::FindHandle] + 1);
    EXPECT_EQ(held.Handles(), start.Handles() + 4);
    EXPECT_EQ(held.Gdi(), start.Gdi() + 2);
  }
  EXPECT_EQ(win::TakeLiveSnapshot(), start);
}

// Every module of the process counts into one block, which a reader finds
// by the process's id alone (as the soak's sampler does from outside).
TEST(LiveObjects, TheBlockIsFoundByTheProcessId) {
  const win::OtherProcessLiveObjects reader(GetCurrentProcessId());
  ASSERT_TRUE(reader.valid());
  const LONG before = reader.Read()[win::LiveKind::GdiObject];
  const win::GdiObject<HBRUSH> brush(CreateSolidBrush(RGB(1, 2, 3)));
  EXPECT_EQ(reader.Read()[win::LiveKind::GdiObject], before + 1);
  EXPECT_FALSE(win::OtherProcessLiveObjects(0x7FFFFFF0).valid());
}

TEST(ScopedDc, SelectionPutsTheOldObjectBack) {
  win::MemoryDc dc;
  ASSERT_NE(dc.get(), nullptr);
  const HGDIOBJ original = GetCurrentObject(dc.get(), OBJ_BITMAP);
  const win::GdiObject<HBITMAP> bitmap(CreateBitmap(8, 8, 1, 32, nullptr));
  {
    const win::Selection selected(dc.get(), bitmap.get());
    EXPECT_TRUE(selected.ok());
    EXPECT_EQ(GetCurrentObject(dc.get(), OBJ_BITMAP), bitmap.get());
  }
  EXPECT_EQ(GetCurrentObject(dc.get(), OBJ_BITMAP), original);
  const win::Selection nothing(dc.get(), nullptr);
  EXPECT_FALSE(nothing.ok());

  const win::WindowDc screen(nullptr);
  EXPECT_NE(screen.get(), nullptr);
  EXPECT_GT(GetDeviceCaps(screen.get(), LOGPIXELSX), 0);
}

TEST(LateBound, FindsWhatTheSystemHasAndNothingElse) {
  // Present under Wine and on every system the headers declare them for.
  EXPECT_NE(win::late_bound::CreateWaitableTimerExW.InLoaded(), nullptr);
  EXPECT_EQ(win::late_bound::PD_OPENALBUM.InLoaded(), nullptr);  // not loaded in this process
  EXPECT_EQ(win::late_bound::DwmFlush.In(nullptr), nullptr);
  const win::LateBound<decltype(::GetTickCount)> missing{"kernel32.dll", "NoSuchEntryPoint"};
  EXPECT_EQ(missing.InLoaded(), nullptr);
  const win::LateBound<decltype(::GetTickCount)> tick{"kernel32.dll", "GetTickCount"};
  ASSERT_NE(tick.InLoaded(), nullptr);
  EXPECT_NE(tick.InLoaded()(), 0u);
}

}  // namespace
