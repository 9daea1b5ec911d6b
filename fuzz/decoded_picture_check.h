// What every picture decoder's fuzz target checks of a decode: a picture
// exactly when the decoder says it made one, and then every row of it there
// to be read (the sanitizers watch each read). Aborts otherwise.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "picture/picture.h"

inline int CheckDecodedPicture(bool decoded, const picture::Picture& out) {
  if (decoded != !out.empty()) std::abort();
  unsigned sum = 0;
  for (uint32_t y = 0; y < out.height; ++y) sum += out.row(y)[0] + out.row(y)[size_t{out.width} * 3 - 1];
  return static_cast<int>(sum & 0);
}
