// WebP pictures through libwebp (built from Debian's source package): lossy,
// lossless, with alpha (shown over black, as PNG alpha is), and the first
// frame of an animation. Portable, so the native sanitizer build and the
// fuzzer reach it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "picture/picture.h"

namespace renditions {

// Decodes the WebP file held in data into out. False, with the reason
// recorded (picture::Refuse), for a file that is not WebP, is damaged or cut
// short, or whose picture would pass the per-picture cap.
bool DecodeWebp(const uint8_t* data, size_t size, picture::Picture& out);

}  // namespace renditions
