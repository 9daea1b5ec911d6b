// The interface between the saver and the two libraries it loads by name: the
// album library "pmalbum.dll" and the image-loader library "KoDll.dll". The
// saver calls through these types; both libraries and their test doubles
// build their exports from them. Nothing here belongs to one side alone.
#pragma once
#include <windows.h>

#include <cstdint>

#include "pellmar/picture_types.h"  // the picture types and their PD_READALBUM codes

// A packed device-independent bitmap in movable global memory: a 40-byte
// BITMAPINFOHEADER, the palette (256 grey entries for 8-bit pictures), then
// bottom-up rows padded to 4 bytes. 0 means no picture.
typedef HGLOBAL DibHandle;

// "No picture" from a loader: 0, or one of the two codes below. Our libraries
// give NoPictureCode: a 0 from the PSD loader brings up a message box, which
// would stop an unattended show.
constexpr int32_t NoPictureCode = -1;
constexpr int32_t NoPictureOtherCode = -2;

inline DibHandle NoPictureHandle() {
  return reinterpret_cast<DibHandle>(static_cast<INT_PTR>(NoPictureCode));
}

// True for -1 and -2, read as 32-bit values: a loader with a 32-bit result may
// leave the upper half of a 64-bit register clear. Real handles are aligned,
// so their low halves never take these values.
inline bool IsNoPictureCode(DibHandle picture) {
  const auto code = static_cast<int32_t>(reinterpret_cast<UINT_PTR>(picture));
  return code == NoPictureCode || code == NoPictureOtherCode;
}

// Album library: WINAPI, the callee removes its arguments.
typedef BOOL(WINAPI* PdOpenAlbumProc)(HWND window, LPCSTR albumPath);
typedef BOOL(WINAPI* PdGetFileProc)(HWND window, LPSTR buffer /* 128 bytes */);
typedef DibHandle(WINAPI* PdReadAlbumProc)(HWND window, int albumPictureType);
typedef BOOL(WINAPI* PdShowAlbumProc)(HWND window, int effect, HGLOBAL picture);
typedef BOOL(WINAPI* PdFreeAlbumProc)(HWND window);

// Image-loader library: the C calling convention, the caller removes the arguments.
typedef DibHandle(__cdecl* KoLoadFileProc)(LPCSTR path);
typedef DibHandle(__cdecl* KoLoadLvfFileProc)(LPCSTR path, DWORD background);

constexpr int PictureFileNameSize = 128;  // the PD_GETFILE buffer
constexpr DWORD LvfBackground = 0x00FFFFFF;

