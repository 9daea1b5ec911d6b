#include "following.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "decode/jpeg_loader.h"
#include "decoders/album_decoders.h"
#include "pellmar/saver_libraries.h"
#include "picture/jpeg_errors.h"
#include "picture/picture.h"
#include "win/late_bound.h"

namespace album_following {

HGLOBAL DecodeAsTheSaverWould(const char* path) {
  const PictureType* type = PictureTypeOfName(path, std::strlen(path));
  if (!type) return nullptr;
  DibHandle decoded = nullptr;
  try {
    switch (type->decoder) {
      case PictureDecoder::ReadAlbum: {
        picture::Picture picture;
        if (album_decoders::DecodeFileByTypeCode(type->albumPictureType, path, picture))
          decoded = picture.TakeBitmap();
        break;
      }
      case PictureDecoder::Jpeg:
        decoded = reinterpret_cast<DibHandle>(LoadJpegPicture(path));
        break;
      case PictureDecoder::Lvf:
        if (const auto load = win::late_bound::KoLoadLvfFile.InLoaded()) decoded = load(path, LvfBackground);
        break;
      default:
        if (const auto load =
                win::LateBound<std::remove_pointer_t<KoLoadFileProc>>{"KoDll.dll", type->imageLoaderEntry}.InLoaded())
          decoded = load(path);
        break;
    }
  } catch (...) {  // memory ran short: no picture
    return nullptr;
  }
  return IsNoPictureCode(decoded) ? nullptr : decoded;
}

bool JpegStoredSize(const char* path, int& width, int& height) {
  FILE* const file = std::fopen(path, "rb");
  if (!file) return false;
  jpeg_decompress_struct decompressor;
  picture::JpegErrors errors;
  picture::UseJpegErrors(decompressor, errors);
  jpeg_create_decompress(&decompressor);
  volatile bool read = false;  // set between setjmp and a jump back
  if (setjmp(errors.recovery) == 0) {
    jpeg_stdio_src(&decompressor, file);
    if (jpeg_read_header(&decompressor, TRUE) == JPEG_HEADER_OK) {
      width = static_cast<int>(decompressor.image_width);
      height = static_cast<int>(decompressor.image_height);
      read = true;
    }
  }
  jpeg_destroy_decompress(&decompressor);
  std::fclose(file);
  return read;
}

bool FollowingInAlbum::Peek(std::wstring& sourcePath, std::wstring& factsPath, int& width, int& height) try {
  decodedPath_[0] = '\0';
  path_ = sequence_.Upcoming();
  if (path_.empty()) return false;
  std::wstring facts;
  // The file the saver would open for it, by the rule PD_GETFILE follows.
  const renditions::PictureRoute route = renditions::RouteOf(path_, decodedPath_, PictureFileNameSize);
  if (route == renditions::PictureRoute::Gone) return false;
  bool ready = route == renditions::PictureRoute::Direct;
  if (!ready) {
    std::string reason;
    ready = made_.HandOut(path_, decodedPath_, PictureFileNameSize, reason, &facts) ==
            renditions::Renditions::Answer::Ready;
  }
  if (!ready) {
    decodedPath_[0] = '\0';
    return false;
  }
  sourcePath = path_;
  factsPath = facts;
  const PictureType* type = PictureTypeOfName(decodedPath_, std::strlen(decodedPath_));
  if (!type || type->decoder != PictureDecoder::Jpeg || !JpegStoredSize(decodedPath_, width, height))
    width = height = 0;
  return true;
} catch (...) {  // memory ran short: nothing to pair with
  decodedPath_[0] = '\0';
  return false;
}

HGLOBAL FollowingInAlbum::Decode() { return decodedPath_[0] ? DecodeAsTheSaverWould(decodedPath_) : nullptr; }

bool FollowingInAlbum::Take() try {
  taken_ = sequence_.TakeUpcoming(path_);
  return taken_;
} catch (...) {
  return false;
}

}  // namespace album_following
