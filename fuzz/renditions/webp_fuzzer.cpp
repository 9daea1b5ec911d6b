// libFuzzer target: any bytes as a WebP file for the album library's WebP
// decoder (libwebp compiled into the target).
#include <cstddef>
#include <cstdint>

#include "decoded_picture_check.h"
#include "renditions/webp_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  picture::Picture decoded;
  return CheckDecodedPicture(renditions::DecodeWebp(data, size, decoded), decoded);
}
