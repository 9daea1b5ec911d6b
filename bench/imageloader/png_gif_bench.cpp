// KoDll.dll's PNG and GIF loaders against the bare decode of the same file
// by the library that decodes it (libspng, giflib) into a plain buffer, and
// the old path through the platform's codec (WIC, then packing). The arms run
// interleaved in blocks of A B B A; each figure is the ratio of
// the sums, with the minimum, median and maximum of the blocks' ratios.
//
// Clock: this thread's CPU time (measure::ThreadSeconds: the kernel's count
// where it can be read, else GetThreadTimes, which moves in 10 ms steps under
// Wine). Each arm of each target figure sums at least 10 s (the old path's
// figures at least 3 s): a 10 ms step is then 0.1% (0.3%) of the sum.
//
// The loaders' figures are the calls through KoDll.dll as the saver makes
// them; the readers decode into the same bitmap block (no second copy), and
// their figures leave out only the call through the library. For GIF there is
// a second anchor: giflib's rows put through the palette into a plain 24-bit
// buffer; and the floor of any 24-bit picture: its fresh bitmap written once.
//
// Also prints what 200 attempts at a truncated GIF leave behind, through the
// old path and through ours (committed memory, per attempt).
//
// Usage: png_gif_bench.exe [blocks, default 10] [seconds per arm, default 10] [gif [other KoDll.dll]]
// With "gif", only the GIF loader's figures (against giflib and the floor);
// with another build's KoDll.dll too, KoLoadGifFile against that build's.
#include <windows.h>

#include <gif_lib.h>
#include <spng.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gif_reader.h"
#include "picture/dib.h"
#include "png_reader.h"
#include "wic_loader.h"
#include "measure.h"
#include "pellmar/saver_libraries.h"
#include "png_gif_writer.h"
#include "win/late_bound.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string TempPath(const char* name) {
  char folder[MAX_PATH];
  GetTempPathA(MAX_PATH, folder);
  return std::string(folder) + "png_gif_bench_" + name;
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

// A photo-like picture: smooth gradients with noise, RGB.
Bytes PhotoPixels(uint32_t width, uint32_t height) {
  Bytes rgb(size_t{width} * height * 3);
  uint32_t seed = 12345;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* p = &rgb[(size_t{y} * width + x) * 3];
      for (int c = 0; c < 3; ++c) {
        seed = seed * 1664525 + 1013904223;
        const int smooth = static_cast<int>(127 + 100 * std::sin(x * 0.003 * (c + 1) + y * 0.002));
        p[c] = static_cast<uint8_t>(std::clamp(smooth + static_cast<int>(seed >> 28) - 8, 0, 255));
      }
    }
  return rgb;
}

Bytes EncodePng(uint32_t width, uint32_t height) {
  const Bytes rgb = PhotoPixels(width, height);
  spng_ctx* context = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(context, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr header{};
  header.width = width;
  header.height = height;
  header.bit_depth = 8;
  header.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
  spng_set_ihdr(context, &header);
  Bytes png;
  int error = spng_encode_image(context, rgb.data(), rgb.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  size_t size = 0;
  void* data = error ? nullptr : spng_get_png_buffer(context, &size, &error);
  if (data) png.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
  std::free(data);
  spng_ctx_free(context);
  return png;
}

// GIF with a 256-colour palette (6 x 7 x 6 levels) and LZW data as encoders
// write it (the tests' writer, checked there against giflib's decoder).
Bytes EncodeGif(uint32_t width, uint32_t height) {
  const Bytes rgb = PhotoPixels(width, height);
  Bytes indices(size_t{width} * height);
  for (size_t i = 0; i < indices.size(); ++i)
    indices[i] = static_cast<uint8_t>((rgb[i * 3] * 6 / 256) * 42 + (rgb[i * 3 + 1] * 7 / 256) * 6 + rgb[i * 3 + 2] * 6 / 256);
  Bytes out = {'G', 'I', 'F', '8', '9', 'a', uint8_t(width), uint8_t(width >> 8), uint8_t(height),
               uint8_t(height >> 8), 0xF7, 0, 0};
  for (int i = 0; i < 256; ++i)
    out.insert(out.end(), {uint8_t(i / 42 * 51), uint8_t(i / 6 % 7 * 42), uint8_t(i % 6 * 51)});
  out.insert(out.end(), {0x2C, 0, 0, 0, 0, uint8_t(width), uint8_t(width >> 8), uint8_t(height), uint8_t(height >> 8), 0});
  const Bytes data = pnggiftest::GifLzwData(indices, {});
  out.insert(out.end(), data.begin(), data.end());
  out.push_back(';');
  return out;
}

// ---- The bare decodes: the library's floor for the job.

bool BarePng(const char* path) {
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return false;
  spng_ctx* context = spng_ctx_new(0);
  spng_set_png_file(context, file);
  size_t size = 0;
  bool ok = spng_decoded_image_size(context, SPNG_FMT_RGB8, &size) == 0;
  if (ok) {
    std::unique_ptr<uint8_t[]> pixels(new uint8_t[size]);
    ok = spng_decode_image(context, pixels.get(), size, SPNG_FMT_RGB8, 0) == 0;
  }
  spng_ctx_free(context);
  std::fclose(file);
  return ok;
}

int ReadFromFile(GifFileType* gif, GifByteType* out, int count) {
  return static_cast<int>(std::fread(out, 1, static_cast<size_t>(count), static_cast<std::FILE*>(gif->UserData)));
}

bool BareGif(const char* path) {
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return false;
  int error = 0;
  GifFileType* gif = DGifOpen(file, ReadFromFile, &error);
  bool ok = gif != nullptr;
  GifRecordType record;
  while (ok && DGifGetRecordType(gif, &record) == GIF_OK && record != IMAGE_DESC_RECORD_TYPE) {
    ok = false;  // the benchmark's file has nothing before its frame
  }
  ok = ok && DGifGetImageHeader(gif) == GIF_OK;
  if (ok) {
    const int width = gif->Image.Width, height = gif->Image.Height;
    std::unique_ptr<GifPixelType[]> indices(new GifPixelType[size_t(width) * height]);
    for (int y = 0; ok && y < height; ++y) ok = DGifGetLine(gif, indices.get() + size_t(y) * width, width) == GIF_OK;
  }
  if (gif) DGifCloseFile(gif, &error);
  std::fclose(file);
  return ok;
}

// giflib's output is colour indices; a 24-bit picture also needs the palette
// lookup. This is the floor for that: each row's indices to BGR in a plain
// buffer.
bool BareGifToBgr(const char* path) {
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return false;
  int error = 0;
  GifFileType* gif = DGifOpen(file, ReadFromFile, &error);
  GifRecordType record;
  bool ok = gif && DGifGetRecordType(gif, &record) == GIF_OK && record == IMAGE_DESC_RECORD_TYPE &&
            DGifGetImageHeader(gif) == GIF_OK && gif->SColorMap;
  if (ok) {
    const int width = gif->Image.Width, height = gif->Image.Height;
    uint8_t bgr[256][3] = {};
    for (int i = 0; i < gif->SColorMap->ColorCount; ++i)
      bgr[i][0] = gif->SColorMap->Colors[i].Blue, bgr[i][1] = gif->SColorMap->Colors[i].Green,
      bgr[i][2] = gif->SColorMap->Colors[i].Red;
    std::unique_ptr<GifPixelType[]> indices(new GifPixelType[width]);
    std::unique_ptr<uint8_t[]> pixels(new uint8_t[size_t(width) * height * 3]);
    for (int y = 0; ok && y < height; ++y) {
      ok = DGifGetLine(gif, indices.get(), width) == GIF_OK;
      uint8_t* out = pixels.get() + size_t(y) * width * 3;
      for (int x = 0; x < width; ++x, out += 3) std::memcpy(out, bgr[indices[x]], 3);
    }
  }
  if (gif) DGifCloseFile(gif, &error);
  std::fclose(file);
  return ok;
}

// The least a 24-bit picture costs whatever decodes it: its bitmap allocated
// as the loaders allocate it, and every byte of it written once.
bool FreshBitmapWritten(uint32_t width, uint32_t height) {
  const size_t bytes = sizeof(BITMAPINFOHEADER) + size_t{(width * 3 + 3) & ~3u} * height;
  const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
  void* bits = block ? GlobalLock(block) : nullptr;
  if (bits) std::memset(bits, 0x5A, bytes);
  if (block) GlobalFree(block);
  return bits != nullptr;
}

// ---- KoDll.dll, loaded as the saver loads it.

KoLoadFileProc Entry(const char* name) {
  static HMODULE module = [] {
    std::string path = KODLL_PATH;
    for (char& c : path)
      if (c == '/') c = '\\';
    return LoadLibraryA(("Z:" + path).c_str());
  }();
  return win::LateBound<std::remove_pointer_t<KoLoadFileProc>>{"KoDll.dll", name}.In(module);
}

// The same entry point of another build of the library (a copy under another
// file name, so that both load side by side); null when it cannot be loaded.
KoLoadFileProc OtherEntry(const char* path, const char* name) {
  const HMODULE module = LoadLibraryA(path);
  return win::LateBound<std::remove_pointer_t<KoLoadFileProc>>{"KoDll.dll", name}.In(module);
}

bool Through(KoLoadFileProc load, const char* path) {
  const DibHandle dib = load(path);
  if (dib == NoPictureHandle() || !dib) return false;
  GlobalFree(dib);
  return true;
}

// The old path: the platform's codec.
bool ThroughWic(const char* path) {
  picture::Picture decoded;
  if (!picture::LoadPictureWithWic(path, decoded)) return false;
  const HGLOBAL dib = decoded.TakeBitmap();
  if (!dib) return false;
  GlobalFree(dib);
  return true;
}

using Arm = std::function<bool()>;

void Compare(const char* title, const Arm& subject, const Arm& anchor, int blocks, double secondsPerArm) {
  // Runs per block, so that each arm sums about secondsPerArm.
  const bool warm = subject() && anchor();  // warm the caches and the heap
  const int runsPerTurn = warm ? (measure::RunsFor(anchor, secondsPerArm / blocks, 3) + 1) / 2 : 0;
  measure::Comparison c;
  if (runsPerTurn > 0) c = measure::Interleave(subject, anchor, {.runsPerTurn = runsPerTurn, .minBlocks = blocks});
  if (runsPerTurn == 0 || !c.ok) {
    std::printf("%-40s FAILED\n", title);
    return;
  }
  const measure::Spread thread = c.Thread();
  std::printf("%-40s %4d x %2d %8.2f %8.2f   %.3f   %.3f / %.3f / %.3f\n", title, blocks, 2 * runsPerTurn,
              thread.sumA, thread.sumB, thread.ratioOfSums, thread.min, thread.median, thread.max);
  std::fflush(stdout);
}

void LeakPerAttempt(const char* title, const std::function<void()>& attempt) {
  for (int i = 0; i < 20; ++i) attempt();
  const double before = measure::CommittedBytes();
  constexpr int Attempts = 200;
  for (int i = 0; i < Attempts; ++i) attempt();
  const double grew = std::max(0.0, measure::CommittedBytes() - before);
  std::printf("%-40s %10.1f KB per attempt\n", title, grew / Attempts / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
  const int blocks = argc > 1 ? std::max(2, std::atoi(argv[1])) : 10;
  const double seconds = argc > 2 ? std::max(0.1, std::atof(argv[2])) : 10.0;
  const bool gifOnly = argc > 3 && std::strcmp(argv[3], "gif") == 0;
  const char* otherLibrary = gifOnly && argc > 4 ? argv[4] : nullptr;
  const uint32_t width = 3000, height = 2000;
  const std::string png = TempPath("photo.png"), gif = TempPath("photo.gif"), damaged = TempPath("damaged.gif");
  const Bytes pngBytes = EncodePng(width, height), gifBytes = EncodeGif(width, height);
  WriteFile(png, pngBytes);
  WriteFile(gif, gifBytes);
  WriteFile(damaged, Bytes(gifBytes.begin(), gifBytes.begin() + gifBytes.size() / 2));
  const KoLoadFileProc loadPng = Entry("KoLoadPngFile"), loadGif = Entry("KoLoadGifFile");
  std::printf("pictures: %u x %u photo-like; PNG RGB 8-bit %.1f MB, GIF 256 colours %.1f MB\n", width, height,
              pngBytes.size() / 1e6, gifBytes.size() / 1e6);
  measure::PrintThreadClock();
  std::printf("arms A and B interleaved in blocks of A B B A\n");
  std::printf("%-40s %9s %8s %8s   %-5s   %s\n", "A / B", "blocks", "A s", "B s", "A/B",
              "blocks' A/B min / median / max");
  if (!gifOnly) {
    Compare("KoLoadPngFile / bare libspng", [&] { return Through(loadPng, png.c_str()); },
            [&] { return BarePng(png.c_str()); }, blocks, seconds);
    Compare("PNG reader without packing / bare", [&] { picture::Picture p; return png::LoadPngFile(png.c_str(), p); },
            [&] { return BarePng(png.c_str()); }, blocks, seconds);
  }
  Compare("KoLoadGifFile / bare giflib", [&] { return Through(loadGif, gif.c_str()); },
          [&] { return BareGif(gif.c_str()); }, blocks, seconds);
  Compare("GIF reader without packing / bare", [&] { picture::Picture p; return gif::LoadGifFile(gif.c_str(), p); },
          [&] { return BareGif(gif.c_str()); }, blocks, seconds);
  Compare("GIF reader w/o packing / giflib + BGR", [&] { picture::Picture p; return gif::LoadGifFile(gif.c_str(), p); },
          [&] { return BareGifToBgr(gif.c_str()); }, blocks, seconds);
  Compare("GIF's bitmap written once / bare giflib", [&] { return FreshBitmapWritten(width, height); },
          [&] { return BareGif(gif.c_str()); }, blocks, seconds);
  Compare("KoLoadGifFile / GIF's bitmap written once", [&] { return Through(loadGif, gif.c_str()); },
          [&] { return FreshBitmapWritten(width, height); }, blocks, seconds);
  if (otherLibrary) {
    const KoLoadFileProc otherGif = OtherEntry(otherLibrary, "KoLoadGifFile");
    if (otherGif) {
      Compare("KoLoadGifFile / the other build's", [&] { return Through(loadGif, gif.c_str()); },
              [&] { return Through(otherGif, gif.c_str()); }, blocks, seconds);
    } else {
      std::printf("%s: cannot load\n", otherLibrary);
    }
  }
  if (!gifOnly) {
    Compare("old WIC path / bare libspng (PNG)", [&] { return ThroughWic(png.c_str()); },
            [&] { return BarePng(png.c_str()); }, std::max(2, blocks / 2), seconds * 0.3);
    Compare("old WIC path / bare giflib (GIF)", [&] { return ThroughWic(gif.c_str()); },
            [&] { return BareGif(gif.c_str()); }, std::max(2, blocks / 2), seconds * 0.3);
    std::printf("truncated GIF, committed memory left after 200 attempts:\n");
    LeakPerAttempt("  old WIC path", [&] { ThroughWic(damaged.c_str()); });
    LeakPerAttempt("  KoLoadGifFile", [&] { Through(loadGif, damaged.c_str()); });
  }
  DeleteFileA(png.c_str());
  DeleteFileA(gif.c_str());
  DeleteFileA(damaged.c_str());
  return 0;
}
