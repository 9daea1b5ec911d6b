// Saving albums atomically: a write that fails midway leaves the old file
// whole and no temporary file behind.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "scratch_files.h"
#include "win/file_io.h"

namespace albummaker {
namespace {

class SaveTest : public testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    folder_ = std::wstring(temp) + L"pellmar_albums_io_" + std::to_wstring(GetCurrentProcessId()) + L"\\";
    CreateDirectoryW(folder_.c_str(), nullptr);
  }
  void TearDown() override {
    for (const std::wstring& name : Files()) DeleteFileW((folder_ + name).c_str());
    RemoveDirectoryW(folder_.c_str());
  }
  std::vector<std::wstring> Files() const { return FilesIn(folder_); }
  std::string Read(const std::wstring& name) const {
    std::string bytes;
    EXPECT_EQ(win::ReadWholeFile(folder_ + name, 1 << 24, bytes), 0u);
    return bytes;
  }
  std::wstring folder_;
};

TEST_F(SaveTest, WritesNewAndReplacesOldFiles) {
  const std::wstring path = folder_ + L"album.abm";
  ASSERT_EQ(win::SaveFileAtomically(path, "first"), 0u);
  EXPECT_EQ(Read(L"album.abm"), "first");
  ASSERT_EQ(win::SaveFileAtomically(path, "second, longer"), 0u);
  EXPECT_EQ(Read(L"album.abm"), "second, longer");
  EXPECT_EQ(Files(), std::vector<std::wstring>{L"album.abm"});
}

// The disk fills after the first chunk: the old album stays as it was.
TEST_F(SaveTest, FailedWriteLeavesTheOldFile) {
  const std::wstring path = folder_ + L"album.abm";
  ASSERT_EQ(win::SaveFileAtomically(path, "old album\r\n"), 0u);
  const std::string large(3 * win::SaveChunkBytes + 10, 'x');
  int chunks = 0;
  const win::ChunkWriter fullDisk = [&](HANDLE file, const char* data, DWORD size) {
    if (chunks++ == 1) {
      SetLastError(ERROR_DISK_FULL);
      return false;
    }
    DWORD written = 0;
    return WriteFile(file, data, size, &written, nullptr) && written == size;
  };
  EXPECT_EQ(win::SaveFileAtomically(path, large, fullDisk), static_cast<DWORD>(ERROR_DISK_FULL));
  EXPECT_EQ(chunks, 2);
  EXPECT_EQ(Read(L"album.abm"), "old album\r\n");
  EXPECT_EQ(Files(), std::vector<std::wstring>{L"album.abm"});
}

// A file the save cannot replace (read-only) is left alone, and so is nothing else.
TEST_F(SaveTest, ReadOnlyFileIsNotReplaced) {
  const std::wstring path = folder_ + L"locked.abm";
  ASSERT_EQ(win::SaveFileAtomically(path, "kept"), 0u);
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY);
  EXPECT_NE(win::SaveFileAtomically(path, "lost?"), 0u);
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(Read(L"locked.abm"), "kept");
  EXPECT_EQ(Files(), std::vector<std::wstring>{L"locked.abm"});
}

TEST_F(SaveTest, ReadReportsMissingAndTooLarge) {
  std::string bytes;
  EXPECT_TRUE(win::IsMissing(win::ReadWholeFile(folder_ + L"none.abm", 100, bytes)));
  ASSERT_EQ(win::SaveFileAtomically(folder_ + L"big.abm", std::string(101, 'a')), 0u);
  EXPECT_EQ(win::ReadWholeFile(folder_ + L"big.abm", 100, bytes), static_cast<DWORD>(ERROR_FILE_TOO_LARGE));
  EXPECT_EQ(win::ReadWholeFile(folder_ + L"big.abm", 101, bytes), 0u);
}

}  // namespace
}  // namespace albummaker
