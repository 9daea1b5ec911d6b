// Owners of Win32 handles, one small type per handle kind. Each releases its
// handle on every path out of the scope and cannot be copied. Shared by the
// saver, both libraries and the album maker; header only.
#pragma once
#include <windows.h>
#include <objbase.h>
#include <propidl.h>

#include <cstdint>

namespace win {

// A kernel handle that `Close` releases; INVALID_HANDLE_VALUE when the call
// that made it failed.
template <BOOL(WINAPI* Close)(HANDLE)>
class ScopedHandle {
 public:
  explicit ScopedHandle(HANDLE handle) : handle_(handle) {}
  ~ScopedHandle() {
    if (valid()) Close(handle_);
  }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

using FindHandle = ScopedHandle<FindClose>;   // from FindFirstFile
using FileHandle = ScopedHandle<CloseHandle>;  // from CreateFile

// A handle that `Release` frees; null when the call that made it failed.
template <typename Handle, auto Release>
class NullableHandle {
 public:
  explicit NullableHandle(Handle handle = nullptr) : handle_(handle) {}
  ~NullableHandle() { reset(); }
  NullableHandle(const NullableHandle&) = delete;
  NullableHandle& operator=(const NullableHandle&) = delete;
  Handle get() const { return handle_; }
  // Takes a new handle, releasing the old one.
  void reset(Handle handle = nullptr) {
    if (handle_) Release(handle_);
    handle_ = handle;
  }

 private:
  Handle handle_;
};

using LoadedModule = NullableHandle<HMODULE, FreeLibrary>;  // from LoadLibrary(Ex)
using RegistryKey = NullableHandle<HKEY, RegCloseKey>;      // from RegOpenKeyEx / RegCreateKeyEx
using GlobalMemory = NullableHandle<HGLOBAL, GlobalFree>;   // from GlobalAlloc
using KernelObject = NullableHandle<HANDLE, CloseHandle>;    // events, timers: null on failure
// A GDI object (font, bitmap) that DeleteObject releases.
template <typename Object>
using GdiObject = NullableHandle<Object, DeleteObject>;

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
    if (dc_) {
      font_ = GetCurrentObject(dc_, OBJ_FONT);
      bitmap_ = GetCurrentObject(dc_, OBJ_BITMAP);
    }
  }
  ~MemoryDc() {
    if (!dc_) return;
    SelectObject(dc_, font_);
    SelectObject(dc_, bitmap_);
    DeleteDC(dc_);
  }
  MemoryDc(const MemoryDc&) = delete;
  MemoryDc& operator=(const MemoryDc&) = delete;
  HDC get() const { return dc_; }

 private:
  HDC dc_;
  HGDIOBJ font_ = nullptr;
  HGDIOBJ bitmap_ = nullptr;
};

}  // namespace win
