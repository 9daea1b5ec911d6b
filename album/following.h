// The picture that comes after the one on screen, for the display to show
// beside it (pairs = yes): decoded here as the saver decodes that type, and
// handed out by the album only once the display takes it.
#pragma once
#include <windows.h>

#include <string>

#include "albums/picture_sequence.h"
#include "display/display.h"
#include "pellmar/saver_libraries.h"
#include "renditions/renditions.h"

namespace album_following {

// Decodes the picture file at the ANSI path by its ending, with the decoder
// the saver would call: the album library's own, the saver's JPEG loader, or
// the image loader's entry point when that library is loaded in the process
// (it is never loaded for this). 0 when there is no picture; never a message.
HGLOBAL DecodeAsTheSaverWould(const char* path);

// A JPEG file's stored size, read from its header alone; false when the
// file is no readable JPEG.
bool JpegStoredSize(const char* path, int& width, int& height);

class FollowingInAlbum final : public album_display::FollowingPicture {
 public:
  FollowingInAlbum(albums::PictureSequence& sequence, renditions::Renditions& made)
      : sequence_(sequence), made_(made) {}
  // The album's next picture, when it can be decoded now: one the saver opens
  // by its own path, or one whose rendition is ready (none is waited for).
  // A JPEG file's size is read from its header.
  bool Peek(std::wstring& sourcePath, std::wstring& factsPath, int& width, int& height) override;
  HGLOBAL Decode() override;
  bool Take() override;
  // The display took the picture: the album went on after it.
  bool Taken() const { return taken_; }
  // The picture offered last (its original's path).
  const std::wstring& Path() const { return path_; }

 private:
  albums::PictureSequence& sequence_;
  renditions::Renditions& made_;
  std::wstring path_;
  char decodedPath_[PictureFileNameSize] = "";  // the file the saver would open for it
  bool taken_ = false;
};

}  // namespace album_following
