// PNG pictures through libspng (over zlib), bounded before anything is
// allocated. Portable C++ (no Win32), so it also builds natively for the
// sanitizers and the fuzzer.
//
// Read: every colour type (grey, RGB, palette, grey with alpha, RGBA) at every
// bit depth (1, 2, 4, 8, 16; 16-bit samples keep their high byte), palette and
// grey or colour-key transparency (tRNS), Adam7 interlacing. Transparent parts
// are composited over black. No gamma or colour-profile correction.
//
// Limits, all checked before the picture is allocated:
// - the picture within picture::MaxPictureBytes;
// - the picture within the per-picture cap, its file holding at least the
//   fewest deflate bytes its rows inflate from (decode_budget.h), and the row
//   buffers under MaxRowBufferBytes;
// - each chunk under MaxChunkBytes, all kept chunks (text, profiles, unknown
//   chunks are dropped) under MaxChunkCacheBytes; text and profiles that
//   inflate past these limits make the file bad.
// Damaged, truncated and oversized files give no picture. Rows are decoded
// one at a time straight into the picture.
#pragma once
#include <cstddef>
#include <cstdint>

#include "picture/picture.h"

namespace png {

constexpr uint64_t MaxChunkBytes = uint64_t{4} << 20;
constexpr uint64_t MaxChunkCacheBytes = uint64_t{8} << 20;
constexpr uint64_t MaxRowBufferBytes = uint64_t{64} << 20;

// Decodes a PNG held in memory. False, and the picture left empty, when there
// is no picture this reader can show.
bool DecodePng(const uint8_t* data, size_t size, picture::Picture& out);

// Opens the file at the path (the platform's narrow path encoding) and decodes
// it, streaming: the file is never held in memory whole.
bool LoadPngFile(const char* path, picture::Picture& out);

}  // namespace png
