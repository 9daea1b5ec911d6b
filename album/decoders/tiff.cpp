// TIFF through libtiff (built from source with the codecs of real pictures:
// none, PackBits, LZW, deflate with or without a predictor, CCITT Group 3 and
// 4, JPEG and old-style JPEG over libjpeg-turbo), the first page only. libtiff
// reads the directory and decodes; the rows are converted here, straight into
// the picture: grey and black-and-white (1, 2, 4, 8 and 16 bits, either
// polarity), palette (1 to 8 bits), RGB and CMYK (8 and 16 bits; 16-bit
// samples keep their high byte), YCbCr (8 bits, any subsampling: JPEG data
// through libjpeg's own conversion, other data through libtiff's conversion
// with the file's coefficients, a strip or tile at a time), interleaved or in
// planes, in strips or tiles, unassociated alpha shown over black. A picture
// whose orientation tag says it is stored turned or mirrored is put upright
// as its rows are converted, as the display does with a JPEG's orientation.
//
// What a file costs is bounded before the picture is allocated:
// - the first directory may hold at most MaxDirectoryEntries tags (libtiff's
//   cost grows with the square of the unknown ones); the chain of further
//   directories is never followed;
// - each strip or tile must hold at least the bytes its compression needs for
//   the rows it claims (the densest each encoding allows: uncompressed 1:1,
//   PackBits 128:2, LZW's longest strings, deflate 1032:1, CCITT one bit a
//   row, JPEG the JPEG loader's rule: 16 blocks of 8 x 8 samples a byte), so
//   a header cannot claim more than its data can make;
// - a JPEG strip or tile stops at its 100th scan (libtiff's own guard, the
//   same bound as picture::MaxJpegScans for every other JPEG), so each
//   strip's blocks cost at most as many passes as a JPEG file's;
// - a tile may not be larger than the picture itself needs (at least 1 MiB is
//   allowed), so a small picture in one huge tile is refused;
// - strips are read a few rows at a time, tiles one at a time: the working
//   memory beside the picture is a few rows or one tile (YCbCr data other
//   than JPEG: one strip, which holds at most the picture's samples; a
//   progressive JPEG strip: libjpeg's coefficients of that strip, which
//   with the picture stay within picture::MaxPictureBytes);
// - the picture stays within picture::MaxPictureBytes.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "album_decoders.h"
#include "colour.h"
#include "picture/byte_order.h"
#include "picture/refusal.h"

namespace album_decoders {
namespace {

using picture::ByteSource;
using picture::Refuse;

// The tags of the first directory: real files have 10 to 60.
constexpr unsigned MaxDirectoryEntries = 1000;
// A tile may take this much whatever the picture's size.
constexpr uint64_t MaxTileBytes = uint64_t{1} << 20;
// libtiff's own allocations (strip arrays, raw data buffers) stay under this.
constexpr tmsize_t MaxLibraryAllocation = tmsize_t{256} << 20;

// The densest data each codec can write, in decoded bytes per stored byte.
constexpr uint64_t PackBitsBytesPerByte = 64;   // a run of 128 bytes in 2
constexpr uint64_t DeflateBytesPerByte = 1032;  // zlib's densest stream
// A 12-bit LZW table: between two clear codes, the n-th code can stand for at
// most n bytes, and the 3837 codes from 9 to 12 bits wide make 7,363,203 bytes
// out of 5,406: 1362 bytes a byte.
constexpr uint64_t LzwBytesPerByte = 1363;
// A Huffman-coded JPEG spends at least two bits on a block of a sequential
// scan and one on a block of a progressive DC scan; the JPEG loader allows 16
// blocks a byte, so that a stream cut off half-way still passes.
constexpr uint64_t JpegBlocksPerByte = 16;

// The 8 x 8 blocks of JPEG data for columns x rows pixels: each sample of a
// pixel a component of its own (grey, RGB, CMYK, one plane), or YCbCr with
// its chroma subsampled h x v.
uint64_t JpegBlocks(uint64_t columns, uint64_t rows, unsigned components, unsigned h, unsigned v) {
  const auto blocks = [](uint64_t n, unsigned factor) { return (n + 8 * factor - 1) / (8 * factor); };
  if (h == 0 || v == 0) return components * blocks(columns, 1) * blocks(rows, 1);
  return blocks(columns, 1) * blocks(rows, 1) + 2 * blocks(columns, h) * blocks(rows, v);
}

// A JPEG stream that is progressive, or whose first scan holds fewer
// components than its frame, keeps every block's coefficients while it is
// decoded (64 samples of 2 bytes).
constexpr uint64_t CoefficientBytesPerBlock = 128;
// Segments a JPEG strip may have before its first scan: tables, restart
// interval, application data (writers put 2 to 10).
constexpr int MaxJpegSegmentsBeforeScan = 64;

// Whether the JPEG stream of the strip or tile at [offset, end) is decoded
// without a coefficient buffer: its markers walked up to the first scan
// header, a sequential frame (Huffman or arithmetic) whose first scan holds
// all its components. Anything else (progressive, separate scans, a stream
// that does not walk cleanly to its scan) may need the buffer.
bool JpegStreamIsSequential(ByteSource& file, uint64_t offset, uint64_t end) {
  uint8_t marker[4];
  if (!file.Read(offset, marker, 2) || marker[0] != 0xFF || marker[1] != 0xD8) return false;
  unsigned frameComponents = 0;
  bool sequential = false;
  uint64_t at = offset + 2;
  for (int segment = 0; segment < MaxJpegSegmentsBeforeScan && at + 4 <= end; ++segment) {
    if (!file.Read(at, marker, 4) || marker[0] != 0xFF) return false;
    const unsigned code = marker[1], length = picture::LoadU16(marker + 2, true);
    uint8_t count = 0;
    if (code == 0xC0 || code == 0xC1 || code == 0xC9) {  // baseline, extended, arithmetic sequential
      if (!file.Read(at + 9, &count, 1)) return false;
      frameComponents = count, sequential = true;
    } else if (code >= 0xC2 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC) {
      return false;  // progressive, lossless, hierarchical
    } else if (code == 0xDA) {
      return sequential && file.Read(at + 4, &count, 1) && count == frameComponents;
    }
    at += 2 + length;
  }
  return false;
}

// The bytes the stored data of one strip or tile needs at least, for its
// decoded size and rows (`jpegBlocks`: its blocks, for JPEG data).
uint64_t LeastStoredBytes(uint16_t compression, uint64_t decodedBytes, uint64_t rows, uint64_t jpegBlocks) {
  switch (compression) {
    case COMPRESSION_NONE: return decodedBytes;
    case COMPRESSION_PACKBITS: return (decodedBytes + PackBitsBytesPerByte - 1) / PackBitsBytesPerByte;
    case COMPRESSION_LZW: return (decodedBytes + LzwBytesPerByte - 1) / LzwBytesPerByte;
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: return (decodedBytes + DeflateBytesPerByte - 1) / DeflateBytesPerByte;
    // A two-dimensional code repeats a whole row of the one above in one bit.
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4: return (rows + 7) / 8;
    case COMPRESSION_JPEG: return (jpegBlocks + JpegBlocksPerByte - 1) / JpegBlocksPerByte;
    default: return 0;
  }
}

const char* CompressionName(uint16_t compression) {
  switch (compression) {
    case COMPRESSION_NONE: return "uncompressed";
    case COMPRESSION_PACKBITS: return "PackBits";
    case COMPRESSION_LZW: return "LZW";
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: return "deflate";
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4: return "CCITT";
    case COMPRESSION_JPEG: return "JPEG";
    case COMPRESSION_OJPEG: return "old-style JPEG";
    default: return nullptr;
  }
}

// libtiff reads through the byte source.
struct Client {
  ByteSource& file;
  uint64_t position = 0;
};

tmsize_t ReadProc(thandle_t handle, void* out, tmsize_t count) {
  Client& client = *static_cast<Client*>(handle);
  const uint64_t size = client.file.Size();
  if (count <= 0 || client.position >= size) return 0;
  const size_t n = static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(count), size - client.position));
  if (!client.file.Read(client.position, out, n)) return -1;
  client.position += n;
  return static_cast<tmsize_t>(n);
}
tmsize_t WriteProc(thandle_t, void*, tmsize_t) { return -1; }
toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
  Client& client = *static_cast<Client*>(handle);
  uint64_t base = 0;
  if (whence == SEEK_CUR) base = client.position;
  else if (whence == SEEK_END) base = client.file.Size();
  client.position = base + offset;
  return client.position;
}
int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t handle) { return static_cast<Client*>(handle)->file.Size(); }
int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

// libtiff's first error becomes the reason for no picture; warnings are dropped.
int OnError(TIFF*, void*, const char* module, const char* format, va_list arguments) {
  char message[160];
  std::vsnprintf(message, sizeof message, format, arguments);
  Refuse("tiff: %s: %s", module ? module : "libtiff", message);
  return 1;
}
int OnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
struct OptionsFreer {
  void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

uint64_t Load64(const uint8_t* p, bool big) {
  const uint64_t first = picture::LoadU32(p, big), second = picture::LoadU32(p + 4, big);
  return big ? first << 32 | second : second << 32 | first;
}

// The entries of the first directory, read before libtiff sees the file.
bool DirectoryWithinLimits(ByteSource& file) {
  uint8_t header[16];
  if (file.Size() < 8 || !file.Read(0, header, 8)) return Refuse("tiff: no header"), false;
  const bool big = header[0] == 'M';
  if (!((header[0] == 'I' && header[1] == 'I') || (header[0] == 'M' && header[1] == 'M')))
    return Refuse("tiff: no TIFF signature"), false;
  const unsigned version = picture::LoadU16(header + 2, big);
  uint64_t entries = 0;
  if (version == 42) {
    uint8_t count[2];
    if (!file.Read(picture::LoadU32(header + 4, big), count, 2)) return Refuse("tiff: no first directory"), false;
    entries = picture::LoadU16(count, big);
  } else if (version == 43) {  // BigTIFF: 64-bit offsets and counts
    uint8_t count[8];
    if (file.Size() < 16 || !file.Read(0, header, 16) || !file.Read(Load64(header + 8, big), count, 8))
      return Refuse("tiff: no first directory"), false;
    entries = Load64(count, big);
  } else {
    return Refuse("tiff: no TIFF signature"), false;
  }
  if (entries > MaxDirectoryEntries) {
    Refuse("tiff: the first directory has %llu tags, over the %u a picture may have",
           static_cast<unsigned long long>(entries), MaxDirectoryEntries);
    return false;
  }
  return true;
}

// How the samples of a row become blue, green, red.
struct Layout {
  uint32_t width = 0, height = 0;
  uint16_t bits = 0, samples = 0, photometric = 0, planar = PLANARCONFIG_CONTIG, compression = 0;
  int alpha = -1;  // the sample of unassociated alpha, or -1
  bool tiled = false;
  uint16_t orientation = ORIENTATION_TOPLEFT;
  // YCbCr: the chroma's subsampling (JPEG data's too), and for data that is
  // not JPEG libtiff's conversion to RGB with the file's coefficients.
  uint16_t chromaH = 0, chromaV = 0;
  std::unique_ptr<uint8_t[]> ycbcrState;
  TIFFYCbCrToRGB* ycbcr = nullptr;
  Bgr palette[256];
};

// libtiff's YCbCr to RGB conversion for the file's coefficients and reference
// black and white, checked as libtiff's own RGBA reader checks them.
bool InitYCbCr(TIFF* tiff, Layout& layout) {
  float* luma = nullptr;
  float* reference = nullptr;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_YCBCRCOEFFICIENTS, &luma);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_REFERENCEBLACKWHITE, &reference);
  if (!luma || !reference || !(luma[0] == luma[0] && luma[1] == luma[1] && luma[2] == luma[2]) || luma[1] == 0.0f)
    return Refuse("tiff: YCbCr coefficients that cannot be used"), false;
  for (int i = 0; i < 6; ++i)
    if (!(reference[i] > static_cast<float>(-0x7FFFFFFF + 128) && reference[i] < static_cast<float>(0x7FFFFFFF)))
      return Refuse("tiff: a YCbCr reference black and white that cannot be used"), false;
  // The state and the tables libtiff keeps behind it.
  const size_t bytes = (sizeof(TIFFYCbCrToRGB) + sizeof(long) - 1) / sizeof(long) * sizeof(long) +
                       4 * 256 * sizeof(TIFFRGBValue) + 2 * 256 * sizeof(int) + 3 * 256 * sizeof(int32_t);
  layout.ycbcrState.reset(new (std::nothrow) uint8_t[bytes]);
  if (!layout.ycbcrState) return Refuse("tiff: no memory for the YCbCr tables"), false;
  layout.ycbcr = reinterpret_cast<TIFFYCbCrToRGB*>(layout.ycbcrState.get());
  if (TIFFYCbCrToRGBInit(layout.ycbcr, luma, reference) < 0)
    return Refuse("tiff: YCbCr coefficients that cannot be used"), false;
  return true;
}

// YCbCr as JPEG data (libjpeg makes RGB of it) or as YCbCr samples (8 bits,
// interleaved, chroma subsampled 1, 2 or 4 times each way).
bool ReadYCbCrLayout(TIFF* tiff, Layout& layout) {
  TIFFGetFieldDefaulted(tiff, TIFFTAG_YCBCRSUBSAMPLING, &layout.chromaH, &layout.chromaV);
  if (layout.compression == COMPRESSION_JPEG) {
    if (!TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB)) return false;
    layout.photometric = PHOTOMETRIC_RGB;
    return true;
  }
  const auto factor = [](uint16_t f) { return f == 1 || f == 2 || f == 4; };
  if (layout.bits != 8 || layout.samples != 3 || layout.planar != PLANARCONFIG_CONTIG || !factor(layout.chromaH) ||
      !factor(layout.chromaV))
    return Refuse("tiff: only interleaved 8-bit YCbCr subsampled 1, 2 or 4 times is read"), false;
  return InitYCbCr(tiff, layout);
}

bool ReadLayout(TIFF* tiff, Layout& layout) {
  uint16_t sampleFormat = SAMPLEFORMAT_UINT;
  if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &layout.width) || !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &layout.height))
    return Refuse("tiff: no picture size"), false;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &layout.bits);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &layout.samples);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &layout.planar);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &layout.compression);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
  layout.tiled = TIFFIsTiled(tiff);
  if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &layout.photometric)) {
    layout.photometric = layout.samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
  }
  if (!CompressionName(layout.compression))
    return Refuse("tiff: compression %u is not read", layout.compression), false;
  if (sampleFormat != SAMPLEFORMAT_UINT) return Refuse("tiff: sample format %u is not read", sampleFormat), false;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &layout.orientation);
  if (layout.orientation < ORIENTATION_TOPLEFT || layout.orientation > ORIENTATION_LEFTBOT)
    layout.orientation = ORIENTATION_TOPLEFT;
  if (layout.photometric == PHOTOMETRIC_YCBCR && !ReadYCbCrLayout(tiff, layout)) return false;

  unsigned colours = 1;
  switch (layout.photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
      if (layout.bits != 1 && layout.bits != 2 && layout.bits != 4 && layout.bits != 8 && layout.bits != 16)
        return Refuse("tiff: %u-bit grey is not read", layout.bits), false;
      break;
    case PHOTOMETRIC_PALETTE: {
      if (layout.bits != 1 && layout.bits != 2 && layout.bits != 4 && layout.bits != 8)
        return Refuse("tiff: %u-bit palette is not read", layout.bits), false;
      uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
      if (!TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue)) return Refuse("tiff: no palette"), false;
      const unsigned entries = 1u << layout.bits;
      // Some writers store 8-bit entries; the rule wants 16 bits.
      bool eightBit = true;
      for (unsigned i = 0; i < entries; ++i) eightBit = eightBit && red[i] < 256 && green[i] < 256 && blue[i] < 256;
      const unsigned shift = eightBit ? 0 : 8;
      for (unsigned i = 0; i < entries; ++i)
        layout.palette[i] = {static_cast<uint8_t>(blue[i] >> shift), static_cast<uint8_t>(green[i] >> shift),
                             static_cast<uint8_t>(red[i] >> shift)};
      break;
    }
    case PHOTOMETRIC_RGB:
      colours = 3;
      if (layout.bits != 8 && layout.bits != 16) return Refuse("tiff: %u-bit RGB is not read", layout.bits), false;
      break;
    case PHOTOMETRIC_YCBCR: colours = 3; break;
    case PHOTOMETRIC_SEPARATED: {
      uint16_t inks = INKSET_CMYK;
      TIFFGetFieldDefaulted(tiff, TIFFTAG_INKSET, &inks);
      colours = 4;
      if (inks != INKSET_CMYK || (layout.bits != 8 && layout.bits != 16) || layout.planar != PLANARCONFIG_CONTIG)
        return Refuse("tiff: only interleaved 8 or 16-bit CMYK is read"), false;
      break;
    }
    default: return Refuse("tiff: colour space %u is not read", layout.photometric), false;
  }
  if (layout.samples < colours || layout.samples > 16)
    return Refuse("tiff: %u samples a pixel for colour space %u", layout.samples, layout.photometric), false;
  if (layout.samples > colours) {
    uint16_t extras = 0;
    uint16_t* kinds = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &extras, &kinds) && extras > 0 && kinds[0] == EXTRASAMPLE_UNASSALPHA)
      layout.alpha = static_cast<int>(colours);
  }
  if (layout.bits < 8 && layout.samples != 1) return Refuse("tiff: %u-bit samples with alpha", layout.bits), false;
  if (!picture::SizeAllowed(layout.width, layout.height) || !picture::SizeAllowed(layout.height, layout.width)) {
    Refuse("tiff: %u x %u is over the %llu MiB a picture may take", layout.width, layout.height,
           static_cast<unsigned long long>(picture::MaxPictureBytes >> 20));
    return false;
  }
  return true;
}

// Each strip or tile holds what its compression needs for the rows it claims,
// and no tile is larger than the picture needs.
bool DataCanHoldPicture(TIFF* tiff, const Layout& layout, ByteSource& file) {
  const uint64_t fileBytes = file.Size(), bitmapBytes = picture::BitmapBytes(layout.width, layout.height);
  const uint32_t planes = layout.planar == PLANARCONFIG_SEPARATE ? layout.samples : 1;
  const uint32_t count = TIFFNumberOfStrips(tiff) + (layout.tiled ? TIFFNumberOfTiles(tiff) - TIFFNumberOfStrips(tiff) : 0);
  uint32_t rowsPerStrip = 0, tileWidth = 0, tileLength = 0;
  uint64_t stripeBytes = 0;  // one strip's row, or one tile
  if (layout.tiled) {
    TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth);
    TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileLength);
    stripeBytes = TIFFTileSize64(tiff);
    const uint64_t pictureBytes = TIFFScanlineSize64(tiff) * layout.height;
    if (stripeBytes == 0 || stripeBytes > std::max<uint64_t>(MaxTileBytes, pictureBytes)) {
      Refuse("tiff: a %u x %u tile of %llu bytes for a picture of %llu", tileWidth, tileLength,
             static_cast<unsigned long long>(stripeBytes), static_cast<unsigned long long>(pictureBytes));
      return false;
    }
  } else {
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    rowsPerStrip = std::max<uint32_t>(1, std::min(rowsPerStrip, layout.height));
    stripeBytes = TIFFScanlineSize64(tiff);
    if (stripeBytes == 0) return Refuse("tiff: rows of no bytes"), false;
  }
  const uint32_t stripsPerPlane = count / planes;
  if (count == 0 || count % planes != 0) return Refuse("tiff: %u strips or tiles for %u planes", count, planes), false;
  const unsigned components = planes == 1 ? layout.samples : 1;
  if (layout.compression == COMPRESSION_OJPEG) {
    // Old-style JPEG data lies where its tags say, not always in the strips:
    // the file as a whole must hold the picture's blocks.
    const uint64_t least = LeastStoredBytes(
        COMPRESSION_JPEG, 0, 0, planes * JpegBlocks(layout.width, layout.height, components, layout.chromaH, layout.chromaV));
    if (fileBytes < least) {
      Refuse("tiff: %llu bytes; old-style JPEG data needs at least %llu for %u x %u",
             static_cast<unsigned long long>(fileBytes), static_cast<unsigned long long>(least), layout.width,
             layout.height);
      return false;
    }
    return true;
  }
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t rows = tileLength, columns = tileWidth, decoded = stripeBytes;
    if (!layout.tiled) {
      const uint64_t first = uint64_t{i % stripsPerPlane} * rowsPerStrip;
      rows = first < layout.height ? std::min<uint64_t>(rowsPerStrip, layout.height - first) : 0;
      columns = layout.width;
      decoded = rows * stripeBytes;
    }
    const uint64_t offset = TIFFGetStrileOffset(tiff, i), claimed = TIFFGetStrileByteCount(tiff, i);
    const uint64_t stored = offset < fileBytes ? std::min(claimed, fileBytes - offset) : 0;
    const uint64_t blocks = JpegBlocks(columns, rows, components, layout.chromaH, layout.chromaV);
    const uint64_t least = LeastStoredBytes(layout.compression, decoded, rows, blocks);
    if (stored < least) {
      Refuse("tiff: %s %u holds %llu bytes; %s data needs at least %llu for its %llu", layout.tiled ? "tile" : "strip",
             i, static_cast<unsigned long long>(stored), CompressionName(layout.compression),
             static_cast<unsigned long long>(least), static_cast<unsigned long long>(decoded));
      return false;
    }
    // The picture and the largest coefficient buffer a strip may keep beside
    // it stay within the cap of one picture, as for a JPEG file; only a strip
    // large enough to matter has its stream's markers read.
    const uint64_t coefficients = blocks * CoefficientBytesPerBlock;
    if (layout.compression == COMPRESSION_JPEG && bitmapBytes + coefficients > picture::MaxPictureBytes &&
        !JpegStreamIsSequential(file, offset, offset + stored)) {
      Refuse("tiff: JPEG %s %u may keep %llu MiB of coefficients beside the picture's %llu MiB, over the %llu MiB "
             "a picture may take", layout.tiled ? "tile" : "strip", i, static_cast<unsigned long long>(coefficients >> 20),
             static_cast<unsigned long long>(bitmapBytes >> 20),
             static_cast<unsigned long long>(picture::MaxPictureBytes >> 20));
      return false;
    }
  }
  return true;
}

// The sample at index i of a row, as 8 bits (palette indices as they are).
inline unsigned Sample(const uint8_t* row, uint32_t i, unsigned bits, bool scale) {
  switch (bits) {
    case 8: return row[i];
    case 16: return reinterpret_cast<const uint16_t*>(row)[i] >> 8;  // libtiff swapped it to this machine's order
    default: {
      const uint32_t bit = i * bits;
      const unsigned value = (row[bit >> 3] >> (8 - bits - (bit & 7))) & ((1u << bits) - 1);
      return scale ? value * 255 / ((1u << bits) - 1) : value;
    }
  }
}

inline uint8_t Over(unsigned colour, unsigned alpha) { return static_cast<uint8_t>((colour * alpha + 127) / 255); }

// `count` pixels of interleaved samples, from the row's first, to blue, green, red.
void ConvertPixels(const Layout& layout, const uint8_t* row, uint32_t count, uint8_t* out) {
  const unsigned bits = layout.bits, n = layout.samples;
  const int alpha = layout.alpha;
  switch (layout.photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK: {
      const unsigned flip = layout.photometric == PHOTOMETRIC_MINISWHITE ? 255 : 0;
      if (bits == 8 && n == 1) {
        for (uint32_t x = 0; x < count; ++x, out += 3) out[0] = out[1] = out[2] = static_cast<uint8_t>(row[x] ^ flip);
        return;
      }
      for (uint32_t x = 0; x < count; ++x, out += 3) {
        unsigned grey = Sample(row, x * n, bits, true) ^ flip;
        if (alpha >= 0) grey = Over(grey, Sample(row, x * n + alpha, bits, true));
        out[0] = out[1] = out[2] = static_cast<uint8_t>(grey);
      }
      return;
    }
    case PHOTOMETRIC_PALETTE:
      for (uint32_t x = 0; x < count; ++x, out += 3) Put(out, layout.palette[Sample(row, x, bits, false)]);
      return;
    case PHOTOMETRIC_RGB:
      if (bits == 8 && n == 3 && alpha < 0) {
        for (uint32_t x = 0; x < count; ++x, out += 3, row += 3) out[0] = row[2], out[1] = row[1], out[2] = row[0];
        return;
      }
      for (uint32_t x = 0; x < count; ++x, out += 3) {
        const uint32_t i = x * n;
        unsigned r = Sample(row, i, bits, true), g = Sample(row, i + 1, bits, true), b = Sample(row, i + 2, bits, true);
        if (alpha >= 0) {
          const unsigned a = Sample(row, i + alpha, bits, true);
          r = Over(r, a), g = Over(g, a), b = Over(b, a);
        }
        out[0] = static_cast<uint8_t>(b), out[1] = static_cast<uint8_t>(g), out[2] = static_cast<uint8_t>(r);
      }
      return;
    case PHOTOMETRIC_SEPARATED:  // ink: 0 is none
      for (uint32_t x = 0; x < count; ++x, out += 3) {
        const uint32_t i = x * n;
        const unsigned k = 255 - Sample(row, i + 3, bits, true);
        out[0] = static_cast<uint8_t>(k * (255 - Sample(row, i + 2, bits, true)) / 255);
        out[1] = static_cast<uint8_t>(k * (255 - Sample(row, i + 1, bits, true)) / 255);
        out[2] = static_cast<uint8_t>(k * (255 - Sample(row, i, bits, true)) / 255);
      }
      return;
  }
}

// One plane's samples of `count` pixels (planar files: grey or RGB, 8 or 16
// bits, or 1 to 4-bit grey) into its channel; the alpha plane darkens all three.
void ConvertPlane(const Layout& layout, uint16_t plane, const uint8_t* row, uint32_t count, uint8_t* out) {
  const bool grey = layout.photometric == PHOTOMETRIC_MINISBLACK || layout.photometric == PHOTOMETRIC_MINISWHITE;
  const unsigned colours = grey || layout.photometric == PHOTOMETRIC_PALETTE ? 1 : 3;
  if (plane < colours && layout.photometric == PHOTOMETRIC_PALETTE) return ConvertPixels(layout, row, count, out);
  if (plane < colours) {
    const unsigned flip = layout.photometric == PHOTOMETRIC_MINISWHITE ? 255 : 0;
    for (uint32_t x = 0; x < count; ++x, out += 3) {
      const uint8_t value = static_cast<uint8_t>(Sample(row, x, layout.bits, true) ^ flip);
      if (grey) out[0] = out[1] = out[2] = value;
      else out[2 - plane] = value;
    }
  } else if (plane == layout.alpha) {
    for (uint32_t x = 0; x < count; ++x, out += 3) {
      const unsigned a = Sample(row, x, layout.bits, true);
      out[0] = Over(out[0], a), out[1] = Over(out[1], a), out[2] = Over(out[2], a);
    }
  }
}

// Where the pixels of a stored row go. Upright pictures get their rows
// converted in place; a picture stored turned or mirrored (orientation 2 to 8)
// gets each row converted into a spare row, then placed where its pixels show:
// stored pixel (x, y) of a W x H picture shows at (X, Y) =
//   2: (W-1-x, y)   3: (W-1-x, H-1-y)   4: (x, H-1-y)   5: (y, x)
//   6: (H-1-y, x)   7: (H-1-y, W-1-x)   8: (y, W-1-x)
// (5 to 8 swap the sides).
class Placer {
 public:
  Placer(picture::Picture& out, uint16_t orientation, uint32_t width, uint32_t height)
      : out_(out), orientation_(orientation), width_(width), height_(height) {
    if (orientation_ != ORIENTATION_TOPLEFT) spare_.resize(size_t{std::max(width, height)} * 3);
  }

  // Room for `count` pixels of stored row y from column x, holding what is
  // there already (planes are added one by one). Put() places them.
  uint8_t* Row(uint32_t x, uint32_t y, uint32_t count) {
    if (orientation_ == ORIENTATION_TOPLEFT) return out_.row(y) + size_t{x} * 3;
    Walk(x, y, count, [](uint8_t* spare, uint8_t* shown) { std::memcpy(spare, shown, 3); });
    x_ = x, y_ = y, count_ = count;
    return spare_.data();
  }
  void Put() {
    if (orientation_ != ORIENTATION_TOPLEFT)
      Walk(x_, y_, count_, [](uint8_t* spare, uint8_t* shown) { std::memcpy(shown, spare, 3); });
  }

 private:
  template <typename Step>
  void Walk(uint32_t x, uint32_t y, uint32_t count, Step step) {
    const ptrdiff_t w = width_, h = height_;
    ptrdiff_t X = x, Y = y, dX = 1, dY = 0;  // where pixel x shows, and where x + 1 does from there
    switch (orientation_) {
      case 2: X = w - 1 - x, dX = -1; break;
      case 3: X = w - 1 - x, Y = h - 1 - y, dX = -1; break;
      case 4: Y = h - 1 - y; break;
      case 5: X = y, Y = x, dX = 0, dY = 1; break;
      case 6: X = h - 1 - y, Y = x, dX = 0, dY = 1; break;
      case 7: X = h - 1 - y, Y = w - 1 - x, dX = 0, dY = -1; break;
      case 8: X = y, Y = w - 1 - x, dX = 0, dY = -1; break;
    }
    // Rows lie bottom-up in memory: one row down the picture is one stride back.
    const ptrdiff_t stride = static_cast<ptrdiff_t>(out_.stride()), next = dX * 3 - dY * stride;
    uint8_t* shown = out_.row(static_cast<uint32_t>(Y)) + X * 3;
    for (uint32_t i = 0; i < count; ++i, shown += next) step(spare_.data() + size_t{i} * 3, shown);
  }

  picture::Picture& out_;
  const uint16_t orientation_;
  const uint32_t width_, height_;  // as stored
  std::vector<uint8_t> spare_;
  uint32_t x_ = 0, y_ = 0, count_ = 0;
};

bool DecodeStrips(TIFF* tiff, const Layout& layout, Placer& place) {
  std::vector<uint8_t> row(static_cast<size_t>(TIFFScanlineSize64(tiff)));
  const uint16_t planes = layout.planar == PLANARCONFIG_SEPARATE ? layout.samples : 1;
  for (uint16_t plane = 0; plane < planes; ++plane) {
    for (uint32_t y = 0; y < layout.height; ++y) {
      if (TIFFReadScanline(tiff, row.data(), y, plane) < 0) return false;
      uint8_t* pixels = place.Row(0, y, layout.width);
      if (planes == 1) ConvertPixels(layout, row.data(), layout.width, pixels);
      else ConvertPlane(layout, plane, row.data(), layout.width, pixels);
      place.Put();
    }
  }
  return true;
}

bool DecodeTiles(TIFF* tiff, const Layout& layout, Placer& place) {
  uint32_t tileWidth = 0, tileLength = 0;
  TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth);
  TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileLength);
  std::vector<uint8_t> tile(static_cast<size_t>(TIFFTileSize64(tiff)));
  const tmsize_t tileRowBytes = TIFFTileRowSize(tiff);
  const uint16_t planes = layout.planar == PLANARCONFIG_SEPARATE ? layout.samples : 1;
  for (uint32_t y0 = 0; y0 < layout.height; y0 += tileLength) {
    const uint32_t rows = std::min(tileLength, layout.height - y0);
    for (uint32_t x0 = 0; x0 < layout.width; x0 += tileWidth) {
      const uint32_t columns = std::min(tileWidth, layout.width - x0);
      for (uint16_t plane = 0; plane < planes; ++plane) {
        if (TIFFReadTile(tiff, tile.data(), x0, y0, 0, plane) < 0) return false;
        for (uint32_t r = 0; r < rows; ++r) {
          const uint8_t* in = tile.data() + r * tileRowBytes;
          uint8_t* pixels = place.Row(x0, y0 + r, columns);
          if (planes == 1) ConvertPixels(layout, in, columns, pixels);
          else ConvertPlane(layout, plane, in, columns, pixels);
          place.Put();
        }
      }
    }
  }
  return true;
}

// YCbCr samples as TIFF packs them: blocks of h x v luma samples (row by row)
// and one Cb and one Cr each, a row of blocks covering v rows of `width`
// pixels (the last block of a row and the last row of blocks may reach past
// the picture). Converts `rows` (at most v) rows of one row of blocks, placed
// from (x0, y0).
void ConvertYCbCrBlocks(const Layout& layout, const uint8_t* blocks, uint32_t width, uint32_t rows, uint32_t x0,
                        uint32_t y0, Placer& place) {
  const unsigned h = layout.chromaH, v = layout.chromaV, blockBytes = h * v + 2;
  for (uint32_t r = 0; r < rows; ++r) {
    uint8_t* out = place.Row(x0, y0 + r, width);
    for (uint32_t x = 0; x < width; ++x, out += 3) {
      const uint8_t* block = blocks + size_t{x / h} * blockBytes;
      uint32_t red, green, blue;
      TIFFYCbCrtoRGB(layout.ycbcr, block[r * h + x % h], block[h * v], block[h * v + 1], &red, &green, &blue);
      out[0] = static_cast<uint8_t>(blue), out[1] = static_cast<uint8_t>(green), out[2] = static_cast<uint8_t>(red);
    }
    place.Put();
  }
}

// YCbCr that is not JPEG data, a strip or a tile at a time (old-style JPEG
// hands its strips over only whole).
bool DecodeYCbCr(TIFF* tiff, const Layout& layout, Placer& place) {
  const unsigned h = layout.chromaH, v = layout.chromaV;
  uint32_t stripeWidth = layout.width, stripeLength = 0;
  if (layout.tiled) {
    TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &stripeWidth);
    TIFFGetField(tiff, TIFFTAG_TILELENGTH, &stripeLength);
  } else {
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &stripeLength);
    stripeLength = std::max<uint32_t>(1, std::min(stripeLength, layout.height));
  }
  const size_t blockRowBytes = size_t{(stripeWidth + h - 1) / h} * (h * v + 2);
  std::vector<uint8_t> stripe(static_cast<size_t>(layout.tiled ? TIFFTileSize64(tiff) : TIFFStripSize64(tiff)));
  for (uint32_t y0 = 0; y0 < layout.height; y0 += stripeLength) {
    const uint32_t rows = std::min(stripeLength, layout.height - y0);
    for (uint32_t x0 = 0; x0 < layout.width; x0 += stripeWidth) {
      const uint32_t columns = std::min(stripeWidth, layout.width - x0);
      const tmsize_t wanted = static_cast<tmsize_t>((rows + v - 1) / v * blockRowBytes);
      if (static_cast<size_t>(wanted) > stripe.size()) return Refuse("tiff: YCbCr blocks past the strip"), false;
      const tmsize_t got = layout.tiled ? TIFFReadTile(tiff, stripe.data(), x0, y0, 0, 0)
                                        : TIFFReadEncodedStrip(tiff, TIFFComputeStrip(tiff, y0, 0), stripe.data(), wanted);
      if (got < wanted) return false;
      for (uint32_t r = 0; r < rows; r += v)
        ConvertYCbCrBlocks(layout, stripe.data() + size_t{r / v} * blockRowBytes, columns, std::min(v, rows - r), x0,
                           y0 + r, place);
    }
  }
  return true;
}

}  // namespace

bool DecodeTiff(ByteSource& file, picture::Picture& out) {
  out = picture::Picture{};
  if (!DirectoryWithinLimits(file)) return false;
  std::unique_ptr<TIFFOpenOptions, OptionsFreer> options(TIFFOpenOptionsAlloc());
  if (!options) return false;
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), MaxLibraryAllocation);
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), OnError, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), OnWarning, nullptr);
  Client client{file};
  std::unique_ptr<TIFF, TiffCloser> tiff(TIFFClientOpenExt("picture", "rm", &client, ReadProc, WriteProc, SeekProc,
                                                           CloseProc, SizeProc, MapProc, UnmapProc, options.get()));
  if (!tiff) return false;
  auto layout = std::make_unique<Layout>();
  if (!ReadLayout(tiff.get(), *layout) || !DataCanHoldPicture(tiff.get(), *layout, file)) return false;
  const bool swap = layout->orientation >= ORIENTATION_LEFTTOP;  // 5 to 8: stored on its side
  picture::Picture decoded;
  if (!picture::Allocate(decoded, swap ? layout->height : layout->width, swap ? layout->width : layout->height))
    return Refuse("tiff: no memory for the picture"), false;
  try {
    Placer place(decoded, layout->orientation, layout->width, layout->height);
    const auto decode = layout->ycbcr ? DecodeYCbCr : layout->tiled ? DecodeTiles : DecodeStrips;
    if (!decode(tiff.get(), *layout, place)) return false;
  } catch (const std::bad_alloc&) {
    return Refuse("tiff: no memory for a row"), false;
  }
  out = std::move(decoded);
  return true;
}

}  // namespace album_decoders
