#include "rendition_decoders.h"

namespace renditions {

bool DecodeForRendition(const Original&, picture::Picture&, std::string& reason) {
  reason = "no decoder for this picture type";
  return false;
}

}  // namespace renditions
