// What a PNG or GIF file must hold for the picture its header claims: the
// fewest bytes of compressed data that can decode to it at the densest
// encoding its format allows. A claim beyond that is refused after the
// header, before anything of its size is allocated; any other picture is
// decoded (up to the per-picture cap, picture::MaxPictureBytes), and a file
// whose data then runs out gives no picture. Portable C++ (no Win32).
#pragma once
#include <cstdint>

namespace decode_budget {

// Deflate: a length-and-distance pair copies at most 258 bytes and takes at
// least 2 bits (a 1-bit code for length 258, a 1-bit code for distance 1,
// no extra bits), so a byte of compressed data inflates to at most 1032.
constexpr uint64_t DeflateBytesPerByte = 1032;

// The fewest bytes of deflate data that inflate to `inflated` bytes.
constexpr uint64_t FewestDeflateBytes(uint64_t inflated) {
  return (inflated + DeflateBytesPerByte - 1) / DeflateBytesPerByte;
}

// GIF's LZW: a code is at most 12 bits, and its string at most 4091 pixels
// long (the table's 4096 entries, less the 4 roots, clear and end codes of
// the smallest code size, each entry one pixel longer than the one before at
// most). A shorter code stands for a shorter string: 4091 pixels per 12 bits
// is the densest, 2727 pixels a byte.
constexpr uint64_t FewestLzwBytes(uint64_t pixels) { return pixels * 12 / (8 * 4091); }

}  // namespace decode_budget
