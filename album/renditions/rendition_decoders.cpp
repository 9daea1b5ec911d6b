/*
 * Turns a WebP or HEIF original into a picture in memory, choosing the decoder by the path's
 * ending and not by the file's contents. DecodeForRendition has ReadWhole load the file, hands the
 * bytes to DecodeWebp or DecodeHeif, and on failure passes on either its own reason or the refusal
 * the decoder recorded.
 */
#include "rendition_decoders.h"

#include <windows.h>

#include <vector>

#include "heif_decoder.h"
#include "picture/refusal.h"
#include "webp_decoder.h"
#include "win/scoped_handles.h"

namespace renditions {
namespace {

// The whole file, which the WebP and HEIF decoders read from memory. A file larger
// than the per-picture cap is not read.
bool ReadWhole(const Original& original, std::vector<uint8_t>& bytes, std::string& reason) {
  // Checked before anything is allocated, so that the cast to size_t and the resize below only
  // meet a size within the cap.
  if (original.size > picture::MaxPictureBytes) {
    reason = "the file is larger than the per-picture cap";
    return false;
  }
  win::FileHandle file(CreateFileW(original.path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file.valid()) {
    reason = "cannot open the picture: " + ErrorText(GetLastError());
    return false;
  }
  try {
    bytes.resize(static_cast<size_t>(original.size));
  } catch (const std::bad_alloc&) {
    reason = "memory is short";
    return false;
  }
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD got = 0;
    const DWORD part = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, size_t{1} << 24));
    if (!ReadFile(file.get(), bytes.data() + done, part, &got, nullptr)) {
      reason = "cannot read the picture: " + ErrorText(GetLastError());
      return false;
    }
    // The file ended before its recorded size: done counts the bytes that came, and the resize
    // below cuts off the rest.
    if (got == 0) break;
    done += got;
  }
  bytes.resize(done);  // a file that shrank meanwhile: the decoder finds it short
  return true;
}

bool EndsWith(const std::wstring& path, const wchar_t* ending) {
  const size_t length = wcslen(ending);
  // The length test comes first, or the subtraction would wrap for a path shorter than the ending.
  return path.size() >= length && _wcsicmp(path.c_str() + path.size() - length, ending) == 0;
}

}  // namespace

bool DecodeForRendition(const Original& original, picture::Picture& out, std::vector<uint8_t>& exif,
                        std::string& reason) {
  const bool webp = EndsWith(original.path, L".webp");
  const bool heif = EndsWith(original.path, L".heic") || EndsWith(original.path, L".heif") ||
                    EndsWith(original.path, L".avif");
  if (!webp && !heif) {
    reason = "no decoder for this picture type";
    return false;
  }
  std::vector<uint8_t> bytes;
  if (!ReadWhole(original, bytes, reason)) return false;
  // Without this, a refusal left by an earlier picture could be reported for this one.
  picture::ClearRefusal();
  if (webp ? DecodeWebp(bytes.data(), bytes.size(), out) : DecodeHeif(bytes.data(), bytes.size(), out, exif))
    return true;
  reason = *picture::LastRefusal() ? picture::LastRefusal() : "no picture";
  return false;
}

}  // namespace renditions
