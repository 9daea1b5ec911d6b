// Picture captions: the picture's name, date, title, folder or the time,
// drawn small in a corner of each area (bottom right unless the album says),
// white with a soft dark shadow so that it reads on any picture.
#pragma once
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "albums/show_settings.h"
#include "exif_orientation.h"
#include "fit_scale.h"

namespace album_display {

// The local wall clock the captions' time is read from: 100-nanosecond units
// since 1601 on the local clock (a FILETIME's count, in local time).
using LocalClock = std::function<ULONGLONG()>;
constexpr ULONGLONG LocalClockMinute = 600000000;  // units in a minute
// The clock in use: the system's local time unless a test replaced it.
LocalClock& CurrentLocalClock();
SYSTEMTIME LocalTimeAt(ULONGLONG localTime);

// The time of day in the locale's short time format (the user's own unless
// locale names another): the short time picture where the system has one,
// else its time format without seconds.
std::wstring ShortTimeText(const SYSTEMTIME& time, LCID locale = LOCALE_USER_DEFAULT);

// A caption's text with the time left open: the text of each of its fields
// in the album's order, the time's filled in when the text is made, so that
// a caption showing the time is made again each minute without reading the
// picture's file again.
struct CaptionLine {
  struct Part {
    bool time = false;  // the time of day; text unused
    std::wstring text;
  };
  std::vector<Part> parts;  // only the fields with something to say

  bool HasTime() const;
  // The fields that have something to say, between dashes, the time as at now.
  std::wstring TextAt(const SYSTEMTIME& now) const;
};

// The caption line of the picture at path: its fields in the album's order:
// the file name without folder and ending, the day it was taken (the EXIF
// date when facts carry one, else the file's last change) in the user's long
// date format, its own title, the name of its folder, the time. Without a
// path only the time has something to say.
CaptionLine CaptionLineOf(albums::Caption caption, const wchar_t* path, const PhotoFacts& facts);

// The caption of the picture at path: its line with the time now (or *now),
// in the user's short time format. Empty when there is nothing to say.
std::wstring CaptionText(albums::Caption caption, const wchar_t* path, const PhotoFacts& facts,
                         const SYSTEMTIME* now = nullptr);

// A caption drawn once: premultiplied pixels (alpha in the top byte).
struct CaptionImage {
  Pixels32 pixels;
  int margin = 0;  // from the area's edges
  albums::CaptionPlace place = albums::CaptionPlace::BottomRight;  // the corner it stands in
};

// Draws text for areas areaHeight high at dpi (the monitor's dots per inch):
// one line of about 9 points, grey-scale antialiased, never taller than a
// sixteenth of the area nor wider than half of it (cut with an ellipsis).
// Empty when the text is empty or the area too small to read it.
CaptionImage DrawCaption(const std::wstring& text, int areaWidth, int areaHeight, int dpi,
                         albums::CaptionPlace place = albums::CaptionPlace::BottomRight);

// Lays the caption over its corner of area in frame (rows of frameWidth pixels).
void BlendCaption(const CaptionImage& caption, uint32_t* frame, int frameWidth, const RECT& area);

// The area the caption covers in area; empty when there is no caption.
RECT CaptionRect(const CaptionImage& caption, const RECT& area);

// The pixels of a still picture under a caption's rows, across the whole
// width of its area, kept before the caption is laid over them: a caption of
// the same height with another text (wider or narrower: never more than half
// the area) is laid over them again.
struct CaptionBackground {
  RECT band{0, 0, 0, 0};  // in the frame
  std::vector<uint32_t> pixels;
};
CaptionBackground KeepUnderCaption(const CaptionImage& caption, const uint32_t* frame, int frameWidth,
                                   const RECT& area);
// Puts the kept pixels back, then lays caption over them in area; false (the
// pixels back, no caption) when caption would reach outside what was kept.
bool ReplaceCaption(const CaptionBackground& background, const CaptionImage& caption, uint32_t* frame,
                    int frameWidth, const RECT& area);

}  // namespace album_display
