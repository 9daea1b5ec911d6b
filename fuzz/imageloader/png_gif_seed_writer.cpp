// Writes the PNG and GIF fuzzers' seeds into the two folders it is given:
// each PNG kind (colour types, depths, tRNS, interlacing) and GIF frames
// (offset, transparency, interlacing, two frames).
#include <cstdio>
#include <string>

#include "png_gif_writer.h"

namespace {

using namespace pnggiftest;

void Write(const std::string& path, const Bytes& bytes) {
  if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s PNG-FOLDER GIF-FOLDER\n", argv[0]);
    return 2;
  }
  const PngCase pngs[] = {
      {"grey1", 0, 1}, {"grey16", 0, 16}, {"grey8-key", 0, 8, false, true}, {"rgb8", 2, 8}, {"rgb16", 2, 16},
      {"palette4-trns", 3, 4, false, true}, {"greyalpha8", 4, 8}, {"rgba8", 6, 8},
      {"rgb8-interlaced", 2, 8, true}, {"rgba16-interlaced", 6, 16, true},
  };
  for (const auto& png : pngs) Write(std::string(argv[1]) + "/" + png.name + ".png", EncodePng(png));
  Write(std::string(argv[2]) + "/frames.gif",
        Gif(5, 4, {GifImage(1, 1, 3, 2, {0, 1, 2, 3, 0, 1}, 0), GifImage(0, 0, 5, 4, Bytes(20, 3), -1)}));
  Bytes interlaced = GifImage(0, 0, 3, 9, Bytes(27, 2), -1);
  interlaced[9] = 0x40;
  Write(std::string(argv[2]) + "/interlaced.gif", Gif(3, 9, {interlaced}));
  // Real LZW data: long strings, a full table, clear codes, small sub-blocks.
  const auto lzwImage = [](uint16_t width, uint16_t height, bool interlace, uint32_t levels, const GifLzwOptions& options) {
    Bytes indices(size_t{width} * height);
    uint32_t seed = 7;
    for (size_t i = 0; i < indices.size(); ++i) {
      seed = seed * 1664525u + 1013904223u;
      indices[i] = uint8_t(i / 5 % 3 == 0 ? (seed >> 24) % levels : i / 40 % levels);
    }
    Bytes image = {0x2C, 0, 0, 0, 0, uint8_t(width), uint8_t(width >> 8), uint8_t(height), uint8_t(height >> 8),
                   uint8_t(interlace ? 0x40 : 0)};
    const Bytes data = GifLzwData(indices, options);
    image.insert(image.end(), data.begin(), data.end());
    return image;
  };
  Write(std::string(argv[2]) + "/lzw.gif", Gif(64, 48, {lzwImage(64, 48, false, 4, {.codeSize = 2})}));
  Write(std::string(argv[2]) + "/lzw-deferred-interlaced.gif",
        Gif(40, 30, {lzwImage(40, 30, true, 4, {.codeSize = 2, .deferClear = true, .blockSize = 17})}));
  Write(std::string(argv[2]) + "/lzw-8bit.gif",
        Gif(30, 20, {lzwImage(30, 20, false, 256, {.codeSize = 8, .clearEvery = 50, .endCode = false})}));
  return 0;
}
