// The first GIF frame decoded by giflib's own row decoder (DGifGetLine), put
// on the screen by the reader's rules: black screen, the frame at its offset
// and clipped, transparent pixels and indices past the colour table black,
// interlaced rows back in order. The yardstick that gif::DecodeGif must match
// pixel for pixel on every file giflib decodes.
#pragma once
#include <gif_lib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "gif_reader.h"

namespace giflibrows {

struct Screen {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> bgr;  // top-down, 3 bytes a pixel, no padding
};

struct MemoryInput {
  const uint8_t* data;
  size_t size, at;
};

inline int ReadMemory(GifFileType* gif, GifByteType* out, int count) {
  auto& in = *static_cast<MemoryInput*>(gif->UserData);
  const size_t n = std::min(static_cast<size_t>(count < 0 ? 0 : count), in.size - in.at);
  std::memcpy(out, in.data + in.at, n);
  in.at += n;
  return static_cast<int>(n);
}

// False when giflib cannot decode the first frame (or there is none).
// `maxPixels` bounds the screen and the frame, as the reader's limits do.
inline bool Decode(const uint8_t* data, size_t size, Screen& screen, uint64_t maxPixels) {
  MemoryInput input{data, size, 0};
  int error = 0;
  GifFileType* gif = DGifOpen(&input, ReadMemory, &error);
  if (!gif) return false;
  struct Closer {
    GifFileType* gif;
    ~Closer() { DGifCloseFile(gif, nullptr); }
  } closer{gif};
  screen.width = static_cast<uint32_t>(gif->SWidth), screen.height = static_cast<uint32_t>(gif->SHeight);
  if (uint64_t{screen.width} * screen.height > maxPixels) return false;
  int transparent = -1;
  if (!gif::ReadUpToFirstFrame(gif, transparent)) return false;
  const GifImageDesc& frame = gif->Image;
  if (frame.Width <= 0 || frame.Height <= 0 || frame.Left < 0 || frame.Top < 0) return false;
  if (uint64_t(frame.Width) * uint64_t(frame.Height) > maxPixels) return false;
  const ColorMapObject* map = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
  if (!map || !map->Colors) return false;
  uint8_t colours[256][3] = {};
  for (int i = 0; i < std::min(map->ColorCount, 256); ++i)
    colours[i][0] = map->Colors[i].Blue, colours[i][1] = map->Colors[i].Green, colours[i][2] = map->Colors[i].Red;
  if (transparent >= 0 && transparent < 256) std::memset(colours[transparent], 0, 3);

  screen.bgr.assign(size_t{screen.width} * screen.height * 3, 0);
  std::vector<GifPixelType> line(static_cast<size_t>(frame.Width));
  static const int passStart[4] = {0, 4, 2, 1}, passStep[4] = {8, 8, 4, 2};
  for (int pass = 0; pass < (frame.Interlace ? 4 : 1); ++pass)
    for (int y = frame.Interlace ? passStart[pass] : 0; y < frame.Height; y += frame.Interlace ? passStep[pass] : 1) {
      if (DGifGetLine(gif, line.data(), frame.Width) == GIF_ERROR) return false;
      const int64_t screenY = int64_t{frame.Top} + y;
      if (screenY >= screen.height) continue;
      for (int x = 0; x < frame.Width && frame.Left + x < int64_t{screen.width}; ++x)
        std::memcpy(&screen.bgr[(size_t(screenY) * screen.width + size_t(frame.Left + x)) * 3], colours[line[x]], 3);
    }
  return true;
}

}  // namespace giflibrows
