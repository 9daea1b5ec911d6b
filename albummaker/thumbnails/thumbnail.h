// Thumbnails: a picture file decoded to at most maxSide x maxSide pixels,
// with the decoders the saver and its two libraries use.
//
// JPEG is read in large blocks into one buffer. A camera's stored EXIF
// thumbnail stands in for the photo when it has the photo's shape and enough
// pixels and decodes cleanly; otherwise libjpeg-turbo's scaled decoding (1/2,
// 1/4 or 1/8 while decoding) runs, so a 24-megapixel photo is never decoded
// at full size, and a progressive photo at 1/8 is read only as far as its DC
// coefficients. At 1/8 our own scanner (jpeg_dc_image.h) reads those DC
// coefficients instead of the library wherever it takes the file (a
// baseline photo's one scan, a progressive photo's first scan), after the
// library has read the headers; data the scanner will not read is decoded by
// the library from the start of the file again. The other types are decoded
// whole and reduced: BMP, TIFF, PCX, TGA and Photo CD by the album library's
// decoders, PSD by our PSD reader, and GIF, PNG, FlashPix and LVF by the
// image-loader library's entry points. Safe to call from any thread; a
// picture that cannot be read gives false.
#pragma once
#include <windows.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "win/scoped_handles.h"

namespace albummaker {

// 24-bit pixels, top-down rows: blue, green, red, no padding.
struct ThumbnailPixels {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> bgr;
  bool empty() const { return width == 0 || height == 0; }
};

// The image-loader library (KoDll.dll), loaded from a given folder on first
// use and kept until the object goes.
class ImageLoaderLibrary {
 public:
  explicit ImageLoaderLibrary(std::wstring folder) : folder_(std::move(folder)) {}
  ImageLoaderLibrary(const ImageLoaderLibrary&) = delete;
  ImageLoaderLibrary& operator=(const ImageLoaderLibrary&) = delete;
  // The library (loaded on the first call), or null when it cannot be loaded.
  HMODULE Module();

 private:
  std::wstring folder_;
  std::once_flag loaded_;
  win::LoadedModule module_;
};

// The largest side allowed for a thumbnail.
constexpr uint32_t MaxThumbnailSide = 1024;

// The thumbnail of the picture at path, fitted into maxSide x maxSide (never
// enlarged), turned upright by a JPEG photo's EXIF orientation. The picture
// type comes from the file name's ending, as in the saver.
bool MakeThumbnail(const std::wstring& path, uint32_t maxSide, ImageLoaderLibrary& imageLoader, ThumbnailPixels& out);

// How a photo at 1/8 is read: by the DC scanner where it takes the file, or
// always by the library's scaled decode (the tests' and the benchmark's
// reference).
enum class JpegEighths { DcScan, LibraryScaledDecode };

// The JPEG path alone, turned upright (also measured by the benchmark).
bool MakeJpegThumbnail(const std::wstring& path, uint32_t maxSide, ThumbnailPixels& out,
                       JpegEighths eighths = JpegEighths::DcScan);

// The thumbnail size of a width x height picture fitted into maxSide.
void FitThumbnail(uint32_t width, uint32_t height, uint32_t maxSide, uint32_t& fittedWidth, uint32_t& fittedHeight);

}  // namespace albummaker
