#include "path.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cwctype>
#endif

namespace text {
namespace {

size_t LastSeparator(std::wstring_view path) { return path.find_last_of(L"\\/"); }

}  // namespace

std::wstring FolderOf(std::wstring_view path) {
  const size_t slash = LastSeparator(path);
  if (slash == std::wstring_view::npos) return {};
  return std::wstring(path.substr(0, slash == 2 && path[1] == L':' ? 3 : slash));
}

std::wstring NameOf(std::wstring_view path) {
  const size_t slash = LastSeparator(path);
  return std::wstring(slash == std::wstring_view::npos ? path : path.substr(slash + 1));
}

std::wstring TemporaryNameBeside(std::wstring_view path, std::wstring_view tag) {
  const size_t slash = LastSeparator(path);
  const std::wstring_view folder = slash == std::wstring_view::npos ? std::wstring_view() : path.substr(0, slash + 1);
  const std::wstring_view name = slash == std::wstring_view::npos ? path : path.substr(slash + 1);
  std::wstring result(folder);
  result += L'~';
  result += name;
  result += L'.';
  result += tag;
  result += L".tmp";
  return result;
}

std::wstring PathKey(std::wstring_view path) {
  std::wstring key(path);
  if (key.empty()) return key;
#ifdef _WIN32
  // The invariant upper-casing, unit by unit (no LCMAP_LINGUISTIC_CASING):
  // the mapping CompareStringOrdinal and the file systems use.
  const int length = static_cast<int>(path.size());
  if (LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, path.data(), length, key.data(), length, nullptr, nullptr,
                    0) == length)
    return key;
  key.assign(path);  // not expected (the mapping keeps the length): the rule's ASCII part still holds
  for (wchar_t& c : key)
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
#else
  for (wchar_t& c : key) c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
#endif
  return key;
}

bool SamePath(std::wstring_view a, std::wstring_view b) { return a.size() == b.size() && PathKey(a) == PathKey(b); }

bool EndsWithPathEnding(std::wstring_view name, std::wstring_view ending) {
  return name.size() >= ending.size() && SamePath(name.substr(name.size() - ending.size()), ending);
}

#ifdef _WIN32
std::wstring ModuleFolder() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};
  std::wstring folder(path, length);
  return folder.substr(0, folder.find_last_of(L'\\') + 1);
}
#endif

}  // namespace text
