// libFuzzer target: any bytes as a FlashPix file. The compound document is
// opened and every stream the reader looks for is read end to end through
// its chain; then the whole picture is decoded, JPEG tiles included.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "compound_document.h"
#include "decoded_picture_check.h"
#include "fpx_reader.h"

namespace {

void ReadStreams(const uint8_t* data, size_t size) {
  picture::MemorySource source(data, size);
  cfb::CompoundDocument document;
  if (!document.Open(source)) return;
  uint32_t image = document.Find(cfb::CompoundDocument::RootEntry, "Data Object Store 000001");
  if (!document.IsStorage(image)) image = cfb::CompoundDocument::RootEntry;
  const uint32_t resolution = document.Find(image, "Resolution 0000");
  const uint32_t streams[] = {document.Find(image,
                                            "\x05"
                                            "Image Contents"),
                              document.Find(resolution, "Subimage 0000 Header"),
                              document.Find(resolution, "Subimage 0000 Data")};
  std::vector<uint8_t> bytes(4096);
  for (uint32_t entry : streams) {
    cfb::Stream stream;
    if (!document.OpenStream(entry, stream)) continue;
    // A stream that opens is backed by its chain: every byte reads.
    for (uint64_t at = 0; at < stream.Size(); at += bytes.size()) {
      const size_t part = static_cast<size_t>(std::min<uint64_t>(bytes.size(), stream.Size() - at));
      if (!stream.Read(at, bytes.data(), part)) std::abort();
    }
    if (stream.Read(stream.Size(), bytes.data(), 1)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ReadStreams(data, size);
  picture::Picture decoded;
  const bool ok = fpx::DecodeFpx(data, size, decoded);
  if (ok && !picture::SizeAllowed(decoded.width, decoded.height)) std::abort();
  return CheckDecodedPicture(ok, decoded);
}
