// Layered-image documents (PSD, and the large-document PSB): the merged image
// that the file keeps after its layers, as a 24-bit picture. Portable C++ (no
// Win32), so it also builds natively for the sanitizers and the fuzzer.
//
// Read: 8 and 16 bits per channel in RGB, greyscale (and duotone, whose data
// is greyscale), indexed and CMYK modes, 1-bit bitmap mode; raw and PackBits
// compression. Extra channels (alpha, spot colours) are ignored. Anything else,
// and every file whose sizes, counts or runs do not fit the file, gives no
// picture.
#pragma once
#include <cstddef>
#include <cstdint>

#include "picture/byte_reader.h"
#include "picture/picture.h"

namespace psd {

// Decodes the merged image. False, and the picture left empty, when there is
// none this reader can show. Reads the rows of every colour channel side by
// side, straight into the picture: no other buffer grows with the picture.
// A picture whose file cannot hold its rows at their densest (PackBits: two
// bytes for 128, and the row table) is refused before anything is allocated.
bool DecodePsd(picture::ByteSource& source, picture::Picture& out);
bool DecodePsd(const uint8_t* data, size_t size, picture::Picture& out);

// Opens the file at the path (the platform's narrow path encoding) and decodes
// it, reading only the parts it needs.
bool LoadPsdFile(const char* path, picture::Picture& out);

}  // namespace psd
