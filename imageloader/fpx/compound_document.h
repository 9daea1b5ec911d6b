// Compound documents (structured storage): the container a FlashPix picture
// lives in, read by our own portable code (no Win32) so that the sanitizers
// and the fuzzers reach it.
//
// Read: version 3 and 4 files (512 and 4096-byte sectors), the allocation
// table through the header's list and any further list sectors, the small
// streams' table and container stream, and the directory tree. Streams are
// read in place, sector by sector, through their chains; nothing a header
// claims is allocated before the chain behind it has been walked.
//
// A file is refused when a chain loops, ends early, or names a sector past
// the table or the end of the file, when a directory entry or tree link is
// out of range, or when a stream's size is not backed by its chain.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "picture/byte_reader.h"

namespace cfb {

using picture::ByteSource;

class CompoundDocument;

// One stream's bytes, read through its sector chain. Reads past the stream's
// size fail.
class Stream : public ByteSource {
 public:
  uint64_t Size() const override { return size_; }
  bool Read(uint64_t offset, void* out, size_t count) override;

 private:
  friend class CompoundDocument;
  // Whether every byte of the stream lies in its container: each sector but
  // the last whole, the last as far as the stream reaches into it.
  bool Backed() const;
  ByteSource* container_ = nullptr;  // the file, or the small streams' container
  uint64_t base_ = 0;                // where sector 0 starts in the container
  uint32_t sectorShift_ = 0;
  uint64_t size_ = 0;
  std::vector<uint32_t> sectors_;
};

class CompoundDocument {
 public:
  static constexpr uint32_t NoEntry = 0xFFFFFFFF;
  static constexpr uint32_t RootEntry = 0;

  CompoundDocument() = default;
  // Streams opened from a document point into it.
  CompoundDocument(const CompoundDocument&) = delete;
  CompoundDocument& operator=(const CompoundDocument&) = delete;

  // Reads the header, the allocation tables and the directory. False for
  // anything malformed; the document is then unusable.
  bool Open(ByteSource& file);

  // The entry of the child called name (ASCII, compared without case) of the
  // storage `parent`, or NoEntry.
  uint32_t Find(uint32_t parent, std::string_view name) const;
  bool IsStorage(uint32_t entry) const;
  bool IsStream(uint32_t entry) const;

  // Opens a stream entry for reading. False when the entry is not a stream
  // or its chain does not back its size.
  bool OpenStream(uint32_t entry, Stream& out) const;

 private:
  struct Entry {
    char16_t name[32] = {};
    uint32_t nameLength = 0;  // characters, without the terminator
    uint8_t type = 0;
    uint32_t left = NoEntry, right = NoEntry, child = NoEntry;
    uint32_t start = 0;
    uint64_t size = 0;
  };

  bool ReadFat();
  bool ReadDirectory();
  bool ReadMiniStream();
  // Follows a chain from start through table, collecting at most `needed`
  // sectors (all when needed is UINT64_MAX). False when a link leaves the
  // table, passes `limit`, revisits a sector, or the chain ends early.
  bool Chain(const std::vector<uint32_t>& table, uint32_t start, uint64_t needed, uint64_t limit,
             std::vector<uint32_t>& out) const;

  ByteSource* file_ = nullptr;
  uint32_t sectorShift_ = 9;
  uint64_t fileSectors_ = 0;  // sectors that start within the file
  uint32_t version_ = 3;
  std::vector<uint32_t> fat_, miniFat_;
  std::vector<Entry> entries_;
  Stream miniStream_;
};

}  // namespace cfb
