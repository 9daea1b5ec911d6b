// libheif's entry points for the HEIF decoder in the native build, where the
// library is linked in.
#include "renditions/heif_library.h"

namespace renditions {

const HeifEntries& HeifLibrary() {
  static const HeifEntries entries = [] {
    HeifEntries linked;
#define PELLMAR_HEIF_LINK(name) linked.name = &::name;
    PELLMAR_HEIF_ENTRIES(PELLMAR_HEIF_LINK)
#undef PELLMAR_HEIF_LINK
    linked.loaded = true;
    return linked;
  }();
  return entries;
}

}  // namespace renditions
