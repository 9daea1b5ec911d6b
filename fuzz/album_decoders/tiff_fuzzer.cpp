// Arbitrary bytes as a TIFF file. The fuzz build limits pictures to a few
// MiB, so the largest pictures an input can claim within the data rules are
// decoded, not skipped.
#include "album_decoders.h"
#include "decoded_picture_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  picture::MemorySource file(data, size);
  picture::Picture out;
  const bool ok = album_decoders::DecodeTiff(file, out);
  if (ok && out.stride() < size_t{out.width} * 3) __builtin_trap();
  return CheckDecodedPicture(ok, out);
}
