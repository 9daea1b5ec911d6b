#include "gif_lzw.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace gif {
namespace {

constexpr int MaxCodeBits = 12;
constexpr uint32_t TableSize = 1u << MaxCodeBits;
constexpr uint32_t NoCode = 0xFFFF;

inline void Store4(uint8_t* at, uint32_t value) { std::memcpy(at, &value, 4); }
inline void Store3(uint8_t* at, uint32_t bgr) {
  at[0] = static_cast<uint8_t>(bgr);
  at[1] = static_cast<uint8_t>(bgr >> 8);
  at[2] = static_cast<uint8_t>(bgr >> 16);
}

// The code stream's bits, least significant first. A sub-block is fetched
// only when a code needs its bits, as giflib fetches them, so both read the
// same bytes of the file.
class BitReader {
 public:
  explicit BitReader(CodeBlocks& blocks) : blocks_(blocks) {}

  // The next code of `width` bits; false when the data ends first.
  bool Code(int width, uint32_t& code) {
    while (count_ < width) {
      if (at_ == end_ && !NextBlock()) return false;
      for (; count_ <= 56 && at_ != end_; count_ += 8) bits_ |= uint64_t{*at_++} << count_;
    }
    code = static_cast<uint32_t>(bits_) & ((1u << width) - 1);
    bits_ >>= width;
    count_ -= width;
    return true;
  }

  // Reads the sub-blocks left, up to the terminator; false when the file ends first.
  bool SkipToTerminator() {
    while (NextBlock()) {
    }
    return terminated_;
  }

 private:
  bool NextBlock() {
    if (terminated_ || failed_) return false;
    const uint8_t* bytes = nullptr;
    const int length = blocks_.Next(bytes);
    if (length <= 0 || !bytes) {
      (length == 0 ? terminated_ : failed_) = true;
      return false;
    }
    at_ = bytes;
    end_ = bytes + length;
    return true;
  }

  CodeBlocks& blocks_;
  const uint8_t* at_ = nullptr;
  const uint8_t* end_ = nullptr;
  uint64_t bits_ = 0;
  int count_ = 0;
  bool terminated_ = false, failed_ = false;
};

// Each code's string as a chain: its last index and colour, and the code of
// the string before it. Strings are written straight into the picture: copied
// from where the same string already lies in it, else from their end back to
// their start along the chain.
struct Table {
  uint16_t prefix[TableSize];
  uint16_t length[TableSize];
  uint8_t first[TableSize];
  uint8_t last[TableSize];
  uint32_t colour[TableSize];         // the last index's colour, shifted up by a byte (see WriteString)
  const uint8_t* placed[TableSize];  // the string's pixels in the picture, or null
  uint8_t head[TableSize][16];       // the string's first pixels, up to HeadPixels of them (BGR)
};

// Strings this short are stored whole in the table's `head`, and written
// with two 8-byte stores.
constexpr uint32_t HeadPixels = 5;

// The frame's pixels in stored order, to their places in the picture.
class FrameWriter {
 public:
  FrameWriter(const FrameLayout& frame, picture::Picture& picture) : frame_(frame), picture_(picture) {
    visibleWidth_ = frame.left < picture.width ? std::min(frame.width, picture.width - frame.left) : 0;
    StartRow();
  }

  bool done() const { return rowsDone_ == frame_.height; }

  // Pixels that fit in the current row's visible part from here: a string
  // this long may be written in place.
  uint32_t room() const { return row_ && x_ < visibleWidth_ ? visibleWidth_ - x_ : 0; }
  uint8_t* here() const { return row_ + size_t{x_} * 3; }

  // After `count` pixels (at most room()) were written in place.
  void Advance(uint32_t count) {
    x_ += count;
    if (x_ == frame_.width) NextRow();
  }

  // One pixel, wherever it falls; false once the frame is complete.
  bool Put(uint32_t bgr) {
    if (row_ && x_ < visibleWidth_) Store3(here(), bgr);
    if (++x_ == frame_.width) NextRow();
    return !done();
  }

 private:
  void StartRow() {
    x_ = 0;
    const uint64_t y = uint64_t{frame_.top} + y_;
    row_ = visibleWidth_ && y < picture_.height ? picture_.row(static_cast<uint32_t>(y)) + size_t{frame_.left} * 3
                                                : nullptr;
  }
  void NextRow() {
    if (++rowsDone_ == frame_.height) {
      row_ = nullptr;
      return;
    }
    static const uint32_t passStart[4] = {0, 4, 2, 1}, passStep[4] = {8, 8, 4, 2};
    if (!frame_.interlaced) {
      ++y_;
    } else {
      y_ += passStep[pass_];
      while (y_ >= frame_.height && pass_ < 3) y_ = passStart[++pass_];
    }
    StartRow();
  }

  const FrameLayout& frame_;
  picture::Picture& picture_;
  uint32_t visibleWidth_ = 0;
  uint32_t rowsDone_ = 0, y_ = 0, x_ = 0;
  int pass_ = 0;
  uint8_t* row_ = nullptr;  // the current row's first pixel in the picture; null where it falls outside
};

// The string of `code` (`length` pixels, all within the row) at `at`, from
// its end back: each pixel but the first as a 4-byte store starting one byte
// early, whose extra byte lands on the pixel before (written next); the first
// as 3 bytes. Nothing outside the string's own pixels is touched.
inline void WriteString(const Table& table, uint32_t code, uint32_t length, uint8_t* at) {
  for (uint8_t* pixel = at + size_t{length - 1} * 3; pixel != at; pixel -= 3) {
    Store4(pixel - 1, table.colour[code]);
    code = table.prefix[code];
  }
  Store3(at, table.colour[code] >> 8);
}

// A string copied from where it already lies, 8 bytes at a time: up to 7
// bytes past its end are written too (and read past the source's end), which
// the caller must allow. The source lies wholly before `to` or in another row.
inline void CopyString(uint8_t* to, const uint8_t* from, uint32_t length) {
  const size_t bytes = size_t{length} * 3;
  for (size_t i = 0; i < bytes; i += 8) {
    uint64_t eight;
    std::memcpy(&eight, from + i, 8);
    std::memcpy(to + i, &eight, 8);
  }
}

}  // namespace

bool DecodeFrame(int codeSize, CodeBlocks& blocks, const uint32_t (&colours)[256], const FrameLayout& frame,
                 picture::Picture& picture) {
  if (codeSize < 0 || codeSize > 8 || frame.width == 0 || frame.height == 0) return false;
  const std::unique_ptr<Table> table(new (std::nothrow) Table);
  if (!table) return false;
  Table& t = *table;
  const uint32_t clear = 1u << codeSize, end = clear + 1;
  for (uint32_t i = 0; i < clear; ++i) {
    t.prefix[i] = NoCode;
    t.length[i] = 1;
    t.first[i] = t.last[i] = static_cast<uint8_t>(i);
    t.colour[i] = colours[i] << 8;
    t.placed[i] = nullptr;
    std::memset(t.head[i], 0, sizeof t.head[i]);
    Store3(t.head[i], colours[i]);
  }
  // A copy may read up to 8 bytes past a string; not past the picture's end
  // (its top row, the last in memory).
  const uint8_t* const pictureEnd = picture.row(0) + picture.stride();

  BitReader bits(blocks);
  FrameWriter out(frame, picture);
  // As giflib counts: `running` is two past the next free entry once a code
  // has followed a clear, and grows with every code read until 4097; the
  // width grows when it passes 1 << width.
  int width = codeSize + 1;
  uint32_t running = end + 1, widthLimit = 1u << width;
  uint32_t tableEnd = end + 1;  // the first free entry
  uint32_t previous = NoCode;   // the code before, none after a clear
  const uint8_t* previousAt = nullptr;  // where the previous code's string was written in place, or null
  uint8_t expanded[TableSize];  // a string that does not fit in place
  while (!out.done()) {
    uint32_t code = 0;
    if (!bits.Code(width, code)) return false;
    if (running < TableSize + 1 && ++running > widthLimit && width < MaxCodeBits) {
      widthLimit <<= 1;
      ++width;
    }
    if (code == clear) {
      width = codeSize + 1;
      widthLimit = 1u << width;
      running = tableEnd = end + 1;
      previous = NoCode;
      previousAt = nullptr;
      continue;
    }
    if (code == end) return false;  // before the last pixel
    // The new entry: the previous string and the first index of this one,
    // which is the previous string's own first index when this code is the
    // entry being made.
    uint8_t firstIndex;
    if (code < clear || (code > end && code < tableEnd)) {
      firstIndex = t.first[code];
    } else if (code == tableEnd && previous != NoCode && tableEnd < TableSize) {
      firstIndex = t.first[previous];
    } else {
      return false;  // past the table
    }
    uint32_t made = NoCode;
    if (previous != NoCode && tableEnd < TableSize) {
      t.prefix[tableEnd] = static_cast<uint16_t>(previous);
      t.length[tableEnd] = static_cast<uint16_t>(t.length[previous] + 1);
      t.first[tableEnd] = t.first[previous];
      t.last[tableEnd] = firstIndex;
      t.colour[tableEnd] = colours[firstIndex] << 8;
      t.placed[tableEnd] = nullptr;
      std::memcpy(t.head[tableEnd], t.head[previous], sizeof t.head[0]);
      if (t.length[previous] < HeadPixels) Store3(t.head[tableEnd] + t.length[previous] * 3, colours[firstIndex]);
      made = tableEnd++;
    }
    const uint8_t* const previousEnd = previousAt ? previousAt + size_t{t.length[previous]} * 3 : nullptr;
    previous = code;

    const uint32_t length = t.length[code];
    const uint32_t room = out.room();
    uint8_t* at = nullptr;
    if (length <= room) {
      at = out.here();
      const uint8_t* from = t.placed[code];
      if (length <= HeadPixels && room >= 6) {
        // 16 bytes: the string and up to 11 bytes of the pixels after it,
        // which the strings that follow write again.
        std::memcpy(at, t.head[code], 16);
      } else if (from && length + 3 <= room && from + size_t{length} * 3 + 8 <= pictureEnd) {
        CopyString(at, from, length);
      } else {
        WriteString(t, code, length, at);
      }
      out.Advance(length);
    } else {
      // Across a row's end, partly outside the picture, or past the last pixel.
      for (uint32_t i = length, c = code; i-- > 0; c = t.prefix[c]) expanded[i] = t.last[c];
      for (uint32_t i = 0; i < length && out.Put(colours[expanded[i]]); ++i) {
      }
    }
    // The entry made now, the previous string and this one's first pixel,
    // lies in place when both strings were written in place, one after the other.
    if (made != NoCode && at && at == previousEnd) t.placed[made] = previousAt;
    previousAt = at;
  }
  return bits.SkipToTerminator();
}

}  // namespace gif
