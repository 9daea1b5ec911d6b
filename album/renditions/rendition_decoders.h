// The album library's decoders for the pictures it shows through a decoded
// rendition (RenditionKind::Decoded): by the original's ending.
#pragma once
#include <string>
#include <vector>

#include "rendition_store.h"

namespace renditions {

// Decodes the original into a picture for its rendition (WebP; HEIC, HEIF
// and AVIF), with its EXIF block when it has one: false with a short reason
// when it gives none. Matches DecodeOriginal.
bool DecodeForRendition(const Original& original, picture::Picture& out, std::vector<uint8_t>& exif,
                        std::string& reason);

}  // namespace renditions
