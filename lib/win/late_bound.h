// Functions bound at run time, by module and entry-point name, because not
// every system (or every installation) has them: the one table of them, each
// entry typed from the function's own declaration. Where the system headers
// declare the function its type is decltype of that declaration, so that a
// signature cannot be typed wrong; where they do not (functions newer than
// the headers' target, or the platform's password components) it is written
// once here, after the platform's documentation. Header only.
#pragma once
#include <windows.h>
#include <dwmapi.h>
#include <imm.h>

#include <type_traits>

#include "pellmar/saver_libraries.h"

namespace win {

// One function some module may export.
template <typename Function>
struct LateBound {
  static_assert(std::is_function_v<Function>, "an entry names a function type");
  const char* module;  // the module's file name
  const char* name;    // the entry point's name

  // The function in that module; null when the module or the entry is missing.
  Function* In(HMODULE loaded) const {
    return loaded ? reinterpret_cast<Function*>(reinterpret_cast<void*>(GetProcAddress(loaded, name))) : nullptr;
  }
  // The function when its module is already loaded in the process (it is
  // never loaded for the look-up).
  Function* InLoaded() const { return In(GetModuleHandleA(module)); }
};

namespace late_bound {

// The kernel-mode display interface's vertical-blank wait (gdi32, Windows 8
// and later in this form): not in these headers; structures as the platform
// documents them.
using KmtHandle = UINT;
struct KmtOpenAdapterFromHdc {
  HDC dc;
  KmtHandle adapter;
  LUID adapterLuid;
  UINT sourceId;
};
struct KmtWaitForVerticalBlank {
  KmtHandle adapter;
  KmtHandle device;
  UINT sourceId;
};
struct KmtCloseAdapter {
  KmtHandle adapter;
};
using KmtOpenAdapterFromHdcFunction = LONG APIENTRY(KmtOpenAdapterFromHdc*);
using KmtWaitForVerticalBlankFunction = LONG APIENTRY(const KmtWaitForVerticalBlank*);
using KmtCloseAdapterFunction = LONG APIENTRY(const KmtCloseAdapter*);
inline constexpr LateBound<KmtOpenAdapterFromHdcFunction> D3DKMTOpenAdapterFromHdc{"gdi32.dll", "D3DKMTOpenAdapterFromHdc"};
inline constexpr LateBound<KmtWaitForVerticalBlankFunction> D3DKMTWaitForVerticalBlankEvent{
    "gdi32.dll", "D3DKMTWaitForVerticalBlankEvent"};
inline constexpr LateBound<KmtCloseAdapterFunction> D3DKMTCloseAdapter{"gdi32.dll", "D3DKMTCloseAdapter"};

// The compositor's frame wait (Vista and later).
inline constexpr LateBound<decltype(::DwmIsCompositionEnabled)> DwmIsCompositionEnabled{"dwmapi.dll",
                                                                                        "DwmIsCompositionEnabled"};
inline constexpr LateBound<decltype(::DwmFlush)> DwmFlush{"dwmapi.dll", "DwmFlush"};

// High-resolution waitable timers (the call is Vista and later).
inline constexpr LateBound<decltype(::CreateWaitableTimerExW)> CreateWaitableTimerExW{"kernel32.dll",
                                                                                      "CreateWaitableTimerExW"};

// A window's own dots per inch (Windows 10 1607 and later; the headers
// declare it only for that target).
using GetDpiForWindowFunction = UINT WINAPI(HWND);
inline constexpr LateBound<GetDpiForWindowFunction> GetDpiForWindow{"user32.dll", "GetDpiForWindow"};
// A process's dpi awareness (the same systems and headers; the context is a
// handle: (HANDLE)-4 is "per monitor, version 2").
using SetProcessDpiAwarenessContextFunction = BOOL WINAPI(HANDLE context);
inline constexpr LateBound<SetProcessDpiAwarenessContextFunction> SetProcessDpiAwarenessContext{
    "user32.dll", "SetProcessDpiAwarenessContext"};

// The input-method context, used only where the input-method library is
// already loaded.
inline constexpr LateBound<decltype(::ImmAssociateContext)> ImmAssociateContext{"IMM32.DLL", "ImmAssociateContext"};

// The platform's password components on Windows-95-class systems: the
// verifier's check and the password change (in no headers).
using VerifyScreenSavePwdFunction = BOOL WINAPI(HWND window);
using PwdChangePasswordAFunction = DWORD WINAPI(LPCSTR provider, HWND parent, DWORD reserved1, DWORD reserved2);
inline constexpr LateBound<VerifyScreenSavePwdFunction> VerifyScreenSavePwd{"PASSWORD.CPL", "VerifyScreenSavePwd"};
inline constexpr LateBound<PwdChangePasswordAFunction> PwdChangePasswordA{"MPR.DLL", "PwdChangePasswordA"};

// The saver's two libraries, their types from the interface they share.
template <typename Pointer>
using Pointee = std::remove_pointer_t<Pointer>;
inline constexpr LateBound<Pointee<PdOpenAlbumProc>> PD_OPENALBUM{"pmalbum.dll", "PD_OPENALBUM"};
inline constexpr LateBound<Pointee<PdGetFileProc>> PD_GETFILE{"pmalbum.dll", "PD_GETFILE"};
inline constexpr LateBound<Pointee<PdReadAlbumProc>> PD_READALBUM{"pmalbum.dll", "PD_READALBUM"};
inline constexpr LateBound<Pointee<PdShowAlbumProc>> PD_SHOWALBUM{"pmalbum.dll", "PD_SHOWALBUM"};
inline constexpr LateBound<Pointee<PdFreeAlbumProc>> PD_FREEALBUM{"pmalbum.dll", "PD_FREEALBUM"};
inline constexpr LateBound<Pointee<KoLoadFileProc>> KoLoadGifFile{"KoDll.dll", "KoLoadGifFile"};
inline constexpr LateBound<Pointee<KoLoadFileProc>> KoLoadFpxFile{"KoDll.dll", "KoLoadFpxFile"};
inline constexpr LateBound<Pointee<KoLoadFileProc>> KoLoadPsdFile{"KoDll.dll", "KoLoadPsdFile"};
inline constexpr LateBound<Pointee<KoLoadFileProc>> KoLoadPngFile{"KoDll.dll", "KoLoadPngFile"};
inline constexpr LateBound<Pointee<KoLoadLvfFileProc>> KoLoadLvfFile{"KoDll.dll", "KoLoadLvfFile"};

}  // namespace late_bound
}  // namespace win
