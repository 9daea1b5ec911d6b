// GIF pictures through giflib's decoder, bounded before anything is
// allocated. Portable C++ (no Win32), so it also builds natively for the
// sanitizers and the fuzzer.
//
// The picture is the first frame as it first appears: a black screen of the
// logical screen's size, with the frame placed at its offset (clipped to the
// screen), its transparent pixels (from the graphic control extension before
// it) left black. The frame's local colour table is used when it has one,
// else the global one; indices past the table are black. Interlaced frames
// are put back in row order. Later frames are not read.
//
// Limits, checked before the picture is allocated: the screen within
// picture::MaxPictureBytes; the screen and the frame each no more pixels than
// the rest of the file could hold as LZW data at its densest
// (decode_budget::FewestLzwBytes).
// A file without a frame, without any colour table, with a frame of no
// pixels, or whose frame data ends early or is damaged gives no picture.
#pragma once
#include <cstddef>
#include <cstdint>

#include "picture/picture.h"

struct GifFileType;

namespace gif {

// Decodes a GIF held in memory. False, and the picture left empty, when
// there is no picture this reader can show.
bool DecodeGif(const uint8_t* data, size_t size, picture::Picture& out);

// Opens the file at the path (the platform's narrow path encoding) and decodes
// it, streaming.
bool LoadGifFile(const char* path, picture::Picture& out);

// Reads records up to the first frame's descriptor, keeping the transparent
// index of the graphic control extension before it (-1: none). False at the
// end of the file or on damaged data.
bool ReadUpToFirstFrame(GifFileType* gif, int& transparent);

}  // namespace gif
