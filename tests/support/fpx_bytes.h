// FlashPix files built byte by byte (a version-3 compound document whose
// streams all lie in whole sectors), for the reader's tests natively and
// under Wine: the same bytes on both sides, whatever the platform's
// structured storage would write.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#include "jpeg_fixtures.h"

namespace fpx_bytes {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t EndOfChain = 0xFFFFFFFE, FreeSector = 0xFFFFFFFF, NoEntry = 0xFFFFFFFF;

void Put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
}
void Append32(Bytes& b, uint32_t v) {
  b.resize(b.size() + 4);
  Put32(b, b.size() - 4, v);
}

// Root: "\005Image Contents", storage "Resolution 0000" with the subimage
// header and data. Every stream is padded to 4096 bytes or more, so none
// goes to the small streams' container.
Bytes CompoundFile(Bytes contents, Bytes header, Bytes data) {
  for (Bytes* s : {&contents, &header, &data}) s->resize(std::max<size_t>(s->size(), 4096));
  struct Entry {
    const char* name;
    uint8_t type;
    uint32_t left, right, child;
    const Bytes* stream;
  };
  const Entry entries[] = {{"Root Entry", 5, NoEntry, NoEntry, 1, nullptr},
                           {"\x05Image Contents", 2, NoEntry, 2, NoEntry, &contents},
                           {"Resolution 0000", 1, NoEntry, NoEntry, 3, nullptr},
                           {"Subimage 0000 Header", 2, NoEntry, 4, NoEntry, &header},
                           {"Subimage 0000 Data", 2, NoEntry, NoEntry, NoEntry, &data}};
  // Sector 0: the allocation table; 1 and 2: the directory; then the streams.
  std::vector<uint32_t> fat = {0xFFFFFFFD, 2, EndOfChain};
  Bytes directory(8 * 128);
  for (size_t i = 0; i < 8; ++i)
    for (size_t link : {68, 72, 76}) Put32(directory, i * 128 + link, NoEntry);
  Bytes sectors;
  for (size_t i = 0; i < std::size(entries); ++i) {
    const Entry& e = entries[i];
    uint8_t* d = directory.data() + i * 128;
    const size_t length = std::strlen(e.name);
    for (size_t c = 0; c < length; ++c) d[c * 2] = static_cast<uint8_t>(e.name[c]);
    d[64] = static_cast<uint8_t>((length + 1) * 2);
    d[66] = e.type;
    d[67] = 1;
    Put32(directory, i * 128 + 68, e.left);
    Put32(directory, i * 128 + 72, e.right);
    Put32(directory, i * 128 + 76, e.child);
    Put32(directory, i * 128 + 116, e.stream ? static_cast<uint32_t>(fat.size()) : EndOfChain);
    if (!e.stream) continue;
    Put32(directory, i * 128 + 120, static_cast<uint32_t>(e.stream->size()));
    const size_t count = (e.stream->size() + 511) / 512;
    for (size_t s = 0; s < count; ++s)
      fat.push_back(s + 1 == count ? EndOfChain : static_cast<uint32_t>(fat.size() + 1));
    Bytes padded = *e.stream;
    padded.resize(count * 512);
    sectors.insert(sectors.end(), padded.begin(), padded.end());
  }
  if (fat.size() > 128) return {};  // more than one allocation table sector
  fat.resize(128, FreeSector);
  Bytes file(512);
  const uint8_t signature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  std::memcpy(file.data(), signature, 8);
  file[0x18] = 0x3E, file[0x1A] = 3, file[0x1C] = 0xFE, file[0x1D] = 0xFF, file[0x1E] = 9, file[0x20] = 6;
  Put32(file, 0x2C, 1);
  Put32(file, 0x30, 1);
  Put32(file, 0x38, 4096);
  Put32(file, 0x3C, EndOfChain);
  Put32(file, 0x44, EndOfChain);
  for (size_t i = 0; i < 109; ++i) Put32(file, 0x4C + i * 4, i == 0 ? 0 : FreeSector);
  for (uint32_t entry : fat) Append32(file, entry);
  file.insert(file.end(), directory.begin(), directory.end());
  file.insert(file.end(), sectors.begin(), sectors.end());
  return file;
}

// The image contents property set: one resolution of the given size and
// colour, and JPEG tables 1 when given.
Bytes Contents(uint32_t width, uint32_t height, const std::vector<uint32_t>& colour, const Bytes& tables = {}) {
  struct Property {
    uint32_t id, type;
    Bytes value;
  };
  std::vector<Property> properties;
  auto integer = [&](uint32_t id, uint32_t v) {
    Bytes value;
    Append32(value, v);
    properties.push_back({id, 19, value});
  };
  auto blob = [&](uint32_t id, const Bytes& bytes) {
    Bytes value;
    Append32(value, static_cast<uint32_t>(bytes.size()));
    value.insert(value.end(), bytes.begin(), bytes.end());
    value.resize((value.size() + 3) / 4 * 4);
    properties.push_back({id, 65, value});
  };
  integer(0x01000000, 1);
  integer(0x02000000, width);
  integer(0x02000001, height);
  Bytes colourBlob;
  Append32(colourBlob, 1);
  Append32(colourBlob, static_cast<uint32_t>(colour.size()));
  for (uint32_t c : colour) Append32(colourBlob, c);
  blob(0x02000002, colourBlob);
  if (!tables.empty()) blob(0x03010001, tables);

  Bytes section(8 + properties.size() * 8);
  Put32(section, 4, static_cast<uint32_t>(properties.size()));
  for (size_t i = 0; i < properties.size(); ++i) {
    Put32(section, 8 + i * 8, properties[i].id);
    Put32(section, 12 + i * 8, static_cast<uint32_t>(section.size()));
    Append32(section, properties[i].type);
    section.insert(section.end(), properties[i].value.begin(), properties[i].value.end());
  }
  Put32(section, 0, static_cast<uint32_t>(section.size()));
  Bytes stream(48);
  stream[0] = 0xFE, stream[1] = 0xFF;
  Put32(stream, 24, 1);
  Put32(stream, 44, 48);
  stream.insert(stream.end(), section.begin(), section.end());
  return stream;
}

struct Tile {
  Bytes stored;
  uint32_t compression = 0;
  uint8_t subtype[4] = {};
};

// The subimage header and data streams for the tiles, left to right, top
// to bottom.
void Subimage(uint32_t width, uint32_t height, uint32_t channels, const std::vector<Tile>& tiles, Bytes& header,
              Bytes& data) {
  header.assign(28, 0);
  data.assign(28, 0);
  for (uint32_t v : {36u, width, height, static_cast<uint32_t>(tiles.size()), 64u, 64u, channels, 36u, 16u})
    Append32(header, v);
  for (const Tile& tile : tiles) {
    Append32(header, static_cast<uint32_t>(data.size() - 28));
    Append32(header, static_cast<uint32_t>(tile.stored.size()));
    Append32(header, tile.compression);
    header.insert(header.end(), tile.subtype, tile.subtype + 4);
    data.insert(data.end(), tile.stored.begin(), tile.stored.end());
  }
}

// A 64 x 64 grey JPEG tile of level 170: baseline, or progressive with 890
// empty scans after its own (896 scans, about 10 KB).
inline Bytes GreyTile(bool manyScans) {
  JpegFixture jpeg;
  jpeg.width = jpeg.height = 64;
  jpeg.components = 1;
  jpeg.quality = 90;
  jpeg.progressive = manyScans;
  Bytes tile = EncodeJpeg(jpeg, FlatSamples(jpeg, {170}));
  if (!manyScans) return tile;
  tile.resize(tile.size() - 2);  // the end of image, put back after the scans
  AppendEmptyScans(tile, 890);
  tile.insert(tile.end(), {0xFF, 0xD9});
  return tile;
}

// A 1536 x 1536 grey picture whose 576 tile entries all point at one JPEG
// stream (offset 0, the same size, JPEG compression): a picture that costs
// one decode of the stream, however many entries name it.
inline Bytes TilesSharingOneStream(const Bytes& jpeg) {
  Tile tile;
  tile.compression = 2;
  tile.stored = jpeg;
  Bytes header, data;
  Subimage(1536, 1536, 1, {tile}, header, data);
  Put32(header, 28 + 12, 576);
  for (uint32_t i = 1; i < 576; ++i) header.insert(header.end(), header.end() - 16, header.end());
  return CompoundFile(Contents(1536, 1536, {0x10000}), header, data);
}

}  // namespace fpx_bytes
