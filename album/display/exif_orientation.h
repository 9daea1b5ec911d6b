// The EXIF facts of a JPEG photo the display uses: its orientation (how the
// stored pixels must be turned so that the picture stands the way it was
// taken) and the date it was taken.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace album_display {

// Portable apart from OrientationFromFile, so that the parser also builds
// natively for the sanitizers and the fuzzer.

// Orientation values 1 to 8 as EXIF defines them; 1 is "as stored".
constexpr int OrientationNormal = 1;

// Whether the orientation turns the picture a quarter: 5 to 8 swap its
// width and height as shown.
constexpr bool OrientationSwapsSides(int orientation) { return orientation >= 5 && orientation <= 8; }

// Reads tag 0x0112 from IFD0 of a TIFF block (the payload of an APP1 "Exif"
// segment after its six-byte signature), either byte order. Returns 1 when
// the block is malformed or carries no valid orientation.
int OrientationFromTiff(const uint8_t* tiff, size_t size);

// Walks the JPEG markers in data up to the start of the scan and reads the
// orientation of the first APP1 "Exif" segment; 1 when there is none.
int OrientationFromJpeg(const uint8_t* data, size_t size);

// The JPEG thumbnail a camera stores in IFD1 of a TIFF block (tags 0x0201,
// where it starts, and 0x0202, its length): where its bytes lie inside the
// block. False when there is none, when IFD1 says it is not JPEG (tag 0x0103
// other than 6), or when the bytes do not lie wholly inside the block or do
// not start as a JPEG stream.
bool ThumbnailFromTiff(const uint8_t* tiff, size_t size, const uint8_t*& thumbnail, size_t& thumbnailSize);

// The same from the first APP1 "Exif" segment of JPEG data.
bool ThumbnailFromJpeg(const uint8_t* data, size_t size, const uint8_t*& thumbnail, size_t& thumbnailSize);

// When the photo was taken (EXIF DateTimeOriginal, local time as the camera
// kept it).
struct PhotoDate {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// Reads tag 0x9003 from the Exif IFD that IFD0 points to (tag 0x8769) in a
// TIFF block: "YYYY:MM:DD HH:MM:SS". False when the block is malformed or
// carries no valid date (a month 1 to 12, a day 1 to 31, a time within a day).
bool DateTakenFromTiff(const uint8_t* tiff, size_t size, PhotoDate& date);

// The same from the first APP1 "Exif" segment of JPEG data.
bool DateTakenFromJpeg(const uint8_t* data, size_t size, PhotoDate& date);

// The picture's own title, blanks around it trimmed: EXIF ImageDescription
// (tag 0x010E of IFD0; UTF-8, or else Latin-1), else the title that Windows
// Explorer writes (XPTitle, tag 0x9C9B, UTF-16). A description that is blank
// or a camera's stock text ("OLYMPUS DIGITAL CAMERA" and the like) is no
// title. False when there is none.
bool TitleFromTiff(const uint8_t* tiff, size_t size, std::wstring& title);

// The dc:title of an XMP packet (its first language alternative).
bool TitleFromXmp(const uint8_t* xmp, size_t size, std::wstring& title);

// The first found of those in the JPEG's first APP1 "Exif" segment, then its
// XMP segment.
bool TitleFromJpeg(const uint8_t* data, size_t size, std::wstring& title);

// What the JPEG file at path tells: its orientation (1 for anything that is
// not a readable JPEG file with an orientation), and whether it carries the
// date it was taken. A WebP file (".webp") tells its date from its EXIF
// chunk, and no orientation.
struct PhotoFacts {
  int orientation = OrientationNormal;
  bool dated = false;
  PhotoDate taken;
  std::wstring title;  // empty when it has none
};
PhotoFacts PhotoFactsFromFile(const wchar_t* path);

// The orientation alone.
int OrientationFromFile(const wchar_t* path);

}  // namespace album_display
