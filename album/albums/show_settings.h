// How an album is shown: the settings an album file may carry besides its
// pictures (transition, its length, motion, enlarging, captions, which
// monitor shows which picture). Portable:
// parsed with the album text, obeyed by the display.
#pragma once

namespace albums {

enum class TransitionChoice { Mixed, Crossfade, Wipe, Push, Dissolve };
enum class Motion { None, PanZoom };
enum class Caption { None, Name, Date, Both };
// Same: every monitor shows the same picture. Each: each new picture goes to
// one monitor in turn, and the others keep theirs.
enum class Screens { Same, Each };

struct ShowSettings {
  TransitionChoice transition = TransitionChoice::Mixed;  // Mixed: each kind in turn
  int transitionMs = 1000;                                // always within the limits below
  Motion motion = Motion::None;
  bool enlarge = true;  // small pictures grow to fit their area; false: shown at their own size
  Caption caption = Caption::None;
  Screens screens = Screens::Same;
};

constexpr int MinTransitionMs = 300;
constexpr int MaxTransitionMs = 3000;

}  // namespace albums
