#include "album_decoders.h"
#include "picture/decode_source.h"
#include "pellmar/saver_libraries.h"

namespace album_decoders {

bool DecodeFileByTypeCode(int albumPictureType, const char* path, picture::Picture& out) {
  out = picture::Picture{};
  if (path == nullptr || *path == '\0') return false;
  bool (*decoder)(picture::ByteSource&, picture::Picture&) = nullptr;
  switch (albumPictureType) {
    case AlbumPictureTif: decoder = DecodeTiff; break;
    case AlbumPictureBmp: decoder = DecodeBmp; break;
    case AlbumPicturePcx: decoder = DecodePcx; break;
    case AlbumPictureTga: decoder = DecodeTga; break;
    case AlbumPicturePcd: decoder = DecodePcd; break;
    default:
      picture::Refuse("type code %d is not one the album library decodes", albumPictureType);
      return false;
  }
  return picture::DecodeFile(decoder, path, out);
}

}  // namespace album_decoders
