// The old platform-codec path of the image loader (the Windows Imaging
// Component), kept only as this benchmark's point of comparison.
#pragma once
#include "picture/picture.h"

namespace picture {

// Decodes the first frame of the file at the ANSI path, any pixel format,
// transparent parts composited over black. False when the file cannot be
// read or decoded, or is larger than MaxPictureBytes allows.
bool LoadPictureWithWic(const char* path, Picture& picture);

}  // namespace picture
