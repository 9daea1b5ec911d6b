// The fill of the bars beside or above a fitted picture: a soft, darkened
// copy of the same picture that covers the whole place, made once per
// picture and place (no cost per frame). The picture is read at a sixteenth
// of the place's size, blurred there and enlarged, so that a 3840 x 2160
// place costs a few milliseconds.
#pragma once
#include "fit_scale.h"

namespace album_display {

// How much of its brightness the fill keeps, in 1/256.
constexpr int BlurFillBrightness = 140;

// Makes the fill of a width x height place for picture, shown turned by its
// EXIF orientation (1 to 8): the picture scaled to cover the place (its
// middle kept), blurred and darkened. False when memory is short.
bool MakeBlurredFill(const Pixels32& picture, int orientation, int width, int height, Pixels32& out);
// The same for an upright picture of pictureWidth x pictureHeight pixels
// lying in rows of stride pixels (a part of a frame).
bool MakeBlurredFill(const uint32_t* pixels, ptrdiff_t stride, int pictureWidth, int pictureHeight, int width,
                     int height, Pixels32& out);

// Copies the fill (made for area) into the parts of area in frame (rows of
// frameWidth pixels) that picture does not cover, within clip.
void DrawFillAround(const Pixels32& fill, const RECT& area, const RECT& picture, const RECT& clip, uint32_t* frame,
                    int frameWidth);

}  // namespace album_display
