// Fields of a given byte order in bytes already in memory, at a pointer the
// caller has checked to be in range. (picture::ByteReader reads fields from a
// source and checks the range itself.) Portable C++, header only.
#pragma once
#include <cstdint>

namespace picture {

inline uint16_t LoadU16LE(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t LoadU32LE(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
inline uint16_t LoadU16BE(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
inline uint32_t LoadU32BE(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

// In the byte order a file names in its header (TIFF's "II" or "MM").
inline uint16_t LoadU16(const uint8_t* p, bool bigEndian) { return bigEndian ? LoadU16BE(p) : LoadU16LE(p); }
inline uint32_t LoadU32(const uint8_t* p, bool bigEndian) { return bigEndian ? LoadU32BE(p) : LoadU32LE(p); }

}  // namespace picture
