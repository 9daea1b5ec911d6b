#include "album_text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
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

// The encoding the file's first bytes announce; Utf8 when they announce none.
AlbumEncoding MarkOf(std::string_view bytes) {
  if (bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0xFF && static_cast<uint8_t>(bytes[1]) == 0xFE)
    return AlbumEncoding::Utf16Little;
  if (bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0xFE && static_cast<uint8_t>(bytes[1]) == 0xFF)
    return AlbumEncoding::Utf16Big;
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return AlbumEncoding::MarkedUtf8;
  return AlbumEncoding::Utf8;
}

using text::AsciiLower;
using text::EqualsAsciiNoCase;
using text::IsBlank;
using text::TrimBlanks;

bool IsDriveLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// "duration = 1.5": seconds with up to three decimals, kept within the
// limits; false when the text is not a number of that form.
bool ParseDuration(std::wstring_view text, int& milliseconds) {
  long long thousandths = 0;
  int decimals = -1;  // -1: no point yet
  bool digits = false;
  for (wchar_t c : text) {
    if (c == L'.' || c == L',') {
      if (decimals >= 0) return false;
      decimals = 0;
    } else if (c >= L'0' && c <= L'9') {
      digits = true;
      if (decimals >= 3) continue;  // finer than a millisecond: dropped
      if (thousandths < 1'000'000) thousandths = thousandths * 10 + (c - L'0');
      if (decimals >= 0) ++decimals;
    } else {
      return false;
    }
  }
  if (!digits) return false;
  for (int d = decimals < 0 ? 0 : decimals; d < 3; ++d) thousandths *= 10;
  milliseconds = static_cast<int>(std::clamp<long long>(thousandths, MinTransitionMs, MaxTransitionMs));
  return true;
}

constexpr SettingChoice Orders[] = {{L"listed", static_cast<int>(AlbumOrder::Listed)},
                                    {L"shuffled", static_cast<int>(AlbumOrder::Shuffled)},
                                    {L"shuffle", static_cast<int>(AlbumOrder::Shuffled)}};
constexpr SettingChoice Transitions[] = {{L"mixed", static_cast<int>(TransitionChoice::Mixed)},
                                         {L"crossfade", static_cast<int>(TransitionChoice::Crossfade)},
                                         {L"wipe", static_cast<int>(TransitionChoice::Wipe)},
                                         {L"push", static_cast<int>(TransitionChoice::Push)},
                                         {L"dissolve", static_cast<int>(TransitionChoice::Dissolve)}};
constexpr SettingChoice Motions[] = {{L"none", static_cast<int>(Motion::None)},
                                     {L"panzoom", static_cast<int>(Motion::PanZoom)}};
constexpr SettingChoice YesNo[] = {{L"yes", 1}, {L"no", 0}};
constexpr SettingChoice Captions[] = {{L"none", static_cast<int>(Caption::None)},
                                      {L"name", static_cast<int>(Caption::Name)},
                                      {L"date", static_cast<int>(Caption::Date)},
                                      {L"both", static_cast<int>(Caption::Both)}};
constexpr SettingChoice ScreenChoices[] = {{L"same", static_cast<int>(Screens::Same)},
                                         {L"each", static_cast<int>(Screens::Each)}};
constexpr SettingChoice CaptionFields[] = {{L"name", static_cast<int>(CaptionField::Name)},
                                           {L"date", static_cast<int>(CaptionField::Date)},
                                           {L"title", static_cast<int>(CaptionField::Title)},
                                           {L"folder", static_cast<int>(CaptionField::Folder)},
                                           {L"time", static_cast<int>(CaptionField::Time)}};
constexpr SettingChoice CaptionPlaces[] = {{L"bottom right", static_cast<int>(CaptionPlace::BottomRight)},
                                           {L"bottom left", static_cast<int>(CaptionPlace::BottomLeft)},
                                           {L"top right", static_cast<int>(CaptionPlace::TopRight)},
                                           {L"top left", static_cast<int>(CaptionPlace::TopLeft)}};
constexpr SettingChoice Fills[] = {{L"black", static_cast<int>(Fill::Black)}, {L"blur", static_cast<int>(Fill::Blur)}};

// "caption = title, date, time": the fields in the order written, separated
// by commas, semicolons, '+' or blanks, each kept once; "none" and "both"
// alone as they always were. False for a word that is no field.
bool ParseCaptionFields(std::wstring_view text, int& value) {
  int packed = 0, count = 0;
  size_t at = 0;
  const auto isSeparator = [](wchar_t c) { return c == L',' || c == L';' || c == L'+' || IsBlank(c); };
  bool any = false;
  while (at < text.size()) {
    while (at < text.size() && isSeparator(text[at])) ++at;
    const size_t start = at;
    while (at < text.size() && !isSeparator(text[at])) ++at;
    if (start == at) break;
    const std::wstring_view word = text.substr(start, at - start);
    int field = 0;
    for (const SettingChoice& choice : CaptionFields)
      if (EqualsAsciiNoCase(word, choice.name)) field = choice.value;
    if (field == 0) return false;
    any = true;
    if (CaptionHas(static_cast<Caption>(packed), static_cast<CaptionField>(field))) continue;
    if (count < MaxCaptionFields) packed |= field << (CaptionFieldBits * count++);
  }
  if (!any) return false;
  value = packed;
  return true;
}

// A caption no choice names, as a list: "title, date".
std::wstring FormatCaptionFields(int value) {
  std::wstring text;
  for (int i = 0; i < MaxCaptionFields; ++i) {
    const int field = CaptionFieldAt(static_cast<Caption>(value), i);
    for (const SettingChoice& choice : CaptionFields)
      if (choice.value == field) {
        if (!text.empty()) text += L", ";
        text += choice.name;
      }
  }
  return text.empty() ? std::wstring(L"none") : text;
}

// A duration's text: seconds, without the zeros a person would not write: 1, 1.5, 0.25.
std::wstring FormatDuration(int value) {
  value = std::clamp(value, MinTransitionMs, MaxTransitionMs);
  std::wstring text = std::to_wstring(value / 1000);
  if (const int rest = value % 1000) {
    std::wstring decimals = std::to_wstring(1000 + rest).substr(1);
    while (decimals.back() == L'0') decimals.pop_back();
    text += L'.' + decimals;
  }
  return text;
}

// Runs of blanks inside a key or a value count as one space: "caption  place", "top   left".
std::wstring CollapsedBlanks(std::wstring_view text) {
  std::wstring out;
  for (wchar_t c : text) {
    if (IsBlank(c)) {
      if (!out.empty() && out.back() != L' ') out += L' ';
    } else {
      out += c;
    }
  }
  if (!out.empty() && out.back() == L' ') out.pop_back();
  return out;
}

constexpr SettingInfo SettingTable[] = {
    {SettingId::Order, L"order", Orders, [](const AlbumText& a) { return static_cast<int>(a.order); },
     [](AlbumText& a, int v) { a.order = static_cast<AlbumOrder>(v); }},
    {SettingId::Transition, L"transition", Transitions,
     [](const AlbumText& a) { return static_cast<int>(a.show.transition); },
     [](AlbumText& a, int v) { a.show.transition = static_cast<TransitionChoice>(v); }},
    {SettingId::Duration, L"duration", {}, [](const AlbumText& a) { return a.show.transitionMs; },
     [](AlbumText& a, int v) { a.show.transitionMs = std::clamp(v, MinTransitionMs, MaxTransitionMs); },
     ParseDuration, FormatDuration},
    {SettingId::Motion, L"motion", Motions, [](const AlbumText& a) { return static_cast<int>(a.show.motion); },
     [](AlbumText& a, int v) { a.show.motion = static_cast<Motion>(v); }},
    {SettingId::Enlarge, L"enlarge", YesNo, [](const AlbumText& a) { return a.show.enlarge ? 1 : 0; },
     [](AlbumText& a, int v) { a.show.enlarge = v != 0; }},
    {SettingId::Caption, L"caption", Captions, [](const AlbumText& a) { return static_cast<int>(a.show.caption); },
     [](AlbumText& a, int v) { a.show.caption = static_cast<Caption>(v); }, ParseCaptionFields,
     FormatCaptionFields},
    {SettingId::CaptionPlace, L"caption place", CaptionPlaces,
     [](const AlbumText& a) { return static_cast<int>(a.show.captionPlace); },
     [](AlbumText& a, int v) { a.show.captionPlace = static_cast<CaptionPlace>(v); }},
    {SettingId::Fill, L"fill", Fills, [](const AlbumText& a) { return static_cast<int>(a.show.fill); },
     [](AlbumText& a, int v) { a.show.fill = static_cast<Fill>(v); }},
    {SettingId::Screens, L"screens", ScreenChoices, [](const AlbumText& a) { return static_cast<int>(a.show.screens); },
     [](AlbumText& a, int v) { a.show.screens = static_cast<Screens>(v); }},
    {SettingId::Pairs, L"pairs", YesNo, [](const AlbumText& a) { return a.show.pairs ? 1 : 0; },
     [](AlbumText& a, int v) { a.show.pairs = v != 0; }},
};

// "order = shuffled", "motion: panzoom", "caption place = top left" and the
// like: false when the line is not a setting of a known key. A key is words
// of letters; blanks inside a key or a value count as one.
bool ParseSetting(std::wstring_view line, AlbumLine& parsed) {
  size_t keyEnd = 0;
  while (keyEnd < line.size() && ((AsciiLower(line[keyEnd]) >= L'a' && AsciiLower(line[keyEnd]) <= L'z') ||
                                  IsBlank(line[keyEnd])))
    ++keyEnd;
  const std::wstring key = CollapsedBlanks(line.substr(0, keyEnd));
  const std::wstring_view rest = line.substr(keyEnd);
  if (key.empty() || rest.empty() || (rest.front() != L'=' && rest.front() != L':')) return false;
  const std::wstring value = CollapsedBlanks(TrimBlanks(rest.substr(1)));
  for (const SettingInfo& setting : SettingTable) {
    if (!EqualsAsciiNoCase(key, setting.key)) continue;
    parsed.kind = LineKind::Setting;
    parsed.setting = setting.id;
    for (const SettingChoice& choice : setting.choices)
      if (EqualsAsciiNoCase(value, choice.name)) {
        parsed.valueKnown = true;
        parsed.value = choice.value;
        return true;
      }
    // An unknown value leaves the setting as it was.
    parsed.valueKnown = setting.parse != nullptr && setting.parse(value, parsed.value);
    return true;
  }
  return false;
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

}  // namespace

std::span<const SettingInfo> Settings() { return SettingTable; }

const SettingInfo& SettingOf(SettingId id) {
  for (const SettingInfo& setting : SettingTable)
    if (setting.id == id) return setting;
  return SettingTable[0];
}

std::wstring SettingLine(SettingId id, int value) {
  const SettingInfo& setting = SettingOf(id);
  std::wstring line(setting.key);
  line += L" = ";
  for (const SettingChoice& choice : setting.choices)
    if (choice.value == value) return line += choice.name;
  if (setting.format) return line += setting.format(value);
  return line += setting.choices.front().name;
}

namespace {

// The path of an entry line (or of an exclusion's value): quotes around it
// dropped, '/' read as '\', its folder suffix ("\**", "\*", "\") taken into
// the kind. False for a path that makes no sense.
bool ParseEntryPath(std::wstring_view line, AlbumEntry& entry) {
  if (line.size() >= 2 && line.front() == L'"' && line.back() == L'"') line = TrimBlanks(line.substr(1, line.size() - 2));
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
  while (!path.empty() && path.back() == L'\\' && path.size() > 1 && !(path.size() == 3 && path[1] == L':'))
    path.pop_back();
  if ((path.empty() && entry.kind == EntryKind::PictureOrFolder) || !IsValidPath(path)) {
    entry = {};
    return false;
  }
  return true;
}

// "exclude = D:\Photos\private", "exclude: **\@eaDir": false when the line is
// not an exclusion; an exclusion whose value makes no sense is skipped.
bool ParseExclusion(std::wstring_view line, AlbumLine& parsed) {
  constexpr std::wstring_view Key = L"exclude";
  if (line.size() <= Key.size() || !EqualsAsciiNoCase(line.substr(0, Key.size()), Key)) return false;
  const std::wstring_view rest = TrimBlanks(line.substr(Key.size()));
  if (rest.empty() || (rest.front() != L'=' && rest.front() != L':')) return false;
  std::wstring_view value = TrimBlanks(rest.substr(1));
  parsed.kind = LineKind::Skipped;
  if (value.size() >= 2 && value.front() == L'"' && value.back() == L'"') value = TrimBlanks(value.substr(1, value.size() - 2));
  if (value.size() > 3 && value[0] == L'*' && value[1] == L'*' && (value[2] == L'\\' || value[2] == L'/')) {
    std::wstring_view name = value.substr(3);
    while (!name.empty() && (name.back() == L'\\' || name.back() == L'/')) name.remove_suffix(1);
    if (name.empty() || name.find_first_of(L"\\/") != std::wstring_view::npos || !IsValidPath(name) ||
        name.find(L':') != std::wstring_view::npos)
      return true;
    parsed.kind = LineKind::Exclusion;
    parsed.exclusion = {true, std::wstring(name)};
    return true;
  }
  AlbumEntry entry;
  if (!ParseEntryPath(value, entry) || entry.path.empty()) return true;
  parsed.kind = LineKind::Exclusion;
  parsed.exclusion = {false, std::move(entry.path)};
  return true;
}

}  // namespace

AlbumLine ParseAlbumLine(std::wstring_view line) {
  AlbumLine parsed;
  line = TrimBlanks(line);
  if (line.empty()) return parsed;
  if (line.front() == L'#' || line.front() == L';') {
    parsed.kind = LineKind::Comment;
    return parsed;
  }
  if (ParseSetting(line, parsed) || ParseExclusion(line, parsed)) return parsed;
  parsed.kind = ParseEntryPath(line, parsed.entry) ? LineKind::Entry : LineKind::Skipped;
  return parsed;
}

AlbumEncoding EncodingOf(std::string_view bytes) {
  const AlbumEncoding marked = MarkOf(bytes);
  if (marked != AlbumEncoding::Utf8) return marked;
  std::wstring text;
  return unicode::FromUtf8(bytes, text) ? AlbumEncoding::Utf8 : AlbumEncoding::Ansi;
}

std::wstring DecodeAlbumBytes(std::string_view bytes, AnsiDecoder ansi) {
  std::wstring text;
  switch (MarkOf(bytes)) {
    case AlbumEncoding::Utf16Little:
      return DecodeUtf16(bytes.substr(2), false);
    case AlbumEncoding::Utf16Big:
      return DecodeUtf16(bytes.substr(2), true);
    case AlbumEncoding::MarkedUtf8: {
      // Marked as UTF-8: broken sequences are dropped rather than read as ANSI.
      bytes.remove_prefix(3);
      if (unicode::FromUtf8(bytes, text)) return text;
      std::wstring decoded;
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
    default:
      if (unicode::FromUtf8(bytes, text)) return text;
      return ansi ? ansi(bytes) : std::wstring{};
  }
}

AlbumText ParseAlbumText(std::wstring_view text) {
  AlbumText album;
  std::unordered_set<std::wstring> listed;  // kind and path key (text::PathKey) of each entry kept
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of(L"\r\n", start);
    if (end == std::wstring_view::npos) end = text.size();
    AlbumLine line = ParseAlbumLine(text.substr(start, end - start));
    if (line.kind == LineKind::Setting && line.valueKnown) SettingOf(line.setting).write(album, line.value);
    if (line.kind == LineKind::Exclusion && album.exclusions.size() < MaxAlbumEntries)
      album.exclusions.push_back(std::move(line.exclusion));
    if (line.kind == LineKind::Entry && album.entries.size() < MaxAlbumEntries) {
      std::wstring key(1, static_cast<wchar_t>(L'0' + static_cast<int>(line.entry.kind)));
      key += text::PathKey(line.entry.path);
      if (listed.insert(std::move(key)).second) album.entries.push_back(std::move(line.entry));
    }
    start = end + 1;
  }
  return album;
}

namespace {
bool EndsWith(std::wstring_view path, const char* ending) {
  const size_t length = std::char_traits<char>::length(ending);
  if (path.size() < length) return false;
  const std::wstring_view tail = path.substr(path.size() - length);
  for (size_t i = 0; i < length; ++i)
    if (AsciiLower(tail[i]) != AsciiLower(static_cast<wchar_t>(ending[i]))) return false;
  return true;
}
}  // namespace

bool IsPictureName(std::wstring_view path) {
  return PictureTypeOfName(path.data(), path.size()) != nullptr || RenditionTypeOf(path) != nullptr;
}

const RenditionType* RenditionTypeOf(std::wstring_view path) {
  for (const RenditionType& type : RenditionTypes)
    if (EndsWith(path, type.ending)) return &type;
  return nullptr;
}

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
