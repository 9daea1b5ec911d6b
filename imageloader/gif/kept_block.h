// A working block of memory kept from one decode to the next. Under Wine, a
// heap block of tens of KiB that is freed and allocated again between
// pictures often comes back as fresh pages, a page fault each (about 0.15 to
// 0.25 ms for 90 KiB); kept, it stays warm. One block of each type is kept
// for the process (freed when the program ends or the library is unloaded);
// a decode that finds it taken (another thread decoding) allocates its own,
// and the last one given back is kept. Portable C++.
#pragma once
#include <atomic>
#include <new>

template <typename T>
class KeptBlock {
 public:
  KeptBlock() : block_(kept_.exchange(nullptr)) {
    (void)&release_;  // instantiated, so that it runs at the end
    if (!block_) block_ = new (std::nothrow) T;
  }
  ~KeptBlock() { delete kept_.exchange(block_); }
  KeptBlock(const KeptBlock&) = delete;
  KeptBlock& operator=(const KeptBlock&) = delete;

  // The block, uninitialised; null when memory is short.
  T* get() const { return block_; }

 private:
  struct Release {
    ~Release() { delete kept_.exchange(nullptr); }
  };
  static inline std::atomic<T*> kept_{nullptr};
  static inline Release release_;
  T* block_;
};
