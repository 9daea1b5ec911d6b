// Text in the system's ANSI code page, as the saver passes paths and as
// album files may be written, to the wide form the file functions take.
#pragma once
#include <windows.h>

#include <climits>
#include <string>
#include <string_view>

namespace win {

// The wide form of `text` (no terminator needed); empty when the text is
// empty, too long for the conversion call, or does not convert.
inline std::wstring WideFromAnsi(std::string_view text) {
  if (text.empty() || text.size() > INT_MAX) return {};
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<size_t>(length), L'\0');
  if (MultiByteToWideChar(CP_ACP, 0, text.data(), size, wide.data(), length) != length) return {};
  return wide;
}

// `text` in the ANSI code page when it holds every character exactly (no
// look-alike stands in for a missing one); false otherwise.
inline bool AnsiExactly(std::wstring_view text, std::string& narrow) {
  narrow.clear();
  if (text.empty()) return true;
  if (text.size() > INT_MAX) return false;
  const bool utf8 = GetACP() == CP_UTF8;  // takes no default-character check
  const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  const int size = static_cast<int>(text.size());
  BOOL usedDefault = FALSE;
  const int length =
      WideCharToMultiByte(CP_ACP, flags, text.data(), size, nullptr, 0, nullptr, utf8 ? nullptr : &usedDefault);
  if (length <= 0 || usedDefault) return false;
  narrow.resize(static_cast<size_t>(length));
  return WideCharToMultiByte(CP_ACP, flags, text.data(), size, narrow.data(), length, nullptr,
                             utf8 ? nullptr : &usedDefault) == length &&
         !usedDefault;
}

// The short (8.3) form of an existing path; empty when the file system has none.
inline std::wstring ShortPathOf(const std::wstring& path) {
  const DWORD size = GetShortPathNameW(path.c_str(), nullptr, 0);
  if (size == 0) return {};
  std::wstring shortPath(size, L'\0');
  const DWORD length = GetShortPathNameW(path.c_str(), shortPath.data(), size);
  if (length == 0 || length >= size) return {};
  shortPath.resize(length);
  return shortPath;
}

}  // namespace win
