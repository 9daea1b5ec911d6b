// Arbitrary bytes as a JPEG file's head, as a bare TIFF block and as an XMP packet. Run with
// -dict=fuzz/album_display/exif.dict so the markers and byte-order marks are
// found quickly.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "exif_orientation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Exact-size copies, so that any read past the end is caught.
  std::vector<uint8_t> bytes(data, data + size);
  const int fromJpeg = album_display::OrientationFromJpeg(bytes.data(), bytes.size());
  const int fromTiff = album_display::OrientationFromTiff(bytes.data(), bytes.size());
  if (fromJpeg < 1 || fromJpeg > 8 || fromTiff < 1 || fromTiff > 8) std::abort();
  std::wstring title;
  album_display::TitleFromJpeg(bytes.data(), bytes.size(), title);
  album_display::TitleFromTiff(bytes.data(), bytes.size(), title);
  album_display::TitleFromXmp(bytes.data(), bytes.size(), title);
  if (title.size() > 1024) std::abort();
  return 0;
}
