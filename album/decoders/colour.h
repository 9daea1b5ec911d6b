// Palette colours of the album decoders, stored as blue, green, red like the
// output pixels.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "picture/byte_order.h"
#include "picture/byte_reader.h"

namespace album_decoders {

struct Bgr {
  uint8_t b = 0, g = 0, r = 0;
};

inline void Put(uint8_t* pixel, Bgr colour) {
  pixel[0] = colour.b;
  pixel[1] = colour.g;
  pixel[2] = colour.r;
}

// Little-endian fields of a header or row in memory.
inline uint16_t U16At(const uint8_t* p) { return picture::LoadU16LE(p); }
inline uint32_t U32At(const uint8_t* p) { return picture::LoadU32LE(p); }

// The next `count` bytes of the reader: in place when they fit its buffer,
// otherwise copied into `spare`. Null on failure.
inline const uint8_t* ReadRow(picture::ByteReader& in, size_t count, std::vector<uint8_t>& spare) {
  if (count <= picture::ByteReader::MaxSpan) return in.Span(count);
  spare.resize(count);
  return in.Bytes(spare.data(), count) ? spare.data() : nullptr;
}

}  // namespace album_decoders
