// How an album is shown: the settings an album file may carry besides its
// pictures (transition, its length, motion, enlarging, captions, the fill of
// the bars, which monitor shows which picture). Portable: parsed with the
// album text, obeyed by the display.
#pragma once
#include <initializer_list>

namespace albums {

enum class TransitionChoice { Mixed, Crossfade, Wipe, Push, Dissolve };
enum class Motion { None, PanZoom };

// What a caption says, one field after another in the order the album wrote
// them: the picture's file name without its ending, the day it was taken,
// its own title, the name of its folder, and a clock.
enum class CaptionField { Name = 1, Date, Title, Folder, Time };
constexpr int MaxCaptionFields = 5;
constexpr int CaptionFieldBits = 3;
// A caption: its fields packed CaptionFieldBits apiece, the first in the
// lowest bits, each at most once; 0 is no caption. The four named values are
// the ones albums have always written ("both" is the name, then the date).
enum class Caption : int {
  None = 0,
  Name = static_cast<int>(CaptionField::Name),
  Date = static_cast<int>(CaptionField::Date),
  Both = static_cast<int>(CaptionField::Name) | static_cast<int>(CaptionField::Date) << CaptionFieldBits,
};
// The caption's index-th field (from 0); 0 past its last.
constexpr int CaptionFieldAt(Caption caption, int index) {
  return (static_cast<int>(caption) >> (CaptionFieldBits * index)) & ((1 << CaptionFieldBits) - 1);
}
// The caption of these fields, in this order.
constexpr Caption CaptionOf(std::initializer_list<CaptionField> fields) {
  int packed = 0, index = 0;
  for (CaptionField field : fields)
    if (index < MaxCaptionFields) packed |= static_cast<int>(field) << (CaptionFieldBits * index++);
  return static_cast<Caption>(packed);
}
constexpr bool CaptionHas(Caption caption, CaptionField field) {
  for (int i = 0; i < MaxCaptionFields; ++i)
    if (CaptionFieldAt(caption, i) == static_cast<int>(field)) return true;
  return false;
}

enum class CaptionPlace { BottomRight, BottomLeft, TopRight, TopLeft };
// What fills the bars beside or above a fitted picture.
enum class Fill { Black, Blur };
// Same: every monitor shows the same picture. Each: each new picture goes to
// one monitor in turn, and the others keep theirs.
enum class Screens { Same, Each };

struct ShowSettings {
  TransitionChoice transition = TransitionChoice::Mixed;  // Mixed: each kind in turn
  int transitionMs = 1000;                                // always within the limits below
  Motion motion = Motion::None;
  bool enlarge = true;  // small pictures grow to fit their area; false: shown at their own size
  Caption caption = Caption::None;
  CaptionPlace captionPlace = CaptionPlace::BottomRight;
  Fill fill = Fill::Black;
  Screens screens = Screens::Same;
  bool pairs = false;  // two portraits in a row share a landscape monitor, side by side
};

constexpr int MinTransitionMs = 300;
constexpr int MaxTransitionMs = 3000;

}  // namespace albums
