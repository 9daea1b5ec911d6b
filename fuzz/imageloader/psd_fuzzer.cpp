// libFuzzer target: any bytes as a PSD document.
#include <cstddef>
#include <cstdint>

#include "decoded_picture_check.h"
#include "psd_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  picture::Picture decoded;
  return CheckDecodedPicture(psd::DecodePsd(data, size, decoded), decoded);
}
