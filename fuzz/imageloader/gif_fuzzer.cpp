// libFuzzer target: any bytes as a GIF file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "gif_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  picture::Picture decoded;
  if (!gif::DecodeGif(data, size, decoded)) {
    if (!decoded.empty()) std::abort();
    return 0;
  }
  if (decoded.empty()) std::abort();
  // Every row is there and written: the sanitizers check each read.
  unsigned sum = 0;
  for (uint32_t y = 0; y < decoded.height; ++y) sum += decoded.row(y)[0] + decoded.row(y)[decoded.width * 3 - 1];
  return static_cast<int>(sum & 0);
}
