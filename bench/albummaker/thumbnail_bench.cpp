// The album maker's JPEG thumbnail against the full decode of the same
// 24-megapixel photo: MakeJpegThumbnail (libjpeg-turbo's scaled decoding
// plus the box reduction) and the bare library decode at full size into a
// plain buffer (DecodeJpegFile), interleaved in blocks of A B B A in the
// same process. Prints the ratio of the sums and the per-block ratios (min,
// median, max), by the clock and by the thread's processor time.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "jpeg_fixtures.h"
#include "measure.h"
#include "thumbnails/thumbnail.h"

int main(int argc, char** argv) {
  // 140 runs: about 10 s of thumbnails and 50 s of full decodes in processor time.
  const int blocks = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const int runsPerBlock = argc > 2 ? std::max(1, std::atoi(argv[2])) : 14;
  const uint32_t side = 96;
  const JpegFixture fixture{.width = 6000, .height = 4000, .quality = 90};
  char folder[MAX_PATH];
  GetTempPathA(MAX_PATH, folder);
  const std::string path = std::string(folder) + "pellmar_thumbnail_bench.jpg";
  const std::wstring widePath(path.begin(), path.end());
  if (!WriteFileBytes(path, EncodeJpeg(fixture, PhotoLikeRows(fixture, 7)))) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return 1;
  }
  measure::PrintThreadClock();
  std::printf("picture: %d x %d, quality 90, 4:2:0; thumbnail side %u; %d blocks of %d runs each\n", fixture.width,
              fixture.height, side, blocks, runsPerBlock);

  albummaker::ThumbnailPixels thumbnail;
  if (!albummaker::MakeJpegThumbnail(widePath, side, thumbnail) || !DecodeJpegFile(path.c_str())) return 1;

  const measure::Comparison c = measure::Interleave(
      [&] { return albummaker::MakeJpegThumbnail(widePath, side, thumbnail); },
      [&] { return DecodeJpegFile(path.c_str()); }, {.runsPerTurn = std::max(1, runsPerBlock / 2), .minBlocks = blocks});
  const measure::Spread clock = c.Wall(), cpu = c.Thread();
  std::printf("                      clock s   thread s   (sums over %d runs)\n", c.runsPerSide);
  std::printf("thumbnail            %8.2f   %8.2f\n", clock.sumA, cpu.sumA);
  std::printf("full decode          %8.2f   %8.2f\n", clock.sumB, cpu.sumB);
  std::printf("ratio of sums        %8.3f   %8.3f   (target <= 0.2)\n", clock.ratioOfSums, cpu.ratioOfSums);
  std::printf("block ratios, clock  min %.3f  median %.3f  max %.3f\n", clock.min, clock.median, clock.max);
  std::printf("block ratios, thread min %.3f  median %.3f  max %.3f\n", cpu.min, cpu.median, cpu.max);
  DeleteFileA(path.c_str());
  return 0;
}
