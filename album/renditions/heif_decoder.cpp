#include "heif_decoder.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "heif_library.h"
#include "picture/byte_order.h"
#include "picture/refusal.h"

namespace renditions {
namespace {

// Records libheif's reason for an error (its messages may end in a newline).
bool RefuseFor(const heif_error& error, const char* otherwise) {
  const char* text = error.message && *error.message ? error.message : otherwise;
  size_t length = std::strlen(text);
  while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == ' ')) --length;
  picture::Refuse("heif: %.*s", static_cast<int>(length), text);
  return false;
}

// The side of the largest square picture within the per-picture cap
// (18,918 pixels for 1 GiB: 358 megapixels).
int MaxSide() {
  int side = static_cast<int>(std::sqrt(static_cast<double>(picture::MaxPictureBytes) / 3));
  while (side > 1 && !picture::SizeAllowed(uint32_t(side), uint32_t(side))) --side;
  return side;
}

inline uint8_t OverBlack(unsigned value, unsigned alpha) {
  const unsigned product = value * alpha + 128;
  return static_cast<uint8_t>((product + (product >> 8)) >> 8);
}

// The EXIF block of a picture: the stored bytes begin with the offset of the
// TIFF header after its first four bytes.
void ReadExif(const HeifEntries& heif, const heif_image_handle* handle, std::vector<uint8_t>& exif) {
  exif.clear();
  heif_item_id id = 0;
  if (heif.heif_image_handle_get_number_of_metadata_blocks(handle, "Exif") < 1 ||
      heif.heif_image_handle_get_list_of_metadata_block_IDs(handle, "Exif", &id, 1) != 1)
    return;
  const size_t size = heif.heif_image_handle_get_metadata_size(handle, id);
  if (size < 4 || size > (size_t{1} << 20)) return;
  std::vector<uint8_t> block(size);
  if (heif.heif_image_handle_get_metadata(handle, id, block.data()).code != heif_error_Ok) return;
  const uint32_t offset = picture::LoadU32BE(block.data());
  if (offset > size - 4 || size - 4 - offset < 8) return;
  const uint8_t* tiff = block.data() + 4 + offset;
  if (std::memcmp(tiff, "II*\0", 4) != 0 && std::memcmp(tiff, "MM\0*", 4) != 0) return;  // not a TIFF block
  exif.assign(block.begin() + 4 + offset, block.end());
  ResetTiffOrientation(exif);
}

}  // namespace

bool HeifAvailable() { return HeifLibrary().loaded; }

void ResetTiffOrientation(std::vector<uint8_t>& tiff) {
  if (tiff.size() < 8) return;
  const bool big = tiff[0] == 'M';
  auto u16 = [&](size_t at) { return big ? picture::LoadU16BE(&tiff[at]) : picture::LoadU16LE(&tiff[at]); };
  auto u32 = [&](size_t at) { return big ? picture::LoadU32BE(&tiff[at]) : picture::LoadU32LE(&tiff[at]); };
  const uint64_t ifd = u32(4);
  if (ifd + 2 > tiff.size()) return;
  const unsigned entries = u16(static_cast<size_t>(ifd));
  for (unsigned i = 0; i < entries; ++i) {
    const uint64_t entry = ifd + 2 + uint64_t{i} * 12;
    if (entry + 12 > tiff.size()) return;
    if (u16(static_cast<size_t>(entry)) != 0x0112 || u16(static_cast<size_t>(entry) + 2) != 3) continue;
    uint8_t* value = &tiff[static_cast<size_t>(entry) + 8];
    value[0] = big ? 0 : 1;
    value[1] = big ? 1 : 0;
    return;
  }
}

bool DecodeHeif(const uint8_t* data, size_t size, picture::Picture& out, std::vector<uint8_t>& exif) {
  out = picture::Picture();
  exif.clear();
  const HeifEntries& heif = HeifLibrary();
  if (!heif.loaded) {
    picture::Refuse("heif: libheif.dll is not in the program folder");
    return false;
  }
  std::unique_ptr<heif_context, decltype(heif.heif_context_free)> context(heif.heif_context_alloc(),
                                                                         heif.heif_context_free);
  if (!context) {
    picture::Refuse("heif: memory is short");
    return false;
  }
  // libheif's own limit on every image it decodes on the way (tiles, grids,
  // overlays, the alpha plane): no side longer than that of the largest
  // square picture within the per-picture cap, so that no plane it allocates
  // passes the cap, whatever sizes the items inside the file claim. It also
  // bounds the pixels it decodes in all to twice that square.
  heif.heif_context_set_maximum_image_size_limit(context.get(), MaxSide());
  heif_error error = heif.heif_context_read_from_memory_without_copy(context.get(), data, size, nullptr);
  heif_image_handle* rawHandle = nullptr;
  if (error.code == heif_error_Ok) error = heif.heif_context_get_primary_image_handle(context.get(), &rawHandle);
  if (error.code != heif_error_Ok) return RefuseFor(error, "not a HEIF picture");
  std::unique_ptr<heif_image_handle, decltype(heif.heif_image_handle_release)> handle(rawHandle,
                                                                                     heif.heif_image_handle_release);
  const int claimedWidth = heif.heif_image_handle_get_width(handle.get());
  const int claimedHeight = heif.heif_image_handle_get_height(handle.get());
  if (claimedWidth <= 0 || claimedHeight <= 0) {
    picture::Refuse("heif: the picture claims %d x %d", claimedWidth, claimedHeight);
    return false;
  }
  if (!picture::CheckSize("heif", uint32_t(claimedWidth), uint32_t(claimedHeight))) return false;
  const bool alpha = heif.heif_image_handle_has_alpha_channel(handle.get()) != 0;
  std::unique_ptr<heif_decoding_options, decltype(heif.heif_decoding_options_free)> options(
      heif.heif_decoding_options_alloc(), heif.heif_decoding_options_free);
  if (!options) {
    picture::Refuse("heif: memory is short");
    return false;
  }
  options->ignore_transformations = 0;  // rotation and mirroring applied here, once
  options->convert_hdr_to_8bit = 1;
  heif_image* rawImage = nullptr;
  error = heif.heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB,
                                 alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get());
  std::unique_ptr<heif_image, decltype(heif.heif_image_release)> image(rawImage, heif.heif_image_release);
  if (error.code != heif_error_Ok || !image) return RefuseFor(error, "the picture does not decode");
  int stride = 0;
  const uint8_t* pixels = heif.heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
  const int width = heif.heif_image_get_width(image.get(), heif_channel_interleaved);
  const int height = heif.heif_image_get_height(image.get(), heif_channel_interleaved);
  const int bytes = alpha ? 4 : 3;
  if (!pixels || width <= 0 || height <= 0 || stride < width * bytes) {
    picture::Refuse("heif: the decoded picture has no 8-bit pixels");
    return false;
  }
  if (!picture::Allocate(out, uint32_t(width), uint32_t(height))) {
    picture::Refuse("heif: no memory for %d x %d", width, height);
    return false;
  }
  for (int y = 0; y < height; ++y) {
    const uint8_t* in = pixels + size_t(y) * size_t(stride);
    uint8_t* row = out.row(uint32_t(y));
    for (int x = 0; x < width; ++x, in += bytes, row += 3) {
      const unsigned a = alpha ? in[3] : 255;
      row[0] = alpha ? OverBlack(in[2], a) : in[2];
      row[1] = alpha ? OverBlack(in[1], a) : in[1];
      row[2] = alpha ? OverBlack(in[0], a) : in[0];
    }
  }
  ReadExif(heif, handle.get(), exif);
  return true;
}

}  // namespace renditions
