#include "exif_orientation.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "picture/byte_order.h"
#include "text/utf8.h"

#ifdef _WIN32
#include <windows.h>

#include "win/scoped_handles.h"
#endif

namespace album_display {
namespace {

class TiffReader {
 public:
  TiffReader(const uint8_t* data, size_t size, bool bigEndian) : data_(data), size_(size), big_(bigEndian) {}
  bool Has(uint64_t offset, uint64_t length) const { return offset <= size_ && length <= size_ - offset; }
  uint16_t U16(size_t offset) const { return picture::LoadU16(data_ + offset, big_); }
  uint32_t U32(size_t offset) const { return picture::LoadU32(data_ + offset, big_); }

 private:
  const uint8_t* data_;
  size_t size_;
  bool big_;
};

constexpr uint16_t DescriptionTag = 0x010E;
constexpr uint16_t WindowsTitleTag = 0x9C9B;
constexpr uint16_t OrientationTag = 0x0112;
constexpr uint16_t ExifIfdTag = 0x8769;
constexpr uint16_t DateTakenTag = 0x9003;
constexpr uint16_t CompressionTag = 0x0103;
constexpr uint16_t ThumbnailOffsetTag = 0x0201;
constexpr uint16_t ThumbnailLengthTag = 0x0202;
constexpr uint16_t JpegCompression = 6;
constexpr uint16_t TypeAscii = 2;
constexpr uint16_t TypeShort = 3;
constexpr uint16_t TypeLong = 4;
constexpr uint8_t ExifSignature[6] = {'E', 'x', 'i', 'f', 0, 0};
constexpr uint8_t XmpSignature[] = "http://ns.adobe.com/xap/1.0/";  // with its terminating zero
// Titles longer than this are cut: a caption shows a line at most.
constexpr size_t MaxTitleCharacters = 1024;
// APP segments come first; an orientation further into the file than this is
// not worth reading for.
constexpr size_t HeaderBytesRead = 256 * 1024;

// True when the block starts as a classic TIFF header: "II" or "MM", then 42.
bool IsTiffHeader(const uint8_t* tiff, size_t size) {
  return tiff && size >= 8 && tiff[0] == tiff[1] && (tiff[0] == 'I' || tiff[0] == 'M') &&
         picture::LoadU16(tiff + 2, tiff[0] == 'M') == 42;
}

// The entry with tag in the IFD at offset ifd; its offset, or 0 when absent.
size_t FindEntry(const TiffReader& reader, uint64_t ifd, uint16_t tag) {
  if (!reader.Has(ifd, 2)) return 0;
  const unsigned entries = reader.U16(static_cast<size_t>(ifd));
  if (!reader.Has(ifd + 2, uint64_t{entries} * 12)) return 0;
  for (unsigned i = 0; i < entries; ++i) {
    const size_t entry = static_cast<size_t>(ifd + 2 + uint64_t{i} * 12);
    if (reader.U16(entry) == tag) return entry;
  }
  return 0;
}

}  // namespace

int OrientationFromTiff(const uint8_t* tiff, size_t size) {
  if (!IsTiffHeader(tiff, size)) return OrientationNormal;
  const TiffReader reader(tiff, size, tiff[0] == 'M');
  const size_t entry = FindEntry(reader, reader.U32(4), OrientationTag);
  if (!entry || reader.U16(entry + 2) != TypeShort || reader.U32(entry + 4) < 1) return OrientationNormal;
  const unsigned value = reader.U16(entry + 8);
  return value >= 1 && value <= 8 ? static_cast<int>(value) : OrientationNormal;
}

namespace {

// The payload of the first APP1 segment before the scan that starts with
// signature, after the signature; false when there is none.
bool FindApp1(const uint8_t* data, size_t size, const uint8_t* signature, size_t signatureSize,
              const uint8_t*& found, size_t& foundSize) {
  if (!data || size < 4 || data[0] != 0xFF || data[1] != 0xD8) return false;
  size_t at = 2;
  while (at + 4 <= size) {
    if (data[at] != 0xFF) return false;
    const uint8_t marker = data[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length
      at += 2;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) return false;  // scan or end: no more headers
    const size_t length = picture::LoadU16BE(data + at + 2);
    if (length < 2 || length > size - at - 2) return false;
    const uint8_t* payload = data + at + 4;
    const size_t payloadSize = length - 2;
    if (marker == 0xE1 && payloadSize >= signatureSize && std::memcmp(payload, signature, signatureSize) == 0) {
      found = payload + signatureSize;
      foundSize = payloadSize - signatureSize;
      return true;
    }
    at += 2 + length;
  }
  return false;
}

// The TIFF block of the first APP1 "Exif" segment before the scan; false when
// there is none.
bool FindExifTiff(const uint8_t* data, size_t size, const uint8_t*& tiff, size_t& tiffSize) {
  return FindApp1(data, size, ExifSignature, sizeof ExifSignature, tiff, tiffSize);
}

int Digits(const uint8_t* text, int count) {
  int value = 0;
  for (int i = 0; i < count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

namespace {

bool IsBlankCharacter(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == 0; }

// Trims blanks and stray terminators; false when nothing is left, or when
// the text is what cameras write when the user wrote nothing.
bool KeepTitle(std::wstring text, std::wstring& title) {
  if (text.size() > MaxTitleCharacters) text.resize(MaxTitleCharacters);
  size_t first = 0, end = text.size();
  while (first < end && IsBlankCharacter(text[first])) ++first;
  while (end > first && IsBlankCharacter(text[end - 1])) --end;
  text = text.substr(first, end - first);
  static const wchar_t* const StockTexts[] = {L"OLYMPUS DIGITAL CAMERA", L"SONY DSC", L"DIGITAL CAMERA",
                                               L"default", L"Exif_JPEG_PICTURE", L"DCIM"};
  for (const wchar_t* stock : StockTexts)
    if (text == stock) return false;
  if (text.empty()) return false;
  title = std::move(text);
  return true;
}

// Bytes as UTF-8 when they are valid UTF-8, else as Latin-1.
std::wstring TextOfBytes(const uint8_t* bytes, size_t size) {
  const std::string_view view(reinterpret_cast<const char*>(bytes), size);
  std::wstring text;
  if (unicode::FromUtf8(view, text)) return text;
  text.clear();
  for (uint8_t b : view) text.push_back(static_cast<wchar_t>(b));
  return text;
}

// XML's five named entities and numeric references, for a title's text.
std::wstring XmlText(std::string_view raw) {
  std::string plain;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '&') {
      plain += raw[i];
      continue;
    }
    const size_t end = raw.find(';', i);
    if (end == std::string_view::npos || end - i > 10) {
      plain += raw[i];
      continue;
    }
    const std::string_view name = raw.substr(i + 1, end - i - 1);
    static const struct { std::string_view name; char c; } Named[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    bool done = false;
    for (const auto& n : Named)
      if (name == n.name) plain += n.c, done = true;
    if (!done && name.size() > 1 && name[0] == '#') {
      const bool hex = name[1] == 'x' || name[1] == 'X';
      uint32_t code = 0;
      bool ok = name.size() > (hex ? 2u : 1u);
      for (char c : name.substr(hex ? 2 : 1)) {
        const int digit = c >= '0' && c <= '9' ? c - '0'
                          : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0 || code > 0x10FFFF) ok = false;
        else code = code * (hex ? 16 : 10) + digit;
      }
      if (ok && code > 0 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF)) {
        std::wstring one;
        one.push_back(static_cast<wchar_t>(code));  // beyond U+FFFF in UTF-16 below
        if (code > 0xFFFF && sizeof(wchar_t) == 2) {
          one.clear();
          one.push_back(static_cast<wchar_t>(0xD800 + ((code - 0x10000) >> 10)));
          one.push_back(static_cast<wchar_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
        }
        plain += unicode::ToUtf8(one);
        done = true;
      }
    }
    if (!done) {
      plain += raw[i];
      continue;
    }
    i = end;
  }
  return TextOfBytes(reinterpret_cast<const uint8_t*>(plain.data()), plain.size());
}

}  // namespace

bool TitleFromTiff(const uint8_t* tiff, size_t size, std::wstring& title) {
  if (!IsTiffHeader(tiff, size)) return false;
  const TiffReader reader(tiff, size, tiff[0] == 'M');
  const uint64_t ifd0 = reader.U32(4);
  // Where an entry's count of unit-byte values lies: in the entry itself up to four bytes.
  auto bytesOf = [&](size_t entry, uint64_t unit, const uint8_t*& bytes, size_t& count) {
    const uint64_t total = uint64_t{reader.U32(entry + 4)} * unit;
    const uint64_t at = total <= 4 ? entry + 8 : reader.U32(entry + 8);
    if (total == 0 || !reader.Has(at, total)) return false;
    bytes = tiff + at;
    count = static_cast<size_t>(total);
    return true;
  };
  const uint8_t* bytes = nullptr;
  size_t count = 0;
  if (const size_t entry = FindEntry(reader, ifd0, DescriptionTag);
      entry && reader.U16(entry + 2) == TypeAscii && bytesOf(entry, 1, bytes, count) &&
      KeepTitle(TextOfBytes(bytes, strnlen(reinterpret_cast<const char*>(bytes), count)), title))
    return true;
  // XPTitle: BYTE values holding UTF-16 little-endian text, whatever the block's byte order.
  if (const size_t entry = FindEntry(reader, ifd0, WindowsTitleTag);
      entry && reader.U16(entry + 2) == 1 && bytesOf(entry, 1, bytes, count)) {
    std::wstring text;
    for (size_t i = 0; i + 1 < count; i += 2) {
      const wchar_t unit = static_cast<wchar_t>(bytes[i] | bytes[i + 1] << 8);
      if (unit == 0) break;
      text.push_back(unit);
    }
    return KeepTitle(std::move(text), title);
  }
  return false;
}

bool TitleFromXmp(const uint8_t* xmp, size_t size, std::wstring& title) {
  const std::string_view packet(reinterpret_cast<const char*>(xmp), xmp ? size : 0);
  const size_t open = packet.find("<dc:title");
  if (open == std::string_view::npos) return false;
  const size_t close = packet.find("</dc:title>", open);
  if (close == std::string_view::npos) return false;
  const std::string_view inside = packet.substr(open, close - open);
  const size_t item = inside.find("<rdf:li");
  if (item == std::string_view::npos) return false;
  const size_t start = inside.find('>', item);
  const size_t end = start == std::string_view::npos ? start : inside.find('<', start);
  if (end == std::string_view::npos || inside[start - 1] == '/') return false;
  return KeepTitle(XmlText(inside.substr(start + 1, end - start - 1)), title);
}

bool TitleFromJpeg(const uint8_t* data, size_t size, std::wstring& title) {
  const uint8_t* found = nullptr;
  size_t foundSize = 0;
  if (FindExifTiff(data, size, found, foundSize) && TitleFromTiff(found, foundSize, title)) return true;
  return FindApp1(data, size, XmpSignature, sizeof XmpSignature, found, foundSize) &&
         TitleFromXmp(found, foundSize, title);
}

int OrientationFromJpeg(const uint8_t* data, size_t size) {
  const uint8_t* tiff = nullptr;
  size_t tiffSize = 0;
  return FindExifTiff(data, size, tiff, tiffSize) ? OrientationFromTiff(tiff, tiffSize) : OrientationNormal;
}

bool DateTakenFromTiff(const uint8_t* tiff, size_t size, PhotoDate& date) {
  if (!IsTiffHeader(tiff, size)) return false;
  const TiffReader reader(tiff, size, tiff[0] == 'M');
  const size_t pointer = FindEntry(reader, reader.U32(4), ExifIfdTag);
  if (!pointer || reader.U16(pointer + 2) != TypeLong) return false;
  const size_t entry = FindEntry(reader, reader.U32(pointer + 8), DateTakenTag);
  // "YYYY:MM:DD HH:MM:SS" and its terminating zero: 20 ASCII characters, stored elsewhere.
  if (!entry || reader.U16(entry + 2) != TypeAscii || reader.U32(entry + 4) < 19) return false;
  const uint64_t at = reader.U32(entry + 8);
  if (!reader.Has(at, 19)) return false;
  const uint8_t* text = tiff + at;
  if (text[4] != ':' || text[7] != ':' || text[10] != ' ' || text[13] != ':' || text[16] != ':') return false;
  PhotoDate read{Digits(text, 4),      Digits(text + 5, 2),  Digits(text + 8, 2),
                 Digits(text + 11, 2), Digits(text + 14, 2), Digits(text + 17, 2)};
  if (read.year < 1 || read.month < 1 || read.month > 12 || read.day < 1 || read.day > 31 || read.hour < 0 ||
      read.hour > 23 || read.minute < 0 || read.minute > 59 || read.second < 0 || read.second > 60)
    return false;
  date = read;
  return true;
}

bool DateTakenFromJpeg(const uint8_t* data, size_t size, PhotoDate& date) {
  const uint8_t* tiff = nullptr;
  size_t tiffSize = 0;
  return FindExifTiff(data, size, tiff, tiffSize) && DateTakenFromTiff(tiff, tiffSize, date);
}

namespace {

// The value of a one-element SHORT or LONG entry; false when it is neither.
bool ReadNumber(const TiffReader& reader, size_t entry, uint32_t& value) {
  if (reader.U32(entry + 4) != 1) return false;
  const uint16_t type = reader.U16(entry + 2);
  if (type == TypeShort) value = reader.U16(entry + 8);
  else if (type == TypeLong) value = reader.U32(entry + 8);
  else return false;
  return true;
}

}  // namespace

bool ThumbnailFromTiff(const uint8_t* tiff, size_t size, const uint8_t*& thumbnail, size_t& thumbnailSize) {
  if (!IsTiffHeader(tiff, size)) return false;
  const TiffReader reader(tiff, size, tiff[0] == 'M');
  // IFD1 follows IFD0's entries' link to the next directory.
  const uint64_t ifd0 = reader.U32(4);
  if (!reader.Has(ifd0, 2)) return false;
  const uint64_t link = ifd0 + 2 + uint64_t{reader.U16(static_cast<size_t>(ifd0))} * 12;
  if (!reader.Has(link, 4)) return false;
  const uint64_t ifd1 = reader.U32(static_cast<size_t>(link));
  if (ifd1 == 0) return false;
  uint32_t compression = JpegCompression, offset = 0, length = 0;
  const size_t compressionEntry = FindEntry(reader, ifd1, CompressionTag);
  if (compressionEntry && !ReadNumber(reader, compressionEntry, compression)) return false;
  const size_t offsetEntry = FindEntry(reader, ifd1, ThumbnailOffsetTag);
  const size_t lengthEntry = FindEntry(reader, ifd1, ThumbnailLengthTag);
  if (compression != JpegCompression || !offsetEntry || !lengthEntry || !ReadNumber(reader, offsetEntry, offset) ||
      !ReadNumber(reader, lengthEntry, length) || length < 4 || !reader.Has(offset, length))
    return false;
  if (tiff[offset] != 0xFF || tiff[offset + 1] != 0xD8) return false;
  thumbnail = tiff + offset;
  thumbnailSize = length;
  return true;
}

bool ThumbnailFromJpeg(const uint8_t* data, size_t size, const uint8_t*& thumbnail, size_t& thumbnailSize) {
  const uint8_t* tiff = nullptr;
  size_t tiffSize = 0;
  return FindExifTiff(data, size, tiff, tiffSize) && ThumbnailFromTiff(tiff, tiffSize, thumbnail, thumbnailSize);
}

#ifdef _WIN32
namespace {

bool ReadAt(HANDLE file, uint64_t offset, void* out, DWORD count) {
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(offset);
  DWORD got = 0;
  return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && ReadFile(file, out, count, &got, nullptr) && got == count;
}

// A WebP file's EXIF chunk (usually after the picture data) gives the date;
// its orientation is not applied (the picture is shown as its decoder gives
// it). At most this many chunks are walked, and an EXIF chunk is read only
// up to the size a JPEG's may have.
constexpr int MaxWebpChunksWalked = 64;
void WebpFacts(HANDLE file, PhotoFacts& facts) {
  uint8_t riff[12];
  if (!ReadAt(file, 0, riff, sizeof riff) || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WEBP", 4) != 0)
    return;
  uint64_t at = 12;
  for (int chunk = 0; chunk < MaxWebpChunksWalked; ++chunk) {
    uint8_t header[8];
    if (!ReadAt(file, at, header, sizeof header)) return;
    const uint32_t length = uint32_t{header[4]} | uint32_t{header[5]} << 8 | uint32_t{header[6]} << 16 |
                            uint32_t{header[7]} << 24;
    if (std::memcmp(header, "EXIF", 4) == 0) {
      if (length > 65535) return;
      std::vector<uint8_t> exif(length);
      if (!ReadAt(file, at + 8, exif.data(), length)) return;
      const uint8_t* tiff = exif.data();
      size_t tiffSize = exif.size();
      if (tiffSize >= 6 && std::memcmp(tiff, "Exif\0\0", 6) == 0) {
        tiff += 6;
        tiffSize -= 6;
      }
      facts.dated = DateTakenFromTiff(tiff, tiffSize, facts.taken);
      return;
    }
    at += 8 + uint64_t{length} + (length & 1);
  }
}

}  // namespace

PhotoFacts PhotoFactsFromFile(const wchar_t* path) {
  PhotoFacts facts;
  if (!path || !*path) return facts;
  const win::FileHandle file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file.valid()) return facts;
  if (const size_t length = wcslen(path); length >= 5 && _wcsicmp(path + length - 5, L".webp") == 0) {
    WebpFacts(file.get(), facts);
    return facts;
  }
  // Only a JPEG file is worth reading further than its first two bytes.
  std::vector<uint8_t> head(HeaderBytesRead);
  DWORD got = 0, more = 0;
  const bool read = ReadFile(file.get(), head.data(), 2, &got, nullptr) && got == 2 && head[0] == 0xFF &&
                    head[1] == 0xD8 && ReadFile(file.get(), head.data() + 2, HeaderBytesRead - 2, &more, nullptr);
  if (!read) return facts;
  const uint8_t* tiff = nullptr;
  size_t tiffSize = 0;
  if (!FindExifTiff(head.data(), got + more, tiff, tiffSize)) {
    TitleFromJpeg(head.data(), got + more, facts.title);  // an XMP title alone
    return facts;
  }
  facts.orientation = OrientationFromTiff(tiff, tiffSize);
  facts.dated = DateTakenFromTiff(tiff, tiffSize, facts.taken);
  TitleFromJpeg(head.data(), got + more, facts.title);
  return facts;
}

int OrientationFromFile(const wchar_t* path) { return PhotoFactsFromFile(path).orientation; }
#endif

}  // namespace album_display
