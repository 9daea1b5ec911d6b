// pmalbum.dll as the tests load it: the built DLL by its full path (the
// build folder is on Wine's Z: drive) and its five entry points.
#pragma once
#include <windows.h>

#include <algorithm>
#include <string>

#include "pellmar/saver_libraries.h"
#include "win/late_bound.h"

namespace fixtures {

struct AlbumLibrary {
  HMODULE module = nullptr;
  PdOpenAlbumProc open = nullptr;
  PdGetFileProc getFile = nullptr;
  PdReadAlbumProc read = nullptr;
  PdShowAlbumProc show = nullptr;
  PdFreeAlbumProc free = nullptr;

  explicit AlbumLibrary(const char* unixPath) {
    std::string path = std::string("Z:") + unixPath;
    std::replace(path.begin(), path.end(), '/', '\\');
    module = LoadLibraryA(path.c_str());
    if (!module) return;
    open = win::late_bound::PD_OPENALBUM.In(module);
    getFile = win::late_bound::PD_GETFILE.In(module);
    read = win::late_bound::PD_READALBUM.In(module);
    show = win::late_bound::PD_SHOWALBUM.In(module);
    free = win::late_bound::PD_FREEALBUM.In(module);
  }
  ~AlbumLibrary() {
    if (module) FreeLibrary(module);
  }
  AlbumLibrary(const AlbumLibrary&) = delete;
  AlbumLibrary& operator=(const AlbumLibrary&) = delete;

  bool ok() const { return open && getFile && read && show && free; }
};

}  // namespace fixtures
