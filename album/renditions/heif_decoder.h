// HEIF pictures (HEIC and AVIF) through libheif, which the album library
// loads at run time by full path from the program folder (libheif.dll, with
// libde265 for HEVC and dav1d for AV1 linked in; LGPL, so a DLL of its own
// that a user may replace), never from the search path. libheif puts grids
// of tiles together and applies the picture's rotation and mirroring (irot,
// imir) once; 10-bit pictures come out at 8 bits; alpha is shown over black,
// as PNG alpha is.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "picture/picture.h"

namespace renditions {

// Decodes the primary picture of the HEIF file held in data. False, with the
// reason recorded (picture::Refuse), when libheif is not there, or for a
// file it refuses, or whose picture would pass the per-picture cap. exif
// receives the picture's EXIF block (a TIFF block) when it has one, with its
// orientation set to "as stored": the rotation is in the pixels already.
bool DecodeHeif(const uint8_t* data, size_t size, picture::Picture& out, std::vector<uint8_t>& exif);

// True when libheif.dll was found and loaded (tests).
bool HeifAvailable();

// Sets the orientation tag of IFD0 in a TIFF block to 1, in place.
void ResetTiffOrientation(std::vector<uint8_t>& tiff);

}  // namespace renditions
