// A shuffled round kept between runs of the saver, so that every picture
// shows once before any shows again however short each run is. The round's
// order is written once, when the round starts; the place in it after each
// picture (a few bytes). Portable: the text forms here, the files in
// round_file.cpp.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace albums {

struct SavedRound {
  uint64_t id = 0;                    // a new one for each round
  std::vector<std::wstring> pictures; // the round's order
};

struct SavedPlace {
  uint64_t round = 0;    // the id of the round it is a place in
  size_t position = 0;   // how many of the round's pictures have been offered
  std::wstring last;     // the picture shown last
};

// The files' text: a first line naming the form and its version, then the
// fields a line each, paths in UTF-8. A parse that meets anything else (a
// damaged, cut or older file) fails, and the caller starts a new round.
std::string FormatRound(const SavedRound& round);
bool ParseRound(std::string_view text, SavedRound& round);
std::string FormatPlace(const SavedPlace& place);
bool ParsePlace(std::string_view text, SavedPlace& place);

// Where an album's round is kept, between the saver's runs and between the
// preview and the full-screen saver. Saving may fail (a full disk, a
// read-only profile): the show goes on, and the next run starts a new round.
class RoundStore {
 public:
  virtual ~RoundStore() = default;
  // The round and the place in it saved last; false when there is none that
  // can be used (missing, damaged, or a place that belongs to another round).
  virtual bool Load(SavedRound& round, SavedPlace& place) = 0;
  virtual void SaveRound(const SavedRound& round) = 0;
  virtual void SavePlace(const SavedPlace& place) = 0;
};

}  // namespace albums
