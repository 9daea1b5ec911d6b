// Feeds arbitrary bytes to the JPEG loader as a file (a memfd reached through
// /proc/self/fd) and checks the packed bitmap it returns against the header
// the library reads from the same bytes. The loader runs within limits of a
// few MiB, so that a small input can claim more than they allow and the
// refusals run under the sanitizers like every other path.
#include "counted_global_memory.h"
#include "jpeg_loader.h"

#include <sys/mman.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "picture/jpeg_errors.h"

namespace {

constexpr JpegLoadLimits FuzzLimits{
    .memoryBytes = 4 << 20,
    .blocksPerSequentialByte = SaverJpegLimits.blocksPerSequentialByte,
    .blocksPerProgressiveByte = SaverJpegLimits.blocksPerProgressiveByte,
    .blocksPerArithmeticByte = SaverJpegLimits.blocksPerArithmeticByte,
    .maxScans = SaverJpegLimits.maxScans,
};

struct HeaderProbe {
  bool read = false;
  std::uint64_t width = 0, height = 0;
  int components = 0;
  std::uint64_t blocks = 0;  // 8x8 blocks of every component
  std::uint64_t blocksPerByte = 0;  // the densest coding of the file's kind
};

HeaderProbe ReadHeader(const std::uint8_t* data, std::size_t size) {
  HeaderProbe probe;
  jpeg_decompress_struct decompressor{};
  picture::JpegErrors errors;
  picture::UseJpegErrors(decompressor, errors);
  if (setjmp(errors.recovery) == 0) {
    jpeg_create_decompress(&decompressor);
    jpeg_mem_src(&decompressor, data, static_cast<unsigned long>(size));
    jpeg_read_header(&decompressor, TRUE);
    probe.read = true;
    probe.width = decompressor.image_width;
    probe.height = decompressor.image_height;
    probe.components = decompressor.num_components;
    probe.blocksPerByte = decompressor.arith_code        ? FuzzLimits.blocksPerArithmeticByte
                          : decompressor.progressive_mode ? FuzzLimits.blocksPerProgressiveByte
                                                          : FuzzLimits.blocksPerSequentialByte;
    for (int i = 0; i < decompressor.num_components; ++i)
      probe.blocks += std::uint64_t{decompressor.comp_info[i].width_in_blocks} *
                      decompressor.comp_info[i].height_in_blocks;
  }
  jpeg_destroy_decompress(&decompressor);
  return probe;
}

std::uint64_t BlockBytes(std::uint64_t width, std::uint64_t height, std::uint64_t components) {
  const std::uint64_t stride = (width * components + 3) & ~std::uint64_t{3};
  return 50 + (components == 1 ? 1024 : 0) + stride * height;
}

void Require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "jpeg_loader_fuzzer: %s\n", what);
    std::abort();
  }
}

void CheckPicture(HGLOBAL block, const HeaderProbe& probe, std::uint64_t budget) {
  const auto* bits = static_cast<const std::uint8_t*>(GlobalLock(block));
  BITMAPINFOHEADER header;
  std::memcpy(&header, bits, sizeof header);
  Require(header.biSize == 40 && header.biPlanes == 1 && header.biCompression == BI_RGB &&
              header.biClrImportant == 0,
          "fixed header fields");
  Require(header.biBitCount == 8 || header.biBitCount == 24, "bit count");
  const std::uint64_t components = header.biBitCount / 8;
  Require(probe.read && static_cast<std::uint64_t>(header.biWidth) == probe.width &&
              static_cast<std::uint64_t>(header.biHeight) == probe.height,
          "dimensions differ from the file's header");
  Require(header.biClrUsed == (components == 1 ? 256u : 0u), "colours used");
  const std::uint64_t stride = (probe.width * components + 3) & ~std::uint64_t{3};
  Require(header.biSizeImage == stride * probe.height, "image size");
  const std::uint64_t blockBytes = BlockBytes(probe.width, probe.height, components);
  Require(GlobalSize(block) == blockBytes && blockBytes <= budget, "block size");

  std::size_t offset = 40;
  if (components == 1) {
    for (unsigned i = 0; i < 256; ++i, offset += 4)
      Require(bits[offset] == i && bits[offset + 1] == i && bits[offset + 2] == i && bits[offset + 3] == 0,
              "grey palette");
  }
  for (std::uint64_t row = 0; row < probe.height; ++row, offset += stride)
    for (std::uint64_t i = probe.width * components; i < stride; ++i)
      Require(bits[offset + i] == 0, "row padding");
  for (int i = 0; i < 10; ++i) Require(bits[offset + i] == 0, "spare bytes");
  GlobalUnlock(block);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int fd = memfd_create("jpeg_loader_fuzzer", 0);
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  Require(fd >= 0, "memfd_create");
  Require(ftruncate(fd, 0) == 0 && (size == 0 || pwrite(fd, data, size, 0) == static_cast<ssize_t>(size)),
          "writing the input");

  const HeaderProbe probe = ReadHeader(data, size);
  const std::uint64_t budget = FuzzLimits.memoryBytes;
  const std::uint64_t components = probe.components == 1 ? 1 : 3;
  const bool refused = probe.read && (BlockBytes(probe.width, probe.height, components) > budget ||
                                      probe.blocks > size * probe.blocksPerByte);

  CountedGlobalMemory = {};
  const INT_PTR result = LoadJpegPictureWithin(path.c_str(), FuzzLimits);
  const GlobalMemoryCounts counts = CountedGlobalMemory;
  Require(result != JpegCannotOpen, "the file opens");
  Require(counts.locks == counts.unlocks && counts.allocs <= 1, "block locked and allocated once");
  if (result == 0) {
    Require(counts.allocs == counts.frees, "a failed load leaves its block behind");
    return 0;
  }
  Require(!refused, "a picture beyond the limits or the data was loaded");
  Require(counts.frees == 0 && counts.allocs == 1, "one block for a picture");
  HGLOBAL block = reinterpret_cast<HGLOBAL>(result);
  CheckPicture(block, probe, budget);
  GlobalFree(block);
  return 0;
}
