// Owners of Win32 handles, one small type per handle kind. Each releases its
// handle on every path out of the scope and cannot be copied, and keeps the
// process's live count of its kind (live_objects.h). Shared by the saver,
// both libraries and the album maker; header only.
#pragma once
#include <windows.h>
#include <objbase.h>
#include <propidl.h>

#include <cstdint>

#include "win/live_objects.h"

namespace win {

// A kernel handle that `Close` releases; INVALID_HANDLE_VALUE when the call
// that made it failed.
template <BOOL(WINAPI* Close)(HANDLE), LiveKind Kind>
class ScopedHandle {
 public:
  explicit ScopedHandle(HANDLE handle) : handle_(handle) {
    if (valid()) CountMade(Kind);
  }
  ~ScopedHandle() {
    if (!valid()) return;
    Close(handle_);
    CountFreed(Kind);
  }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

using FindHandle = ScopedHandle<FindClose, LiveKind::FindHandle>;     // from FindFirstFile
using FileHandle = ScopedHandle<CloseHandle, LiveKind::KernelHandle>;  // from CreateFile

// A handle that `Release` frees; null when the call that made it failed.
template <typename Handle, auto Release, LiveKind Kind>
class NullableHandle {
 public:
  explicit NullableHandle(Handle handle = nullptr) : handle_(handle) {
    if (handle_) CountMade(Kind);
  }
  ~NullableHandle() { reset(); }
  NullableHandle(const NullableHandle&) = delete;
  NullableHandle& operator=(const NullableHandle&) = delete;
  Handle get() const { return handle_; }
  // Takes a new handle, releasing the old one.
  void reset(Handle handle = nullptr) {
    if (handle_) {
      Release(handle_);
      CountFreed(Kind);
    }
    handle_ = handle;
    if (handle_) CountMade(Kind);
  }

 private:
  Handle handle_;
};

using LoadedModule = NullableHandle<HMODULE, FreeLibrary, LiveKind::Module>;       // from LoadLibrary(Ex)
using RegistryKey = NullableHandle<HKEY, RegCloseKey, LiveKind::RegistryKey>;      // from RegOpenKeyEx / RegCreateKeyEx
using GlobalMemory = NullableHandle<HGLOBAL, GlobalFree, LiveKind::GlobalMemory>;  // from GlobalAlloc
using KernelObject = NullableHandle<HANDLE, CloseHandle, LiveKind::KernelHandle>;  // events, timers: null on failure
// A device context made for a device (CreateDC), which DeleteDC releases.
using DeviceDc = NullableHandle<HDC, DeleteDC, LiveKind::DeviceContext>;
// A GDI object (font, bitmap) that DeleteObject releases.
template <typename Object>
using GdiObject = NullableHandle<Object, DeleteObject, LiveKind::GdiObject>;

// A lock on movable global memory; data() is null when the lock failed.
class GlobalLockGuard {
 public:
  explicit GlobalLockGuard(HGLOBAL handle) : handle_(handle), data_(GlobalLock(handle)) {}
  ~GlobalLockGuard() {
    if (data_) GlobalUnlock(handle_);
  }
  GlobalLockGuard(const GlobalLockGuard&) = delete;
  GlobalLockGuard& operator=(const GlobalLockGuard&) = delete;
  uint8_t* data() const { return static_cast<uint8_t*>(data_); }

 private:
  HGLOBAL handle_;
  void* data_;
};

// An owned COM interface pointer; out() receives it from a creating call.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ~ComPtr() {
    if (p_) p_->Release();
  }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T** out() { return &p_; }

 private:
  T* p_ = nullptr;
};

// A PROPVARIANT that is cleared on every path.
class PropVariant {
 public:
  PropVariant() { PropVariantInit(&value_); }
  ~PropVariant() { PropVariantClear(&value_); }
  PropVariant(const PropVariant&) = delete;
  PropVariant& operator=(const PropVariant&) = delete;
  PROPVARIANT* get() { return &value_; }

  // The value as an unsigned integer, when it holds one.
  bool ToUInt(uint32_t& out) const {
    switch (value_.vt) {
      case VT_UI1: out = value_.bVal; return true;
      case VT_UI2: out = value_.uiVal; return true;
      case VT_UI4: out = value_.ulVal; return true;
      case VT_I2: if (value_.iVal < 0) return false; out = static_cast<uint32_t>(value_.iVal); return true;
      case VT_I4: if (value_.lVal < 0) return false; out = static_cast<uint32_t>(value_.lVal); return true;
      default: return false;
    }
  }

 private:
  PROPVARIANT value_;
};

// COM on the calling thread for as long as the object lives. The thread may
// already have COM in either apartment kind; only a successful
// initialisation here is undone.
class ComScope {
 public:
  explicit ComScope(DWORD model) : ok_(SUCCEEDED(CoInitializeEx(nullptr, model))) {}
  ~ComScope() {
    if (ok_) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  bool ok_;
};

// A memory device context that DeleteDC releases, with the objects it had
// selected when made put back first.
class MemoryDc {
 public:
  MemoryDc() : dc_(CreateCompatibleDC(nullptr)) {
    if (!dc_) return;
    CountMade(LiveKind::DeviceContext);
    font_ = GetCurrentObject(dc_, OBJ_FONT);
    bitmap_ = GetCurrentObject(dc_, OBJ_BITMAP);
  }
  ~MemoryDc() {
    if (!dc_) return;
    SelectObject(dc_, font_);
    SelectObject(dc_, bitmap_);
    DeleteDC(dc_);
    CountFreed(LiveKind::DeviceContext);
  }
  MemoryDc(const MemoryDc&) = delete;
  MemoryDc& operator=(const MemoryDc&) = delete;
  HDC get() const { return dc_; }

 private:
  HDC dc_;
  HGDIOBJ font_ = nullptr;
  HGDIOBJ bitmap_ = nullptr;
};

// A window's device context (GetDC), released to the same window (ReleaseDC);
// the screen's for a null window. get() is null when it could not be had.
class WindowDc {
 public:
  explicit WindowDc(HWND window) : window_(window), dc_(GetDC(window)) {
    if (dc_) CountMade(LiveKind::DeviceContext);
  }
  ~WindowDc() {
    if (!dc_) return;
    ReleaseDC(window_, dc_);
    CountFreed(LiveKind::DeviceContext);
  }
  WindowDc(const WindowDc&) = delete;
  WindowDc& operator=(const WindowDc&) = delete;
  HDC get() const { return dc_; }

 private:
  HWND window_;
  HDC dc_;
};

// An object selected into a device context for the scope, the one it
// replaced selected back on the way out (so that the object can then be
// deleted, and the DC is left as it was found). Declare it after the owner of
// the object, so that the old one is back before the object is deleted.
class Selection {
 public:
  Selection(HDC dc, HGDIOBJ object) : dc_(dc), old_(dc && object ? SelectObject(dc, object) : nullptr) {}
  ~Selection() {
    if (old_ && old_ != HGDI_ERROR) SelectObject(dc_, old_);
  }
  Selection(const Selection&) = delete;
  Selection& operator=(const Selection&) = delete;
  // False when the object could not be selected.
  bool ok() const { return old_ && old_ != HGDI_ERROR; }

 private:
  HDC dc_;
  HGDIOBJ old_;
};

}  // namespace win
