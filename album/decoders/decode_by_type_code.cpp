#include <cstring>

#include "picture/refusal.h"

#include "album_decoders.h"
#include "picture/byte_order.h"
#include "picture/wic_loader.h"
#include "pellmar/saver_libraries.h"

namespace album_decoders {
namespace {

// TIFF goes to the platform's imaging component only when it is one (a PNG
// or JPEG named .tif gives no picture), and only for a picture its file could
// plausibly hold: what the component spends on a file is otherwise bounded
// only by the sizes the file declares.
bool DecodeTiff(const char* path, picture::Picture& out) {
  uint64_t fileBytes = 0;
  {
    picture::FileSource file(path);
    picture::ByteReader in(file);
    const uint8_t* signature = in.Span(4);
    if (!signature) return false;
    const bool little = std::memcmp(signature, "II", 2) == 0, big = std::memcmp(signature, "MM", 2) == 0;
    const unsigned version = picture::LoadU16(signature + 2, big);
    if (!(little || big) || (version != 42 && version != 43)) return false;  // classic or big TIFF
    fileBytes = file.Size();
  }
  return picture::LoadBoundedPictureWithWic(path, fileBytes * picture::MaxBitmapBytesPerFileByte, out);
}

}  // namespace

bool DecodeFileByTypeCode(int albumPictureType, const char* path, picture::Picture& out) {
  out = picture::Picture{};
  if (path == nullptr || *path == '\0') return false;
  bool (*decoder)(picture::ByteSource&, picture::Picture&) = nullptr;
  switch (albumPictureType) {
    case AlbumPictureTif: return DecodeTiff(path, out);
    case AlbumPictureBmp: decoder = DecodeBmp; break;
    case AlbumPicturePcx: decoder = DecodePcx; break;
    case AlbumPictureTga: decoder = DecodeTga; break;
    case AlbumPicturePcd: decoder = DecodePcd; break;
    default:
      picture::Refuse("type code %d is not one the album library decodes", albumPictureType);
      return false;
  }
  picture::FileSource file(path);
  if (!file.opened()) {
    picture::Refuse("the file cannot be opened");
    return false;
  }
  return decoder(file, out);
}

}  // namespace album_decoders
