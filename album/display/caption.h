// Picture captions: the picture's name, date, title, folder or the time,
// drawn small in a corner of each area (bottom right unless the album says),
// white with a soft dark shadow so that it reads on any picture.
#pragma once
#include <windows.h>

#include <string>

#include "albums/show_settings.h"
#include "exif_orientation.h"
#include "fit_scale.h"

namespace album_display {

// The caption of the picture at path: its fields in the album's order, each
// that has something to say, between dashes: the file name without folder
// and ending, the day it was taken (the EXIF date when facts carry one, else
// the file's last change) in the user's long date format, its own title, the
// name of its folder, the time now (or *now) in the user's short time format.
// Empty when there is nothing to say.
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

}  // namespace album_display
