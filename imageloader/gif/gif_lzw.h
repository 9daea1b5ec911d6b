// The LZW decoder of one GIF frame, writing its pixels straight into a 24-bit
// picture (no rows of colour indices in between). Portable C++ (no Win32).
// giflib parses the container around it and hands over the data sub-blocks.
//
// It reads the code stream exactly as giflib's DGifGetLine does, so that any
// frame giflib decodes without error gives the same pixels: minimum code sizes
// 0 to 8, the code width growing where giflib grows it, clear codes anywhere,
// a full table kept until the next clear code, codes after the last pixel
// (the end code among them, or its absence) ignored, and the sub-blocks read
// on to the block terminator. It fails where giflib fails: the data ends or
// reaches the block terminator before the last pixel, or the end code comes
// before it, or a code needs a string while none came since the last clear.
// It also fails on a code past the table, where giflib makes up pixels.
// Sub-blocks are read ahead of the codes that need them (giflib reads each
// when a code needs its bits); as both read every sub-block up to the
// terminator and fail when one cannot be read, the outcome is the same.
//
// Cost: one block of under 96 KiB per frame (the table of 4096 entries, 8 KiB
// the sub-blocks are gathered into, 16 KiB for a string across a row's end);
// the work is bounded by the pixels of the frame and the bits of the data.
#pragma once
#include <cstdint>

#include "picture/picture.h"

namespace gif {

// The frame's data sub-blocks, one after another.
class CodeBlocks {
 public:
  virtual ~CodeBlocks() = default;
  // Points `bytes` at the next sub-block (valid until the next call) and
  // returns its length (1 to 255); 0 at the block terminator; -1 when the
  // file cannot give it.
  virtual int Next(const uint8_t*& bytes) = 0;
};

// Where the frame lies in the picture (the screen) and how its rows are stored.
struct FrameLayout {
  uint32_t width = 0, height = 0;  // both at least 1
  uint32_t left = 0, top = 0;
  bool interlaced = false;  // rows in four passes: every 8th from 0, from 4, every 4th from 2, every 2nd from 1
};

// Decodes the frame's data into `picture`, each pixel through `colours`
// (blue | green << 8 | red << 16, by colour index). Pixels outside the picture
// are decoded and dropped. `codeSize` is the frame's minimum code size (0 to 8,
// as giflib accepts it). False on damaged or short data; the picture then
// holds whatever was written before.
bool DecodeFrame(int codeSize, CodeBlocks& blocks, const uint32_t (&colours)[256], const FrameLayout& frame,
                 picture::Picture& picture);

}  // namespace gif
