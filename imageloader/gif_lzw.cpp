#include "gif_lzw.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

namespace gif {
namespace {

constexpr int MaxCodeBits = 12;
constexpr uint32_t TableSize = 1u << MaxCodeBits;
constexpr uint32_t NoCode = 0xFFFF;
constexpr uint32_t NotPlaced = 0xFFFFFFFF;
// The length in the clear and end codes' entries: longer than any row, so
// that they never pass the check that a string fits in its row.
constexpr uint16_t NoString = 0xFFFF;
// Strings this short are stored whole in their entry's head and written
// with one 16-byte store.
constexpr uint32_t HeadPixels = 5;
// Bytes a string write may touch past the string's end (spare bytes that
// the strings after it write again), and that a copy may read past its
// source.
constexpr size_t Spare = 16;

// Kept out of line, so that the compiler keeps the fast loop's state in
// registers rather than sharing them with the rare paths.
#define GIF_LZW_OUT_OF_LINE __attribute__((noinline))

inline void Store4(uint8_t* at, uint32_t value) { std::memcpy(at, &value, 4); }
inline void Store3(uint8_t* at, uint32_t bgr) {
  at[0] = static_cast<uint8_t>(bgr);
  at[1] = static_cast<uint8_t>(bgr >> 8);
  at[2] = static_cast<uint8_t>(bgr >> 16);
}
inline uint64_t Load8(const uint8_t* at) {
  uint64_t value;
  std::memcpy(&value, at, 8);
  return value;  // the platform's order: little-endian
}

// One code's string in 32 bytes (two entries a cache line). The string is a
// chain: its last pixel, and the code of the string before it. It is written
// straight into the picture: its head when it is that short, else copied from
// where the same string already lies in the picture, else from its end back
// along the chain.
struct Entry {
  uint8_t head[16];     // the first pixels, up to HeadPixels of them (BGR); the bytes after them are don't-care
  uint32_t lastColour;  // the last pixel's colour, shifted up by a byte (see WriteString)
  uint32_t placed;      // where the string lies in the picture (bytes from its first row in memory), or NotPlaced
  uint16_t length;      // pixels; NoString for the clear and end codes
  uint16_t prefix;      // the code of the string without its last pixel; NoCode for a single index
  uint8_t first;        // the first index
  uint8_t unused[3];
};
static_assert(sizeof(Entry) == 32, "two entries a cache line");
static_assert(picture::MaxPictureBytes < NotPlaced, "offsets in the picture fit in 32 bits");

// The frame's data sub-blocks are gathered, whole, into a buffer of about
// this many bytes at a time, so that codes are read with 8-byte loads and no
// check per sub-block.
constexpr size_t GatherBytes = 16 * 1024;

struct alignas(64) Work {
  Entry table[TableSize + 1];  // the last entry is made when the table is full, and never read
  uint8_t data[GatherBytes + 2 * Spare];
  uint32_t expanded[TableSize];  // a string that does not fit in its row, as colours
};

// The code stream's reading position, in bits (least significant first)
// from the start of the sub-blocks gathered in Work::data.
struct Bits {
  ptrdiff_t at = 0;
  ptrdiff_t fastEnd = -1;  // while `at <= fastEnd`, 8 gathered bytes can be loaded at at / 8
};

// The code of `width` bits at `at` (with 8 readable bytes there).
inline uint32_t CodeAt(const uint8_t* data, ptrdiff_t at, uint32_t mask) {
  return static_cast<uint32_t>(Load8(data + (at >> 3)) >> (at & 7)) & mask;
}

// The sub-blocks, gathered into Work::data. A sub-block is read before its
// bits are needed, unlike giflib, which reads one when a code needs it; the
// outcome is the same, as every sub-block up to the terminator is read
// either way, and any failure to read one fails the frame.
class Gatherer {
 public:
  Gatherer(CodeBlocks& blocks, uint8_t* data) : blocks_(blocks), data_(data) {}

  // The next code of `width` bits when fewer than 8 gathered bytes are left
  // (gathering more first); false when the data ends first.
  bool Code(Bits& b, int width, uint32_t& code) {
    if (b.at > b.fastEnd && !ended_) Gather(b);
    if (ended_ && b.at + width > end_ * 8) return false;
    code = CodeAt(data_, b.at, (1u << width) - 1);
    b.at += width;
    return true;
  }

  // Reads the sub-blocks left, up to the terminator; false when the file
  // ends first.
  bool SkipToTerminator() {
    while (!ended_) NextBlock();
    return terminated_;
  }

 private:
  // Keeps the bytes not yet read whole and appends sub-blocks after them.
  GIF_LZW_OUT_OF_LINE void Gather(Bits& b) {
    const ptrdiff_t from = std::min(b.at >> 3, end_);
    const size_t kept = static_cast<size_t>(end_ - from);
    std::memmove(data_, data_ + from, kept);
    size_t end = kept;
    while (!ended_ && end + 255 <= GatherBytes) {
      const uint8_t* bytes = nullptr;
      const int length = NextBlock(bytes);
      if (length > 0) {
        std::memcpy(data_ + end, bytes, static_cast<size_t>(length));
        end += static_cast<size_t>(length);
      }
    }
    // Defined bytes past the data, for the loads at its end.
    std::memset(data_ + end, 0, 2 * Spare);
    end_ = static_cast<ptrdiff_t>(end);
    b.at -= from * 8;
    b.fastEnd = (end_ - 8) * 8;
  }

  int NextBlock() {
    const uint8_t* bytes = nullptr;
    return NextBlock(bytes);
  }
  int NextBlock(const uint8_t*& bytes) {
    const int length = blocks_.Next(bytes);
    if (length > 0 && length <= 255 && bytes) return length;
    ended_ = true;
    terminated_ = length == 0;
    return 0;
  }

  CodeBlocks& blocks_;
  uint8_t* const data_;
  ptrdiff_t end_ = 0;  // the gathered data's end in data_, in bytes
  bool ended_ = false, terminated_ = false;
};

// The frame's pixels in stored order, to their places in the picture.
// Positions are byte offsets from the picture's first row in memory.
class FrameWriter {
 public:
  FrameWriter(const FrameLayout& frame, picture::Picture& picture)
      : frame_(frame), picture_(picture), pictureBytes_(picture.stride() * picture.height) {
    visibleWidth_ = frame.left < picture.width ? std::min(frame.width, picture.width - frame.left) : 0;
    StartRow();
  }

  bool done() const { return rowsDone_ == frame_.height; }
  uint8_t* base() const { return picture_.row(picture_.height - 1); }
  size_t pictureBytes() const { return pictureBytes_; }

  // Where the next pixel goes (meaningful while the row is visible).
  size_t offset() const { return rowStart_ + size_t{x_} * 3; }
  // A string of n bytes may be written in place at offset() when
  // offset() + n + Spare <= fastLimit(): within the row's visible part, with
  // room for the spare bytes, and Spare bytes before the picture's end. 0
  // when the row is not visible.
  size_t fastLimit() const {
    return visible_ && pictureBytes_ >= Spare ? std::min(rowStart_ + size_t{visibleWidth_} * 3, pictureBytes_ - Spare)
                                              : 0;
  }
  // After pixels were written in place up to `offset`.
  void MovedTo(size_t offset) {
    if (visible_) x_ = static_cast<uint32_t>((offset - rowStart_) / 3);
  }

  // Pixels that fit in the current row's visible part from here: a string
  // this long may be written in place.
  uint32_t room() const { return visible_ && x_ < visibleWidth_ ? visibleWidth_ - x_ : 0; }

  // After `count` pixels (at most room()) were written in place.
  void Advance(uint32_t count) {
    x_ += count;
    if (x_ == frame_.width) NextRow();
  }

  // One pixel, wherever it falls; false once the frame is complete.
  bool Put(uint32_t bgr) {
    if (visible_ && x_ < visibleWidth_) Store3(base() + offset(), bgr);
    if (++x_ == frame_.width) NextRow();
    return !done();
  }

 private:
  void StartRow() {
    x_ = 0;
    const uint64_t y = uint64_t{frame_.top} + y_;
    visible_ = visibleWidth_ && y < picture_.height;
    rowStart_ = visible_ ? static_cast<size_t>(picture_.row(static_cast<uint32_t>(y)) - base()) + size_t{frame_.left} * 3
                         : 0;
  }
  void NextRow() {
    if (++rowsDone_ == frame_.height) {
      visible_ = false;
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
  const size_t pictureBytes_;
  uint32_t visibleWidth_ = 0;
  uint32_t rowsDone_ = 0, y_ = 0, x_ = 0;
  int pass_ = 0;
  bool visible_ = false;  // the current row lies (partly) in the picture
  size_t rowStart_ = 0;   // the current row's first pixel, when visible
};

// The string of `code` (`length` pixels) at `at`, from its end back: each
// pixel but the first as a 4-byte store starting one byte early, whose extra
// byte lands on the pixel before (written next); the first as 3 bytes.
// Nothing outside the string's own pixels is touched.
inline void WriteString(const Entry* table, uint32_t code, uint32_t length, uint8_t* at) {
  for (uint8_t* pixel = at + size_t{length - 1} * 3; pixel != at; pixel -= 3) {
    Store4(pixel - 1, table[code].lastColour);
    code = table[code].prefix;
  }
  Store3(at, table[code].lastColour >> 8);
}

// A string copied from where it already lies, 16 bytes at a time with a
// stride of 15: up to 15 bytes past its end are written too, and read past
// the source's end. The source lies before `to` or in another row; it may
// run into `to` when it starts at least 15 bytes before it (a string that is
// the previous one and its first pixel, copied from the previous one): each
// byte is then read after it was written.
inline void CopyString(uint8_t* to, const uint8_t* from, size_t bytes) {
  for (size_t i = 0; i < bytes; i += 15) {
    uint8_t sixteen[16];
    std::memcpy(sixteen, from + i, 16);
    std::memcpy(to + i, sixteen, 16);
  }
}

// The string of an entry that fits in place (offset + its bytes + Spare
// within the row's fast limit). The previous code's string lies at
// `previousAt`, ending at `offset`, unless that is NotPlaced.
inline void WriteInPlace(const Entry* table, uint32_t code, uint8_t* base, size_t offset, uint32_t previous,
                         uint32_t previousAt) {
  const Entry& e = table[code];
  const size_t bytes = size_t{e.length} * 3;
  if (e.length <= HeadPixels) {
    std::memcpy(base + offset, e.head, 16);
  } else if (e.placed != NotPlaced) {
    CopyString(base + offset, base + e.placed, bytes);
  } else if (e.prefix == previous && previousAt != NotPlaced) {
    // The previous string and one pixel (the entry being made, most often):
    // that string copied from right before, then the last pixel over the
    // spare bytes the copy wrote.
    CopyString(base + offset, base + previousAt, bytes - 3);
    Store3(base + offset + bytes - 3, e.lastColour >> 8);
  } else {
    WriteString(table, code, e.length, base + offset);
  }
}

// Makes the entry at `made`: the string of `previous` and one pixel of
// colour `colour`.
inline void MakeEntry(Entry* table, uint32_t made, uint32_t previous, uint32_t colour) {
  Entry& m = table[made];
  const Entry& p = table[previous];
  std::memcpy(m.head, p.head, 16);
  // The new pixel in the head when it is one of the first HeadPixels; else
  // written at byte 15, the spare byte, and into lastColour, set below.
  Store4(m.head + std::min<uint32_t>(p.length, HeadPixels) * 3, colour);
  m.lastColour = colour << 8;
  m.placed = NotPlaced;
  m.length = static_cast<uint16_t>(p.length + 1);
  m.prefix = static_cast<uint16_t>(previous);
  m.first = p.first;
}

// One frame's decode: the common case in a tight loop over local copies of
// the state (Fast), everything else one code at a time (Step).
class Decoder {
 public:
  Decoder(int codeSize, CodeBlocks& blocks, const uint32_t (&colours)[256], const FrameLayout& frame,
          picture::Picture& picture, Work& work)
      : codeSize_(codeSize),
        clear_(1u << codeSize),
        end_(clear_ + 1),
        colours_(colours),
        work_(work),
        t_(work.table),
        gatherer_(blocks, work.data),
        out_(frame, picture),
        base_(out_.base()) {
    // Single indices, whose head is their colour (the fast loop reads the
    // colour of an index from there), and the clear and end codes.
    for (uint32_t i = 0; i <= end_; ++i) {
      Entry& e = t_[i];
      std::memset(&e, 0, sizeof e);
      e.placed = NotPlaced;
      e.prefix = NoCode;
      if (i < clear_) {
        Store3(e.head, colours[i]);
        e.lastColour = colours[i] << 8;
        e.length = 1;
        e.first = static_cast<uint8_t>(i);
      } else {
        e.length = NoString;
      }
    }
    Restart();
    at_ = out_.offset();
    fastLimit_ = out_.fastLimit();
  }

  bool Run() {
    while (!out_.done()) {
      uint32_t code;
      if (previousAt_ == NotPlaced || !Fast(code)) {
        if (!gatherer_.Code(bits_, width_, code)) return false;
        // As giflib counts: its running code is two past the next free entry
        // once a code has followed a clear, and grows with every code read
        // until 4097; the width grows when it passes 1 << width.
        if (running_ < TableSize + 1 && ++running_ > 1u << width_ && width_ < MaxCodeBits) ++width_;
      }
      if (!Step(code)) return false;
    }
    return gatherer_.SkipToTerminator();
  }

 private:
  void Restart() {
    width_ = codeSize_ + 1;
    running_ = end_ + 1;
    tableEnd_ = end_ + 1;
    previous_ = NoCode;
    previousAt_ = NotPlaced;
  }

  // Codes while each one's string fits in place in its row, right after the
  // previous string (which lies at previousAt_), and 8 gathered bytes are
  // left. True with `code` read but not handled (not in the table, a clear
  // or end code, or not in place); false when a code must be read by
  // Gatherer::Code.
  GIF_LZW_OUT_OF_LINE bool Fast(uint32_t& code) {
    Entry* const t = t_;
    const uint8_t* const data = work_.data;
    uint8_t* const base = base_;
    const ptrdiff_t fastEnd = bits_.fastEnd;
    const size_t fastLimit = fastLimit_;
    ptrdiff_t bitsAt = bits_.at;
    int width = width_;
    uint32_t mask = (1u << width) - 1;
    uint32_t tableEnd = tableEnd_, previous = previous_;
    size_t at = at_;
    bool pending = false;
    while (bitsAt <= fastEnd) {
      const uint32_t c = CodeAt(data, bitsAt, mask);
      bitsAt += width;
      // The running code is tableEnd + 1 here (a code came since the clear),
      // and giflib's count grows the width when it passes 1 << width.
      if (tableEnd >= mask && width < MaxCodeBits) {
        ++width;
        mask = mask * 2 + 1;
      }
      // The new entry, made before the code's own entry is read, as it may
      // be that one: the previous string and the first index of this one (the
      // previous string's own when the code is the entry being made). It lies
      // where the previous string starts, once this string is written.
      const Entry& before = t[previous];
      const uint32_t beforeLength = before.length;
      const uint32_t firstIndex = c == tableEnd ? before.first : t[c].first;
      uint32_t colour;
      std::memcpy(&colour, t[firstIndex].head, 4);  // a single index's head: its colour and a zero
      const uint32_t previousAt = static_cast<uint32_t>(at - size_t{beforeLength} * 3);
      Entry& made = t[tableEnd];
      std::memcpy(made.head, before.head, 16);
      Store4(made.head + std::min(beforeLength, HeadPixels) * 3, colour);  // see MakeEntry
      made.lastColour = colour << 8;
      made.placed = previousAt;
      made.length = static_cast<uint16_t>(beforeLength + 1);
      made.prefix = static_cast<uint16_t>(previous);
      made.first = before.first;

      const Entry& e = t[c];
      const size_t bytes = size_t{e.length} * 3;
      if (c > tableEnd || at + bytes + Spare > fastLimit) {
        code = c;
        pending = true;
        break;
      }
      WriteInPlace(t, c, base, at, previous, previousAt);
      at += bytes;
      previous = c;
      tableEnd += tableEnd < TableSize;
    }
    bits_.at = bitsAt;
    width_ = width;
    // A pending code was counted too.
    running_ = std::min(tableEnd + (pending ? 2 : 1), TableSize + 1);
    tableEnd_ = tableEnd, previous_ = previous;
    previousAt_ = static_cast<uint32_t>(at - size_t{t[previous].length} * 3);
    at_ = at;
    return pending;
  }

  // One code, as giflib reads it; false when the frame fails.
  GIF_LZW_OUT_OF_LINE bool Step(uint32_t code) {
    Entry* const t = t_;
    if (code == clear_) {
      Restart();
      return true;
    }
    if (code == end_) return false;  // before the last pixel
    // The new entry: the previous string and the first index of this one,
    // which is the previous string's own first index when this code is the
    // entry being made.
    uint32_t firstIndex;
    if (code < clear_ || (code > end_ && code < tableEnd_)) {
      firstIndex = t[code].first;
    } else if (code == tableEnd_ && previous_ != NoCode && tableEnd_ < TableSize) {
      firstIndex = t[previous_].first;
    } else {
      return false;  // past the table
    }
    const bool makes = previous_ != NoCode && tableEnd_ < TableSize;
    if (makes) MakeEntry(t, tableEnd_, previous_, colours_[firstIndex]);
    const uint32_t previous = previous_;
    previous_ = code;

    out_.MovedTo(at_);
    const uint32_t length = t[code].length;
    const size_t bytes = size_t{length} * 3;
    const size_t at = out_.offset();
    if (length <= out_.room()) {
      // In place, but near the row's end.
      if (at + bytes + Spare <= out_.fastLimit()) {
        WriteInPlace(t, code, base_, at, previous, previousAt_);
      } else if (length <= HeadPixels && at + Spare <= out_.fastLimit()) {
        std::memcpy(base_ + at, t[code].head, 16);
      } else {
        WriteString(t, code, length, base_ + at);
      }
      // The new entry (the previous string and this one's first pixel) lies
      // in place when the previous string came right before this one.
      if (makes && previousAt_ != NotPlaced && at + 3 + Spare <= out_.pictureBytes()) t[tableEnd_].placed = previousAt_;
      previousAt_ = static_cast<uint32_t>(at);
      out_.Advance(length);
      if (out_.offset() != at + bytes) previousAt_ = NotPlaced;  // a new row
    } else {
      // Across a row's end, partly outside the picture, or past the last pixel.
      uint32_t* const expanded = work_.expanded;
      for (uint32_t i = length, c = code; i-- > 0; c = t[c].prefix) expanded[i] = t[c].lastColour >> 8;
      for (uint32_t i = 0; i < length && out_.Put(expanded[i]); ++i) {
      }
      previousAt_ = NotPlaced;
    }
    if (makes) ++tableEnd_;
    at_ = out_.offset();
    fastLimit_ = out_.fastLimit();
    return true;
  }

  const int codeSize_;
  const uint32_t clear_, end_;
  const uint32_t (&colours_)[256];
  Work& work_;
  Entry* const t_;
  Gatherer gatherer_;
  FrameWriter out_;
  uint8_t* const base_;
  Bits bits_;
  int width_ = 0;
  uint32_t running_ = 0;
  uint32_t tableEnd_ = 0;       // the first free entry; TableSize when the table is full
  uint32_t previous_ = NoCode;  // the code before, none after a clear
  // Where the previous code's string lies in the picture when the next
  // string goes right after it (in place, in the same row), else NotPlaced.
  uint32_t previousAt_ = NotPlaced;
  size_t at_ = 0;         // where the next string goes, while the row is visible
  size_t fastLimit_ = 0;  // FrameWriter::fastLimit() of the current row
};

}  // namespace

bool DecodeFrame(int codeSize, CodeBlocks& blocks, const uint32_t (&colours)[256], const FrameLayout& frame,
                 picture::Picture& picture) {
  if (codeSize < 0 || codeSize > 8 || frame.width == 0 || frame.height == 0) return false;
  const std::unique_ptr<Work> work(new (std::nothrow) Work);
  if (!work) return false;
  return Decoder(codeSize, blocks, colours, frame, picture, *work).Run();
}

}  // namespace gif
