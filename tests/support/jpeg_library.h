// A libjpeg decompressor over bytes in memory whose errors jump back to
// `errors.recovery` (picture/jpeg_errors.h), for the tests and fuzzers that
// read a file through the library itself to compare with our decoders.
#pragma once
#include <cstdint>
#include <vector>

#include "picture/jpeg_errors.h"

struct JpegLibrary {
  jpeg_decompress_struct decompressor{};
  picture::JpegErrors errors{};
  explicit JpegLibrary(const std::vector<uint8_t>& jpeg) {
    picture::UseJpegErrors(decompressor, errors);
    jpeg_create_decompress(&decompressor);
    jpeg_mem_src(&decompressor, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  }
  ~JpegLibrary() { jpeg_destroy_decompress(&decompressor); }
  JpegLibrary(const JpegLibrary&) = delete;
  JpegLibrary& operator=(const JpegLibrary&) = delete;
};
