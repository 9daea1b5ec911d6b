// The album maker's JPEG thumbnail against the full decode of the same
// 24-megapixel photo-like file (noise over gradients, quality 90, 4:2:0), for
// three kinds of file:
//   - baseline, without a stored EXIF thumbnail: the DC scan (and, for
//     reference, the library's 1/8 decode that it replaces);
//   - the same as a camera writes it, with a 240 x 160 EXIF thumbnail;
//   - progressive, without a stored thumbnail.
// The thumbnail (A) is MakeJpegThumbnail, the whole path the list view pays:
// reading the file, the stored thumbnail, the DC scan or the scaled decode,
// the box reduction to 96 pixels and the orientation. The full decode (B) is the bare
// library decode of the same file at full size into one plain buffer
// (DecodeJpegFile). They run interleaved in blocks of A B B A
// (measure::Interleave) until each side sums the given seconds of the
// kernel's thread time; one turn of A makes as many thumbnails as take about
// as long as one full decode, and its figures are divided by that count.
// Each figure is the ratio of the sums, with the min, median and max of the
// blocks' ratios; the wall clock is printed beside it.
//
// Usage: thumbnail_bench [seconds per figure, default 10]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "jpeg_fixtures.h"
#include "measure.h"
#include "thumbnails/thumbnail.h"

namespace {

constexpr uint32_t Side = 96;  // the list view's thumbnail at 96 dpi
constexpr double Target = 0.2;

void Compare(const char* name, const std::string& path, const std::vector<uint8_t>& bytes, double secondsPerFigure,
             albummaker::JpegEighths eighths = albummaker::JpegEighths::DcScan) {
  if (!WriteFileBytes(path, bytes)) std::exit(1);
  const std::wstring widePath(path.begin(), path.end());
  albummaker::ThumbnailPixels thumbnail;
  auto makeThumbnail = [&] { return albummaker::MakeJpegThumbnail(widePath, Side, thumbnail, eighths); };
  auto fullDecode = [&] { return DecodeJpegFile(path.c_str()); };
  const int fullRuns = measure::RunsFor(fullDecode, 0.5);
  if (fullRuns == 0) std::exit(1);
  // Thumbnails per full decode, so that both sides of a turn take about as
  // long: timed over a batch that takes a tenth of a second or more.
  double fullSeconds = measure::ThreadSeconds();
  if (!fullDecode()) std::exit(1);
  fullSeconds = measure::ThreadSeconds() - fullSeconds;
  int batch = 0;
  const double start = measure::ThreadSeconds();
  while (measure::ThreadSeconds() - start < 0.1)
    if (!makeThumbnail() || ++batch > 100000) std::exit(1);
  const double thumbnailSeconds = (measure::ThreadSeconds() - start) / batch;
  const int perTurn = std::max(1, static_cast<int>(fullSeconds / thumbnailSeconds + 0.5));
  const measure::Comparison c = measure::Interleave(
      [&] {
        for (int i = 0; i < perTurn; ++i)
          if (!makeThumbnail()) return false;
        return true;
      },
      fullDecode, {.runsPerTurn = fullRuns, .minBlocks = 3, .minSeconds = secondsPerFigure});
  DeleteFileA(path.c_str());
  if (!c.ok) std::exit(1);
  const measure::Spread cpu = c.Thread(), wall = c.Wall();
  const double ratio = cpu.ratioOfSums / perTurn;
  std::printf("%s (%.1f MB file): %zu blocks of A B B A, %d turns a letter, %d thumbnails a turn; thumbnail %u x %u\n",
              name, bytes.size() / 1e6, c.Blocks(), fullRuns, perTurn, thumbnail.width, thumbnail.height);
  std::printf("  thread time  thumbnails %.2f s (%.2f ms each), full decodes %.2f s (%.1f ms each)\n", cpu.sumA,
              1000 * cpu.sumA / (double(c.runsPerSide) * perTurn), cpu.sumB, 1000 * cpu.sumB / c.runsPerSide);
  std::printf("  thumbnail / full decode, thread time: %.3f  (blocks min %.3f  median %.3f  max %.3f)", ratio,
              cpu.min / perTurn, cpu.median / perTurn, cpu.max / perTurn);
  // The reference is the path the product no longer takes: no verdict.
  if (eighths == albummaker::JpegEighths::DcScan)
    std::printf("  target <= %.1f: %s", Target, ratio <= Target ? "met" : "NOT met");
  std::printf("\n");
  std::printf("  thumbnail / full decode, wall clock:  %.3f  (blocks min %.3f  median %.3f  max %.3f)\n",
              wall.ratioOfSums / perTurn, wall.min / perTurn, wall.median / perTurn, wall.max / perTurn);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const double secondsPerFigure = argc > 1 ? std::max(0.1, std::atof(argv[1])) : 10.0;
  char folder[MAX_PATH];
  GetTempPathA(MAX_PATH, folder);
  const std::string path = std::string(folder) + "pellmar_thumbnail_bench.jpg";
  measure::PrintThreadClock();
  std::printf("6000 x 4000 photo-like picture, quality 90, 4:2:0; thumbnails fitted into %u x %u\n", Side, Side);

  const JpegFixture baseline{.width = 6000, .height = 4000, .quality = 90};
  const std::vector<uint8_t> baselineFile = EncodeJpeg(baseline, PhotoLikeRows(baseline, 7));
  Compare("baseline, no EXIF thumbnail", path, baselineFile, secondsPerFigure);
  Compare("the same through the library's 1/8 decode (reference)", path, baselineFile, secondsPerFigure,
          albummaker::JpegEighths::LibraryScaledDecode);

  // The camera's thumbnail shows the same scene at 240 x 160.
  const JpegFixture small{.width = 240, .height = 160, .quality = 90};
  JpegFixture camera = baseline;
  camera.app1 = ExifWithThumbnail(EncodeJpeg(small, PhotoLikeRows(small, 7)));
  Compare("baseline with a 240 x 160 EXIF thumbnail", path, EncodeJpeg(camera, PhotoLikeRows(camera, 7)),
          secondsPerFigure);

  JpegFixture progressive = baseline;
  progressive.progressive = true;
  Compare("progressive, no EXIF thumbnail", path, EncodeJpeg(progressive, PhotoLikeRows(progressive, 7)),
          secondsPerFigure);
  return 0;
}
