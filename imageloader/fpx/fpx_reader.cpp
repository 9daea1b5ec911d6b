#include "fpx_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <vector>

#include "compound_document.h"
#include "jpeg_tile.h"
#include "picture/byte_order.h"
#include "picture/decode_source.h"
#include "picture/refusal.h"

namespace fpx {
namespace {

using picture::LoadU16LE;
using picture::LoadU32LE;

constexpr uint32_t TileSide = 64;
// The subimage streams, like property sets, start with 28 bytes (byte
// order, format, system and class identifiers); offsets count from there.
constexpr uint32_t StreamHeaderBytes = 28;
constexpr uint32_t SubimageFieldBytes = 36;
constexpr uint32_t MinTileEntryBytes = 16;
constexpr uint32_t MaxTileEntryBytes = 1024;
constexpr uint32_t MaxResolutions = 32;
constexpr uint64_t MaxPropertySetBytes = uint64_t{4} << 20;
constexpr uint32_t MaxJpegTileBytes = 1u << 20;

// Image contents property identifiers; a resolution's own properties carry
// its number in bits 16-23.
constexpr uint32_t NumberOfResolutions = 0x01000000;
constexpr uint32_t HighestWidth = 0x01000002;
constexpr uint32_t HighestHeight = 0x01000003;
constexpr uint32_t SubimageWidth = 0x02000000;
constexpr uint32_t SubimageHeight = 0x02000001;
constexpr uint32_t SubimageColour = 0x02000002;
constexpr uint32_t SubimageNumericalFormat = 0x02000003;
constexpr uint32_t JpegTables = 0x03000001;  // table number in bits 16-23

// Property value types.
constexpr uint32_t TypeI2 = 2, TypeI4 = 3, TypeUi2 = 18, TypeUi4 = 19, TypeBlob = 65;
constexpr uint32_t TypeUi1 = 17;  // the only sample format read: one byte per channel

// Channel descriptions of the subimage colour property.
constexpr uint32_t UncalibratedFlag = 0x80000000;
constexpr uint32_t PremultipliedFlag = 0x8000;
constexpr uint32_t OpacityChannel = 0x7FFE;
enum Space : uint32_t { Monochrome = 1, PhotoYcc = 2, NifRgb = 3 };

enum Compression : uint32_t { Uncompressed = 0, SingleColour = 1, JpegCompressed = 2 };

// One section of a property set stream, kept whole in memory.
class PropertySet {
 public:
  bool Read(ByteSource& stream) {
    const uint64_t size = stream.Size();
    if (size < 48 || size > MaxPropertySetBytes) return false;
    try {
      bytes_.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
      return false;
    }
    if (!stream.Read(0, bytes_.data(), bytes_.size())) return false;
    const uint8_t* b = bytes_.data();
    if (LoadU16LE(b) != 0xFFFE || LoadU32LE(b + 24) < 1) return false;
    // The first section (after its 16-byte format identifier).
    start_ = LoadU32LE(b + 44);
    if (start_ > bytes_.size() - 8) return false;
    size_ = LoadU32LE(b + start_);
    if (size_ < 8 || size_ > bytes_.size() - start_) return false;
    const uint32_t count = LoadU32LE(b + start_ + 4);
    if (count > (size_ - 8) / 8) return false;
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* entry = b + start_ + 8 + size_t{i} * 8;
      const uint32_t offset = LoadU32LE(entry + 4);
      if (offset >= 8 && offset <= size_ - 4) offsets_[LoadU32LE(entry)] = offset;
    }
    return true;
  }

  bool Integer(uint32_t id, uint32_t& value) const {
    const uint8_t* p = Value(id, 8);
    if (!p) return false;
    switch (LoadU32LE(p) & 0xFFFF) {
      case TypeUi2:
      case TypeI2:
        value = LoadU16LE(p + 4);
        return true;
      case TypeUi4:
        value = LoadU32LE(p + 4);
        return true;
      case TypeI4:
        value = LoadU32LE(p + 4);
        return value <= INT32_MAX;
      default:
        return false;
    }
  }

  bool Blob(uint32_t id, const uint8_t*& data, uint32_t& size) const {
    const uint8_t* p = Value(id, 8);
    if (!p || (LoadU32LE(p) & 0xFFFF) != TypeBlob) return false;
    size = LoadU32LE(p + 4);
    if (size > Available(p) - 8) return false;
    data = p + 8;
    return true;
  }

 private:
  // The value of property id when at least `bytes` of it lie in the section.
  const uint8_t* Value(uint32_t id, uint32_t bytes) const {
    const auto found = offsets_.find(id);
    if (found == offsets_.end() || found->second > size_ - bytes) return nullptr;
    return bytes_.data() + start_ + found->second;
  }
  uint32_t Available(const uint8_t* p) const { return static_cast<uint32_t>(bytes_.data() + start_ + size_ - p); }

  std::vector<uint8_t> bytes_;
  uint32_t start_ = 0, size_ = 0;
  std::map<uint32_t, uint32_t> offsets_;
};

struct Colour {
  Space space = Monochrome;
  unsigned channels = 0;       // stored channels, opacity included
  bool opacity = false;        // the last channel
  bool premultiplied = false;  // colour channels already multiplied by opacity
};

// Monochrome (one channel), PhotoYCC or NIF RGB (three), each optionally
// followed by opacity; the colour channels in their own order.
bool ParseColour(const uint8_t* blob, uint32_t size, Colour& colour) {
  if (size < 8) return false;
  const uint32_t count = LoadU32LE(blob + 4);
  if (count < 1 || count > 4 || size < 8 + 4 * count) return false;
  const uint32_t first = LoadU32LE(blob + 8) & ~UncalibratedFlag;
  colour.space = static_cast<Space>(first >> 16);
  colour.premultiplied = (first & PremultipliedFlag) != 0;
  const unsigned colourChannels = colour.space == Monochrome ? 1 : 3;
  if (colour.space != Monochrome && colour.space != PhotoYcc && colour.space != NifRgb) return false;
  colour.channels = count;
  colour.opacity = count == colourChannels + 1;
  if (count != colourChannels && !colour.opacity) return false;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t channel = LoadU32LE(blob + 8 + 4 * i) & ~UncalibratedFlag;
    if (i < colourChannels) {
      if (channel >> 16 != colour.space || (channel & 0x7FFF) != i ||
          ((channel & PremultipliedFlag) != 0) != colour.premultiplied)
        return false;
    } else if ((channel & 0x7FFF) != OpacityChannel) {
      return false;
    }
  }
  if (!colour.opacity) colour.premultiplied = false;
  return true;
}

uint8_t Clamp(float value) { return value <= 0 ? 0 : value >= 255 ? 255 : static_cast<uint8_t>(value + 0.5f); }

// One pixel of stored channels to blue, green, red, shown over black.
void ToBgr(const Colour& colour, const uint8_t* s, uint8_t* bgr) {
  const unsigned alpha = colour.opacity ? s[colour.channels - 1] : 255;
  uint8_t r, g, b;
  if (colour.space == Monochrome) {
    r = g = b = s[0];
  } else if (colour.space == NifRgb) {
    r = s[0], g = s[1], b = s[2];
  } else {
    // PhotoYCC. Premultiplied chroma is centred on its neutral value
    // multiplied by opacity too.
    const float k = colour.premultiplied ? alpha / 255.0f : 1.0f;
    const float luma = 1.3584f * s[0];
    const float c1 = 2.2179f * (s[1] - 156.0f * k);
    const float c2 = 1.8215f * (s[2] - 137.0f * k);
    r = Clamp(luma + c2);
    g = Clamp(luma - 0.194f * c1 - 0.509f * c2);
    b = Clamp(luma + c1);
  }
  if (colour.opacity && !colour.premultiplied) {
    r = static_cast<uint8_t>((r * alpha + 127) / 255);
    g = static_cast<uint8_t>((g * alpha + 127) / 255);
    b = static_cast<uint8_t>((b * alpha + 127) / 255);
  } else if (colour.premultiplied) {
    // Over black nothing is brighter than its opacity allows: colour that
    // would be out of range before premultiplying is cut there.
    r = static_cast<uint8_t>(std::min<unsigned>(r, alpha));
    g = static_cast<uint8_t>(std::min<unsigned>(g, alpha));
    b = static_cast<uint8_t>(std::min<unsigned>(b, alpha));
  }
  bgr[0] = b, bgr[1] = g, bgr[2] = r;
}

struct Tile {
  uint32_t offset = 0, size = 0, compression = 0;
  uint8_t subtype[4] = {};
};

struct Subimage {
  uint32_t width = 0, height = 0;
  uint32_t across = 0, down = 0;
  Colour colour;
  std::vector<Tile> tiles;
};

// The tile's part inside the picture.
uint32_t Visible(uint32_t size, uint32_t index) { return std::min(TileSide, size - index * TileSide); }

bool ReadSubimageHeader(ByteSource& header, ByteSource& data, Subimage& image) {
  uint8_t fields[SubimageFieldBytes];
  if (!header.Read(StreamHeaderBytes, fields, sizeof fields)) return false;
  const uint32_t tileCount = LoadU32LE(fields + 12);
  const uint32_t tableOffset = LoadU32LE(fields + 28);
  const uint32_t entryBytes = LoadU32LE(fields + 32);
  if (LoadU32LE(fields + 4) != image.width || LoadU32LE(fields + 8) != image.height) return false;
  if (LoadU32LE(fields + 16) != TileSide || LoadU32LE(fields + 20) != TileSide) return false;
  if (LoadU32LE(fields + 24) != image.colour.channels) return false;
  if (uint64_t{tileCount} != uint64_t{image.across} * image.down) return false;
  if (entryBytes < MinTileEntryBytes || entryBytes > MaxTileEntryBytes) return false;

  // The whole table must be in the stream before anything is sized by it:
  // an entry (16 bytes at the least) is the densest a tile can be stored.
  const uint64_t tableStart = uint64_t{StreamHeaderBytes} + tableOffset;
  const uint64_t tableBytes = uint64_t{tileCount} * entryBytes;
  if (!picture::CheckData("fpx", image.width, image.height, tableStart + tableBytes, header.Size())) return false;
  std::vector<uint8_t> entry(entryBytes);
  try {
    image.tiles.resize(tileCount);
  } catch (const std::bad_alloc&) {
    return false;
  }
  const uint64_t dataBytes = data.Size() > StreamHeaderBytes ? data.Size() - StreamHeaderBytes : 0;
  for (uint32_t i = 0; i < tileCount; ++i) {
    if (!header.Read(tableStart + uint64_t{i} * entryBytes, entry.data(), entryBytes)) return false;
    Tile& tile = image.tiles[i];
    tile.offset = LoadU32LE(entry.data());
    tile.size = LoadU32LE(entry.data() + 4);
    tile.compression = LoadU32LE(entry.data() + 8);
    std::memcpy(tile.subtype, entry.data() + 12, 4);
    const uint64_t channels = image.colour.channels;
    switch (tile.compression) {
      case SingleColour:
        continue;
      case Uncompressed: {
        const uint64_t visible =
            uint64_t{Visible(image.width, i % image.across)} * Visible(image.height, i / image.across) * channels;
        if (tile.size != TileSide * TileSide * channels && tile.size != visible) return false;
        break;
      }
      case JpegCompressed:
        if (tile.size == 0 || tile.size > MaxJpegTileBytes) return false;
        break;
      default:
        return false;
    }
    if (tile.offset > dataBytes || tile.size > dataBytes - tile.offset) return false;
  }
  return true;
}

// Decodes the tiles into the picture. A tile entry that repeats an earlier
// one (the same stored bytes, compression and tables, at the same visible
// size) is copied from where that one was decoded: each distinct JPEG stream
// costs one decode, however many entries point at it.
class TileDecoder {
 public:
  TileDecoder(const Subimage& image, const PropertySet& properties, ByteSource& data, picture::Picture& out)
      : image_(image), properties_(properties), data_(data), out_(out) {}

  bool Decode() {
    try {
      samples_.resize(size_t{TileSide} * TileSide * image_.colour.channels);
    } catch (const std::bad_alloc&) {
      return false;
    }
    for (uint32_t i = 0; i < image_.tiles.size(); ++i)
      if (!DecodeTile(i)) return false;
    return true;
  }

 private:
  // What makes two tiles the same: their entry and their visible size.
  struct TileKey {
    uint32_t offset, size, compression;
    uint8_t subtype[4];
    uint32_t width, height;
    bool operator<(const TileKey& other) const { return std::memcmp(this, &other, sizeof *this) < 0; }
  };

  uint8_t* TileRow(uint32_t index, uint32_t y) {
    return out_.row((index / image_.across) * TileSide + y) + size_t{index % image_.across} * TileSide * 3;
  }

  bool DecodeTile(uint32_t index) {
    const Tile& tile = image_.tiles[index];
    const uint32_t column = index % image_.across, row = index / image_.across;
    const uint32_t width = Visible(image_.width, column), height = Visible(image_.height, row);
    const unsigned channels = image_.colour.channels;
    const uint64_t at = uint64_t{StreamHeaderBytes} + tile.offset;
    if (tile.compression == SingleColour) {
      // One row of the colour, then that row copied down the tile.
      uint8_t line[TileSide * 3];
      ToBgr(image_.colour, tile.subtype, line);
      for (uint32_t x = 1; x < width; ++x) std::memcpy(line + x * 3, line, 3);
      for (uint32_t y = 0; y < height; ++y) std::memcpy(TileRow(index, y), line, size_t{width} * 3);
      return true;
    }
    TileKey key{};
    key.offset = tile.offset, key.size = tile.size, key.compression = tile.compression;
    std::memcpy(key.subtype, tile.subtype, 4);
    key.width = width, key.height = height;
    if (tile.compression == JpegCompressed) {
      const auto earlier = decoded_.find(key);
      if (earlier != decoded_.end()) {
        for (uint32_t y = 0; y < height; ++y) std::memcpy(TileRow(index, y), TileRow(earlier->second, y), size_t{width} * 3);
        return true;
      }
    }
    size_t stride = size_t{TileSide} * channels;
    if (tile.compression == Uncompressed) {
      if (tile.size != TileSide * TileSide * channels) stride = size_t{width} * channels;  // cut to the picture
      if (!data_.Read(at, samples_.data(), tile.size)) return false;
    } else {
      if (!ReadCompressed(at, tile.size)) return false;
      JpegTileRequest request;
      request.data = compressed_.data();
      request.size = tile.size;
      request.channels = channels;
      request.yccTransform = tile.subtype[2] != 0;
      request.maxWidth = request.maxHeight = TileSide;
      request.minWidth = width;
      request.minHeight = height;
      if (tile.subtype[3] != 0) {
        uint32_t tablesSize = 0;
        if (!properties_.Blob(JpegTables | uint32_t{tile.subtype[3]} << 16, request.tables, tablesSize)) return false;
        request.tablesSize = tablesSize;
      }
      if (!DecodeJpegTile(request, samples_.data())) return false;
      try {
        decoded_.emplace(key, index);
      } catch (const std::bad_alloc&) {
        return false;
      }
    }
    for (uint32_t y = 0; y < height; ++y) {
      const uint8_t* from = samples_.data() + y * stride;
      uint8_t* to = out_.row(row * TileSide + y) + size_t{column} * TileSide * 3;
      for (uint32_t x = 0; x < width; ++x, from += channels, to += 3) ToBgr(image_.colour, from, to);
    }
    return true;
  }

  bool ReadCompressed(uint64_t at, uint32_t size) {
    try {
      if (compressed_.size() < size) compressed_.resize(size);
    } catch (const std::bad_alloc&) {
      return false;
    }
    return data_.Read(at, compressed_.data(), size);
  }

  const Subimage& image_;
  const PropertySet& properties_;
  ByteSource& data_;
  picture::Picture& out_;
  std::vector<uint8_t> samples_, compressed_;
  std::map<TileKey, uint32_t> decoded_;  // each distinct JPEG tile: the first tile decoded from it
};

// The highest resolution within the picture size limit, and its size and
// colour from the property set.
bool ChooseResolution(const PropertySet& properties, uint32_t& resolution, Subimage& image) {
  uint32_t count = 0;
  if (!properties.Integer(NumberOfResolutions, count) || count < 1 || count > MaxResolutions) return false;
  uint32_t highestWidth = 0, highestHeight = 0;
  const bool highest =
      properties.Integer(HighestWidth, highestWidth) && properties.Integer(HighestHeight, highestHeight);
  for (resolution = count; resolution-- > 0;) {
    const uint32_t id = resolution << 16;
    if (!properties.Integer(SubimageWidth | id, image.width) || !properties.Integer(SubimageHeight | id, image.height))
      return false;
    if (resolution == count - 1 && highest && (image.width != highestWidth || image.height != highestHeight))
      return false;
    if (picture::SizeAllowed(image.width, image.height)) break;
    if (resolution == 0) return false;
  }
  const uint32_t id = resolution << 16;
  const uint8_t* colour = nullptr;
  uint32_t colourSize = 0, format = TypeUi1;
  if (!properties.Blob(SubimageColour | id, colour, colourSize) || !ParseColour(colour, colourSize, image.colour))
    return false;
  if (properties.Integer(SubimageNumericalFormat | id, format) && format != TypeUi1) return false;
  image.across = (image.width + TileSide - 1) / TileSide;
  image.down = (image.height + TileSide - 1) / TileSide;
  return true;
}

bool OpenStream(const cfb::CompoundDocument& document, uint32_t storage, const char* name, cfb::Stream& stream) {
  return document.OpenStream(document.Find(storage, name), stream);
}

}  // namespace

bool DecodeFpx(ByteSource& source, picture::Picture& out) {
  out = picture::Picture{};
  cfb::CompoundDocument document;
  if (!document.Open(source)) return picture::RefuseDamaged("fpx");
  // The picture's own storage, or the root itself when it is no view of one.
  uint32_t image = document.Find(cfb::CompoundDocument::RootEntry, "Data Object Store 000001");
  if (!document.IsStorage(image)) image = cfb::CompoundDocument::RootEntry;

  cfb::Stream contents;
  PropertySet properties;
  if (!OpenStream(document, image,
                  "\x05"
                  "Image Contents",
                  contents) ||
      !properties.Read(contents))
    return picture::RefuseDamaged("fpx");
  uint32_t resolution = 0;
  Subimage subimage;
  if (!ChooseResolution(properties, resolution, subimage)) return picture::RefuseDamaged("fpx");

  char name[32];
  std::snprintf(name, sizeof name, "Resolution %04u", static_cast<unsigned>(resolution));
  const uint32_t storage = document.Find(image, name);
  cfb::Stream header, data;
  if (!document.IsStorage(storage) || !OpenStream(document, storage, "Subimage 0000 Header", header) ||
      !OpenStream(document, storage, "Subimage 0000 Data", data))
    return picture::RefuseDamaged("fpx");
  if (!ReadSubimageHeader(header, data, subimage)) return picture::RefuseDamaged("fpx");

  picture::Picture decoded;
  if (!picture::Allocate(decoded, subimage.width, subimage.height)) return false;
  if (!TileDecoder(subimage, properties, data, decoded).Decode()) return picture::RefuseDamaged("fpx");
  out = std::move(decoded);
  return true;
}

bool DecodeFpx(const uint8_t* data, size_t size, picture::Picture& out) {
  return picture::DecodeMemory(DecodeFpx, data, size, out);
}

bool LoadFpxFile(const char* path, picture::Picture& out) { return picture::DecodeFile(DecodeFpx, path, out); }

}  // namespace fpx
