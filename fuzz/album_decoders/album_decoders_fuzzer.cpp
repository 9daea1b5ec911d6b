// The first byte picks the decoder (0 BMP, 1 PCX, 2 TGA, 3 Photo CD); the
// rest is the file. A Photo CD file must be longer than the fuzzer's inputs,
// so only its refusals are reached here; its fixed-size pixel code runs under
// the sanitizers in the native test, in every orientation. The fuzz build
// limits pictures to a few MiB, so the largest pictures an input can make the
// decoders accept (an RLE bitmap of a few bytes, say) are decoded, not skipped.
// A PCX file is decoded twice, with this processor's fastest loops and with
// the baseline ones: both must give the same result, pixel for pixel.
#include <cstring>

#include "album_decoders.h"
#include "decoded_picture_check.h"

using namespace album_decoders;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  picture::MemorySource file(data + 1, size - 1);
  picture::Picture out;
  bool ok = false;
  switch (data[0] & 3) {
    case 0: ok = DecodeBmp(file, out); break;
    case 1: {
      ok = DecodePcx(file, out, PcxKernels::Fastest);
      picture::Picture baseline;
      if (DecodePcx(file, baseline, PcxKernels::Baseline) != ok) __builtin_trap();
      if (ok && (baseline.width != out.width || baseline.height != out.height)) __builtin_trap();
      for (uint32_t y = 0; ok && y < out.height; ++y)
        if (std::memcmp(out.row(y), baseline.row(y), out.stride()) != 0) __builtin_trap();
      break;
    }
    case 2: ok = DecodeTga(file, out); break;
    case 3: ok = DecodePcd(file, out); break;
  }
  if (ok && out.stride() < size_t{out.width} * 3) __builtin_trap();
  return CheckDecodedPicture(ok, out);
}
