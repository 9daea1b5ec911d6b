#include "webp_decoder.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "picture/refusal.h"

namespace renditions {
namespace {

// value * alpha / 255, rounded to nearest: the picture over black, as the
// PNG reader shows PNG alpha.
inline uint8_t OverBlack(unsigned value, unsigned alpha) {
  const unsigned product = value * alpha + 128;
  return static_cast<uint8_t>((product + (product >> 8)) >> 8);
}

// A BGRA row into 24-bit pixels over black.
void DropAlpha(const uint8_t* bgra, uint32_t width, uint8_t* bgr) {
  for (uint32_t x = 0; x < width; ++x, bgra += 4, bgr += 3) {
    bgr[0] = OverBlack(bgra[0], bgra[3]);
    bgr[1] = OverBlack(bgra[1], bgra[3]);
    bgr[2] = OverBlack(bgra[2], bgra[3]);
  }
}

bool Allowed(uint32_t width, uint32_t height) {
  if (picture::SizeAllowed(width, height)) return true;
  picture::Refuse("webp: %u x %u is over the per-picture cap", width, height);
  return false;
}

// A still picture: opaque ones straight into the picture's block, those
// with alpha through a BGRA buffer.
bool DecodeStill(const uint8_t* data, size_t size, const WebPBitstreamFeatures& features, picture::Picture& out) {
  const uint32_t width = static_cast<uint32_t>(features.width), height = static_cast<uint32_t>(features.height);
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return false;
  std::unique_ptr<uint8_t[]> bgra;
  if (!picture::Allocate(out, width, height)) {
    picture::Refuse("webp: no memory for %u x %u", width, height);
    return false;
  }
  WebPRGBABuffer& rgba = config.output.u.RGBA;
  config.output.is_external_memory = 1;
  if (features.has_alpha) {
    const size_t bytes = size_t{width} * 4 * height;
    bgra.reset(new (std::nothrow) uint8_t[bytes]);
    if (!bgra) {
      out = picture::Picture();
      picture::Refuse("webp: no memory for %u x %u with alpha", width, height);
      return false;
    }
    config.output.colorspace = MODE_BGRA;
    rgba.rgba = bgra.get();
    rgba.stride = static_cast<int>(width * 4);
    rgba.size = bytes;
  } else {
    // Top-down into the picture's block, then turned over in place: the
    // library's own flipping steps its pointers backwards through unsigned
    // arithmetic, which the sanitizers rightly flag.
    config.output.colorspace = MODE_BGR;
    rgba.rgba = out.row(height - 1);
    rgba.stride = static_cast<int>(out.stride());
    rgba.size = out.stride() * height;
  }
  const VP8StatusCode status = WebPDecode(data, size, &config);
  WebPFreeDecBuffer(&config.output);
  if (status != VP8_STATUS_OK) {
    out = picture::Picture();
    picture::Refuse("webp: %s (status %d)",
                    status == VP8_STATUS_NOT_ENOUGH_DATA ? "the file ends early" : "damaged picture data",
                    static_cast<int>(status));
    return false;
  }
  if (features.has_alpha) {
    for (uint32_t y = 0; y < height; ++y) DropAlpha(bgra.get() + size_t{y} * width * 4, width, out.row(y));
  } else {
    for (uint32_t top = 0, bottom = height - 1; top < bottom; ++top, --bottom)
      std::swap_ranges(out.row(top), out.row(top) + size_t{width} * 3, out.row(bottom));
  }
  return true;
}

// The first frame of an animation, as it first appears on its canvas.
bool DecodeFirstFrame(const uint8_t* data, size_t size, picture::Picture& out) {
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) return false;
  options.color_mode = MODE_BGRA;
  options.use_threads = 0;
  const WebPData whole{data, size};
  std::unique_ptr<WebPAnimDecoder, void (*)(WebPAnimDecoder*)> decoder(WebPAnimDecoderNew(&whole, &options),
                                                                       WebPAnimDecoderDelete);
  WebPAnimInfo info;
  if (!decoder || !WebPAnimDecoderGetInfo(decoder.get(), &info)) {
    picture::Refuse("webp: damaged animation");
    return false;
  }
  if (!Allowed(info.canvas_width, info.canvas_height)) return false;
  uint8_t* frame = nullptr;
  int timestamp = 0;
  if (info.frame_count == 0 || !WebPAnimDecoderGetNext(decoder.get(), &frame, &timestamp) || !frame) {
    picture::Refuse("webp: the animation's first frame does not decode");
    return false;
  }
  if (!picture::Allocate(out, info.canvas_width, info.canvas_height)) {
    picture::Refuse("webp: no memory for %u x %u", info.canvas_width, info.canvas_height);
    return false;
  }
  for (uint32_t y = 0; y < info.canvas_height; ++y)
    DropAlpha(frame + size_t{y} * info.canvas_width * 4, info.canvas_width, out.row(y));
  return true;
}

}  // namespace

bool DecodeWebp(const uint8_t* data, size_t size, picture::Picture& out) {
  out = picture::Picture();
  WebPBitstreamFeatures features;
  const VP8StatusCode status = data ? WebPGetFeatures(data, size, &features) : VP8_STATUS_NOT_ENOUGH_DATA;
  if (status != VP8_STATUS_OK) {
    picture::Refuse("webp: %s (status %d)",
                    status == VP8_STATUS_NOT_ENOUGH_DATA ? "the header ends early" : "not a WebP picture",
                    static_cast<int>(status));
    return false;
  }
  // Neither lossless nor lossy coding needs more than a few bytes for any
  // number of pixels of one colour, so no rule on the data can tell a bomb
  // from a flat picture: the per-picture cap bounds what a file may cost,
  // and the decoders' work is linear in the pixels.
  if (!Allowed(static_cast<uint32_t>(features.width), static_cast<uint32_t>(features.height))) return false;
  return features.has_animation ? DecodeFirstFrame(data, size, out) : DecodeStill(data, size, features, out);
}

}  // namespace renditions
