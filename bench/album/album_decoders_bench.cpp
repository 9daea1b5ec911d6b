// The album library's decoders at 24 megapixels: PD_READALBUM on a BMP, TGA,
// 24-bit and 8-bit PCX, RLE8 BMP and TIFF of the same photo-like picture,
// each interleaved with its anchor in the same run: a plain read of the same
// file into fresh memory (BMP, TGA, PCX, RLE BMP), or libtiff's bare decode
// of the file's strips into one buffer of the picture's size, unconverted
// (TIFF, written by the platform's imaging component). Prints the ratio of
// the summed thread times (and of the wall clock), the min, median and max of
// the ratio over blocks, and the peak rise of committed memory during one
// PD_READALBUM beside the size of its bitmap. For the PCX files and the RLE8
// BMP also against the floor of any decoder that streams the file into a
// fresh bitmap (BitmapFloor), and that floor against the anchor.
//
//   album_decoders_bench.exe [seconds per figure, default 10] [pmalbum.dll] [format]
//
// With a format ("PCX", "BMP RLE8", ...: the start of its label) only that
// format is measured.
//
// Each side of a figure sums at least the given seconds of thread time (the
// kernel's count where it can be read, else Wine's, in 10 ms steps: then the
// step is below a thousandth of the sum). Blocks run A B B A, four runs a
// letter: eight of each side.
#include <windows.h>
#include <objbase.h>
#include <wincodec.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "measure.h"
#include "pellmar/saver_libraries.h"
#include "picture_writers.h"
#include "wic_writer.h"

#include <tiffio.h>
#include "win/late_bound.h"
#include "win/scoped_handles.h"

namespace {

constexpr uint32_t Width = 6000, Height = 4000;
using Bytes = std::vector<uint8_t>;

// ---- the picture and its files ----

// Smooth gradients with a little noise, in few enough levels that an
// 8-bit palette picture of it has runs, as a scanned photo reduced to 256
// colours has.
struct Photo {
  Bytes bgr;  // top-down
  Photo() : bgr(size_t{Width} * Height * 3) {
    uint32_t seed = 12345;
    for (uint32_t y = 0; y < Height; ++y)
      for (uint32_t x = 0; x < Width; ++x) {
        seed = seed * 1664525u + 1013904223u;
        const int noise = static_cast<int>(seed >> 29) - 4;
        uint8_t* p = &bgr[(size_t{y} * Width + x) * 3];
        p[0] = static_cast<uint8_t>(std::clamp(int(x * 255 / Width) + noise, 0, 255));
        p[1] = static_cast<uint8_t>(std::clamp(int(y * 255 / Height) + noise, 0, 255));
        p[2] = static_cast<uint8_t>(std::clamp(int((x + y) * 255 / (Width + Height)) + noise, 0, 255));
      }
  }
  const uint8_t* at(uint32_t x, uint32_t y) const { return &bgr[(size_t{y} * Width + x) * 3]; }
};

using fixtures::Put16;
using fixtures::Put32;

Bytes BmpHeader(uint32_t bits, uint32_t compression, uint32_t colours, size_t pixelBytes) {
  Bytes h;
  h.push_back('B'), h.push_back('M');
  Put32(h, uint32_t(54 + colours * 4 + pixelBytes)), Put32(h, 0), Put32(h, 54 + colours * 4);
  Put32(h, 40), Put32(h, Width), Put32(h, Height), Put16(h, 1), Put16(h, bits), Put32(h, compression);
  Put32(h, uint32_t(pixelBytes)), Put32(h, 2835), Put32(h, 2835), Put32(h, colours), Put32(h, 0);
  return h;
}

Bytes Bmp24(const Photo& photo) {
  const size_t stride = (Width * 3 + 3) & ~3u;
  Bytes file = BmpHeader(24, 0, 0, stride * Height);
  for (uint32_t y = Height; y-- > 0;) {
    file.insert(file.end(), photo.at(0, y), photo.at(0, y) + Width * 3);
    file.resize(file.size() + stride - Width * 3, 0);
  }
  return file;
}

uint8_t PaletteIndex(const uint8_t* bgr) { return uint8_t(bgr[2] / 43 * 42 + bgr[1] / 37 * 6 + bgr[0] / 43); }

// The photo reduced to 256 colours with error diffusion along each row, as a
// paint program saves a photo: mostly short runs and literals.
Bytes PaletteRow(const Photo& photo, uint32_t y) {
  Bytes row(Width);
  int error[3] = {};
  for (uint32_t x = 0; x < Width; ++x) {
    uint8_t wanted[3];
    for (int c = 0; c < 3; ++c) wanted[c] = uint8_t(std::clamp(photo.at(x, y)[c] + error[c], 0, 255));
    row[x] = PaletteIndex(wanted);
    const int got[3] = {row[x] % 6 * 43 + 21, row[x] / 6 % 7 * 37 + 18, row[x] / 42 * 43 + 21};
    for (int c = 0; c < 3; ++c) error[c] = wanted[c] - got[c];
  }
  return row;
}

Bytes Bmp8Rle(const Photo& photo) {
  Bytes data;
  for (uint32_t y = Height; y-- > 0;) {
    const Bytes row = PaletteRow(photo, y);
    for (uint32_t x = 0; x < Width;) {
      uint32_t run = 1;
      while (x + run < Width && run < 255 && row[x + run] == row[x]) ++run;
      if (run >= 2) {
        data.push_back(uint8_t(run)), data.push_back(row[x]);
        x += run;
        continue;
      }
      // Literals up to the next run of two.
      uint32_t n = 1;
      while (x + n < Width && n < 255 && !(x + n + 1 < Width && row[x + n] == row[x + n + 1])) ++n;
      if (n < 3) {
        for (uint32_t i = 0; i < n; ++i) data.push_back(1), data.push_back(row[x + i]);
      } else {
        data.push_back(0), data.push_back(uint8_t(n));
        data.insert(data.end(), row.begin() + x, row.begin() + x + n);
        if (n & 1) data.push_back(0);
      }
      x += n;
    }
    data.push_back(0), data.push_back(0);
  }
  data.push_back(0), data.push_back(1);
  Bytes file = BmpHeader(8, 1, 256, data.size());
  for (uint32_t i = 0; i < 256; ++i) {
    const uint8_t b = uint8_t(i % 6 * 43 + 21), g = uint8_t(i / 6 % 7 * 37 + 18), r = uint8_t(i / 42 * 43 + 21);
    file.push_back(b), file.push_back(g), file.push_back(r), file.push_back(0);
  }
  file.insert(file.end(), data.begin(), data.end());
  return file;
}

Bytes Tga24(const Photo& photo) {
  Bytes file(18, 0);
  file[2] = 2;
  file[12] = uint8_t(Width), file[13] = uint8_t(Width >> 8), file[14] = uint8_t(Height), file[15] = uint8_t(Height >> 8);
  file[16] = 24;
  for (uint32_t y = Height; y-- > 0;) file.insert(file.end(), photo.at(0, y), photo.at(0, y) + Width * 3);
  return file;
}

Bytes Pcx24(const Photo& photo) {
  fixtures::PcxFields fields;
  fields.planes = 3, fields.width = Width, fields.height = Height, fields.bytesPerLine = Width;
  fields.scanline = [&photo](uint32_t y) {  // red, green, blue planes
    Bytes line(size_t{Width} * 3);
    for (int plane = 0; plane < 3; ++plane)
      for (uint32_t x = 0; x < Width; ++x) line[plane * size_t{Width} + x] = photo.at(x, y)[2 - plane];
    return line;
  };
  return fixtures::Pcx(fields);
}

// The 256-colour photo as a paint program saves it: one plane of indices, RLE,
// the palette after the 0x0C mark at the end.
Bytes Pcx8(const Photo& photo) {
  fixtures::PcxFields fields;
  fields.width = Width, fields.height = Height, fields.bytesPerLine = Width;
  fields.scanline = [&photo](uint32_t y) { return PaletteRow(photo, y); };
  for (uint32_t i = 0; i < 256; ++i)
    fields.endPalette.push_back({uint8_t(i / 42 * 43 + 21), uint8_t(i / 6 % 7 * 37 + 18), uint8_t(i % 6 * 43 + 21)});
  return fixtures::Pcx(fields);
}

// ---- the anchors ----

bool PlainRead(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  _fseeki64(file, 0, SEEK_END);
  const long long size = _ftelli64(file);
  _fseeki64(file, 0, SEEK_SET);
  auto* bytes = static_cast<uint8_t*>(std::malloc(size_t(size)));
  const bool ok = bytes && std::fread(bytes, 1, size_t(size), file) == size_t(size);
  std::free(bytes);
  std::fclose(file);
  return ok;
}

// The TIFF anchor: libtiff's own decode of every strip into one buffer of the
// picture's size, with no conversion (the work the decoder cannot avoid).
bool BareLibtiffDecode(const std::string& path) {
  TIFF* tiff = TIFFOpen(path.c_str(), "rm");
  if (!tiff) return false;
  const tmsize_t strip = TIFFStripSize(tiff);
  const uint32_t strips = TIFFNumberOfStrips(tiff);
  auto* pixels = static_cast<uint8_t*>(std::malloc(size_t(strip) * strips));
  bool ok = pixels != nullptr;
  for (uint32_t i = 0; ok && i < strips; ++i) ok = TIFFReadEncodedStrip(tiff, i, pixels + size_t(strip) * i, strip) >= 0;
  std::free(pixels);
  TIFFClose(tiff);
  return ok;
}

// The least any decoder that streams a file into a fresh bitmap must do: the
// bitmap allocated as PD_READALBUM returns it, every byte of it written once,
// and the file read in 256 KiB pieces into one reused buffer.
bool BitmapFloor(const std::string& path, size_t bitmapBytes) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  static std::vector<uint8_t> piece(256 << 10);
  size_t got = 0;
  while ((got = std::fread(piece.data(), 1, piece.size(), file)) > 0) {
  }
  std::fclose(file);
  const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bitmapBytes);
  void* bits = block ? GlobalLock(block) : nullptr;
  if (bits) std::memset(bits, 0x5A, bitmapBytes);
  if (block) GlobalFree(block);
  return bits != nullptr;
}


}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  const std::string library = argc > 2 && *argv[2] ? argv[2] : PMALBUM_PATH;
  const std::string only = argc > 3 ? argv[3] : "";
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  HMODULE album = LoadLibraryA(library.c_str());
  if (!album) {
    std::fprintf(stderr, "cannot load %s\n", library.c_str());
    return 1;
  }
  const auto open = win::late_bound::PD_OPENALBUM.In(album);
  const auto getFile = win::late_bound::PD_GETFILE.In(album);
  const auto read = win::late_bound::PD_READALBUM.In(album);
  const auto freeAlbum = win::late_bound::PD_FREEALBUM.In(album);
  if (!open || !getFile || !read || !freeAlbum) return 1;

  const auto folder = std::filesystem::temp_directory_path() / "album_decoders_bench";
  std::filesystem::create_directories(folder);
  const Photo photo;
  struct Format {
    const char* label;
    const char* name;
    int type;
    Bytes bytes;  // empty: TIFF, written by the imaging component
    double target;
    bool floorArm = false;  // also measured against BitmapFloor
  };
  std::vector<Format> formats;
  formats.push_back({"BMP 24 bits", "bench.bmp", AlbumPictureBmp, Bmp24(photo), 1.3});
  formats.push_back({"TGA 24 bits", "bench.tga", AlbumPictureTga, Tga24(photo), 1.3});
  formats.push_back({"PCX 24 bits RLE", "bench.pcx", AlbumPicturePcx, Pcx24(photo), 1.3, true});
  formats.push_back({"PCX 8 bits RLE", "palette.pcx", AlbumPicturePcx, Pcx8(photo), 1.3, true});
  formats.push_back({"BMP RLE8", "rle.bmp", AlbumPictureBmp, Bmp8Rle(photo), 1.6, true});
  formats.push_back({"TIFF 24 bits", "bench.tif", AlbumPictureTif, {}, 1.2});
  const double bitmapBytes = 40.0 + double((Width * 3 + 3) & ~3u) * Height;

  measure::PrintThreadClock();
  std::printf("%s\n%u x %u pictures; thread time, at least %.0f s per figure; same-run interleaved blocks of 8\n",
              library.c_str(), Width, Height, seconds);
  std::printf("%-16s %9s %9s %9s %7s %7s %7s %7s %9s %7s\n", "format", "file MB", "A ms", "anchor ms", "A/anchor",
              "min", "median", "max", "wall A/B", "peak/bitmap");
  for (Format& format : formats) {
    if (std::string(format.label).rfind(only, 0) != 0) continue;
    const auto path = folder / format.name;
    if (format.bytes.empty()) {
      if (!WriteWithWic(GUID_ContainerFormatTiff, path.wstring(), Width, Height, photo.bgr)) return 1;
    } else {
      std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(format.bytes.data()),
                                                  std::streamsize(format.bytes.size()));
      format.bytes = {};
    }
    const auto albumPath = folder / "bench.abm";
    std::ofstream(albumPath) << format.name << "\n";
    char buffer[PictureFileNameSize] = {};
    // The album's round is read in the background: the first name may take a moment.
    bool named = open(nullptr, albumPath.string().c_str());
    for (int tries = 0; named && !getFile(nullptr, buffer); ++tries) {
      if (tries == 500) named = false;
      Sleep(10);
    }
    if (!named) {
      std::fprintf(stderr, "the album names no picture\n");
      return 1;
    }
    const auto decode = [&] {
      const DibHandle dib = read(nullptr, format.type);
      if (!dib || dib == reinterpret_cast<DibHandle>(INT_PTR(-1))) return false;
      GlobalFree(dib);
      return true;
    };
    const std::string file = path.string();
    const std::function<bool()> anchor = format.type == AlbumPictureTif
                                             ? std::function<bool()>([&] { return BareLibtiffDecode(file); })
                                             : std::function<bool()>([&] { return PlainRead(file); });
    decode(), anchor();  // warm the file cache and the libraries
    double peak = 0;
    for (int i = 0; i < 3; ++i) peak = std::max(peak, measure::PeakRise(measure::Memory::Committed, [&] { decode(); }));
    const measure::Comparison c = measure::Interleave(decode, anchor, {.runsPerTurn = 4, .minSeconds = seconds});
    if (!c.ok) {
      std::fprintf(stderr, "a decode or read failed\n");
      return 1;
    }
    const measure::Spread thread = c.Thread();
    std::printf("%-16s %9.1f %9.1f %9.1f %7.3f %7.3f %7.3f %7.3f %9.3f %7.3f   (target <= %.2f)\n", format.label,
                double(std::filesystem::file_size(path)) / 1e6, 1000 * thread.sumA / c.runsPerSide,
                1000 * thread.sumB / c.runsPerSide, thread.ratioOfSums, thread.min, thread.median, thread.max,
                c.Wall().ratioOfSums, peak / bitmapBytes, format.target);
    if (format.floorArm) {
      // How far the decoder is above the floor, and the floor above the anchor.
      const std::function<bool()> bitmapFloor = [&] { return BitmapFloor(file, size_t(bitmapBytes)); };
      for (const bool decoderFirst : {true, false}) {
        const measure::Comparison g =
            decoderFirst ? measure::Interleave(decode, bitmapFloor, {.runsPerTurn = 4, .minSeconds = seconds})
                         : measure::Interleave(bitmapFloor, anchor, {.runsPerTurn = 4, .minSeconds = seconds});
        const measure::Spread t = g.Thread();
        std::printf("  %-14s %9s %9.1f %9.1f %7.3f %7.3f %7.3f %7.3f %9.3f\n", decoderFirst ? "A / floor" : "floor / anchor",
                    "", 1000 * t.sumA / g.runsPerSide, 1000 * t.sumB / g.runsPerSide, t.ratioOfSums, t.min, t.median,
                    t.max, g.Wall().ratioOfSums);
      }
    }
    std::fflush(stdout);
    freeAlbum(nullptr);
    std::filesystem::remove(path);
  }
  std::filesystem::remove_all(folder);
  return 0;
}
