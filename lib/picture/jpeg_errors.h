// libjpeg's errors, handled one way by every decoder of ours that drives the
// library (the saver's JPEG loader, FlashPix tiles, the album maker's
// thumbnails, the tests and fuzzers): an error jumps back to the caller's
// recovery point with the library's message kept, warnings are counted but
// not printed (a show runs unattended, and fuzzing would drown in them),
// and a scan guard ends a decode whose file has more scans than allowed when
// the next one begins, before it costs a pass over the picture.
//
// The caller calls setjmp(errors.recovery) in a frame that holds no object
// with a destructor, then decodes in a straight line; every way out passes
// one jpeg_destroy_decompress. Header only: include <cstdio> and jpeglib.h's
// users' libraries as usual.
#pragma once
#include <csetjmp>
#include <cstdio>  // before jpeglib.h, which uses FILE
#include <cstring>
// clang-format off
#include <jpeglib.h>
// clang-format on

#include "picture/picture.h"  // MaxJpegScans

namespace picture {

// How a jump to the recovery point came about (setjmp's value).
enum JpegJump : int { JpegLibraryError = 1, JpegTooManyScans = 2 };

// libjpeg's error manager first, so that the decompressor's error-manager
// pointer leads to the rest.
struct JpegErrors {
  jpeg_error_mgr pub;
  std::jmp_buf recovery;
  char message[JMSG_LENGTH_MAX];  // the library's last error, "" before one
  jpeg_progress_mgr progress;
  int maxScans;  // the scan guard's limit; 0 when there is none
};

namespace jpeg_errors_detail {

[[noreturn]] inline void ErrorExit(j_common_ptr common) {
  auto* errors = reinterpret_cast<JpegErrors*>(common->err);
  (*common->err->output_message)(common);
  (*common->err->format_message)(common, errors->message);
  std::longjmp(errors->recovery, JpegLibraryError);
}

inline void Silent(j_common_ptr) {}

inline void GuardScans(j_common_ptr common) {
  if (common->is_decompressor) {
    auto* decompressor = reinterpret_cast<j_decompress_ptr>(common);
    auto* errors = reinterpret_cast<JpegErrors*>(common->err);
    if (errors->maxScans > 0 && decompressor->input_scan_number > errors->maxScans)
      std::longjmp(errors->recovery, JpegTooManyScans);
  }
}

}  // namespace jpeg_errors_detail

// Whether the library's messages go to standard error as it writes them
// (the saver's loader: a developer running it from a console sees why), or
// nowhere.
enum class JpegMessages { Silent, ToStandardError };

// Clears errors and makes it the error manager of a compressor or
// decompressor (before jpeg_create_*).
template <typename Codec>
inline void UseJpegErrors(Codec& codec, JpegErrors& errors, JpegMessages messages = JpegMessages::Silent) {
  std::memset(&errors, 0, sizeof errors);
  codec.err = jpeg_std_error(&errors.pub);
  errors.pub.error_exit = jpeg_errors_detail::ErrorExit;
  if (messages == JpegMessages::Silent) errors.pub.output_message = jpeg_errors_detail::Silent;
}

// From now on the decode jumps back with JpegTooManyScans when a scan past
// maxScans begins (the library calls the monitor before each chunk of input
// it absorbs, so no pass over the picture is spent on that scan).
inline void GuardJpegScans(jpeg_decompress_struct& decompressor, JpegErrors& errors, int maxScans) {
  errors.maxScans = maxScans;
  errors.progress.progress_monitor = jpeg_errors_detail::GuardScans;
  decompressor.progress = &errors.progress;
}

}  // namespace picture
