#include "album_document.h"

#include <algorithm>
#include <cstdint>

#include "text/path.h"
#include "text/utf8.h"

namespace albummaker {
namespace {

constexpr std::string_view Utf8Mark = "\xEF\xBB\xBF";

// Splits text at "\r\n", "\n" and "\r", keeping each line's break.
template <typename Char>
std::vector<std::pair<std::basic_string_view<Char>, std::basic_string_view<Char>>> SplitLines(
    std::basic_string_view<Char> text) {
  std::vector<std::pair<std::basic_string_view<Char>, std::basic_string_view<Char>>> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = start;
    while (end < text.size() && text[end] != Char('\r') && text[end] != Char('\n')) ++end;
    size_t next = end;
    if (next < text.size()) next += (text[next] == Char('\r') && next + 1 < text.size() && text[next + 1] == Char('\n')) ? 2 : 1;
    lines.emplace_back(text.substr(start, end - start), text.substr(end, next - end));
    start = next;
  }
  return lines;
}

std::wstring_view TrimBlanks(std::wstring_view s) {
  while (!s.empty() && (s.front() == L' ' || s.front() == L'\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == L' ' || s.back() == L'\t')) s.remove_suffix(1);
  return s;
}

wchar_t Lower(wchar_t c) { return c >= L'A' && c <= L'Z' ? c - L'A' + L'a' : c; }

bool SetsValue(const AlbumLine& line, albums::SettingId id) {
  return line.parsed.kind == albums::LineKind::Setting && line.parsed.setting == id && line.parsed.valueKnown;
}

}  // namespace

AlbumDocument::AlbumDocument() = default;

AlbumDocument AlbumDocument::FromBytes(std::string_view bytes, albums::AnsiDecoder ansi) {
  AlbumDocument document;
  document.byteOrderMark_ = false;
  const albums::AlbumEncoding encoding = albums::EncodingOf(bytes);
  const bool marked = encoding == albums::AlbumEncoding::MarkedUtf8;
  if (marked || encoding == albums::AlbumEncoding::Utf8) {
    // UTF-8: every line keeps its bytes.
    document.byteOrderMark_ = marked;
    document.markOnceWritten_ = bytes.empty();
    if (marked) bytes.remove_prefix(3);
    for (const auto& [line, lineBreak] : SplitLines<char>(bytes)) {
      AlbumLine& stored = document.lines_.emplace_back();
      stored.bytes.assign(line);
      stored.lineBreak.assign(lineBreak);
      std::wstring lineText;
      // A broken line in a file marked as UTF-8 reads as nothing, as in the saver.
      if (unicode::FromUtf8(line, lineText))
        stored.parsed = albums::ParseAlbumLine(lineText);
      else
        stored.parsed.kind = albums::LineKind::Skipped;
    }
  } else {
    // UTF-16 or ANSI: read as the saver reads it, written back as UTF-8 with a mark.
    document.byteOrderMark_ = true;
    document.converted_ = !bytes.empty();
    const std::wstring text = albums::DecodeAlbumBytes(bytes, ansi);
    for (const auto& [line, lineBreak] : SplitLines<wchar_t>(text)) {
      AlbumLine& stored = document.lines_.emplace_back();
      stored.bytes = unicode::ToUtf8(line);
      stored.lineBreak = unicode::ToUtf8(lineBreak);
      stored.parsed = albums::ParseAlbumLine(line);
    }
  }
  for (const AlbumLine& line : document.lines_) {
    if (!line.lineBreak.empty()) {
      document.lineBreak_ = line.lineBreak;
      break;
    }
  }
  document.Reindex();
  return document;
}

std::string AlbumDocument::ToBytes() const {
  std::string bytes;
  if (byteOrderMark_ || (markOnceWritten_ && !lines_.empty())) bytes += Utf8Mark;
  for (const AlbumLine& line : lines_) {
    bytes += line.bytes;
    bytes += line.lineBreak;
  }
  return bytes;
}

void AlbumDocument::Reindex() {
  entryLines_.clear();
  exclusionLines_.clear();
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].parsed.kind == albums::LineKind::Entry) entryLines_.push_back(i);
    if (lines_[i].parsed.kind == albums::LineKind::Exclusion) exclusionLines_.push_back(i);
  }
}

std::wstring AlbumDocument::EntryText(size_t index) const {
  std::wstring text;
  unicode::FromUtf8(lines_[entryLines_[index]].bytes, text);
  return std::wstring(TrimBlanks(text));
}

int AlbumDocument::Setting(albums::SettingId id) const {
  for (auto line = lines_.rbegin(); line != lines_.rend(); ++line)
    if (SetsValue(*line, id)) return line->parsed.value;
  return albums::SettingOf(id).read(albums::AlbumText{});
}

AlbumLine AlbumDocument::MakeLine(std::wstring_view text) const {
  AlbumLine line;
  line.bytes = unicode::ToUtf8(text);
  line.lineBreak = lineBreak_;
  line.parsed = albums::ParseAlbumLine(text);
  return line;
}

// A line about to get a successor needs a line break of its own.
void AlbumDocument::EnsureBreakBefore(size_t lineIndex) {
  if (lineIndex > 0 && lineIndex <= lines_.size() && lines_[lineIndex - 1].lineBreak.empty())
    lines_[lineIndex - 1].lineBreak = lineBreak_;
}

void AlbumDocument::SetSetting(albums::SettingId id, int value) {
  if (value == Setting(id)) return;
  const std::wstring text = albums::SettingLine(id, value);
  modified_ = true;
  for (size_t i = lines_.size(); i-- > 0;) {
    if (SetsValue(lines_[i], id)) {
      AlbumLine replacement = MakeLine(text);
      replacement.lineBreak = lines_[i].lineBreak;
      lines_[i] = std::move(replacement);
      return;
    }
  }
  // No line yet: after the settings that head the album (its comments stay on top), else before the first entry.
  const size_t firstEntry = entryLines_.empty() ? lines_.size() : entryLines_.front();
  size_t at = firstEntry;
  for (size_t i = firstEntry; i-- > 0;)
    if (lines_[i].parsed.kind == albums::LineKind::Setting) {
      at = i + 1;
      break;
    }
  EnsureBreakBefore(at);
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), MakeLine(text));
  Reindex();
}

size_t AlbumDocument::InsertEntries(size_t before, const std::vector<std::wstring>& texts) {
  std::vector<AlbumLine> added;
  for (const std::wstring& text : texts) {
    AlbumLine line = MakeLine(text);
    if (line.parsed.kind == albums::LineKind::Entry) added.push_back(std::move(line));
  }
  if (added.empty()) return 0;
  size_t at;
  if (before < entryLines_.size())
    at = entryLines_[before];
  else
    at = entryLines_.empty() ? lines_.size() : entryLines_.back() + 1;
  EnsureBreakBefore(at);
  const size_t count = added.size();
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), std::make_move_iterator(added.begin()),
                std::make_move_iterator(added.end()));
  modified_ = true;
  Reindex();
  return count;
}

void AlbumDocument::RemoveEntries(std::vector<size_t> indices) {
  std::sort(indices.begin(), indices.end());
  indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
  for (size_t k = indices.size(); k-- > 0;) {
    if (indices[k] >= entryLines_.size()) continue;
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(entryLines_[indices[k]]));
    modified_ = true;
  }
  Reindex();
}

std::vector<size_t> AlbumDocument::MoveEntries(std::vector<size_t> indices, size_t before) {
  std::sort(indices.begin(), indices.end());
  indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
  indices.erase(std::remove_if(indices.begin(), indices.end(), [&](size_t i) { return i >= entryLines_.size(); }),
                indices.end());
  const size_t count = entryLines_.size();
  before = std::min(before, count);
  // The entries in their new order; then each takes the next entry's place in the file.
  std::vector<size_t> order, moved;
  size_t insertAt = 0;
  for (size_t i = 0; i < count; ++i) {
    if (i == before) insertAt = order.size();
    if (!std::binary_search(indices.begin(), indices.end(), i)) order.push_back(i);
  }
  if (before == count) insertAt = order.size();
  order.insert(order.begin() + static_cast<std::ptrdiff_t>(insertAt), indices.begin(), indices.end());
  for (size_t k = 0; k < indices.size(); ++k) moved.push_back(insertAt + k);

  bool changed = false;
  std::vector<AlbumLine> entries;
  entries.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    entries.push_back(lines_[entryLines_[order[i]]]);
    changed |= order[i] != i;
  }
  for (size_t i = 0; i < count; ++i) {
    // The slot keeps its line break, so a last line without one stays last without one.
    std::string lineBreak = std::move(lines_[entryLines_[i]].lineBreak);
    lines_[entryLines_[i]] = std::move(entries[i]);
    lines_[entryLines_[i]].lineBreak = std::move(lineBreak);
  }
  if (changed) modified_ = true;
  return moved;
}

bool AlbumDocument::AddExclusion(const std::wstring& text) {
  AlbumLine line = MakeLine(text);
  if (line.parsed.kind != albums::LineKind::Exclusion) return false;
  const albums::AlbumExclusion& added = line.parsed.exclusion;
  for (size_t index : exclusionLines_) {
    const albums::AlbumExclusion& known = lines_[index].parsed.exclusion;
    if (known.anyFolderNamed == added.anyFolderNamed && text::SamePath(known.path, added.path)) return false;
  }
  const size_t at = !exclusionLines_.empty() ? exclusionLines_.back() + 1
                    : !entryLines_.empty()   ? entryLines_.back() + 1
                                             : lines_.size();
  EnsureBreakBefore(at);
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
  modified_ = true;
  Reindex();
  return true;
}

void AlbumDocument::RemoveExclusion(size_t index) {
  if (index >= exclusionLines_.size()) return;
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(exclusionLines_[index]));
  modified_ = true;
  Reindex();
}

albums::AlbumText AlbumDocument::EntriesAndExclusions() const {
  albums::AlbumText text;
  for (size_t index : entryLines_) text.entries.push_back(lines_[index].parsed.entry);
  for (size_t index : exclusionLines_) text.exclusions.push_back(lines_[index].parsed.exclusion);
  return text;
}

std::wstring EntryLineFor(std::wstring_view albumFolder, std::wstring_view path, albums::EntryKind kind) {
  while (!albumFolder.empty() && albumFolder.back() == L'\\') albumFolder.remove_suffix(1);
  std::wstring line(path);
  const bool startsWithFolder = path.size() >= albumFolder.size() &&
                                std::equal(albumFolder.begin(), albumFolder.end(), path.begin(),
                                           [](wchar_t a, wchar_t b) { return Lower(a) == Lower(b); });
  const bool inside = startsWithFolder && !albumFolder.empty() && path.size() > albumFolder.size() + 1 &&
                      path[albumFolder.size()] == L'\\';
  if (inside) {
    line = path.substr(albumFolder.size() + 1);
    // A relative name starting with a comment mark or a blank (which the
    // format trims) keeps it behind ".\".
    if (line.front() == L'#' || line.front() == L';' || line.front() == L' ' || line.front() == L'\t')
      line.insert(0, L".\\");
  } else if (startsWithFolder && path.size() == albumFolder.size() && kind != albums::EntryKind::PictureOrFolder) {
    return kind == albums::EntryKind::FolderTree ? L"**" : L"*";
  }
  while (line.size() > 1 && line.back() == L'\\' && !(line.size() == 3 && line[1] == L':')) line.pop_back();
  if (kind == albums::EntryKind::Folder && line.back() != L'\\') line += L'\\';
  if (kind == albums::EntryKind::FolderTree) line += line.back() == L'\\' ? L"**" : L"\\**";
  // A relative name the format would read as a setting ("order = ...") too.
  if (inside && albums::ParseAlbumLine(line).kind != albums::LineKind::Entry) line.insert(0, L".\\");
  return line;
}

std::wstring ExclusionLineFor(std::wstring_view albumFolder, std::wstring_view path) {
  return L"exclude = " + EntryLineFor(albumFolder, path, albums::EntryKind::PictureOrFolder);
}

std::wstring ExclusionLineForFoldersNamed(std::wstring_view name) { return L"exclude = **\\" + std::wstring(name); }

}  // namespace albummaker
