// A live count of the objects our owners hold (scoped_handles.h): each owner
// adds one when it takes an object and takes one away when it frees it, so
// that a test or the soak can check that a count returns to where it
// started. The system's own counters cannot serve: under Wine 8
// GetGuiResources and GetProcessHandleCount read 0 whatever leaks.
//
// One count per process, shared by the saver and both libraries: the counts
// live in a small named memory block ("Local\PellmarSlideShow.LiveObjects.<process id>")
// that every module of the process opens, and that the soak's sampler reads
// from outside the process. No entry point is added to any module.
//
// Present in every build: the cost is one interlocked add beside each system
// call that makes or frees an object (far cheaper than the call), and the
// soak then measures the very binaries users run, not a build of its own.
// Header only.
#pragma once
#include <windows.h>

#include <cstdio>

namespace win {

// What is counted; the order is that of the block's slots.
enum class LiveKind : int {
  KernelHandle,   // files, events, timers, mappings (CloseHandle)
  FindHandle,     // FindFirstFile searches (FindClose)
  RegistryKey,    // RegCloseKey
  Module,         // LoadLibrary (FreeLibrary)
  GlobalMemory,   // GlobalAlloc (GlobalFree)
  GdiObject,      // bitmaps, fonts, brushes (DeleteObject)
  DeviceContext,  // memory DCs (DeleteDC) and window DCs (ReleaseDC)
};
constexpr int LiveKinds = 7;

// The block's layout, the same in every module and for the sampler.
struct LiveObjectBlock {
  LONG layout;              // LiveObjectLayout once set up
  LONG counts[LiveKinds];   // objects held now, by kind
};
constexpr LONG LiveObjectLayout = 0x504C0001;  // "PL" and the layout's version

// The block's name for a process.
inline void LiveObjectBlockName(DWORD processId, char (&name)[64]) {
  std::snprintf(name, sizeof name, "Local\\PellmarSlideShow.LiveObjects.%lu", static_cast<unsigned long>(processId));
}

// This process's block, opened (or made) once per module. Its handle is held
// until the process ends and is itself not counted.
inline LiveObjectBlock& LiveObjects() {
  static LiveObjectBlock* const block = [] {
    char name[64];
    LiveObjectBlockName(GetCurrentProcessId(), name);
    if (HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(LiveObjectBlock), name))
      if (void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(LiveObjectBlock))) {
        auto* shared = static_cast<LiveObjectBlock*>(view);
        InterlockedCompareExchange(&shared->layout, LiveObjectLayout, 0);  // fresh pages are zero
        return shared;
      }
    // No shared block (a system without named mappings): this module's own.
    static LiveObjectBlock own{LiveObjectLayout, {}};
    return &own;
  }();
  return *block;
}

inline void CountMade(LiveKind kind) { InterlockedIncrement(&LiveObjects().counts[static_cast<int>(kind)]); }
inline void CountFreed(LiveKind kind) { InterlockedDecrement(&LiveObjects().counts[static_cast<int>(kind)]); }
// A plain read: aligned 32-bit loads are whole, and a read-only view (the
// sampler's) must not see the write an interlocked read would make.
inline LONG ReadCount(const LONG& count) { return *static_cast<const volatile LONG*>(&count); }
inline LONG LiveCount(LiveKind kind) { return ReadCount(LiveObjects().counts[static_cast<int>(kind)]); }

// The counts at one moment; two snapshots subtract to what was made and not
// freed in between.
struct LiveSnapshot {
  LONG counts[LiveKinds] = {};
  LONG operator[](LiveKind kind) const { return counts[static_cast<int>(kind)]; }
  // Kernel handles, searches and registry keys together, as the system counts handles.
  LONG Handles() const { return (*this)[LiveKind::KernelHandle] + (*this)[LiveKind::FindHandle] + (*this)[LiveKind::RegistryKey]; }
  // GDI objects and device contexts together, as the system counts GDI objects.
  LONG Gdi() const { return (*this)[LiveKind::GdiObject] + (*this)[LiveKind::DeviceContext]; }
  bool operator==(const LiveSnapshot& other) const {
    for (int i = 0; i < LiveKinds; ++i)
      if (counts[i] != other.counts[i]) return false;
    return true;
  }
  bool operator!=(const LiveSnapshot& other) const { return !(*this == other); }
};

inline LiveSnapshot TakeLiveSnapshot(const LiveObjectBlock& block) {
  LiveSnapshot snapshot;
  for (int i = 0; i < LiveKinds; ++i) snapshot.counts[i] = ReadCount(block.counts[i]);
  return snapshot;
}
inline LiveSnapshot TakeLiveSnapshot() { return TakeLiveSnapshot(LiveObjects()); }

// Another process's block, read only (the soak's sampler). valid() is false
// when that process has not counted anything yet.
class OtherProcessLiveObjects {
 public:
  explicit OtherProcessLiveObjects(DWORD processId) {
    char name[64];
    LiveObjectBlockName(processId, name);
    mapping_ = OpenFileMappingA(FILE_MAP_READ, FALSE, name);
    if (mapping_) view_ = static_cast<const LiveObjectBlock*>(MapViewOfFile(mapping_, FILE_MAP_READ, 0, 0, sizeof(LiveObjectBlock)));
  }
  ~OtherProcessLiveObjects() {
    if (view_) UnmapViewOfFile(view_);
    if (mapping_) CloseHandle(mapping_);
  }
  OtherProcessLiveObjects(const OtherProcessLiveObjects&) = delete;
  OtherProcessLiveObjects& operator=(const OtherProcessLiveObjects&) = delete;
  bool valid() const { return view_ && ReadCount(view_->layout) == LiveObjectLayout; }
  LiveSnapshot Read() const { return valid() ? TakeLiveSnapshot(*view_) : LiveSnapshot{}; }

 private:
  HANDLE mapping_ = nullptr;
  const LiveObjectBlock* view_ = nullptr;
};

}  // namespace win
