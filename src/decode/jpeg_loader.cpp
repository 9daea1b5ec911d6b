// JPEG picture loader: decodes a JPEG file with libjpeg into a packed bitmap
// in movable, zero-filled global memory (header, grey palette for 8-bit
// pictures, bottom-up rows padded to 4 bytes, 10 spare bytes at the end).
// The library writes the rows straight into the block, several per call;
// its errors come back by longjmp into DecodeWithRecovery, and every way out
// of a load passes the one cleanup in LoadJpegPictureWithin.
#include "jpeg_loader.h"

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "picture/jpeg_errors.h"
#include "picture/refusal.h"

namespace {

constexpr int PathBufferSize = 128;
constexpr std::uint32_t HeaderBytes = sizeof(BITMAPINFOHEADER);
constexpr std::uint32_t PaletteBytes = 256 * sizeof(RGBQUAD);
constexpr std::uint32_t SpareBytes = 10;

constexpr JDIMENSION RowsPerCall = 16;  // the library delivers at most a row group per call

static_assert(HeaderBytes == 40 && PaletteBytes == 1024);

// Everything one load creates. It lives in LoadJpegPictureWithin's frame, not
// in the frame that calls setjmp, so the library's jump back leaves it intact.
struct JpegLoad {
  const JpegLoadLimits* limits;
  FILE* file;
  picture::JpegErrors errors;
  jpeg_decompress_struct decompressor;
  HGLOBAL block;
  BYTE* bits;  // the locked block
};

// Bytes of the packed bitmap for a picture with the given dimensions, in 64
// bits so that no header can make it wrap.
std::uint64_t PackedBlockBytes(std::uint64_t width, std::uint64_t height, std::uint64_t components) {
  const std::uint64_t stride = (width * components + 3) & ~std::uint64_t{3};
  const std::uint64_t fixed = HeaderBytes + SpareBytes + (components == 1 ? PaletteBytes : 0);
  return fixed + stride * height;
}

// The fewest bytes of entropy-coded data that can hold `blocks` 8x8 blocks:
// a sequential Huffman scan spends at least two bits a block (the shortest
// code for its DC difference and for its end of block), a progressive one at
// least one in its DC scans (the AC scans can end thousands of blocks with
// one code), an arithmetic coder at least a bit for every 16384 blocks (its
// two decisions a block at the most probable state).
std::uint64_t FewestDataBytes(const jpeg_decompress_struct& decompressor, const JpegLoadLimits& limits,
                              std::uint64_t blocks) {
  const std::uint64_t perByte = decompressor.arith_code        ? limits.blocksPerArithmeticByte
                                : decompressor.progressive_mode ? limits.blocksPerProgressiveByte
                                                                : limits.blocksPerSequentialByte;
  return (blocks + perByte - 1) / perByte;
}

// The bytes from the stream's position to its end, leaving the position
// where it was for the library's source to read on; 0 when it cannot be told.
std::uint64_t BytesLeft(FILE* file) {
#ifdef _WIN32
  const auto tell = [](FILE* f) -> long long { return _ftelli64(f); };
  const auto seekEnd = [](FILE* f) { return _fseeki64(f, 0, SEEK_END) == 0; };
#else
  const auto tell = [](FILE* f) -> long long { return ftello(f); };
  const auto seekEnd = [](FILE* f) { return fseeko(f, 0, SEEK_END) == 0; };
#endif
  fpos_t position;
  if (std::fgetpos(file, &position) != 0) return 0;
  const long long here = tell(file);
  const long long end = here >= 0 && seekEnd(file) ? tell(file) : -1;
  std::fsetpos(file, &position);
  return end > here ? static_cast<std::uint64_t>(end - here) : 0;
}

// Right after the header, before jpeg_start_decompress (which allocates the
// whole-image buffers of multi-scan files): whether the file's data can hold
// the picture it claims and the block fits the cap. If so, the library's
// ceiling becomes what the block leaves of the cap. A refusal says why.
bool WithinLimits(JpegLoad& load) {
  jpeg_decompress_struct& decompressor = load.decompressor;
  const JpegLoadLimits& limits = *load.limits;

  // With the default parameters one component decodes to grey and everything
  // else to three samples or is refused after starting; assume the larger.
  const std::uint64_t components = decompressor.num_components == 1 ? 1 : 3;
  const std::uint64_t blockBytes =
      PackedBlockBytes(decompressor.image_width, decompressor.image_height, components);
  if (blockBytes > limits.memoryBytes || blockBytes > UINT32_MAX) {
    picture::Refuse("jpeg: %u x %u makes a bitmap of %llu bytes, over the cap of %llu", decompressor.image_width,
                    decompressor.image_height, static_cast<unsigned long long>(blockBytes),
                    static_cast<unsigned long long>(std::min<std::uint64_t>(limits.memoryBytes, UINT32_MAX)));
    return false;
  }

  std::uint64_t blocks = 0;
  for (int i = 0; i < decompressor.num_components; ++i)
    blocks += std::uint64_t{decompressor.comp_info[i].width_in_blocks} * decompressor.comp_info[i].height_in_blocks;
  // The data from here on: what the source holds unread, then the rest of the file.
  const std::uint64_t needed = FewestDataBytes(decompressor, limits, blocks);
  const std::uint64_t held = decompressor.src->bytes_in_buffer + BytesLeft(load.file);
  if (held < needed) {
    picture::Refuse("jpeg: %u x %u (%llu blocks) needs at least %llu bytes of data, the file holds %llu",
                    decompressor.image_width, decompressor.image_height, static_cast<unsigned long long>(blocks),
                    static_cast<unsigned long long>(needed), static_cast<unsigned long long>(held));
    return false;
  }

  // 0 would mean no limit; a block that takes the whole cap leaves the library 1 byte.
  decompressor.mem->max_memory_to_use = static_cast<long>(std::max<std::uint64_t>(limits.memoryBytes - blockBytes, 1));
  return true;
}

LONG PelsPerMeter(UINT8 densityUnit, UINT16 density) {
  switch (densityUnit) {
    case 1: return static_cast<LONG>(static_cast<std::uint32_t>(density) * 3937u / 100u);  // per inch
    case 2: return static_cast<LONG>(static_cast<std::uint32_t>(density) * 100u);          // per cm
    default: return 0;
  }
}

void WriteHeader(BYTE* block, const jpeg_decompress_struct& decompressor, std::uint32_t imageBytes) {
  auto* header = reinterpret_cast<BITMAPINFOHEADER*>(block);
  header->biSize = HeaderBytes;
  header->biWidth = static_cast<LONG>(decompressor.output_width);
  header->biHeight = static_cast<LONG>(decompressor.output_height);
  header->biPlanes = 1;
  header->biBitCount = static_cast<WORD>(8 * decompressor.output_components);
  header->biSizeImage = imageBytes;
  header->biXPelsPerMeter = PelsPerMeter(decompressor.density_unit, decompressor.X_density);
  header->biYPelsPerMeter = PelsPerMeter(decompressor.density_unit, decompressor.Y_density);
  header->biClrUsed = decompressor.output_components == 1 ? 256 : 0;
}

void WriteGreyPalette(BYTE* block) {
  auto* palette = reinterpret_cast<RGBQUAD*>(block + HeaderBytes);
  for (int i = 0; i < 256; ++i) {
    palette[i].rgbBlue = palette[i].rgbGreen = palette[i].rgbRed = static_cast<BYTE>(i);
    palette[i].rgbReserved = 0;
  }
}

// Red and blue swapped in place, while the row is still in the cache.
void SwapRedBlue(BYTE* row, std::uint32_t width) {
  for (std::uint32_t j = 0; j < width; ++j, row += 3) std::swap(row[0], row[2]);
}

// Decodes into load's block; false when the picture is refused (no block, or
// no finished one). Library errors leave through the recovery point, so no
// object with a destructor lives here.
bool Decode(JpegLoad& load) {
  jpeg_decompress_struct& decompressor = load.decompressor;
  jpeg_create_decompress(&decompressor);
  jpeg_stdio_src(&decompressor, load.file);
  jpeg_read_header(&decompressor, TRUE);
  if (!WithinLimits(load)) return false;
  picture::GuardJpegScans(decompressor, load.errors, load.limits->maxScans);
  // Colour pictures straight to blue, green, red: the same arithmetic as RGB,
  // only stored in the other order. Other three-component spaces are swapped below.
  if (decompressor.out_color_space == JCS_RGB) decompressor.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&decompressor);

  const std::uint32_t components = static_cast<std::uint32_t>(decompressor.output_components);
  if (components != 3 && components != 1) {
    picture::Refuse("jpeg: %d components (CMYK or YCCK) are not shown", decompressor.output_components);
    return false;
  }
  const bool swapInPlace = components == 3 && decompressor.out_color_space != JCS_EXT_BGR;

  const std::uint32_t width = decompressor.output_width;
  const std::uint32_t height = decompressor.output_height;
  const std::uint32_t stride = (width * components + 3) & ~std::uint32_t{3};
  const std::uint32_t imageBytes = stride * height;
  const std::uint32_t pixelOffset = HeaderBytes + (components == 1 ? PaletteBytes : 0);

  load.block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, pixelOffset + imageBytes + SpareBytes);
  if (load.block == nullptr) {
    picture::Refuse("jpeg: no memory for a bitmap of %u x %u", width, height);
    return false;
  }
  load.bits = static_cast<BYTE*>(GlobalLock(load.block));
  if (load.bits == nullptr) return false;
  WriteHeader(load.bits, decompressor, imageBytes);
  if (components == 1) WriteGreyPalette(load.bits);
  BYTE* const pixels = load.bits + pixelOffset;

  // Several rows per call, straight into their places: the top row (the first
  // delivered) goes last, as the bitmap is bottom-up.
  JSAMPROW rows[RowsPerCall];
  while (decompressor.output_scanline < height) {
    const JDIMENSION first = decompressor.output_scanline;
    const JDIMENSION wanted = std::min(RowsPerCall, height - first);
    for (JDIMENSION i = 0; i < wanted; ++i) rows[i] = pixels + std::size_t{height - 1 - (first + i)} * stride;
    const JDIMENSION delivered = jpeg_read_scanlines(&decompressor, rows, wanted);
    if (delivered == 0) break;  // finishing reports the missing rows
    if (swapInPlace)
      for (JDIMENSION i = 0; i < delivered; ++i) SwapRedBlue(rows[i], width);
  }
  jpeg_finish_decompress(&decompressor);
  return true;
}

// The recovery point in a frame of its own: nothing here changes after
// setjmp, and the state the caller cleans up lives outside this frame.
bool DecodeWithRecovery(JpegLoad& load) {
  switch (setjmp(load.errors.recovery)) {
    case 0: return Decode(load);
    case picture::JpegTooManyScans:
      picture::Refuse("jpeg: more than %d scans", load.limits->maxScans);
      return false;
    default:
      picture::Refuse("jpeg: %s", load.errors.message);
      return false;
  }
}

}  // namespace

INT_PTR LoadJpegPicture(LPCSTR path) { return LoadJpegPictureWithin(path, SaverJpegLimits); }

INT_PTR LoadJpegPictureWithin(LPCSTR path, const JpegLoadLimits& limits) {
  // A longer path cannot have come from the picture dispatch, and would
  // overrun the copy: refused like any other failure (-2 stays for fopen).
  char pathCopy[PathBufferSize];
  if (lstrlenA(path) >= PathBufferSize) {
    picture::Refuse("jpeg: a path of %d characters", lstrlenA(path));
    return 0;
  }
  lstrcpyA(pathCopy, path);
  FILE* const file = std::fopen(pathCopy, "rb");
  if (file == nullptr) {
    picture::Refuse("jpeg: the file cannot be opened");
    return JpegCannotOpen;
  }

  // Zeroed, so that a decompressor whose creation failed can still be destroyed.
  JpegLoad load{};
  load.limits = &limits;
  load.file = file;
  picture::UseJpegErrors(load.decompressor, load.errors, picture::JpegMessages::ToStandardError);
  const bool decoded = DecodeWithRecovery(load);

  // The one way out: the library's objects go, then the file, then the block
  // unless it holds the finished picture.
  jpeg_destroy_decompress(&load.decompressor);
  std::fclose(file);
  if (load.bits != nullptr) GlobalUnlock(load.block);
  if (decoded) return reinterpret_cast<INT_PTR>(load.block);
  if (load.block != nullptr) GlobalFree(load.block);
  return 0;
}
