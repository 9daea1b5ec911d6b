#include "gif_lzw.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "kept_block.h"

namespace gif {
namespace {

constexpr int MaxCodeBits = 12;
constexpr uint32_t TableSize = 1u << MaxCodeBits;
constexpr uint32_t NoCode = 0xFFFF;
// The length in the clear and end codes' entries: longer than any row, so
// that they never pass the check that a string fits in its row.
constexpr uint16_t NoString = 0xFFFF;
// Bytes a string write may touch past the string's end (spare bytes that
// the strings after it write again), and that a copy may read past its
// source.
constexpr size_t Spare = 32;

// Kept out of line, so that the compiler keeps the fast loop's state in
// registers rather than sharing them with the rare paths.
#define GIF_LZW_OUT_OF_LINE __attribute__((noinline))

inline void Store4(uint8_t* at, uint32_t value) { std::memcpy(at, &value, 4); }
inline void Store3(uint8_t* at, uint32_t bgr) {
  at[0] = static_cast<uint8_t>(bgr);
  at[1] = static_cast<uint8_t>(bgr >> 8);
  at[2] = static_cast<uint8_t>(bgr >> 16);
}
inline uint32_t Load4(const uint8_t* at) {
  uint32_t value;
  std::memcpy(&value, at, 4);
  return value;  // the platform's order: little-endian
}
inline uint64_t Load8(const uint8_t* at) {
  uint64_t value;
  std::memcpy(&value, at, 8);
  return value;
}
inline void Copy16(uint8_t* to, const uint8_t* from) {
  uint8_t sixteen[16];
  std::memcpy(sixteen, from, 16);
  std::memcpy(to, sixteen, 16);
}

// One code's string. The string is a chain (its last pixel, and the code of
// the string before it), and it lies somewhere whole: in the picture, where
// it was first written; for a single index, in its own entry (lastColour's
// bytes 1 to 3). It is copied from there; along the chain only when it lies
// nowhere yet (or a copy would not fit).
struct Entry {
  uint32_t lastColour;  // the last pixel's colour (blue | green << 8 | red << 16), shifted up by a byte
  uint16_t length;      // pixels; NoString for the clear and end codes
  uint16_t prefix;      // the code of the string without its last pixel; NoCode for a single index
  const uint8_t* from;  // where the string lies; Work::nowhere when nowhere yet
};
// The fast loop writes lastColour, length and prefix as one 8-byte word
// (little-endian).
static_assert(offsetof(Entry, length) == 4 && offsetof(Entry, prefix) == 6 && offsetof(Entry, from) == 8,
              "the fast loop's layout");

// The frame's data sub-blocks are gathered, whole, into a buffer of about
// this many bytes at a time, so that codes are read with 8-byte loads and no
// check per sub-block.
constexpr size_t GatherBytes = 8 * 1024;

// Kept from one frame to the next (see kept_block.h).
struct Work {
  Entry table[TableSize + 1];  // the last entry is made when the table is full, and never read
  uint8_t data[GatherBytes + 2 * Spare];
  uint32_t expanded[TableSize];  // a string that does not fit in its row, as colours
  // Where strings lie that lie nowhere yet (and the clear and end codes'
  // and unmade entries' strings): readable, so that the fast loop may read
  // a first pixel before it checks.
  uint8_t nowhere[4];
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
class FrameWriter {
 public:
  FrameWriter(const FrameLayout& frame, picture::Picture& picture)
      : frame_(frame),
        picture_(picture),
        pictureEnd_(picture.row(0) + picture.stride()),  // the top row is the last in memory
        visibleWidth_(frame.left < picture.width ? std::min(frame.width, picture.width - frame.left) : 0) {
    StartRow();
  }

  bool done() const { return rowsDone_ == frame_.height; }

  // Where the next pixel goes, null when it falls outside the picture.
  uint8_t* here() const { return row_ && x_ < visibleWidth_ ? row_ + size_t{x_} * 3 : nullptr; }
  // A string of n bytes may be written at here() when here() + n + Spare
  // <= fastLimit(): within the row's visible part, with room for the spare
  // bytes, and Spare bytes before the picture's end. 0 when the row is not
  // visible.
  uintptr_t fastLimit() const {
    if (!row_) return 0;
    const uint8_t* const rowEnd = row_ + size_t{visibleWidth_} * 3;
    return pictureEnd_ - rowEnd >= static_cast<ptrdiff_t>(Spare) ? reinterpret_cast<uintptr_t>(rowEnd)
                                                                  : reinterpret_cast<uintptr_t>(pictureEnd_) - Spare;
  }
  // After pixels were written in place up to `at` (in the row; null: none).
  void MovedTo(const uint8_t* at) {
    if (at) x_ = static_cast<uint32_t>((at - row_) / 3);
  }
  // True when `bytes` may be read from `at` (in the picture).
  bool Readable(const uint8_t* at, size_t bytes) const { return static_cast<size_t>(pictureEnd_ - at) >= bytes; }

  // Pixels that fit in the current row's visible part from here: a string
  // this long may be written in place.
  uint32_t room() const { return row_ && x_ < visibleWidth_ ? visibleWidth_ - x_ : 0; }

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
  const uint8_t* const pictureEnd_;
  const uint32_t visibleWidth_;
  uint32_t rowsDone_ = 0, y_ = 0, x_ = 0;
  int pass_ = 0;
  uint8_t* row_ = nullptr;  // the current row's first pixel in the picture; null where it falls outside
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

// Writes a string at `to` from `from`: 16 bytes at a time (up to 31 bytes
// past the string written, and read past its source), then the last pixel
// stored again. The source lies before `to`, or in another row, or in the
// table; or it is the previous string, right before `to`, and the string is
// that one and one more pixel (the entry being made, most often): all but
// that last pixel come from before `to`.
inline void CopyString(uint8_t* to, const uint8_t* from, size_t bytes, uint32_t lastColour) {
  Copy16(to, from);
  Copy16(to + 16, from + 16);
  for (size_t i = 32; i < bytes; i += 16) Copy16(to + i, from + i);
  Store4(to + bytes - 3, lastColour >> 8);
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
        work_(work),
        t_(work.table),
        gatherer_(blocks, work.data),
        out_(frame, picture) {
    // Single indices, which lie in their own entries, and the clear and end
    // codes.
    std::memset(work.nowhere, 0, sizeof work.nowhere);
    for (Entry& e : work.table) e = Entry{0, 0, NoCode, work.nowhere};
    for (uint32_t i = 0; i <= end_; ++i) {
      Entry& e = t_[i];
      if (i < clear_) {
        e.lastColour = colours[i] << 8;
        e.length = 1;
        e.from = reinterpret_cast<const uint8_t*>(&e.lastColour) + 1;
      } else {
        e.length = NoString;
      }
    }
    Restart();
    at_ = out_.here();
    fastLimit_ = out_.fastLimit();
  }

  bool Run() {
    while (!out_.done()) {
      uint32_t code;
      if (!previousAt_ || !Fast(code)) {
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
    previousAt_ = nullptr;
  }

  // Codes while each one's string lies somewhere and fits in place in its
  // row, right after the previous string (which lies at previousAt_), and 8
  // gathered bytes are left. True with `code` read but not handled (not in
  // the table, a clear or end code, lying nowhere yet, or not in place);
  // false when a code must be read by Gatherer::Code.
  GIF_LZW_OUT_OF_LINE bool Fast(uint32_t& code) {
    Entry* const t = t_;
    const uint8_t* const data = work_.data;
    const uint8_t* const nowhere = work_.nowhere;
    const ptrdiff_t fastEnd = bits_.fastEnd;
    const uintptr_t fastLimit = fastLimit_;
    ptrdiff_t bitsAt = bits_.at;
    ptrdiff_t width = width_;
    uint32_t mask = (1u << width) - 1;
    uint32_t tableEnd = tableEnd_, previous = previous_;
    uint8_t* at = at_;
    uint8_t* previousAt = previousAt_;
    bool pending = false;
    while (bitsAt <= fastEnd && !pending) {
      // A run of codes of one width with no checks between them but the
      // code's own: as many as the gathered data surely holds, up to the one
      // after which the width grows, and while the table fills, up to its
      // last entry. The running code is tableEnd + 1 here (a code came since
      // the clear), and giflib's count grows the width after the code read
      // with tableEnd at 1 << width less 1.
      const uint32_t grows = tableEnd < TableSize;
      ptrdiff_t run = (fastEnd - bitsAt) / width + 1;
      if (grows) {
        run = std::min<ptrdiff_t>(run, TableSize - tableEnd);
        if (width < MaxCodeBits) run = std::min<ptrdiff_t>(run, tableEnd <= mask ? mask - tableEnd + 1 : 1);
      }
      for (; run > 0; --run) {
        const uint32_t c = CodeAt(data, bitsAt, mask);
        bitsAt += width;
        // The new entry, made before the code's own entry is read, as it
        // may be that one: the previous string, which it lies with, and this
        // one's first pixel (the previous string's own first pixel when the
        // code is the entry being made).
        Entry& made = t[tableEnd];
        made.from = previousAt;
        const Entry& e = t[c];
        const uint8_t* const from = e.from;
        const uint32_t colour = Load4(from) << 8;
        const uint64_t colourLengthPrefix =
            colour | uint64_t{t[previous].length + 1u} << 32 | uint64_t{previous} << 48;
        std::memcpy(&made, &colourLengthPrefix, 8);

        const uint32_t length = e.length;
        const size_t bytes = size_t{length} * 3;
        // A string that lies nowhere yet (seldom) goes the slow way too,
        // counted in without a branch of its own (in 64 bits, so that no sum
        // wraps around in a 32-bit build).
        const uint64_t lost = uint64_t{from == nowhere} << 40;
        if (c > tableEnd || uint64_t{reinterpret_cast<uintptr_t>(at)} + bytes + Spare + lost > fastLimit) {
          made.from = nowhere;  // Step makes it again; until then it lies nowhere
          code = c;
          pending = true;
          break;
        }
        CopyString(at, from, bytes, e.lastColour);
        previousAt = at;
        at += bytes;
        previous = c;
        tableEnd += grows;
      }
      // The last code read, pending or not, had tableEnd at `lastEnd`.
      const uint32_t lastEnd = pending ? tableEnd : tableEnd - 1;
      if (grows && lastEnd >= mask && width < MaxCodeBits) {
        ++width;
        mask = mask * 2 + 1;
      }
    }
    bits_.at = bitsAt;
    width_ = static_cast<int>(width);
    // A pending code was counted too.
    running_ = std::min(tableEnd + (pending ? 2 : 1), TableSize + 1);
    tableEnd_ = tableEnd, previous_ = previous;
    previousAt_ = previousAt;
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
    if (!(code < clear_ || (code > end_ && code < tableEnd_) ||
          (code == tableEnd_ && previous_ != NoCode && tableEnd_ < TableSize))) {
      return false;  // past the table
    }
    const bool makes = previous_ != NoCode && tableEnd_ < TableSize;
    if (makes) {
      // Its last pixel: this string's first, where the string lies, else at
      // the chain's start.
      uint32_t first = code == tableEnd_ ? previous_ : code;
      uint32_t colour;
      if (t[first].from != work_.nowhere) {
        colour = Load4(t[first].from) << 8;
      } else {
        while (t[first].prefix != NoCode) first = t[first].prefix;
        colour = t[first].lastColour;
      }
      Entry& made = t[tableEnd_];
      made.lastColour = colour;
      made.length = static_cast<uint16_t>(t[previous_].length + 1);
      made.prefix = static_cast<uint16_t>(previous_);
      made.from = work_.nowhere;
    }
    const uint32_t previous = previous_;
    previous_ = code;

    out_.MovedTo(at_);
    const Entry& e = t[code];
    const uint32_t length = e.length;
    const size_t bytes = size_t{length} * 3;
    uint8_t* const at = out_.here();
    if (length <= out_.room()) {
      // In place: copied from where the string lies (or, for the previous
      // string and one pixel, from the previous string) when the spare bytes
      // fit, else along the chain.
      const uint8_t* from = e.from;
      if (from == work_.nowhere) from = e.prefix == previous ? previousAt_ : nullptr;
      if (from && uint64_t{reinterpret_cast<uintptr_t>(at)} + bytes + Spare <= out_.fastLimit()) {
        CopyString(at, from, bytes, e.lastColour);
      } else {
        WriteString(t, code, length, at);
      }
      // The new entry (the previous string and this one's first pixel) lies
      // in place when the previous string came right before this one, and a
      // copy may read past it.
      if (makes && previousAt_ && out_.Readable(at, 3 + Spare)) t[tableEnd_].from = previousAt_;
      previousAt_ = at;
      out_.Advance(length);
      // Only while the next string goes right after this one, in the row's
      // visible part.
      if (out_.here() != at + bytes) previousAt_ = nullptr;
    } else {
      // Across a row's end, partly outside the picture, or past the last pixel.
      uint32_t* const expanded = work_.expanded;
      for (uint32_t i = length, c = code; i-- > 0; c = t[c].prefix) expanded[i] = t[c].lastColour >> 8;
      for (uint32_t i = 0; i < length && out_.Put(expanded[i]); ++i) {
      }
      previousAt_ = nullptr;
    }
    if (makes) ++tableEnd_;
    at_ = out_.here();
    fastLimit_ = out_.fastLimit();
    return true;
  }

  const int codeSize_;
  const uint32_t clear_, end_;
  Work& work_;
  Entry* const t_;
  Gatherer gatherer_;
  FrameWriter out_;
  Bits bits_;
  int width_ = 0;
  uint32_t running_ = 0;
  uint32_t tableEnd_ = 0;       // the first free entry; TableSize when the table is full
  uint32_t previous_ = NoCode;  // the code before, none after a clear
  // Where the previous code's string lies in the picture when the next
  // string goes right after it (in place, in the same row), else null.
  uint8_t* previousAt_ = nullptr;
  uint8_t* at_ = nullptr;    // where the next string goes, null while the row is not visible
  uintptr_t fastLimit_ = 0;  // FrameWriter::fastLimit() of the current row
};

}  // namespace

bool DecodeFrame(int codeSize, CodeBlocks& blocks, const uint32_t (&colours)[256], const FrameLayout& frame,
                 picture::Picture& picture) {
  if (codeSize < 0 || codeSize > 8 || frame.width == 0 || frame.height == 0) return false;
  const KeptBlock<Work> work;
  if (!work.get()) return false;
  return Decoder(codeSize, blocks, colours, frame, picture, *work.get()).Run();
}

}  // namespace gif
