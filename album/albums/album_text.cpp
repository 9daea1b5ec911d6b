#include "album_text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_set>

#include "pellmar/picture_types.h"
#include "text/ascii.h"
#include "text/path.h"
#include "text/utf8.h"

namespace albums {
namespace {

std::wstring DecodeUtf16(std::string_view bytes, bool bigEndian) {
  std::wstring out;
  out.reserve(bytes.size() / 2);
  char32_t high = 0;  // a high surrogate waiting for its partner (wide wchar_t only)
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto first = static_cast<uint8_t>(bytes[i]), second = static_cast<uint8_t>(bytes[i + 1]);
    const char32_t unit = bigEndian ? (first << 8 | second) : (second << 8 | first);
    if constexpr (sizeof(wchar_t) == 2) {
      out.push_back(static_cast<wchar_t>(unit));
    } else {
      if (high && unit >= 0xDC00 && unit <= 0xDFFF) {
        out.push_back(static_cast<wchar_t>(0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00)));
        high = 0;
        continue;
      }
      if (high) out.push_back(L'\uFFFD');
      high = 0;
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        high = unit;
      } else {
        out.push_back(unit >= 0xDC00 && unit <= 0xDFFF ? L'\uFFFD' : static_cast<wchar_t>(unit));
      }
    }
  }
  if (high) out.push_back(L'\uFFFD');
  return out;
}

using text::AsciiLower;
using text::EqualsAsciiNoCase;
using text::TrimBlanks;

bool IsDriveLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// One value a setting may take, and what it sets.
template <typename Value>
struct Named {
  std::wstring_view name;
  Value value;
};

template <typename Value, size_t N>
void SetNamed(std::wstring_view text, const Named<Value> (&names)[N], Value& value) {
  for (const Named<Value>& named : names)
    if (EqualsAsciiNoCase(text, named.name)) {
      value = named.value;
      return;
    }  // an unknown value leaves the setting as it was
}

// "duration = 1.5": seconds with up to three decimals, kept within the limits.
void SetDuration(std::wstring_view text, int& milliseconds) {
  long long thousandths = 0;
  int decimals = -1;  // -1: no point yet
  bool digits = false;
  for (wchar_t c : text) {
    if (c == L'.' || c == L',') {
      if (decimals >= 0) return;
      decimals = 0;
    } else if (c >= L'0' && c <= L'9') {
      digits = true;
      if (decimals >= 3) continue;  // finer than a millisecond: dropped
      if (thousandths < 1'000'000) thousandths = thousandths * 10 + (c - L'0');
      if (decimals >= 0) ++decimals;
    } else {
      return;
    }
  }
  if (!digits) return;
  for (int d = decimals < 0 ? 0 : decimals; d < 3; ++d) thousandths *= 10;
  milliseconds = static_cast<int>(std::clamp<long long>(thousandths, MinTransitionMs, MaxTransitionMs));
}

constexpr Named<AlbumOrder> Orders[] = {
    {L"listed", AlbumOrder::Listed}, {L"shuffled", AlbumOrder::Shuffled}, {L"shuffle", AlbumOrder::Shuffled}};
constexpr Named<TransitionChoice> Transitions[] = {{L"mixed", TransitionChoice::Mixed},
                                                   {L"crossfade", TransitionChoice::Crossfade},
                                                   {L"wipe", TransitionChoice::Wipe},
                                                   {L"push", TransitionChoice::Push},
                                                   {L"dissolve", TransitionChoice::Dissolve}};
constexpr Named<Motion> Motions[] = {{L"none", Motion::None}, {L"panzoom", Motion::PanZoom}};
constexpr Named<bool> YesNo[] = {{L"yes", true}, {L"no", false}};
constexpr Named<Caption> Captions[] = {
    {L"none", Caption::None}, {L"name", Caption::Name}, {L"date", Caption::Date}, {L"both", Caption::Both}};
constexpr Named<Screens> ScreenChoices[] = {{L"same", Screens::Same}, {L"each", Screens::Each}};

// "order = shuffled", "motion: panzoom" and the like: true when the line is a
// setting (known value or not).
bool ParseSetting(std::wstring_view line, AlbumText& album) {
  size_t keyEnd = 0;
  while (keyEnd < line.size() && AsciiLower(line[keyEnd]) >= L'a' && AsciiLower(line[keyEnd]) <= L'z') ++keyEnd;
  const std::wstring_view key = line.substr(0, keyEnd);
  std::wstring_view rest = TrimBlanks(line.substr(keyEnd));
  if (key.empty() || rest.empty() || (rest.front() != L'=' && rest.front() != L':')) return false;
  const std::wstring_view value = TrimBlanks(rest.substr(1));
  ShowSettings& show = album.show;
  if (EqualsAsciiNoCase(key, L"order"))
    SetNamed(value, Orders, album.order);
  else if (EqualsAsciiNoCase(key, L"transition"))
    SetNamed(value, Transitions, show.transition);
  else if (EqualsAsciiNoCase(key, L"duration"))
    SetDuration(value, show.transitionMs);
  else if (EqualsAsciiNoCase(key, L"motion"))
    SetNamed(value, Motions, show.motion);
  else if (EqualsAsciiNoCase(key, L"enlarge"))
    SetNamed(value, YesNo, show.enlarge);
  else if (EqualsAsciiNoCase(key, L"caption"))
    SetNamed(value, Captions, show.caption);
  else if (EqualsAsciiNoCase(key, L"screens"))
    SetNamed(value, ScreenChoices, show.screens);
  else
    return false;
  return true;
}

bool IsValidPath(std::wstring_view path) {
  for (size_t i = 0; i < path.size(); ++i) {
    const wchar_t c = path[i];
    if (c < 0x20 || c == L'<' || c == L'>' || c == L'|' || c == L'?' || c == L'*' || c == L'"')
      return false;
    if (c == L':' && !(i == 1 && IsDriveLetter(path[0]))) return false;
  }
  return true;
}

bool EndsWith(std::wstring_view s, std::wstring_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

void ParseLine(std::wstring_view line, AlbumText& album) {
  line = TrimBlanks(line);
  if (line.empty() || line.front() == L'#' || line.front() == L';') return;
  if (ParseSetting(line, album)) return;
  if (line.size() >= 2 && line.front() == L'"' && line.back() == L'"')
    line = TrimBlanks(line.substr(1, line.size() - 2));

  AlbumEntry entry;
  entry.path.assign(line);
  for (wchar_t& c : entry.path)
    if (c == L'/') c = L'\\';
  std::wstring& path = entry.path;
  if (path == L"**" || EndsWith(path, L"\\**")) {
    entry.kind = EntryKind::FolderTree;
    path.resize(path.size() - 2);
  } else if (path == L"*" || EndsWith(path, L"\\*")) {
    entry.kind = EntryKind::Folder;
    path.resize(path.size() - 1);
  } else if (EndsWith(path, L"\\")) {
    entry.kind = EntryKind::Folder;
  }
  // Drop final backslashes, but keep the root of a drive ("C:\") or of the current one ("\").
  while (!path.empty() && path.back() == L'\\' && path.size() > 1 &&
         !(path.size() == 3 && path[1] == L':'))
    path.pop_back();
  if (path.empty() && entry.kind == EntryKind::PictureOrFolder) return;
  if (!IsValidPath(path)) return;
  album.entries.push_back(std::move(entry));
}

}  // namespace

std::wstring DecodeAlbumBytes(std::string_view bytes, AnsiDecoder ansi) {
  if (bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0xFF && static_cast<uint8_t>(bytes[1]) == 0xFE)
    return DecodeUtf16(bytes.substr(2), false);
  if (bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0xFE && static_cast<uint8_t>(bytes[1]) == 0xFF)
    return DecodeUtf16(bytes.substr(2), true);
  std::wstring text;
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    // Marked as UTF-8: broken sequences are dropped rather than read as ANSI.
    bytes.remove_prefix(3);
    if (unicode::FromUtf8(bytes, text)) return text;
    std::wstring line, decoded;
    text.clear();
    size_t start = 0;
    while (start <= bytes.size()) {
      size_t end = bytes.find('\n', start);
      if (end == std::string_view::npos) end = bytes.size();
      if (unicode::FromUtf8(bytes.substr(start, end - start), decoded)) text += decoded;
      text += L'\n';
      start = end + 1;
    }
    return text;
  }
  if (unicode::FromUtf8(bytes, text)) return text;
  return ansi ? ansi(bytes) : std::wstring{};
}

AlbumText ParseAlbumText(std::wstring_view text) {
  AlbumText album;
  std::unordered_set<std::wstring> listed;  // kind and path key (text::PathKey) of each entry kept
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of(L"\r\n", start);
    if (end == std::wstring_view::npos) end = text.size();
    const size_t entries = album.entries.size();
    ParseLine(text.substr(start, end - start), album);
    if (album.entries.size() > entries) {
      const AlbumEntry& entry = album.entries.back();
      std::wstring key(1, static_cast<wchar_t>(L'0' + static_cast<int>(entry.kind)));
      key += text::PathKey(entry.path);
      if (entries == MaxAlbumEntries || !listed.insert(std::move(key)).second) album.entries.pop_back();
    }
    start = end + 1;
  }
  return album;
}

bool IsPictureName(std::wstring_view path) { return PictureTypeOfName(path.data(), path.size()) != nullptr; }

std::wstring ResolveEntryPath(std::wstring_view albumFolder, std::wstring_view path) {
  while (albumFolder.size() > 1 && albumFolder.back() == L'\\' &&
         !(albumFolder.size() == 3 && albumFolder[1] == L':'))
    albumFolder.remove_suffix(1);
  if (path.empty()) return std::wstring(albumFolder);
  if (path.substr(0, 2) == L"\\\\") return std::wstring(path);
  if (path.size() >= 2 && path[1] == L':') {
    // A drive letter always means that drive's root: "D:photos" is D:\photos.
    std::wstring result(path.substr(0, 2));
    result += L'\\';
    std::wstring_view rest = path.substr(2);
    if (!rest.empty() && rest.front() == L'\\') rest.remove_prefix(1);
    return result += rest;
  }
  if (path.front() == L'\\') {
    std::wstring_view root;
    if (albumFolder.size() >= 2 && albumFolder[1] == L':') {
      root = albumFolder.substr(0, 2);
    } else if (albumFolder.substr(0, 2) == L"\\\\") {
      // \\server\share
      const size_t server = albumFolder.find(L'\\', 2);
      const size_t share = server == std::wstring_view::npos ? server : albumFolder.find(L'\\', server + 1);
      root = albumFolder.substr(0, share);
    }
    return std::wstring(root) + std::wstring(path);
  }
  std::wstring result(albumFolder);
  if (!result.empty() && result.back() != L'\\') result += L'\\';
  return result += path;
}

}  // namespace albums
