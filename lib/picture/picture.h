// A decoded picture, shared by our companion libraries' decoders. It lives in
// the block it is handed over in: a packed device-independent bitmap
// (BITMAPINFOHEADER, then bottom-up 24-bit rows padded to 4 bytes) in movable
// global memory, so a decoder writes its rows in place and nothing is copied
// afterwards. The decoders themselves stay portable C++: only picture.cpp
// touches the global-memory calls (a stand-in in the native sanitizer build).
#pragma once
#include <cstddef>
#include <cstdint>

namespace picture {

// No decoder allocates more than this for one picture: a few hundred crafted
// bytes must not make the saver allocate and fill gigabytes on every slide.
// The fuzz build sets a few MiB, so that the paths of the largest pictures a
// small input may claim run under the sanitizers too.
#ifdef PELLMAR_MAX_PICTURE_BYTES
constexpr uint64_t MaxPictureBytes = PELLMAR_MAX_PICTURE_BYTES;
#else
constexpr uint64_t MaxPictureBytes = uint64_t{1} << 30;
#endif

// Scans a JPEG stream may have (every JPEG we decode: photos, FlashPix tiles,
// thumbnails): encoders write 6 to 20, and each scan costs a pass over the
// picture's blocks however little it holds.
constexpr int MaxJpegScans = 100;

// 24-bit pixels, blue, green, red. row(y) is row y counted from the top.
class Picture {
 public:
  uint32_t width = 0;
  uint32_t height = 0;

  Picture() = default;
  ~Picture();
  Picture(Picture&& other) noexcept;
  Picture& operator=(Picture&& other) noexcept;
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;

  bool empty() const { return bits_ == nullptr; }
  uint8_t* row(uint32_t y) { return bits_ + (size_t{height} - 1 - y) * stride_; }
  const uint8_t* row(uint32_t y) const { return bits_ + (size_t{height} - 1 - y) * stride_; }
  // Bytes from one row to the next in memory (width * 3 rounded up to 4).
  size_t stride() const { return stride_; }

  // Hands the packed bitmap over (an HGLOBAL, unlocked) and leaves the
  // picture empty; null when it was empty. The caller frees it.
  void* TakeBitmap();

 private:
  friend bool Allocate(Picture& picture, uint32_t width, uint32_t height);
  void Free();

  void* block_ = nullptr;     // the HGLOBAL, locked while the picture owns it
  uint8_t* bits_ = nullptr;   // its first (bottom) row
  size_t stride_ = 0;
};

// Bytes per row of a bitmap: rows are padded to 4 bytes.
inline uint64_t DibStride(uint64_t width, unsigned bits) { return ((width * bits + 31) / 32) * 4; }

// True when a width x height picture (and its packed bitmap) stays within
// MaxPictureBytes; zero sizes are refused too.
bool SizeAllowed(uint64_t width, uint64_t height);

// SizeAllowed, recording why not (picture::Refuse) when it is not:
// "<format>: W x H makes a bitmap of N bytes, over the cap of M".
bool CheckSize(const char* format, uint64_t width, uint64_t height);

// The data rule of every decoder: a picture whose claim needs at least
// `needed` bytes of data at its format's densest encoding, when the file holds
// `held`. False, with the reason recorded ("<format>: <claim> needs at least
// N bytes of data, the file holds M"), when held is less.
bool CheckData(const char* format, const char* claim, uint64_t needed, uint64_t held);
// The same for a claim of width x height pixels.
bool CheckData(const char* format, uint64_t width, uint64_t height, uint64_t needed, uint64_t held);

// Records "<format>: damaged, cut short or of a kind not read" unless a
// decoder recorded a more precise reason; returns false, for a decoder's last
// line.
bool RefuseDamaged(const char* format);

// Bytes of the packed bitmap of a width x height picture (header included).
inline uint64_t BitmapBytes(uint64_t width, uint64_t height) { return 40 + DibStride(width, 24) * height; }

// Sizes the picture to width x height, all black. False (and the picture left
// empty) when the size is not allowed or memory is short.
bool Allocate(Picture& picture, uint32_t width, uint32_t height);

}  // namespace picture
