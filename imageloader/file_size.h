// Opening a file to decode and finding its size, portable and 64-bit on
// every platform.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>

namespace file_size {

// The file's size in bytes, leaving the position at the start; false when
// the file cannot be sought.
inline bool SizeAndRewind(std::FILE* file, uint64_t& size) {
#ifdef _WIN32
  if (_fseeki64(file, 0, SEEK_END) != 0) return false;
  const long long end = _ftelli64(file);
#else
  if (fseeko(file, 0, SEEK_END) != 0) return false;
  const long long end = ftello(file);
#endif
  if (end < 0) return false;
  size = static_cast<uint64_t>(end);
  std::rewind(file);
  return true;
}

struct FileClose {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileClose>;

// The file at the path opened for reading, with its size; null when the path
// is null or empty or the file cannot be opened or sought.
inline File OpenWithSize(const char* path, uint64_t& size) {
  if (!path || !*path) return nullptr;
  File file(std::fopen(path, "rb"));
  if (!file || !SizeAndRewind(file.get(), size)) return nullptr;
  return file;
}

}  // namespace file_size
