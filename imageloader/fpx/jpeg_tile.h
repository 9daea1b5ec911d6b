// One JPEG-compressed tile of a FlashPix picture, decoded with libjpeg.
#pragma once
#include <cstddef>
#include <cstdint>

namespace fpx {

struct JpegTileRequest {
  const uint8_t* tables = nullptr;  // a tables-only JPEG stream, or null when the tile holds its own
  size_t tablesSize = 0;
  const uint8_t* data = nullptr;  // the tile's stream, often abbreviated (no tables)
  size_t size = 0;
  unsigned channels = 0;                 // components the stream must have, 1 to 4
  bool yccTransform = false;             // components 0-2 are YCbCr of the stored channels
  unsigned maxWidth = 0, maxHeight = 0;  // the tile size: the image may be no larger
  unsigned minWidth = 0, minHeight = 0;  // the tile's part inside the picture: no smaller
};

// Decodes the tile into out (maxWidth x maxHeight x channels samples, rows of
// maxWidth pixels, channels interleaved in stored order). False when libjpeg
// refuses the stream, warns about it (damaged or cut short), or its size or
// components do not fit the request.
bool DecodeJpegTile(const JpegTileRequest& request, uint8_t* out);

}  // namespace fpx
