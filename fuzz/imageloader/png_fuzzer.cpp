// libFuzzer target: any bytes as a PNG file.
#include <cstddef>
#include <cstdint>

#include "decoded_picture_check.h"
#include "png_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  picture::Picture decoded;
  return CheckDecodedPicture(png::DecodePng(data, size, decoded), decoded);
}
