// The rendition store: a folder under the user's local application data that
// holds, for pictures the saver cannot open by their own path, a file it can
// (the same bytes under a name its table dispatches, or the picture decoded
// into a BMP), always at a path within 127 ANSI characters. Several
// processes (preview, full-screen saver, album maker) may use one store at
// once: each writes under a temporary name of its own and renames, so a
// rendition is either whole or absent.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pellmar/picture_types.h"
#include "picture/picture.h"

namespace renditions {

// An original picture as it is on disk now.
struct Original {
  std::wstring path;
  uint64_t size = 0;
  uint64_t writeTime = 0;  // FILETIME ticks
  bool readOnly = false;
};

// False when the path names no file (gone, or a folder).
bool DescribeOriginal(const std::wstring& path, Original& original);

// Decodes an original of a Decoded type into a picture, and its EXIF block
// (a TIFF block, orientation "as stored") when it has one: false with a
// short reason when it gives no picture.
using DecodeOriginal = bool (*)(const Original& original, picture::Picture& out, std::vector<uint8_t>& exif,
                                std::string& reason);

// The store keeps its renditions within this many bytes (hard links, which
// take no room of their own, are not counted), dropping the least recently
// shown first: about sixty 12-megapixel pictures, or a few hundred copies of
// phone photos.
constexpr uint64_t DefaultMaxStoreBytes = uint64_t{2} << 30;

// "Renditions" in the product's folder of the user's local application data
// (win::LocalDataFolder), made when missing; empty when it cannot be.
std::wstring DefaultStoreFolder();

class RenditionStore {
 public:
  explicit RenditionStore(std::wstring folder, uint64_t maxBytes = DefaultMaxStoreBytes);

  // Creates the folder when needed and finds its ANSI form (its own path, or
  // its short form): false with a reason when there is none within 127
  // characters with room for a rendition's name.
  bool Open(std::string& reason);
  bool opened() const { return !ansiFolder_.empty(); }

  // The name of the original's rendition, and its full paths.
  static std::string NameOf(const Original& original, const char* shownAs);
  std::wstring WidePathOf(const std::string& name) const;
  std::string AnsiPathOf(const std::string& name) const;

  // True when the rendition is there (made by this process or another).
  bool Has(const std::string& name) const;

  // The name of the file that carries a decoded rendition's EXIF block for
  // the caption (a JPEG file of that one segment), when the original has one.
  static std::string FactsNameOf(const std::string& name) { return name + ".exif"; }

  // Makes the rendition atomically: a hard link to the original where the
  // volume allows (and the original is not read-only), else a copy, for
  // SameBytes; the decoded picture as a 24-bit BMP for Decoded. The
  // original's older renditions go. False with a reason ("the disk is full",
  // "access denied", ...) when it cannot be made; nothing half-written stays.
  // bytesTaken: the room the rendition takes (0 for a link).
  bool Make(const Original& original, RenditionKind kind, const std::string& name, DecodeOriginal decode,
            std::string& reason, uint64_t* bytesTaken = nullptr);

  // Removes every rendition of the picture at that path (it is gone).
  void DropAll(const std::wstring& originalPath);

  // Records that the rendition was shown now (its last-write time; a hard
  // link's times are the original's, so those are left alone).
  void MarkShown(const std::string& name);

  // Drops the least recently shown renditions while the store holds more
  // than its bound, and temporary files left by a process that ended
  // mid-write. Returns the bytes counted after trimming.
  uint64_t Trim();

  const std::wstring& folder() const { return folder_; }
  uint64_t maxBytes() const { return maxBytes_; }

 private:
  bool WriteBitmapFile(const std::wstring& path, const picture::Picture& picture, std::string& reason) const;
  void WriteFacts(const std::string& name, const std::vector<uint8_t>& exif) const;
  void DropOthers(const std::string& prefix, const std::string& keep) const;

  std::wstring folder_;
  std::string ansiFolder_;
  uint64_t maxBytes_;
};

// A short text for a Win32 error code: "the disk is full (error 112)".
std::string ErrorText(DWORD error);

}  // namespace renditions
