// Reading the next picture's file ahead: all of it (up to its bound), given
// up at once for another file or a close, also on a slow drive, and a file
// that cannot be read is only a read that failed.
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "read_ahead.h"
#include "win/clock.h"

using namespace read_ahead;

namespace {

std::wstring TempFile(const wchar_t* name, size_t bytes) {
  wchar_t folder[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  const std::wstring path = std::wstring(folder) + name;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  std::vector<char> data(bytes, 'x');
  DWORD written = 0;
  WriteFile(file, data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
  CloseHandle(file);
  return path;
}

ReadAheadStatus WaitFinished(const ReadAhead& reader, double seconds) {
  const double end = win::Seconds() + seconds;
  ReadAheadStatus status = reader.Status();
  while (!status.finished && win::Seconds() < end) {
    Sleep(5);
    status = reader.Status();
  }
  return status;
}

TEST(ReadAhead, ReadsTheWholeFileInTheBackground) {
  const std::wstring path = TempFile(L"read_ahead_whole.jpg", 3 * ReadAheadChunk + 123);
  ReadAhead reader;
  reader.Start(path);
  const ReadAheadStatus status = WaitFinished(reader, 5);
  EXPECT_TRUE(status.finished);
  EXPECT_FALSE(status.failed);
  EXPECT_EQ(status.path, path);
  EXPECT_EQ(status.bytes, 3 * ReadAheadChunk + 123u);
  DeleteFileW(path.c_str());
}

TEST(ReadAhead, AFileThatCannotBeReadIsOnlyAFailedRead) {
  ReadAhead reader;
  reader.Start(L"Z:\\no such folder\\missing.jpg");
  const ReadAheadStatus status = WaitFinished(reader, 5);
  EXPECT_TRUE(status.finished);
  EXPECT_TRUE(status.failed);
  EXPECT_EQ(status.bytes, 0u);
}

TEST(ReadAhead, ASlowReadIsGivenUpAtOnceForTheNextFileOrAClose) {
  const std::wstring slow = TempFile(L"read_ahead_slow.jpg", 8 * ReadAheadChunk);
  const std::wstring next = TempFile(L"read_ahead_next.jpg", 1000);
  {
    ReadAhead reader(2 * 1024 * 1024);  // a drive that reads 2 MB/s: four seconds for this file
    reader.Start(slow);
    Sleep(300);
    const ReadAheadStatus partway = reader.Status();
    EXPECT_FALSE(partway.finished);
    EXPECT_GT(partway.bytes, 0u);
    EXPECT_LT(partway.bytes, 2u * ReadAheadChunk) << "faster than the drive's rate";
    reader.Start(next);
    const ReadAheadStatus status = WaitFinished(reader, 2);
    EXPECT_EQ(status.path, next);
    EXPECT_TRUE(status.finished);
    EXPECT_EQ(status.bytes, 1000u);

    reader.Start(slow);
    Sleep(100);
    const double start = win::Seconds();
    reader.Stop();  // as a key ends the show mid-read
    EXPECT_LT(win::Seconds() - start, 0.2) << "the close waited for the read";
  }
  DeleteFileW(slow.c_str());
  DeleteFileW(next.c_str());
}

}  // namespace
