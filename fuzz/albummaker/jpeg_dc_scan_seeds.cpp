// Writes seeds for jpeg_dc_scan_fuzzer: small pictures of every layout the
// scanner takes, some with restart markers, some progressive, in the
// fuzzer's input form (its six header bytes, then the picture's entropy-coded
// data, with the library's standard tables as the fixtures use them).
#include <cstdio>
#include <string>
#include <vector>

#include "jpeg_fixtures.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: jpeg_dc_scan_seeds <folder>\n");
    return 2;
  }
  struct Seed {
    const char* name;
    int layout;  // the fuzzer's: grey, 4:4:4, 4:2:2, 4:4:0, 4:2:0
    int width, height, quality, restartMcus;
    bool progressive = false;  // its first scan: every component's DC, but the last bit
  };
  const Seed seeds[] = {
      {"grey", 0, 23, 9, 90, 0},
      {"grey-restarts", 0, 40, 24, 50, 3},
      {"444", 1, 17, 9, 100, 0},
      {"422", 2, 33, 17, 90, 0},
      {"440", 3, 17, 33, 75, 2},
      {"420", 4, 35, 21, 90, 0},
      {"420-restarts", 4, 64, 48, 90, 1},
      {"progressive-grey", 0, 40, 24, 90, 0, true},
      {"progressive-420-restarts", 4, 64, 48, 90, 2, true},
  };
  static const int Sampling[5][2] = {{1, 1}, {1, 1}, {2, 1}, {1, 2}, {2, 2}};
  for (const Seed& seed : seeds) {
    JpegFixture fixture{.width = seed.width,
                        .height = seed.height,
                        .components = seed.layout == 0 ? 1 : 3,
                        .jfif = false,
                        .quality = seed.quality,
                        .progressive = seed.progressive,
                        .restartMcus = seed.restartMcus,
                        .lumaAcross = Sampling[seed.layout][0],
                        .lumaDown = Sampling[seed.layout][1]};
    const std::vector<std::uint8_t> jpeg = EncodeJpeg(fixture, PhotoLikeRows(fixture, 3));
    const std::size_t scan = FindMarker(jpeg, 0xDA);
    const std::size_t data = scan + 2 + (jpeg[scan + 2] << 8 | jpeg[scan + 3]);
    std::vector<std::uint8_t> input = {static_cast<std::uint8_t>(seed.layout | (seed.progressive ? 0x80 : 0)),
                                       static_cast<std::uint8_t>(seed.width - 1),
                                       static_cast<std::uint8_t>(seed.height - 1),
                                       static_cast<std::uint8_t>(seed.restartMcus),
                                       4,
                                       static_cast<std::uint8_t>(seed.progressive ? 0x10 : 0)};
    input.insert(input.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(data), jpeg.end());
    if (!WriteFileBytes(std::string(argv[1]) + "/" + seed.name, input)) {
      std::fprintf(stderr, "cannot write %s\n", seed.name);
      return 1;
    }
  }
  return 0;
}
