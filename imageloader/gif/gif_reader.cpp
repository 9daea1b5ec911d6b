#include "gif_reader.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "decode_budget.h"
#include "gif_lzw.h"
#include "picture/byte_reader.h"
#include "picture/refusal.h"

namespace gif {

// Reads records up to the first frame's descriptor, keeping the transparent
// index of the graphic control extension before it (-1: none). False at the
// end of the file or on damaged data.
bool ReadUpToFirstFrame(GifFileType* gif, int& transparent) {
  transparent = -1;
  for (;;) {
    GifRecordType record;
    if (DGifGetRecordType(gif, &record) == GIF_ERROR) return false;
    if (record == IMAGE_DESC_RECORD_TYPE) return DGifGetImageHeader(gif) == GIF_OK;
    if (record != EXTENSION_RECORD_TYPE) return false;  // the trailer: no frame
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return false;
    if (code == GRAPHICS_EXT_FUNC_CODE && block) {
      GraphicsControlBlock control;
      if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) transparent = control.TransparentColor;
    }
    while (block) {
      if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return false;
    }
  }
}

namespace {

using picture::Picture;

struct GifClose {
  void operator()(GifFileType* gif) const { DGifCloseFile(gif, nullptr); }
};
using Gif = std::unique_ptr<GifFileType, GifClose>;

// giflib's reads and the frame's sub-blocks come from the one byte reader
// (over the file, or over memory in place). A short read returns fewer
// bytes, which giflib treats as the end of the data.
using picture::ByteReader;

int Read(GifFileType* gif, GifByteType* out, int count) {
  if (count <= 0) return 0;
  ByteReader& input = *static_cast<ByteReader*>(gif->UserData);
  const size_t given = static_cast<size_t>(std::min<uint64_t>(static_cast<size_t>(count), input.remaining()));
  return input.Bytes(out, given) ? static_cast<int>(given) : 0;
}

// The frame's data sub-blocks: the first through giflib (DGifGetCode, which
// also gives the minimum code size), the others read as giflib's
// DGifGetCodeNext reads them (a length byte, then that many bytes; 0 ends
// them), straight from the input, where giflib stopped.
class InputBlocks final : public CodeBlocks {
 public:
  InputBlocks(GifFileType* gif, ByteReader& input) : input_(input) {
    if (DGifGetCode(gif, &codeSize_, &first_) == GIF_ERROR) failed_ = true;
  }
  int codeSize() const { return codeSize_; }
  int Next(const uint8_t*& bytes) override {
    if (!started_) {
      started_ = true;
      if (failed_) return -1;
      if (!first_) return 0;
      bytes = first_ + 1;
      return first_[0];
    }
    const uint8_t length = input_.U8();
    if (!input_.ok()) return -1;
    if (length == 0) return 0;
    bytes = input_.Span(length);
    return bytes ? length : -1;
  }

 private:
  ByteReader& input_;
  GifByteType* first_ = nullptr;
  int codeSize_ = 0;
  bool started_ = false, failed_ = false;
};

bool Decode(ByteReader& input, Picture& out) {
  int error = 0;
  const Gif gif(DGifOpen(&input, Read, &error));
  if (!gif) {
    picture::Refuse("gif: %s", GifErrorString(error));
    return false;
  }
  const uint32_t screenWidth = static_cast<uint32_t>(gif->SWidth);
  const uint32_t screenHeight = static_cast<uint32_t>(gif->SHeight);
  if (!picture::CheckSize("gif", screenWidth, screenHeight)) return false;
  // The screen is the picture: the file must hold the LZW data that could
  // fill it, as it must for the frame.
  if (!picture::CheckData("gif", screenWidth, screenHeight,
                          decode_budget::FewestLzwBytes(uint64_t{screenWidth} * screenHeight), input.remaining()))
    return false;

  int transparent = -1;
  if (!ReadUpToFirstFrame(gif.get(), transparent)) {
    picture::Refuse("gif: no frame (%s)", GifErrorString(gif->Error));
    return false;
  }
  const GifImageDesc& frame = gif->Image;
  if (frame.Width <= 0 || frame.Height <= 0 || frame.Left < 0 || frame.Top < 0) {
    picture::Refuse("gif: a frame of %d x %d at %d, %d", frame.Width, frame.Height, frame.Left, frame.Top);
    return false;
  }
  const uint32_t frameWidth = static_cast<uint32_t>(frame.Width), frameHeight = static_cast<uint32_t>(frame.Height);
  if (!picture::CheckData("gif", "the frame", decode_budget::FewestLzwBytes(uint64_t{frameWidth} * frameHeight),
                          input.remaining()))
    return false;
  const ColorMapObject* colourMap = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
  if (!colourMap || !colourMap->Colors) {
    picture::Refuse("gif: no colour table");
    return false;
  }

  // Index to BGR; indices past the table and the transparent one stay black.
  uint32_t colours[256] = {};
  for (int i = 0; i < std::min(colourMap->ColorCount, 256); ++i) {
    const GifColorType& c = colourMap->Colors[i];
    colours[i] = uint32_t{c.Blue} | uint32_t{c.Green} << 8 | uint32_t{c.Red} << 16;
  }
  if (transparent >= 0 && transparent < 256) colours[transparent] = 0;

  if (!picture::Allocate(out, screenWidth, screenHeight)) return false;
  FrameLayout layout;
  layout.width = frameWidth, layout.height = frameHeight;
  layout.left = static_cast<uint32_t>(frame.Left), layout.top = static_cast<uint32_t>(frame.Top);
  layout.interlaced = frame.Interlace;
  // giflib parses the container, up to the frame's minimum code size; the
  // frame's data goes through our decoder, which writes the pixels straight
  // into the picture.
  InputBlocks blocks(gif.get(), input);
  if (!DecodeFrame(blocks.codeSize(), blocks, colours, layout, out)) {
    picture::Refuse("gif: the frame's data is damaged or ends early");
    out = Picture{};
    return false;
  }
  return true;
}

}  // namespace

bool DecodeGif(const uint8_t* data, size_t size, Picture& out) {
  out = Picture{};
  if (!data || size == 0) return false;
  picture::MemorySource source(data, size);
  ByteReader input(source);
  return Decode(input, out);
}

bool LoadGifFile(const char* path, Picture& out) {
  out = Picture{};
  picture::FileSource file(path);
  if (!file.opened()) return false;
  ByteReader input(file);
  return Decode(input, out);
}

}  // namespace gif
