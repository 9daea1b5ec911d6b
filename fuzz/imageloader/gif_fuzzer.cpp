// libFuzzer target: any bytes as a GIF file.
#include <cstddef>
#include <cstdint>

#include "decoded_picture_check.h"
#include "gif_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  picture::Picture decoded;
  return CheckDecodedPicture(gif::DecodeGif(data, size, decoded), decoded);
}
