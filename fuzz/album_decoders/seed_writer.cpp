// Writes small generated pictures for the album decoders' fuzzer, each with
// its selector byte in front: album_decoders_seed_writer <folder>.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "fixtures.h"

using namespace fixtures;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);
  const auto write = [&](const char* name, uint8_t selector, const Bytes& file) {
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out.put(char(selector));
    out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  };
  const auto rgb = [](uint32_t x, uint32_t y) { return Bgr24(Ref(x, y)); };
  const auto index = [](uint32_t colours) {
    return [colours](uint32_t x, uint32_t y) { return IndexAt(x, y, colours); };
  };
  std::vector<uint32_t> tgaPixels;
  for (uint32_t i = 0; i < W * H; ++i) tgaPixels.push_back(i / 4 * 0x102030);
  std::vector<uint32_t> tgaIndices;
  for (uint32_t i = 0; i < W * H; ++i) tgaIndices.push_back(i / 3);

  write("bmp24", 0, Bmp({.pixels = BmpRows(W, H, 24, false, rgb)}));
  write("bmp32-bitfields", 0, Bmp({.bits = 32, .compression = 3, .masks = {0xFF0000, 0xFF00, 0xFF},
                                   .pixels = BmpRows(W, H, 32, true, rgb)}));
  write("bmp16", 0, Bmp({.bits = 16, .pixels = BmpRows(W, H, 16, false, rgb)}));
  write("bmp1", 0, Bmp({.bits = 1, .palette = Palette(2), .pixels = BmpRows(W, H, 1, false, index(2))}));
  write("bmp4", 0, Bmp({.bits = 4, .palette = Palette(16), .pixels = BmpRows(W, H, 4, false, index(16))}));
  write("bmp8-core", 0, Bmp({.headerSize = 12, .bits = 8, .palette = Palette(256),
                             .pixels = BmpRows(W, H, 8, false, index(256))}));
  write("bmp-rle8", 0, Bmp({.width = 6, .height = 4, .bits = 8, .compression = 1, .palette = Palette(16),
                            .pixels = {6, 1, 0, 0, 0, 3, 2, 3, 4, 0, 3, 5, 0, 0, 4, 7, 0, 2, 0, 1, 2, 1, 0, 1}}));
  write("bmp-rle4", 0, Bmp({.width = 6, .height = 4, .bits = 4, .compression = 2, .palette = Palette(16),
                            .pixels = {6, 0x11, 0, 0, 0, 3, 0x23, 0x40, 3, 0x55, 0, 0, 4, 0x77, 0, 2, 0, 1, 2,
                                       0x11, 0, 1}}));
  write("pcx24", 1, Pcx({.planes = 3, .scanline = [](uint32_t y) { return Bytes(18, uint8_t(y * 80)); }}));
  // Lines long enough for the loops that take 64 bytes at a time: noise
  // (escaped bytes), short runs and a long one.
  write("pcx24wide", 1, Pcx({.planes = 3, .width = 160, .height = 4, .bytesPerLine = 160, .scanline = [](uint32_t y) {
                               Bytes line(480);
                               for (size_t i = 0; i < line.size(); ++i)
                                 line[i] = uint8_t(i > 400 ? y : (i * 2654435761u >> 7) % (i % 5 == 0 ? 256 : 3) + 190);
                               return line;
                             }}));
  write("pcx8", 1, Pcx({.endPalette = Palette(256), .scanline = [](uint32_t y) { return Bytes(6, uint8_t(y)); }}));
  write("pcx4", 1, Pcx({.bits = 1, .planes = 4, .bytesPerLine = 2, .headerPalette = Palette(16),
                        .scanline = [](uint32_t y) { return Bytes(8, uint8_t(0xC3 + y)); }}));
  write("tga24", 2, Tga({.values = tgaPixels}));
  write("tga-rle32", 2, Tga({.type = 10, .depth = 32, .descriptor = 0x28, .values = tgaPixels}));
  write("tga-rle16", 2, Tga({.type = 10, .depth = 16, .descriptor = 0x10, .values = tgaIndices}));
  write("tga-map", 2, Tga({.type = 9, .depth = 8, .id = "x", .mapFirst = 1, .mapEntryBits = 24, .map = Palette(5),
                           .values = tgaIndices}));
  write("tga-grey", 2, Tga({.type = 3, .depth = 8, .values = tgaIndices}));
  const Bytes pcd = Pcd(1);
  write("pcd-head", 3, Bytes(pcd.begin(), pcd.begin() + 0x900));
  return 0;
}
