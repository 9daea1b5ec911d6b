#include "jpeg_tile.h"

#include <csetjmp>
#include <cstring>

#include "picture/jpeg_errors.h"
#include "picture/refusal.h"

namespace fpx {
namespace {

// The colour spaces the stream is decoded between: the stored channels come
// out in their order, only an internal YCbCr transform is undone.
void ChooseColourSpaces(jpeg_decompress_struct& decompressor, const JpegTileRequest& request) {
  switch (request.channels) {
    case 1:
      decompressor.jpeg_color_space = decompressor.out_color_space = JCS_GRAYSCALE;
      break;
    case 3:
      decompressor.jpeg_color_space = request.yccTransform ? JCS_YCbCr : JCS_RGB;
      decompressor.out_color_space = JCS_RGB;
      break;
    case 4:
      // YCCK to CMYK undoes the transform and complements the three colour
      // channels, which the caller turns back; the fourth passes through.
      decompressor.jpeg_color_space = request.yccTransform ? JCS_YCCK : JCS_CMYK;
      decompressor.out_color_space = JCS_CMYK;
      break;
    default:
      decompressor.jpeg_color_space = decompressor.out_color_space = JCS_UNKNOWN;
      break;
  }
}

}  // namespace

// Plain C-style on purpose: libjpeg's errors come back through longjmp, so no
// object with a destructor lives in this frame.
bool DecodeJpegTile(const JpegTileRequest& request, uint8_t* out) {
  picture::JpegErrors errorManager;
  jpeg_decompress_struct decompressor;
  std::memset(&decompressor, 0, sizeof decompressor);
  if (request.size == 0 || request.channels < 1 || request.channels > 4) return false;

  picture::UseJpegErrors(decompressor, errorManager);
  switch (setjmp(errorManager.recovery)) {
    case 0:
      break;
    case picture::JpegTooManyScans:
      picture::Refuse("fpx: a JPEG tile of more than %d scans", picture::MaxJpegScans);
      jpeg_destroy_decompress(&decompressor);
      return false;
    default:
      picture::Refuse("fpx: a JPEG tile: %s", errorManager.message);
      jpeg_destroy_decompress(&decompressor);
      return false;
  }
  jpeg_create_decompress(&decompressor);
  picture::GuardJpegScans(decompressor, errorManager, picture::MaxJpegScans);
  // A tile is at most 64 x 64 pixels: a stream that needs more memory than
  // this is not one.
  decompressor.mem->max_memory_to_use = 16L << 20;

  if (request.tables) {
    jpeg_mem_src(&decompressor, request.tables, static_cast<unsigned long>(request.tablesSize));
    if (jpeg_read_header(&decompressor, FALSE) != JPEG_HEADER_TABLES_ONLY) {
      jpeg_destroy_decompress(&decompressor);
      return false;
    }
  }
  jpeg_mem_src(&decompressor, request.data, static_cast<unsigned long>(request.size));
  jpeg_read_header(&decompressor, TRUE);
  const bool fits = decompressor.image_width >= request.minWidth && decompressor.image_width <= request.maxWidth &&
                    decompressor.image_height >= request.minHeight && decompressor.image_height <= request.maxHeight &&
                    decompressor.num_components == static_cast<int>(request.channels);
  if (!fits) {
    picture::Refuse("fpx: a JPEG tile of %u x %u with %d components", decompressor.image_width,
                    decompressor.image_height, decompressor.num_components);
    jpeg_destroy_decompress(&decompressor);
    return false;
  }
  ChooseColourSpaces(decompressor, request);
  jpeg_start_decompress(&decompressor);
  if (decompressor.output_components != static_cast<int>(request.channels)) {
    jpeg_destroy_decompress(&decompressor);
    return false;
  }
  const size_t stride = size_t{request.maxWidth} * request.channels;
  while (decompressor.output_scanline < decompressor.output_height) {
    JSAMPROW row = out + size_t{decompressor.output_scanline} * stride;
    jpeg_read_scanlines(&decompressor, &row, 1);
  }
  jpeg_finish_decompress(&decompressor);
  const bool clean = errorManager.pub.num_warnings == 0;
  if (!clean) picture::Refuse("fpx: a JPEG tile damaged or cut short");
  const size_t width = decompressor.output_width, height = decompressor.output_height;
  jpeg_destroy_decompress(&decompressor);
  if (clean && request.channels == 4 && request.yccTransform) {
    for (size_t y = 0; y < height; ++y) {
      uint8_t* pixel = out + y * stride;
      for (size_t x = 0; x < width; ++x, pixel += 4)
        for (size_t c = 0; c < 3; ++c) pixel[c] = static_cast<uint8_t>(255 - pixel[c]);
    }
  }
  return clean;
}

}  // namespace fpx
