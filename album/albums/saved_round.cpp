/*
 * Turns a round and a place into lines of text and back. Each Take helper cuts what it read off
 * the front of the caller's view, so the parsers must call them in the order the Format functions
 * write the fields. Both parsers fill a local value and move it out after the last check, so a
 * failed parse leaves the caller's object untouched.
 */
#include "saved_round.h"

#include <charconv>

#include "text/utf8.h"

namespace albums {
namespace {

constexpr std::string_view RoundHeader = "Pellmar Slide Show round 1\n";
constexpr std::string_view PlaceHeader = "Pellmar Slide Show place 1\n";

// Takes the next line (without its '\n') off the text; false at the end or
// when the last line has no '\n' (a cut file).
bool TakeLine(std::string_view& text, std::string_view& line) {
  const size_t end = text.find('\n');
  if (end == std::string_view::npos) return false;
  line = text.substr(0, end);
  text.remove_prefix(end + 1);
  return true;
}

template <typename Number>
bool TakeNumber(std::string_view& text, Number& value) {
  std::string_view line;
  if (!TakeLine(text, line) || line.empty()) return false;
  // The number must fill its line: "12" passes, "12 " stops one character early and fails, and a
  // value too large for Number gives an error.
  const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), value);
  return error == std::errc{} && end == line.data() + line.size();
}

bool TakeHeader(std::string_view& text, std::string_view header) {
  if (text.substr(0, header.size()) != header) return false;
  text.remove_prefix(header.size());
  return true;
}

void AppendLine(std::string& out, std::string_view line) {
  out += line;
  out += '\n';
}

}  // namespace

std::string FormatRound(const SavedRound& round) {
  std::string out(RoundHeader);
  AppendLine(out, std::to_string(round.id));
  AppendLine(out, std::to_string(round.pictures.size()));
  for (const std::wstring& path : round.pictures) AppendLine(out, unicode::ToUtf8(path));
  return out;
}

bool ParseRound(std::string_view text, SavedRound& round) {
  size_t count = 0;
  SavedRound read;
  if (!TakeHeader(text, RoundHeader) || !TakeNumber(text, read.id) || !TakeNumber(text, count)) return false;
  // Checked before reserve, so that a damaged count cannot ask for huge memory.
  if (count > text.size()) return false;  // each path takes at least its '\n'
  read.pictures.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    std::string_view line;
    if (!TakeLine(text, line) || line.empty()) return false;
    std::wstring path;
    if (!unicode::FromUtf8(line, path)) return false;
    read.pictures.push_back(std::move(path));
  }
  // Text left over means the count was too low, as with 2 before three paths.
  if (!text.empty()) return false;
  round = std::move(read);
  return true;
}

std::string FormatPlace(const SavedPlace& place) {
  std::string out(PlaceHeader);
  AppendLine(out, std::to_string(place.round));
  AppendLine(out, std::to_string(place.position));
  AppendLine(out, unicode::ToUtf8(place.last));
  return out;
}

bool ParsePlace(std::string_view text, SavedPlace& place) {
  SavedPlace read;
  std::string_view last;
  // Unlike a round's paths, last may be empty: a place can be saved before any picture was shown.
  if (!TakeHeader(text, PlaceHeader) || !TakeNumber(text, read.round) || !TakeNumber(text, read.position) ||
      !TakeLine(text, last) || !text.empty())
    return false;
  if (!unicode::FromUtf8(last, read.last)) return false;
  place = std::move(read);
  return true;
}

}  // namespace albums
