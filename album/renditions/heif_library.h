// libheif's entry points that the HEIF decoder calls, typed from their
// declarations. In the album library they come from libheif.dll, loaded by
// full path from the program folder (heif_library.cpp, the Win32 edge); the
// native sanitizer build links libheif in and fills them directly, so the
// decoder itself stays portable and the fuzzers reach it.
#pragma once
#include <libheif/heif.h>

namespace renditions {

#define PELLMAR_HEIF_ENTRIES(X)                                                                                       \
  X(heif_context_alloc) X(heif_context_free) X(heif_context_read_from_memory_without_copy)                            \
  X(heif_context_get_primary_image_handle) X(heif_context_set_maximum_image_size_limit)                               \
  X(heif_context_set_max_decoding_threads) X(heif_image_handle_release) X(heif_image_handle_get_width)                \
  X(heif_image_handle_get_height) X(heif_image_handle_has_alpha_channel)                                              \
  X(heif_image_handle_get_number_of_metadata_blocks) X(heif_image_handle_get_list_of_metadata_block_IDs)              \
  X(heif_image_handle_get_metadata_size) X(heif_image_handle_get_metadata) X(heif_decoding_options_alloc)             \
  X(heif_decoding_options_free) X(heif_decode_image) X(heif_image_release) X(heif_image_get_plane_readonly)           \
  X(heif_image_get_width) X(heif_image_get_height)

struct HeifEntries {
  bool loaded = false;  // every entry below is there
#define PELLMAR_HEIF_FIELD(name) decltype(&::name) name = nullptr;
  PELLMAR_HEIF_ENTRIES(PELLMAR_HEIF_FIELD)
#undef PELLMAR_HEIF_FIELD
};

// libheif, found and bound on first use (by whichever thread); loaded false
// when it is not there.
const HeifEntries& HeifLibrary();

}  // namespace renditions
