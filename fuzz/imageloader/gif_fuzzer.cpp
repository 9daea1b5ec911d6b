// libFuzzer target: any bytes as a GIF file. Every picture the reader gives
// must be giflib's own decode of the file, pixel for pixel (the reader runs
// the frame's data through its own LZW decoder).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "decoded_picture_check.h"
#include "gif_reader.h"
#include "giflib_rows.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  picture::Picture decoded;
  const bool ok = gif::DecodeGif(data, size, decoded);
  CheckDecodedPicture(ok, decoded);
  if (!ok) return 0;
  // The reader's limits admitted the screen and the frame already.
  giflibrows::Screen expected;
  if (!giflibrows::Decode(data, size, expected, uint64_t{1} << 32)) std::abort();
  if (expected.width != decoded.width || expected.height != decoded.height) std::abort();
  for (uint32_t y = 0; y < decoded.height; ++y)
    if (std::memcmp(decoded.row(y), &expected.bgr[size_t{y} * expected.width * 3], size_t{decoded.width} * 3) != 0)
      std::abort();
  return 0;
}
