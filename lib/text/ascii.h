// ASCII-only case and blanks: the rules of the album files' keywords and of
// the picture endings, which are plain ASCII whatever the user's language.
// Portable C++, header only. (Paths compare by their own rule: path.h.)
#pragma once
#include <string>
#include <string_view>

namespace text {

// A to Z become a to z; everything else stays.
constexpr wchar_t AsciiLower(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; }
constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::wstring AsciiLower(std::wstring_view s) {
  std::wstring out(s);
  for (wchar_t& c : out) c = AsciiLower(c);
  return out;
}

// The ASCII text in lower case, widened ("BMP" -> L"bmp").
inline std::wstring AsciiLowerWide(std::string_view s) {
  std::wstring out;
  out.reserve(s.size());
  for (char c : s) out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(AsciiLower(c))));
  return out;
}

// Equal when only the case of A to Z differs.
inline bool EqualsAsciiNoCase(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

// Equal to an ASCII text when only the case of A to Z differs.
inline bool EqualsAsciiNoCase(std::wstring_view a, std::string_view ascii) {
  if (a.size() != ascii.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != static_cast<wchar_t>(static_cast<unsigned char>(AsciiLower(ascii[i])))) return false;
  return true;
}

constexpr bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

// Without the spaces and tabs at either end.
inline std::wstring_view TrimBlanks(std::wstring_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace text
