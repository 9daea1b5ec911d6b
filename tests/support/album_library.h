// pmalbum.dll as the tests load it: the built DLL by its full path (the
// build folder is on Wine's Z: drive) and its five entry points.
#pragma once
#include <windows.h>

#include <algorithm>
#include <string>

#include "pellmar/saver_libraries.h"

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
    Bind(open, "PD_OPENALBUM");
    Bind(getFile, "PD_GETFILE");
    Bind(read, "PD_READALBUM");
    Bind(show, "PD_SHOWALBUM");
    Bind(free, "PD_FREEALBUM");
  }
  ~AlbumLibrary() {
    if (module) FreeLibrary(module);
  }
  AlbumLibrary(const AlbumLibrary&) = delete;
  AlbumLibrary& operator=(const AlbumLibrary&) = delete;

  template <typename Proc>
  void Bind(Proc& proc, const char* name) {
    proc = reinterpret_cast<Proc>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  }
  bool ok() const { return open && getFile && read && show && free; }
};

}  // namespace fixtures
