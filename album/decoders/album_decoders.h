// The album library's own picture decoders: BMP, TIFF, PCX, TGA and Photo CD.
// Every decoder reads untrusted bytes: a file that is damaged, truncated or
// declares absurd sizes gives no picture (false, `out` left empty), never a
// crash, an over-read or an allocation beyond picture::MaxPictureBytes.
//
// Each decoder streams: it reads the headers, checks that the file holds at
// least the data the declared picture needs (for run-length data, the fewest
// bytes any encoder could have used), only then allocates the picture, and
// decodes the rows straight into it. So what a file costs is bounded by the
// data it really holds, and no second copy of the picture is ever made.
#pragma once
#include <cstdint>

#include "picture/byte_reader.h"
#include "picture/picture.h"

namespace album_decoders {

// Opens the file at the ANSI path and decodes it as the given type (the
// AlbumPictureType code the saver passes with PD_READALBUM) into `out`,
// through the decoders below. False for an unknown type code, a file that cannot be
// opened, or a bad picture.
bool DecodeFileByTypeCode(int albumPictureType, const char* path, picture::Picture& out);

// The decoders.
bool DecodeBmp(picture::ByteSource& file, picture::Picture& out);
// TIFF through libtiff: the first page (tiff.cpp lists what it reads).
bool DecodeTiff(picture::ByteSource& file, picture::Picture& out);
bool DecodePcx(picture::ByteSource& file, picture::Picture& out);
// The same with the loops of the processor's baseline (SSE2 on x64) instead of
// the fastest it runs, so that tests compare the two.
enum class PcxKernels { Fastest, Baseline };
bool DecodePcx(picture::ByteSource& file, picture::Picture& out, PcxKernels kernels);
bool DecodeTga(picture::ByteSource& file, picture::Picture& out);
// Photo CD: the base 768 x 512 image, turned upright by the stored rotation.
// The larger resolutions after it are never read.
bool DecodePcd(picture::ByteSource& file, picture::Picture& out);

// Where a Photo CD file's base image lies.
constexpr uint64_t PcdBaseImageOffset = 0x30000;
constexpr uint64_t PcdBaseImageEnd = PcdBaseImageOffset + 768 * 512 * 3 / 2;

}  // namespace album_decoders

