// The album library's decoders for the pictures it shows through a decoded
// rendition (RenditionKind::Decoded): by the original's ending.
#pragma once
#include <string>

#include "rendition_store.h"

namespace renditions {

// Decodes the original into a picture for its rendition: false with a short
// reason when it gives none.
bool DecodeForRendition(const Original& original, picture::Picture& out, std::string& reason);

}  // namespace renditions
