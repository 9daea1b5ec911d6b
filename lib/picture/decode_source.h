// Running a decoder of byte sources (bool Decode(ByteSource&, Picture&)) over
// bytes in memory or over a file: the two ways in of every portable decoder,
// written once.
#pragma once
#include <cstddef>
#include <cstdint>

#include "picture/byte_reader.h"
#include "picture/picture.h"
#include "picture/refusal.h"

namespace picture {

using SourceDecoder = bool (*)(ByteSource& source, Picture& out);

inline bool DecodeMemory(SourceDecoder decode, const uint8_t* data, size_t size, Picture& out) {
  MemorySource source(data, size);
  return decode(source, out);
}

// The file at the path (the platform's narrow encoding); a file that cannot
// be opened is refused with that reason.
inline bool DecodeFile(SourceDecoder decode, const char* path, Picture& out) {
  out = Picture{};
  FileSource file(path);
  if (!file.opened()) {
    Refuse("the file cannot be opened");
    return false;
  }
  return decode(file, out);
}

}  // namespace picture
