// Showing pictures in the saver window: fitting, drawing, transitions.
#pragma once
#include <windows.h>

#include <string>

#include "albums/show_settings.h"

namespace album_display {

// The picture that comes after the one being shown, which the display may
// show beside it (pairs = yes: two portraits side by side on a monitor wider
// than tall). Asked on the caller's thread, inside ShowAlbumPicture.
class FollowingPicture {
 public:
  virtual ~FollowingPicture() = default;
  // Names the next picture without decoding it or handing it out: the path
  // of its file (for its caption and EXIF facts), where its EXIF facts are
  // read when not from that file (empty otherwise), and its stored size when
  // its header tells it cheaply (0 x 0 when not known before decoding).
  // False when there is none to show now.
  virtual bool Peek(std::wstring& sourcePath, std::wstring& factsPath, int& width, int& height) = 0;
  // The picture Peek named, decoded: its packed bitmap (the display's, which
  // frees it); 0 when it gives none.
  virtual HGLOBAL Decode() = 0;
  // The display shows that picture: it counts as handed out, the album goes
  // on after it. False when it can no longer be (the display then shows the
  // first picture alone).
  virtual bool Take() = 0;
};

// Shows the packed bitmap in the window (PD_SHOWALBUM): fitted to each
// monitor's part of the client area, with a transition when effect is
// non-zero, as the album's settings say (which transition and how long,
// pan and zoom, enlarging small pictures, a caption). Takes ownership of dib
// and frees it; 0 keeps the current picture. sourcePath names the file the
// picture came from (for its EXIF orientation and date, and its name), or is
// null/empty when unknown.
//
// Animation frames (transitions, pan and zoom) are made and drawn into the
// display's child window by a thread of the display's own, paced by the
// display's refresh, so they go on while the caller's thread is busy (the
// next picture's decode and preparation, a message box). The caller's thread
// keeps the input, the timer and the album calls; the child window takes no
// input.
// factsPath, when given, is the file its EXIF orientation and date are read
// from instead (the album library's facts of a decoded rendition).
// following, when given and the album shows pairs, offers the next picture.
void ShowAlbumPicture(HWND window, int effect, HGLOBAL dib, const wchar_t* sourcePath,
                      const albums::ShowSettings& settings = {}, const wchar_t* factsPath = nullptr,
                      FollowingPicture* following = nullptr);

// Releases everything the display holds for the window (PD_FREEALBUM).
void ReleaseAlbumDisplay(HWND window);

}  // namespace album_display
