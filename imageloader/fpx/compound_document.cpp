#include "compound_document.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "picture/byte_order.h"

namespace cfb {
namespace {

using picture::LoadU16LE;
using picture::LoadU32LE;

constexpr uint8_t Signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr uint32_t EndOfChain = 0xFFFFFFFE;
constexpr uint32_t LastRegularSector = 0xFFFFFFFA;
constexpr uint32_t HeaderBytes = 512;
constexpr uint32_t HeaderFatEntries = 109;
constexpr uint32_t EntryBytes = 128;
constexpr uint32_t MiniSectorShift = 6;
constexpr uint32_t MiniStreamCutoff = 4096;

enum EntryType : uint8_t { Unused = 0, StorageEntry = 1, StreamEntry = 2, RootStorage = 5 };

char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

// Reads count little-endian 32-bit words.
bool ReadWords(ByteSource& source, uint64_t offset, uint32_t* out, size_t count) {
  if (!source.Read(offset, out, count * 4)) return false;
  const auto* bytes = reinterpret_cast<const uint8_t*>(out);
  for (size_t i = 0; i < count; ++i) {
    uint8_t word[4];
    std::memcpy(word, bytes + i * 4, 4);
    out[i] = LoadU32LE(word);
  }
  return true;
}

}  // namespace

bool Stream::Read(uint64_t offset, void* out, size_t count) {
  if (count > size_ || offset > size_ - count) return false;
  auto* to = static_cast<uint8_t*>(out);
  const uint64_t sectorBytes = uint64_t{1} << sectorShift_;
  while (count > 0) {
    const uint64_t index = offset >> sectorShift_;
    const uint64_t within = offset & (sectorBytes - 1);
    const size_t part = static_cast<size_t>(std::min<uint64_t>(count, sectorBytes - within));
    if (!container_->Read(base_ + (uint64_t{sectors_[index]} << sectorShift_) + within, to, part)) return false;
    to += part;
    offset += part;
    count -= part;
  }
  return true;
}

bool Stream::Backed() const {
  const uint64_t containerSize = container_->Size();
  for (size_t k = 0; k < sectors_.size(); ++k) {
    const uint64_t start = base_ + (uint64_t{sectors_[k]} << sectorShift_);
    const uint64_t bytes = k + 1 < sectors_.size() ? uint64_t{1} << sectorShift_ : size_ - (uint64_t{k} << sectorShift_);
    if (start > containerSize || bytes > containerSize - start) return false;
  }
  return true;
}

bool CompoundDocument::Chain(const std::vector<uint32_t>& table, uint32_t start, uint64_t needed, uint64_t limit,
                             std::vector<uint32_t>& out) const {
  out.clear();
  if (needed == 0) return true;
  try {
    std::vector<bool> visited(table.size());
    uint32_t sector = start;
    while (sector != EndOfChain) {
      if (sector > LastRegularSector || sector >= table.size() || sector >= limit || visited[sector]) return false;
      visited[sector] = true;
      if (out.size() < needed) out.push_back(sector);
      sector = table[sector];
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return needed == UINT64_MAX || out.size() == needed;
}

bool CompoundDocument::Open(ByteSource& file) {
  file_ = &file;
  uint8_t header[HeaderBytes];
  if (!file.Read(0, header, sizeof header) || std::memcmp(header, Signature, 8) != 0) return false;
  version_ = LoadU16LE(header + 0x1A);
  sectorShift_ = LoadU16LE(header + 0x1E);
  if (LoadU16LE(header + 0x1C) != 0xFFFE || LoadU16LE(header + 0x20) != MiniSectorShift) return false;
  if (!((version_ == 3 && sectorShift_ == 9) || (version_ == 4 && sectorShift_ == 12))) return false;
  if (LoadU32LE(header + 0x38) != MiniStreamCutoff) return false;
  // Sector n starts at (n + 1) sectors: the header fills the first one.
  const uint64_t sectorBytes = uint64_t{1} << sectorShift_;
  fileSectors_ = file.Size() > sectorBytes ? (file.Size() - sectorBytes + sectorBytes - 1) >> sectorShift_ : 0;

  if (!ReadFat()) return false;
  if (!ReadDirectory()) return false;
  return ReadMiniStream();
}

bool CompoundDocument::ReadFat() {
  uint8_t header[HeaderBytes];
  if (!file_->Read(0, header, sizeof header)) return false;
  const uint32_t fatSectors = LoadU32LE(header + 0x2C);
  uint32_t listSector = LoadU32LE(header + 0x44);
  const uint32_t listSectors = LoadU32LE(header + 0x48);
  // Every table and list sector is a distinct sector of the file.
  if (fatSectors > fileSectors_ || listSectors > fileSectors_) return false;

  const uint32_t perSector = 1u << (sectorShift_ - 2);
  std::vector<uint32_t> where;  // the table's sectors, in order
  try {
    where.reserve(fatSectors);
    for (uint32_t i = 0; i < HeaderFatEntries && where.size() < fatSectors; ++i)
      where.push_back(LoadU32LE(header + 0x4C + i * 4));
    // Further list sectors: perSector - 1 entries each, then the next one.
    std::vector<uint32_t> list(perSector);
    std::vector<bool> visited;
    for (uint32_t n = 0; where.size() < fatSectors; ++n) {
      if (n >= listSectors || listSector >= fileSectors_) return false;
      if (visited.empty()) visited.resize(fileSectors_);
      if (visited[listSector]) return false;
      visited[listSector] = true;
      if (!ReadWords(*file_, (uint64_t{listSector} + 1) << sectorShift_, list.data(), perSector)) return false;
      for (uint32_t i = 0; i + 1 < perSector && where.size() < fatSectors; ++i) where.push_back(list[i]);
      listSector = list[perSector - 1];
    }
    fat_.resize(size_t{fatSectors} * perSector);
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (uint32_t i = 0; i < fatSectors; ++i) {
    if (where[i] >= fileSectors_) return false;
    if (!ReadWords(*file_, (uint64_t{where[i]} + 1) << sectorShift_, fat_.data() + size_t{i} * perSector, perSector))
      return false;
  }
  return true;
}

bool CompoundDocument::ReadDirectory() {
  uint8_t header[HeaderBytes];
  if (!file_->Read(0, header, sizeof header)) return false;
  std::vector<uint32_t> sectors;
  if (!Chain(fat_, LoadU32LE(header + 0x30), UINT64_MAX, fileSectors_, sectors) || sectors.empty()) return false;

  const uint32_t perSector = 1u << (sectorShift_ - 7);
  std::vector<uint8_t> raw(size_t{1} << sectorShift_);
  try {
    entries_.reserve(sectors.size() * perSector);
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (uint32_t sector : sectors) {
    if (!file_->Read((uint64_t{sector} + 1) << sectorShift_, raw.data(), raw.size())) return false;
    for (uint32_t i = 0; i < perSector; ++i) {
      const uint8_t* e = raw.data() + i * EntryBytes;
      Entry entry;
      entry.type = e[66];
      const uint32_t nameBytes = LoadU16LE(e + 64);
      if (entry.type != Unused) {
        if (entry.type != StorageEntry && entry.type != StreamEntry && entry.type != RootStorage) return false;
        if (nameBytes < 2 || nameBytes > 64 || nameBytes % 2) return false;
        entry.nameLength = nameBytes / 2 - 1;
        for (uint32_t c = 0; c < entry.nameLength; ++c) entry.name[c] = static_cast<char16_t>(LoadU16LE(e + c * 2));
      }
      entry.left = LoadU32LE(e + 68);
      entry.right = LoadU32LE(e + 72);
      entry.child = LoadU32LE(e + 76);
      entry.start = LoadU32LE(e + 116);
      // Version 3 files may leave garbage in the size's upper half.
      entry.size = LoadU32LE(e + 120) | (version_ == 3 ? 0 : uint64_t{LoadU32LE(e + 124)} << 32);
      entries_.push_back(entry);
    }
  }
  return entries_[RootEntry].type == RootStorage;
}

bool CompoundDocument::ReadMiniStream() {
  uint8_t header[HeaderBytes];
  if (!file_->Read(0, header, sizeof header)) return false;
  const uint32_t miniFatSectors = LoadU32LE(header + 0x40);
  std::vector<uint32_t> sectors;
  if (miniFatSectors > 0) {
    if (!Chain(fat_, LoadU32LE(header + 0x3C), miniFatSectors, fileSectors_, sectors)) return false;
    const uint32_t perSector = 1u << (sectorShift_ - 2);
    try {
      miniFat_.resize(size_t{miniFatSectors} * perSector);
    } catch (const std::bad_alloc&) {
      return false;
    }
    for (size_t i = 0; i < sectors.size(); ++i)
      if (!ReadWords(*file_, (uint64_t{sectors[i]} + 1) << sectorShift_, miniFat_.data() + i * perSector, perSector))
        return false;
  }
  // The root entry's stream holds the small streams.
  const Entry& root = entries_[RootEntry];
  const uint64_t sectorBytes = uint64_t{1} << sectorShift_;
  miniStream_.container_ = file_;
  miniStream_.base_ = sectorBytes;
  miniStream_.sectorShift_ = sectorShift_;
  miniStream_.size_ = root.size;
  return Chain(fat_, root.start, (root.size + sectorBytes - 1) >> sectorShift_, fileSectors_, miniStream_.sectors_) &&
         miniStream_.Backed();
}

uint32_t CompoundDocument::Find(uint32_t parent, std::string_view name) const {
  if (!IsStorage(parent) || name.size() > 31) return NoEntry;
  // The children form a binary tree through the left and right links; every
  // node is looked at, so a wrongly ordered tree is still searched in full.
  std::vector<uint32_t> pending;
  std::vector<bool> visited(entries_.size());
  pending.push_back(entries_[parent].child);
  while (!pending.empty()) {
    const uint32_t at = pending.back();
    pending.pop_back();
    if (at == NoEntry) continue;
    if (at >= entries_.size() || visited[at]) return NoEntry;
    visited[at] = true;
    const Entry& entry = entries_[at];
    if (entry.type == Unused || entry.type == RootStorage) return NoEntry;
    if (entry.nameLength == name.size() && std::equal(name.begin(), name.end(), entry.name, [](char a, char16_t b) {
          return Upper(static_cast<unsigned char>(a)) == Upper(b);
        }))
      return at;
    pending.push_back(entry.left);
    pending.push_back(entry.right);
  }
  return NoEntry;
}

bool CompoundDocument::IsStorage(uint32_t entry) const {
  return entry < entries_.size() && (entries_[entry].type == StorageEntry || entries_[entry].type == RootStorage);
}

bool CompoundDocument::IsStream(uint32_t entry) const {
  return entry < entries_.size() && entries_[entry].type == StreamEntry;
}

bool CompoundDocument::OpenStream(uint32_t index, Stream& out) const {
  if (!IsStream(index)) return false;
  const Entry& entry = entries_[index];
  out.size_ = entry.size;
  if (entry.size < MiniStreamCutoff) {
    out.container_ = const_cast<Stream*>(&miniStream_);
    out.base_ = 0;
    out.sectorShift_ = MiniSectorShift;
    const uint64_t inContainer = (miniStream_.size_ + 63) >> MiniSectorShift;
    return Chain(miniFat_, entry.start, (entry.size + 63) >> MiniSectorShift, inContainer, out.sectors_) &&
           out.Backed();
  }
  out.container_ = file_;
  out.base_ = uint64_t{1} << sectorShift_;
  out.sectorShift_ = sectorShift_;
  return Chain(fat_, entry.start, (entry.size + out.base_ - 1) >> sectorShift_, fileSectors_, out.sectors_) &&
         out.Backed();
}

}  // namespace cfb
