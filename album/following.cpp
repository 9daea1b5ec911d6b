#include "following.h"

#include <cstring>
#include <type_traits>

#include "albums/album_files.h"
#include "decode/jpeg_loader.h"
#include "decoders/album_decoders.h"
#include "pellmar/saver_libraries.h"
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

HGLOBAL FollowingInAlbum::Decode(std::wstring& sourcePath, std::wstring& factsPath) {
  path_ = sequence_.Upcoming();
  if (path_.empty()) return nullptr;
  char buffer[PictureFileNameSize] = "";
  std::wstring facts;
  bool ready = false, exists = true;
  if (!renditions::Renditions::NeedsRenditionByName(path_)) {
    ready = albums::WriteAnsiPicturePath(path_, buffer, PictureFileNameSize, &exists);
    if (!exists) return nullptr;
  }
  if (!ready) {
    std::string reason;
    ready = made_.HandOut(path_, buffer, PictureFileNameSize, reason, &facts) == renditions::Renditions::Answer::Ready;
  }
  if (!ready) return nullptr;
  HGLOBAL decoded = DecodeAsTheSaverWould(buffer);
  if (!decoded) return nullptr;
  sourcePath = path_;
  factsPath = facts;
  return decoded;
}

bool FollowingInAlbum::Take() {
  taken_ = sequence_.TakeUpcoming(path_);
  return taken_;
}

}  // namespace album_following
