// Renditions at 12 megapixels (4032 x 3024), each interleaved with its anchor
// in the same run, the saver's decode of a 12 MP JPEG (quality 90, 4:2:0)
// of the same photo-like picture:
// - making a WebP or HEIC picture's rendition (read, decode, write the BMP,
//   rename);
// - making a .jpeg picture's rendition (a link, or a copy where links fail);
// - a slide change with a rendition due (handing out the made rendition and
//   the album library's decode of its BMP) against a slide change with a
//   JPEG next (handing out its path and the saver's JPEG decode).
// Prints per figure the ratio of the summed thread times (the main thread's)
// with its min, median and max over blocks, and beside it the ratios of the
// process's time (every thread's: libheif decodes on threads of its own, so
// the main thread's time undercounts a HEIC rendition) and of the wall clock;
// and the machine's load average before and after.
//
//   rendition_bench.exe SECONDS WEBP_FILE [HEIC_FILE [HEIC_GRID_FILE]]
//
// The files are 12 MP pictures (bench/renditions/make_pictures.py writes them
// with Debian's cwebp and heif-enc, quality 90, from the same picture; the
// grid as phones store their photos, 48 tiles of 512 x 512); libheif.dll is
// found beside the program.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "albums/album_files.h"
#include "decode/jpeg_loader.h"
#include "decoders/album_decoders.h"
#include "jpeg_fixtures.h"
#include "measure.h"
#include "renditions/heif_decoder.h"
#include "renditions/heif_library.h"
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

std::vector<uint8_t> ReadAll(const std::wstring& path) {
  std::ifstream file(std::filesystem::path(path), std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// libheif's decode of the primary picture into its own planes, in the
// colour space and chroma it was coded in: no colour conversion.
bool DecodePlanes(const std::vector<uint8_t>& bytes) {
  const renditions::HeifEntries& heif = renditions::HeifLibrary();
  if (!heif.loaded) return false;
  heif_context* context = heif.heif_context_alloc();
  heif_image_handle* handle = nullptr;
  heif_image* image = nullptr;
  bool decoded = heif.heif_context_read_from_memory_without_copy(context, bytes.data(), bytes.size(), nullptr).code ==
                     heif_error_Ok &&
                 heif.heif_context_get_primary_image_handle(context, &handle).code == heif_error_Ok &&
                 heif.heif_decode_image(handle, &image, heif_colorspace_undefined, heif_chroma_undefined, nullptr)
                         .code == heif_error_Ok;
  if (image) heif.heif_image_release(image);
  if (handle) heif.heif_image_handle_release(handle);
  heif.heif_context_free(context);
  return decoded;
}

void Report(const char* label, const measure::Comparison& c) {
  const measure::Spread thread = c.Thread(), process = c.Process(), wall = c.Wall();
  const double runs = c.runsPerSide;
  std::printf("%-40s %7.1f %7.1f %7.3f %6.3f %6.3f %6.3f | %7.1f %7.1f %7.3f | %7.1f %7.1f %7.3f\n", label,
              1000 * thread.sumA / runs, 1000 * thread.sumB / runs, thread.ratioOfSums, thread.min, thread.median,
              thread.max, 1000 * process.sumA / runs, 1000 * process.sumB / runs, process.ratioOfSums,
              1000 * wall.sumA / runs, 1000 * wall.sumB / runs, wall.ratioOfSums);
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
  const std::wstring heicGrid = argc > 4 ? std::filesystem::path(argv[4]).wstring() : std::wstring();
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
  std::printf("load average %s\n", measure::LoadAverage().c_str());
  std::printf("%d x %d; at least %.0f s of thread time per side and figure; same-run interleaved blocks A B B A\n",
              Width, Height, seconds);
  std::printf("%-40s %-37s | %-23s | %s\n", "", "main thread's time", "process time (GetProcessTimes)",
              "wall clock");
  std::printf("%-40s %7s %7s %7s %6s %6s %6s | %7s %7s %7s | %7s %7s %7s\n", "A against the JPEG decode", "A ms",
              "JPEG ms", "A/JPEG", "min", "median", "max", "A ms", "JPEG ms", "A/JPEG", "A ms", "JPEG ms", "A/JPEG");
  const auto jpegArm = [&] { return JpegDecode(jpeg); };
  const measure::Interleaving plan{.runsPerTurn = 2, .minSeconds = seconds};
  if (!make(webpOriginal, RenditionKind::Decoded, webpName) || !jpegArm() || !renditionSlide()) return 1;
  Report("making a WebP rendition (target <= 3)",
         measure::Interleave([&] { return make(webpOriginal, RenditionKind::Decoded, webpName); }, jpegArm, plan));
  for (const auto& [file, label] : {std::pair{heic, "making a HEIC rendition (target <= 3)"},
                                     std::pair{heicGrid, "making a HEIC grid rendition (<= 3)"}}) {
    renditions::Original heicOriginal;
    if (file.empty() || !renditions::DescribeOriginal(file, heicOriginal)) continue;
    const std::string heicName = renditions::RenditionStore::NameOf(heicOriginal, ".bmp");
    if (!make(heicOriginal, RenditionKind::Decoded, heicName)) return 1;
    Report(label,
           measure::Interleave([&] { return make(heicOriginal, RenditionKind::Decoded, heicName); }, jpegArm, plan));
  }
  // Where a single HEIC picture's rendition goes: reading the file, libheif's
  // decode to its own YCbCr planes (the HEVC decode), the decoder's whole
  // decode to the picture (with libheif's colour conversion and the copy into
  // the bitmap's rows); the BMP write is what the making costs beyond these.
  renditions::Original single;
  if (!heic.empty() && renditions::DescribeOriginal(heic, single)) {
    const std::vector<uint8_t> bytes = ReadAll(heic);
    Report("  HEIC: reading the file",
           measure::Interleave([&] { return ReadAll(heic).size() == bytes.size(); }, jpegArm, plan));
    Report("  HEIC: libheif to YCbCr planes", measure::Interleave([&] { return DecodePlanes(bytes); }, jpegArm, plan));
    Report("  HEIC: DecodeHeif to the picture", measure::Interleave(
                                                     [&] {
                                                       picture::Picture decoded;
                                                       std::vector<uint8_t> exif;
                                                       return renditions::DecodeHeif(bytes.data(), bytes.size(),
                                                                                     decoded, exif);
                                                     },
                                                     jpegArm, plan));
  }
  Report("making a .jpeg rendition",
         measure::Interleave([&] { return make(jpegOriginal, RenditionKind::SameBytes, jpegName); }, jpegArm, plan));
  Report("slide change, rendition due (target <= 1)", measure::Interleave(renditionSlide, jpegSlide, plan));
  std::printf("load average %s\n", measure::LoadAverage().c_str());
  std::filesystem::remove_all(folder);
  return 0;
}
