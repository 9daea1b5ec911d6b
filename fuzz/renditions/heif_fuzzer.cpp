// libFuzzer target: any bytes as a HEIF file (HEIC, AVIF) for the album
// library's HEIF decoder, over libheif and libde265 compiled into the target.
// Beside the picture check, a refusal must say why, and an EXIF block handed
// back must be a TIFF block.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "decoded_picture_check.h"
#include "picture/refusal.h"
#include "renditions/heif_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  picture::Picture decoded;
  std::vector<uint8_t> exif;
  picture::ClearRefusal();
  const bool made = renditions::DecodeHeif(data, size, decoded, exif);
  if (!made && *picture::LastRefusal() == '\0') std::abort();
  if (!made && !exif.empty()) std::abort();
  if (!exif.empty() && (exif.size() < 8 || (exif[0] != 'I' && exif[0] != 'M'))) std::abort();
  return CheckDecodedPicture(made, decoded);
}
