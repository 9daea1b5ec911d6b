// How the rendition store names its files. Portable: a rendition's name is a
// hash of its original's path (any case) and a hash of the original's size
// and last-write time, so that a changed original gets a new name and every
// name is short, plain ASCII and the same in every process.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace renditions {

// 64-bit FNV-1a over the path's UTF-16 units, ASCII letters lower-cased
// (Windows paths ignore case; other letters are rare enough in a key that a
// second name for the same file costs only one more rendition).
inline uint64_t PathHash(std::wstring_view path) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (wchar_t c : path) {
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    if (c == L'/') c = L'\\';
    const auto unit = static_cast<uint16_t>(c);
    for (int shift = 0; shift < 16; shift += 8) {
      hash ^= (unit >> shift) & 0xFF;
      hash *= 0x100000001b3ull;
    }
  }
  return hash;
}

// 32 bits of the original's size and last-write time (FILETIME ticks).
inline uint32_t VersionHash(uint64_t size, uint64_t writeTime) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (uint64_t value : {size, writeTime})
    for (int shift = 0; shift < 64; shift += 8) {
      hash ^= (value >> shift) & 0xFF;
      hash *= 0x100000001b3ull;
    }
  return static_cast<uint32_t>(hash ^ (hash >> 32));
}

inline std::string Hex(uint64_t value, int digits) {
  std::string text(static_cast<size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, value >>= 4) text[static_cast<size_t>(i)] = "0123456789abcdef"[value & 15];
  return text;
}

// "<16 hex digits of the path>-<8 of the version><ending>": 25 characters
// and the ending.
inline std::string RenditionName(uint64_t pathHash, uint32_t versionHash, std::string_view ending) {
  return Hex(pathHash, 16) + "-" + Hex(versionHash, 8) + std::string(ending);
}

// Every rendition of one original starts with this.
inline std::string RenditionPrefix(uint64_t pathHash) { return Hex(pathHash, 16) + "-"; }

// The longest rendition name: the prefix, the version, the longest ending
// (".bmp") and room for a temporary suffix.
constexpr size_t RenditionNameLength = 16 + 1 + 8 + 4;

}  // namespace renditions
