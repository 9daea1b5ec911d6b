#include "psd_reader.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "picture/byte_order.h"
#include "picture/decode_source.h"
#include "picture/refusal.h"

namespace psd {
namespace {

enum ColourMode : uint16_t {
  ModeBitmap = 0,
  ModeGrey = 1,
  ModeIndexed = 2,
  ModeRgb = 3,
  ModeCmyk = 4,
  ModeDuotone = 8,
};

constexpr uint16_t CompressionRaw = 0;
constexpr uint16_t CompressionPackBits = 1;
constexpr uint32_t MaxChannels = 56;
constexpr size_t PaletteBytes = 768;

using picture::ByteReader;
using picture::ByteSource;

struct Header {
  bool large = false;  // PSB: 8-byte section lengths, 4-byte row counts
  uint32_t channels = 0, height = 0, width = 0;
  uint16_t depth = 0, mode = 0;
  uint32_t colourChannels = 0;  // the channels the picture is made of
  uint64_t rowBytes = 0;
};

bool ReadHeader(ByteReader& in, Header& header) {
  char signature[4];
  uint8_t reserved[6];
  if (!in.Bytes(signature, 4) || std::memcmp(signature, "8BPS", 4) != 0) return false;
  const uint64_t version = in.UnsignedBE(2);
  if (version != 1 && version != 2) return false;
  header.large = version == 2;
  in.Bytes(reserved, sizeof reserved);
  header.channels = static_cast<uint32_t>(in.UnsignedBE(2));
  header.height = static_cast<uint32_t>(in.UnsignedBE(4));
  header.width = static_cast<uint32_t>(in.UnsignedBE(4));
  header.depth = static_cast<uint16_t>(in.UnsignedBE(2));
  header.mode = static_cast<uint16_t>(in.UnsignedBE(2));
  if (!in.ok()) return false;

  const uint32_t maxSide = header.large ? 300000 : 30000;
  if (header.channels < 1 || header.channels > MaxChannels || header.width < 1 || header.width > maxSide ||
      header.height < 1 || header.height > maxSide)
    return false;

  switch (header.mode) {
    case ModeBitmap:
      if (header.depth != 1) return false;
      header.colourChannels = 1;
      break;
    case ModeGrey:
    case ModeDuotone:
      header.colourChannels = 1;
      break;
    case ModeIndexed:
      if (header.depth != 8) return false;
      header.colourChannels = 1;
      break;
    case ModeRgb:
      header.colourChannels = 3;
      break;
    case ModeCmyk:
      header.colourChannels = 4;
      break;
    default:
      return false;
  }
  if (header.mode != ModeBitmap && header.depth != 8 && header.depth != 16) return false;
  if (header.channels < header.colourChannels) return false;
  header.rowBytes = (uint64_t{header.width} * header.depth + 7) / 8;
  return true;
}

// Expands one PackBits row into exactly row.size() bytes. False when a run
// would pass the end of the row or the input ends before the row is full.
bool UnpackBits(const uint8_t* in, size_t inSize, std::vector<uint8_t>& row) {
  size_t at = 0, filled = 0;
  const size_t rowSize = row.size();
  while (filled < rowSize) {
    if (at >= inSize) return false;
    const int header = static_cast<int8_t>(in[at++]);
    if (header >= 0) {
      const size_t count = static_cast<size_t>(header) + 1;
      if (count > inSize - at || count > rowSize - filled) return false;
      std::memcpy(row.data() + filled, in + at, count);
      at += count;
      filled += count;
    } else if (header != -128) {
      const size_t count = static_cast<size_t>(1 - header);
      if (at >= inSize || count > rowSize - filled) return false;
      std::memset(row.data() + filled, in[at++], count);
      filled += count;
    }
  }
  return true;
}

// Where each row of each colour channel lies in the file.
struct RowLayout {
  bool packed = false;
  uint64_t dataStart = 0;          // the first row of channel 0
  std::vector<uint32_t> counts;    // packed: the stored length of each row, channel by channel
};

bool PlanRows(ByteReader& in, const Header& header, RowLayout& layout) {
  ByteSource& source = in.source();
  const uint64_t compression = in.UnsignedBE(2);
  if (!in.ok()) return false;
  // Every channel's rows must be there, extra channels too: a file cut short
  // or with a wrong height gives no picture rather than a garbled one, and a
  // short file never gets the picture it claims allocated.
  const uint64_t rows = uint64_t{header.channels} * header.height;
  const uint64_t remaining = source.Size() - in.offset();

  if (compression == CompressionRaw) {
    layout.dataStart = in.offset();
    return picture::CheckData("psd", header.width, header.height, header.rowBytes * rows, remaining);
  }
  if (compression != CompressionPackBits) {
    picture::Refuse("psd: compression %llu is not read", static_cast<unsigned long long>(compression));
    return false;
  }

  // The table holds the stored length of every row, channel by channel; a
  // PackBits row needs at least two bytes for every 128 bytes it yields. The
  // table and the shortest rows must fit in what the file holds.
  const unsigned entryBytes = header.large ? 4 : 2;
  const uint64_t tableBytes = rows * entryBytes;
  const uint64_t fewest = 2 * ((header.rowBytes + 127) / 128);
  if (!picture::CheckData("psd", header.width, header.height, tableBytes + rows * fewest, remaining)) return false;
  std::vector<uint8_t> table;
  try {
    table.resize(static_cast<size_t>(rows * entryBytes));
    layout.counts.resize(static_cast<size_t>(rows));
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (!in.Bytes(table.data(), table.size())) return false;

  // No row is shorter than the fewest bytes, and a sane encoder never doubles one.
  const uint64_t most = 2 * header.rowBytes + 2;
  uint64_t total = 0;
  for (size_t i = 0; i < layout.counts.size(); ++i) {
    uint32_t count = 0;
    for (unsigned b = 0; b < entryBytes; ++b) count = count << 8 | table[i * entryBytes + b];
    if (count < fewest || count > most) return false;
    layout.counts[i] = count;
    total += count;
  }
  layout.packed = true;
  layout.dataStart = in.offset();
  return total <= remaining - tableBytes;
}

// Stores one 8-bit row of colour channel `channel` in the picture's row.
void StoreRow(const Header& header, uint32_t channel, const uint8_t* samples, uint8_t* out) {
  const uint32_t width = header.width;
  switch (header.mode) {
    case ModeRgb:
    case ModeCmyk:
      // CMYK ink is stored inverted (255 = none), so each of C, M, Y is
      // already the matching light value, darkened by the black row after.
      for (uint32_t x = 0; x < width; ++x) out[x * 3 + 2 - channel] = samples[x];
      break;
    default:  // one channel: grey, or an index resolved afterwards
      for (uint32_t x = 0; x < width; ++x) out[x * 3] = out[x * 3 + 1] = out[x * 3 + 2] = samples[x];
      break;
  }
}

// One stored row (raw, or PackBits already expanded) to 8-bit samples.
void ToSamples(const Header& header, const uint8_t* row, std::vector<uint8_t>& samples) {
  const uint32_t width = header.width;
  if (header.depth == 8) {
    std::memcpy(samples.data(), row, width);
  } else if (header.depth == 16) {
    for (uint32_t x = 0; x < width; ++x) {
      const unsigned value = picture::LoadU16BE(row + x * 2);
      samples[x] = static_cast<uint8_t>((value * 255 + 32767) / 65535);
    }
  } else {  // 1 bit, 1 = black
    for (uint32_t x = 0; x < width; ++x) samples[x] = (row[x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;
  }
}

// The next `count` bytes of a reader, in place or through `spare`.
const uint8_t* NextBytes(ByteReader& in, size_t count, std::vector<uint8_t>& spare) {
  if (count <= ByteReader::MaxSpan) return in.Span(count);
  spare.resize(count);
  return in.Bytes(spare.data(), count) ? spare.data() : nullptr;
}

// The channels are stored one after another; they are read side by side, a
// reader each, so that each row of the picture is finished at once.
bool ReadImage(ByteSource& source, const Header& header, const RowLayout& layout, const uint8_t* palette,
               picture::Picture& out) {
  std::unique_ptr<ByteReader> channels[4];
  uint64_t start = layout.dataStart;
  for (uint32_t c = 0; c < header.colourChannels; ++c) {
    channels[c] = std::make_unique<ByteReader>(source, start);
    if (!layout.packed) {
      start += header.rowBytes * header.height;
    } else {
      for (uint32_t y = 0; y < header.height; ++y) start += layout.counts[size_t{c} * header.height + y];
    }
  }
  picture::Picture image;
  if (!picture::CheckSize("psd", header.width, header.height) ||
      !picture::Allocate(image, header.width, header.height))
    return false;
  std::vector<uint8_t> row(static_cast<size_t>(header.rowBytes)), samples(header.width), spare;

  for (uint32_t y = 0; y < header.height; ++y) {
    uint8_t* pixels = image.row(y);
    for (uint32_t c = 0; c < header.colourChannels; ++c) {
      ByteReader& in = *channels[c];
      const uint8_t* stored = nullptr;
      if (layout.packed) {
        const uint32_t count = layout.counts[size_t{c} * header.height + y];
        const uint8_t* packed = NextBytes(in, count, spare);
        if (!packed || !UnpackBits(packed, count, row)) return false;
        stored = row.data();
      } else if (!(stored = NextBytes(in, row.size(), spare))) {
        return false;
      }
      ToSamples(header, stored, samples);
      if (header.mode == ModeCmyk && c == 3) {
        for (uint32_t x = 0; x < header.width; ++x)
          for (int k = 0; k < 3; ++k)
            pixels[x * 3 + k] = static_cast<uint8_t>((pixels[x * 3 + k] * samples[x] + 127) / 255);
      } else {
        StoreRow(header, c, samples.data(), pixels);
      }
    }
    if (header.mode == ModeIndexed) {
      for (uint32_t x = 0; x < header.width; ++x) {
        uint8_t* p = pixels + x * 3;
        const uint8_t index = p[0];
        p[0] = palette[512 + index];
        p[1] = palette[256 + index];
        p[2] = palette[index];
      }
    }
  }
  out = std::move(image);
  return true;
}

}  // namespace

bool DecodePsd(ByteSource& source, picture::Picture& out) {
  out = picture::Picture{};
  ByteReader in(source);
  Header header;
  if (!ReadHeader(in, header)) return picture::RefuseDamaged("psd");

  // Colour mode data: the palette of an indexed document.
  uint8_t palette[PaletteBytes] = {};
  const uint64_t modeDataBytes = in.UnsignedBE(4);
  const uint64_t modeDataStart = in.offset();
  if (header.mode == ModeIndexed) {
    if (modeDataBytes < PaletteBytes || !in.Bytes(palette, PaletteBytes)) return picture::RefuseDamaged("psd");
  }
  ByteReader sections(source, modeDataStart);
  sections.Skip(modeDataBytes);
  sections.Skip(sections.UnsignedBE(4));                    // image resources
  sections.Skip(sections.UnsignedBE(header.large ? 8 : 4));  // layers and masks
  if (!sections.ok()) return picture::RefuseDamaged("psd");

  RowLayout layout;
  if (PlanRows(sections, header, layout) && ReadImage(source, header, layout, palette, out)) return true;
  return picture::RefuseDamaged("psd");
}

bool DecodePsd(const uint8_t* data, size_t size, picture::Picture& out) {
  return picture::DecodeMemory(DecodePsd, data, size, out);
}

bool LoadPsdFile(const char* path, picture::Picture& out) { return picture::DecodeFile(DecodePsd, path, out); }

}  // namespace psd
