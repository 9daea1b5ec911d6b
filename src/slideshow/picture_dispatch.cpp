// Picture dispatch: the next picture's path, its decoder by file ending.
#include <cstring>

#include "decode/jpeg_loader.h"
#include "diagnostics/trace.h"
#include "picture/refusal.h"
#include "slideshow.h"

namespace {

// The last four characters of the path, upper case. A path shorter than four
// characters is taken whole (with its terminator) from the buffer's start.
void TakeFileEnding(char (&ending)[5]) {
  size_t length = strlen(SaverSlideShow.PictureFileName);
  if (length < 4) length = 4;
  memcpy(ending, SaverSlideShow.PictureFileName + length - 4, 4);
  ending[4] = '\0';
  CharUpperA(ending);
}

DibHandle CallLoader(KoLoadFileProc loader) {
  return loader != nullptr ? loader(SaverSlideShow.PictureFileName) : nullptr;
}

// The saver's own loader: its refusal goes to the trace like the libraries'.
DibHandle LoadJpegTracingRefusal() {
  picture::ClearRefusal();
  const auto picture = reinterpret_cast<DibHandle>(LoadJpegPicture(SaverSlideShow.PictureFileName));
  if (picture == nullptr || IsNoPictureCode(picture)) TraceNoPicture(SaverSlideShow.PictureFileName);
  return picture;
}

DibHandle Decode(HWND window, const PictureType& type) {
  switch (type.decoder) {
    case PictureDecoder::ReadAlbum: {
      auto readAlbum = win::late_bound::PD_READALBUM.In(SaverSlideShow.AlbumLibrary);
      return readAlbum != nullptr ? readAlbum(window, type.albumPictureType) : nullptr;
    }
    case PictureDecoder::Jpeg:
      return LoadJpegTracingRefusal();
    case PictureDecoder::Lvf:
      if (SaverSlideShow.KoLoadLvfFile == nullptr) return nullptr;
      return SaverSlideShow.KoLoadLvfFile(SaverSlideShow.PictureFileName, LvfBackground);
    case PictureDecoder::Gif:
      return CallLoader(SaverSlideShow.KoLoadGifFile);
    case PictureDecoder::Png:
      return CallLoader(SaverSlideShow.KoLoadPngFile);
    case PictureDecoder::Fpx:
      return CallLoader(SaverSlideShow.KoLoadFpxFile);
    case PictureDecoder::Psd: {
      if (SaverSlideShow.KoLoadPsdFile == nullptr) return nullptr;
      DibHandle picture = SaverSlideShow.KoLoadPsdFile(SaverSlideShow.PictureFileName);
      if (picture == nullptr) MessageBoxA(window, SaverSlideShow.PictureFileName, "Psd", MB_OK);
      return picture;
    }
  }
  return nullptr;
}

// The JPEG loader's "cannot open" result is one of the no-picture codes.
static_assert(JpegCannotOpen == NoPictureOtherCode);

// A decoder's "no picture" code becomes 0 (see IsNoPictureCode).
DibHandle NoFailureCode(DibHandle picture) {
  return IsNoPictureCode(picture) ? nullptr : picture;
}

}  // namespace

DibHandle LoadNextPicture(HWND window) {
  if (auto getFile = win::late_bound::PD_GETFILE.In(SaverSlideShow.AlbumLibrary)) {
    getFile(window, SaverSlideShow.PictureFileName);
    // Outside code wrote the buffer: keep its string within the 128 bytes.
    SaverSlideShow.PictureFileName[PictureFileNameSize - 1] = '\0';
  }
  char ending[5];
  TakeFileEnding(ending);
  const PictureType* type = PictureTypeOfEnding(ending);
  return type != nullptr ? NoFailureCode(Decode(window, *type)) : nullptr;
}
