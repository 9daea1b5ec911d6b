// FlashPix pictures: the largest resolution of the picture that stays within
// the picture size limit, as a 24-bit picture. Portable C++ (no Win32), so it
// also builds natively for the sanitizers and the fuzzer.
//
// Read: the compound document (compound_document.h); the image contents
// property set (number of resolutions, each resolution's size and colour,
// JPEG tables); the chosen resolution's subimage header and its 64 x 64
// tiles, uncompressed, single-colour or JPEG (abbreviated streams with the
// shared tables, decoded by libjpeg), edge tiles stored whole or cut to the
// picture. Colour spaces: monochrome, NIF RGB and PhotoYCC, each with or
// without opacity (shown over black); 8 bits per channel.
//
// No picture for: anything the compound document refuses; sizes or channel
// counts that disagree between the property set and the subimage header;
// tiles past the end of their stream; JPEG tiles libjpeg refuses or warns
// about; other tile sizes, compressions, colour spaces or sample formats.
// The whole tile table is read and checked before the picture is allocated,
// so a file pays for every tile it claims with 16 bytes of table.
#pragma once
#include <cstddef>
#include <cstdint>

#include "picture/byte_reader.h"
#include "picture/picture.h"

namespace fpx {

using picture::ByteSource;

// Decodes the picture. False, and the picture left empty, when there is
// none this reader can show.
bool DecodeFpx(ByteSource& source, picture::Picture& out);
bool DecodeFpx(const uint8_t* data, size_t size, picture::Picture& out);

// Opens the file at the path (the platform's narrow path encoding) and
// decodes it, reading only the parts it needs.
bool LoadFpxFile(const char* path, picture::Picture& out);

}  // namespace fpx
