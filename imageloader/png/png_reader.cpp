#include "png_reader.h"

#include <spng.h>

#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include "decode_budget.h"
#include "picture/byte_reader.h"
#include "picture/refusal.h"

namespace png {
namespace {

using picture::Picture;

// The signature and the header chunk: what the file holds before its data.
constexpr uint64_t HeaderBytes = 8 + 25;

struct ContextFree {
  void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};
using Context = std::unique_ptr<spng_ctx, ContextFree>;

// The columns each Adam7 pass fills (first column, step); pass 6, like every
// row of a non-interlaced picture, fills them all.
constexpr uint32_t PassFirstColumn[7] = {0, 4, 0, 2, 0, 1, 0};
constexpr uint32_t PassColumnStep[7] = {8, 8, 4, 4, 2, 2, 1};

// value * alpha / 255, rounded to nearest.
inline uint8_t OverBlack(unsigned value, unsigned alpha) {
  const unsigned product = value * alpha + 128;
  return static_cast<uint8_t>((product + (product >> 8)) >> 8);
}

// RGB to BGR in place, for the columns first, first + step, ...
void SwapRedAndBlue(uint8_t* row, uint32_t width, uint32_t first, uint32_t step) {
  if (step == 1) {
    for (uint8_t *pixel = row, *end = row + size_t{width} * 3; pixel != end; pixel += 3) {
      const uint8_t red = pixel[0];
      pixel[0] = pixel[2];
      pixel[2] = red;
    }
    return;
  }
  for (uint32_t x = first; x < width; x += step) {
    uint8_t* pixel = row + size_t{x} * 3;
    const uint8_t red = pixel[0];
    pixel[0] = pixel[2];
    pixel[2] = red;
  }
}

// RGBA to BGR over black, for the columns first, first + step, ...
void CompositeOverBlack(const uint8_t* rgba, uint8_t* bgr, uint32_t width, uint32_t first, uint32_t step) {
  for (uint32_t x = first; x < width; x += step) {
    const uint8_t* in = rgba + size_t{x} * 4;
    uint8_t* out = bgr + size_t{x} * 3;
    const unsigned alpha = in[3];
    out[0] = OverBlack(in[2], alpha);
    out[1] = OverBlack(in[1], alpha);
    out[2] = OverBlack(in[0], alpha);
  }
}

bool Decode(spng_ctx* context, uint64_t fileBytes, Picture& out) {
  // The library itself refuses sides no picture within the limit can have;
  // the area, and the row buffers that bound the width further, are checked
  // below.
  constexpr uint32_t MaxSide = static_cast<uint32_t>(picture::MaxPictureBytes / 4);
  if (spng_set_image_limits(context, MaxSide, MaxSide) != 0 ||
      spng_set_chunk_limits(context, MaxChunkBytes, MaxChunkCacheBytes) != 0)
    return false;
  spng_ihdr header;
  if (const int error = spng_get_ihdr(context, &header); error != 0) {
    picture::Refuse("png: %s", spng_strerror(error));
    return false;
  }
  const uint32_t width = header.width, height = header.height;
  if (!picture::CheckSize("png", width, height)) return false;

  // The library keeps two raw scanlines and a converted row; with alpha we
  // add an RGBA row of our own.
  const unsigned channels = header.color_type == SPNG_COLOR_TYPE_TRUECOLOR         ? 3
                            : header.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA ? 4
                            : header.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ? 2
                                                                                   : 1;
  const uint64_t rawRowBytes = (uint64_t{width} * channels * header.bit_depth + 7) / 8 + 1;
  const uint64_t rowBuffers = 2 * rawRowBytes + uint64_t{width} * 8;
  if (rowBuffers > MaxRowBufferBytes) {
    picture::Refuse("png: rows of %u pixels need %llu bytes of row buffers, over %llu", width,
                    static_cast<unsigned long long>(rowBuffers), static_cast<unsigned long long>(MaxRowBufferBytes));
    return false;
  }
  // Every row inflates to its filter byte and its samples (an interlaced
  // picture's passes to more): the file after the signature and the header
  // chunk must hold at least their densest deflate data.
  const uint64_t inflated = rawRowBytes * height;
  const uint64_t afterHeader = fileBytes > HeaderBytes ? fileBytes - HeaderBytes : 0;
  if (!picture::CheckData("png", width, height, decode_budget::FewestDeflateBytes(inflated), afterHeader)) return false;

  spng_trns transparency;
  const bool alpha = header.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA ||
                     header.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ||
                     spng_get_trns(context, &transparency) == 0;
  if (const int error = spng_decode_image(context, nullptr, 0, alpha ? SPNG_FMT_RGBA8 : SPNG_FMT_RGB8,
                                         SPNG_DECODE_PROGRESSIVE | (alpha ? SPNG_DECODE_TRNS : 0));
      error != 0) {
    picture::Refuse("png: %s", spng_strerror(error));
    return false;
  }

  std::vector<uint8_t> rgba;
  if (alpha) {
    try {
      rgba.resize(size_t{width} * 4);
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  if (!picture::Allocate(out, width, height)) return false;

  int status = 0;
  do {
    spng_row_info row;
    // The library may report the end here rather than with the last row (an
    // interlaced picture whose last pass is empty).
    status = spng_get_row_info(context, &row);
    if (status != 0 || row.row_num >= height) break;
    const bool interlaced = header.interlace_method != SPNG_INTERLACE_NONE;
    const uint32_t first = interlaced ? PassFirstColumn[row.pass] : 0;
    const uint32_t step = interlaced ? PassColumnStep[row.pass] : 1;
    uint8_t* target = out.row(row.row_num);
    if (alpha) {
      status = spng_decode_row(context, rgba.data(), rgba.size());
      if (status != 0 && status != SPNG_EOI) break;
      CompositeOverBlack(rgba.data(), target, width, first, step);
    } else {
      // The library writes this pass's pixels into their columns of the row.
      status = spng_decode_row(context, target, size_t{width} * 3);
      if (status != 0 && status != SPNG_EOI) break;
      SwapRedAndBlue(target, width, first, step);
    }
  } while (status == 0);
  if (status == SPNG_EOI) return true;
  picture::Refuse("png: %s", spng_strerror(status));
  out = Picture{};
  return false;
}

// The library's reads of a file, through the one byte reader: exactly the
// bytes asked for, or the end of the data.
int ReadFromFile(spng_ctx*, void* user, void* out, size_t count) {
  return static_cast<picture::ByteReader*>(user)->Bytes(out, count) ? 0 : SPNG_IO_EOF;
}

}  // namespace

bool DecodePng(const uint8_t* data, size_t size, Picture& out) {
  out = Picture{};
  if (!data || size == 0) return false;
  const Context context(spng_ctx_new(0));
  if (!context || spng_set_png_buffer(context.get(), data, size) != 0) return false;
  return Decode(context.get(), size, out);
}

bool LoadPngFile(const char* path, Picture& out) {
  out = Picture{};
  picture::FileSource file(path);
  if (!file.opened()) return false;
  picture::ByteReader input(file);
  const Context context(spng_ctx_new(0));
  if (!context || spng_set_png_stream(context.get(), ReadFromFile, &input) != 0) return false;
  return Decode(context.get(), file.Size(), out);
}

}  // namespace png
