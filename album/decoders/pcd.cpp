// Photo CD: the base 768 x 512 image. It starts at byte 0x30000 as 256 groups
// of two luma rows (768 bytes each) followed by one row of each chroma
// channel (384 bytes each, subsampled 2 x 2). PhotoYCC becomes RGB with the
// usual display conversion, clamped; the stored rotation is undone.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "album_decoders.h"

namespace album_decoders {
namespace {

constexpr uint32_t BaseWidth = 768;
constexpr uint32_t BaseHeight = 512;
constexpr size_t SignatureOffset = 0x800;
constexpr size_t OrientationOffset = 0xE02;

// The conversion's terms per stored byte value, in 16.16 fixed point.
struct YccTables {
  int32_t luma[256], blueFromC1[256], greenFromC1[256], greenFromC2[256], redFromC2[256];

  YccTables() {
    const auto fixed = [](double v) { return static_cast<int32_t>(std::lround(v * 65536.0)); };
    for (int v = 0; v < 256; ++v) {
      const double chroma1 = 2.2179 * (v - 156.0), chroma2 = 1.8215 * (v - 137.0);
      luma[v] = fixed(1.3584 * v) + 0x8000;  // with the rounding half
      blueFromC1[v] = fixed(chroma1);
      greenFromC1[v] = fixed(-0.194 * chroma1);
      greenFromC2[v] = fixed(-0.509 * chroma2);
      redFromC2[v] = fixed(chroma2);
    }
  }
};

uint8_t Clamp(int32_t fixed) {
  return static_cast<uint8_t>(std::clamp(fixed >> 16, 0, 255));
}

}  // namespace

bool DecodePcd(picture::ByteSource& file, picture::Picture& out) {
  out = picture::Picture{};
  if (file.Size() < PcdBaseImageEnd)
    return picture::CheckData("pcd", "the base image", PcdBaseImageEnd, file.Size());
  picture::ByteReader in(file, SignatureOffset);
  const uint8_t* signature = in.Span(7);
  if (!signature || std::memcmp(signature, "PCD_IPI", 7) != 0 || !in.Seek(OrientationOffset))
    return picture::RefuseDamaged("pcd");
  // Quarter turns counter-clockwise that make the scan upright.
  const uint32_t turns = in.U8() & 3;
  const bool sideways = turns & 1;
  if (!in.Seek(PcdBaseImageOffset) ||
      !picture::Allocate(out, sideways ? BaseHeight : BaseWidth, sideways ? BaseWidth : BaseHeight)) {
    return false;
  }

  static const YccTables ycc;
  const uint8_t* group = nullptr;
  for (uint32_t y = 0; y < BaseHeight; ++y) {
    if (y % 2 == 0 && !(group = in.Span(BaseWidth * 3))) {
      out = picture::Picture{};
      return picture::RefuseDamaged("pcd");
    }
    const uint8_t* luma = group + (y & 1) * BaseWidth;
    const uint8_t* c1 = group + 2 * BaseWidth;
    const uint8_t* c2 = c1 + BaseWidth / 2;
    for (uint32_t x = 0; x < BaseWidth; ++x) {
      const int32_t l = ycc.luma[luma[x]];
      const uint8_t chroma1 = c1[x / 2], chroma2 = c2[x / 2];
      // Where stored pixel (x, y) lands in the upright picture.
      uint32_t ox = x, oy = y;
      switch (turns) {
        case 1: ox = y, oy = BaseWidth - 1 - x; break;
        case 2: ox = BaseWidth - 1 - x, oy = BaseHeight - 1 - y; break;
        case 3: ox = BaseHeight - 1 - y, oy = x; break;
      }
      uint8_t* dst = out.row(oy) + size_t{ox} * 3;
      dst[0] = Clamp(l + ycc.blueFromC1[chroma1]);
      dst[1] = Clamp(l + ycc.greenFromC1[chroma1] + ycc.greenFromC2[chroma2]);
      dst[2] = Clamp(l + ycc.redFromC2[chroma2]);
    }
  }
  return true;
}

}  // namespace album_decoders
