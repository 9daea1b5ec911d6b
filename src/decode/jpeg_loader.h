// JPEG picture loader: one JPEG file to a packed bitmap (DibHandle).
//
// The result is movable, zero-filled global memory: the 40-byte header, for
// grey pictures a 256-entry grey palette, the rows bottom-up (blue, green, red
// for colour), each padded to 4 bytes, and 10 spare zero bytes at the end.
//
// What one load may cost is bounded by what the file holds, and checked after
// the file's header is read, before the block or the library's whole-image
// buffers are allocated. A picture outside these limits is refused with 0
// (its reason recorded, picture::Refuse) and nothing is written to standard
// error:
// - Data: the bytes after the first scan header must be able to hold the
//   picture's 8x8 blocks (of every component) at the densest coding there
//   is: `blocksPerSequentialByte` for a sequential Huffman file (two bits a
//   block), `blocksPerProgressiveByte` for a progressive one (one bit a block
//   in its DC scans), `blocksPerArithmeticByte` for arithmetic coding. A
//   header that claims gigapixels over a few hundred bytes is refused; every
//   complete file passes, however flat its picture.
// - Memory: the block plus the library's working memory for the whole image
//   (the coefficients of a progressive or multi-scan file) stay within
//   `memoryBytes`, the per-picture cap. The library's own ceiling is lowered
//   by the block's size, so its buffers cannot take what the block needs.
// - Scans: a file with more than `maxScans` scans is refused when its next
//   scan begins; every scan costs a pass over the picture's blocks.
// docs/formats.md gives the figures.
#pragma once
#include <windows.h>

#include <cstdint>

#include "picture/picture.h"

constexpr INT_PTR JpegCannotOpen = -2;

struct JpegLoadLimits {
  std::uint64_t memoryBytes;               // block + the library's whole-image memory
  std::uint32_t blocksPerSequentialByte;   // 8x8 blocks one byte of data can hold at most ...
  std::uint32_t blocksPerProgressiveByte;  // ... in a progressive file
  std::uint32_t blocksPerArithmeticByte;   // ... arithmetic coded
  int maxScans;                            // scans of a progressive or multi-scan file
};

// The saver's limits: the per-picture cap of every decoder (1 GiB, far above
// any camera's photo: a 100-megapixel colour picture takes 300 MB) and the
// densest codings.
constexpr JpegLoadLimits SaverJpegLimits{
    .memoryBytes = picture::MaxPictureBytes,
    .blocksPerSequentialByte = 4,
    .blocksPerProgressiveByte = 8,
    .blocksPerArithmeticByte = 8 * 16384,
    .maxScans = picture::MaxJpegScans,
};

// Returns the picture's DibHandle (unlocked, the caller's), -2 when the file
// cannot be opened for reading, or 0 on every other failure.
INT_PTR LoadJpegPicture(LPCSTR path);

// The same within other limits: the fuzzer uses a few MiB so that its inputs
// reach the refusals.
INT_PTR LoadJpegPictureWithin(LPCSTR path, const JpegLoadLimits& limits);
