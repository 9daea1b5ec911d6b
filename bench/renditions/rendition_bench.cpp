// Renditions at 12 megapixels (4032 x 3024), each interleaved with its anchor
// in the same run, the saver's decode of a 12 MP JPEG (quality 90, 4:2:0)
// of the same photo-like picture:
// - making a WebP or HEIC picture's rendition (read, decode, write the BMP,
//   rename);
// - making a .jpeg picture's rendition (a link, or a copy where links fail);
// - a slide change with a rendition due (handing out the made rendition and
//   the album library's decode of its BMP) against a slide change with a
//   JPEG next (handing out its path and the saver's JPEG decode).
// Prints the ratio of the summed thread times (and of the wall clock), and
// the min, median and max of the ratio over blocks.
//
//   rendition_bench.exe SECONDS WEBP_FILE [HEIC_FILE]
//
// WEBP_FILE and HEIC_FILE are 12 MP pictures (bench/renditions/make_pictures.py
// writes them with Debian's cwebp and heif-enc, quality 90, from the same
// picture); libheif.dll is found beside the program.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "albums/album_files.h"
#include "decode/jpeg_loader.h"
#include "decoders/album_decoders.h"
#include "jpeg_fixtures.h"
#include "measure.h"
#include "renditions/rendition_decoders.h"
#include "renditions/renditions.h"

namespace {

constexpr int Width = 4032, Height = 3024;

// The same picture make_webp.py writes: gradients with a little noise.
void PhotoRow(int y, uint8_t* row) {
  uint32_t seed = 12345u + uint32_t(y) * 7919u;
  for (int x = 0; x < Width; ++x) {
    seed = seed * 1664525u + 1013904223u;
    const int noise = int(seed >> 29) - 4;
    row[x * 3 + 0] = uint8_t(std::clamp(x * 255 / Width + noise, 0, 255));
    row[x * 3 + 1] = uint8_t(std::clamp(y * 255 / Height + noise, 0, 255));
    row[x * 3 + 2] = uint8_t(std::clamp((x + y) * 255 / (Width + Height) + noise, 0, 255));
  }
}

bool JpegDecode(const std::string& path) {
  const INT_PTR dib = LoadJpegPicture(path.c_str());
  if (dib == 0 || dib == -1 || dib == -2) return false;
  GlobalFree(reinterpret_cast<HGLOBAL>(dib));
  return true;
}

void Report(const char* label, const measure::Comparison& c) {
  const measure::Spread thread = c.Thread();
  std::printf("%-40s %9.1f %9.1f %7.3f %7.3f %7.3f %7.3f %9.3f\n", label, 1000 * thread.sumA / c.runsPerSide,
              1000 * thread.sumB / c.runsPerSide, thread.ratioOfSums, thread.min, thread.median, thread.max,
              c.Wall().ratioOfSums);
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  if (argc < 3) {
    std::fprintf(stderr, "usage: rendition_bench.exe SECONDS WEBP_FILE\n");
    return 2;
  }
  const std::wstring webp = std::filesystem::path(argv[2]).wstring();
  const std::wstring heic = argc > 3 ? std::filesystem::path(argv[3]).wstring() : std::wstring();
  const auto folder = std::filesystem::temp_directory_path() / "rendition_bench";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const std::string jpeg = (folder / "photo.jpg").string();
  const std::wstring jpegWide = (folder / "photo.jpeg").wstring();
  {
    JpegFixture fixture;
    fixture.width = Width;
    fixture.height = Height;
    const std::vector<uint8_t> bytes = EncodeJpeg(fixture, PhotoRow);
    for (const auto& name : {folder / "photo.jpg", folder / "photo.jpeg"})
      std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  renditions::Original webpOriginal, jpegOriginal;
  if (!renditions::DescribeOriginal(webp, webpOriginal) || !renditions::DescribeOriginal(jpegWide, jpegOriginal)) {
    std::fprintf(stderr, "cannot find the pictures\n");
    return 1;
  }
  renditions::RenditionStore store((folder / "store").wstring());
  std::string reason;
  if (!store.Open(reason)) {
    std::fprintf(stderr, "%s\n", reason.c_str());
    return 1;
  }
  const std::string webpName = renditions::RenditionStore::NameOf(webpOriginal, ".bmp");
  const std::string jpegName = renditions::RenditionStore::NameOf(jpegOriginal, ".jpg");
  const auto make = [&](const renditions::Original& original, RenditionKind kind, const std::string& name) {
    DeleteFileW(store.WidePathOf(name).c_str());
    std::string why;
    if (store.Make(original, kind, name, renditions::DecodeForRendition, why)) return true;
    std::fprintf(stderr, "no rendition: %s\n", why.c_str());
    return false;
  };

  // Slide changes: the rendition made ahead, handed out and decoded; the JPEG's path and its decode.
  renditions::Renditions shown((folder / "shown").wstring(), renditions::DefaultMaxStoreBytes,
                               renditions::DecodeForRendition);
  char buffer[128];
  for (int i = 0; i < 3 && shown.HandOut(webp, buffer, sizeof buffer, reason) != renditions::Renditions::Answer::Ready;
       ++i)
    shown.WaitIdle();
  const std::wstring jpegPath = (folder / "photo.jpg").wstring();
  const auto renditionSlide = [&] {
    std::string why;
    if (shown.HandOut(webp, buffer, sizeof buffer, why) != renditions::Renditions::Answer::Ready) return false;
    picture::Picture decoded;
    return album_decoders::DecodeFileByTypeCode(AlbumPictureBmp, buffer, decoded);
  };
  const auto jpegSlide = [&] {
    char path[128];
    return albums::WriteAnsiPicturePath(jpegPath, path, sizeof path) && JpegDecode(path);
  };

  measure::PrintThreadClock();
  std::printf("%d x %d; thread time, at least %.0f s per figure; same-run interleaved blocks A B B A\n", Width,
              Height, seconds);
  std::printf("%-40s %9s %9s %7s %7s %7s %7s %9s\n", "A against the JPEG decode", "A ms", "JPEG ms", "A/JPEG",
              "min", "median", "max", "wall A/B");
  const auto jpegArm = [&] { return JpegDecode(jpeg); };
  const measure::Interleaving plan{.runsPerTurn = 2, .minSeconds = seconds};
  if (!make(webpOriginal, RenditionKind::Decoded, webpName) || !jpegArm() || !renditionSlide()) return 1;
  Report("making a WebP rendition (target <= 3)",
         measure::Interleave([&] { return make(webpOriginal, RenditionKind::Decoded, webpName); }, jpegArm, plan));
  renditions::Original heicOriginal;
  if (!heic.empty() && renditions::DescribeOriginal(heic, heicOriginal)) {
    const std::string heicName = renditions::RenditionStore::NameOf(heicOriginal, ".bmp");
    if (!make(heicOriginal, RenditionKind::Decoded, heicName)) return 1;
    Report("making a HEIC rendition (target <= 3)",
           measure::Interleave([&] { return make(heicOriginal, RenditionKind::Decoded, heicName); }, jpegArm, plan));
  }
  Report("making a .jpeg rendition",
         measure::Interleave([&] { return make(jpegOriginal, RenditionKind::SameBytes, jpegName); }, jpegArm, plan));
  Report("slide change, rendition due (target <= 1)", measure::Interleave(renditionSlide, jpegSlide, plan));
  std::filesystem::remove_all(folder);
  return 0;
}
