// The byte sources KoDll.dll's own readers (PSD, FlashPix) read from: the
// shared ones of lib/picture/byte_reader.h.
#pragma once
#include "picture/byte_reader.h"

namespace imageloader {

using picture::ByteSource;
using picture::FileSource;
using picture::MemorySource;

}  // namespace imageloader
