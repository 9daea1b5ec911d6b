// JPEG picture loader: one JPEG file to a packed bitmap (DibHandle).
//
// The result is movable, zero-filled global memory: the 40-byte header, for
// grey pictures a 256-entry grey palette, the rows bottom-up (blue, green, red
// for colour), each padded to 4 bytes, and 10 spare zero bytes at the end.
//
// What one load may cost is bounded by what the file holds, and checked after
// the file's header is read, before the block or the library's whole-image
// buffers are allocated. A picture outside these limits is refused with 0 and
// nothing is written to standard error:
// - Data: the picture's 8x8 blocks (of every component) are at most
//   `blocksPerDataByte` per byte of the file after its first scan header.
//   The thinnest stream a Huffman coder can write spends one bit per block in
//   a progressive DC scan and two in a sequential scan, so a complete file, or
//   one cut off up to half-way, of even a flat picture passes; a header that
//   claims gigapixels over a few hundred bytes does not. Arithmetic-coded
//   files meet the same rule (a flat picture coded that way can be thinner,
//   and is then refused).
// - Memory: the block plus the library's working memory for the whole image
//   (the coefficients of a progressive or multi-scan file) stay within
//   `memoryBytes`, and within `smallFileMemoryBytes` for a file shorter than
//   `smallFileBytes`. The library's own ceiling is lowered by the block's
//   size, so its buffers cannot take what the block needs.
// - Scans: a file with more than `maxScans` scans is refused when its next
//   scan begins; every scan costs a pass over the picture's blocks.
// Together these keep any file under 64 KiB within 16 MiB and about a tenth
// of a second; docs/formats.md gives the figures.
#pragma once
#include <windows.h>

#include <cstdint>

#include "picture/picture.h"

constexpr INT_PTR JpegCannotOpen = -2;

struct JpegLoadLimits {
  std::uint64_t memoryBytes;           // block + the library's whole-image memory
  std::uint64_t smallFileBytes;        // files shorter than this ...
  std::uint64_t smallFileMemoryBytes;  // ... get this budget instead
  std::uint32_t blocksPerDataByte;     // 8x8 blocks one byte of data can back
  int maxScans;                        // scans of a progressive or multi-scan file
};

// The saver's limits. 1 GiB is far above any camera's photo (a 100-megapixel
// colour picture takes 300 MB), yet keeps a few hundred crafted bytes from
// costing gigabytes on every slide.
constexpr JpegLoadLimits SaverJpegLimits{
    .memoryBytes = std::uint64_t{1} << 30,
    .smallFileBytes = 64 * 1024,
    .smallFileMemoryBytes = 16 * 1024 * 1024,
    .blocksPerDataByte = 16,
    .maxScans = picture::MaxJpegScans,
};

// Returns the picture's DibHandle (unlocked, the caller's), -2 when the file
// cannot be opened for reading, or 0 on every other failure.
INT_PTR LoadJpegPicture(LPCSTR path);

// The same within other limits: the fuzzer uses a few MiB so that its inputs
// reach the refusals.
INT_PTR LoadJpegPictureWithin(LPCSTR path, const JpegLoadLimits& limits);
