// The picture types the saver shows and what decodes each. Portable (no
// Win32), so that the album library's text reader uses it in its native
// build too; part of the interface in saver_libraries.h.
#pragma once

// AlbumPictureType codes of PD_READALBUM.
enum AlbumPictureType : int {
  AlbumPictureBmp = 0,
  AlbumPictureTif = 1,
  AlbumPicturePcx = 2,
  AlbumPictureTga = 4,
  AlbumPicturePcd = 6,
};

// The picture types the saver shows, by file ending, and what decodes each:
// the album library's PD_READALBUM with its type code, the saver's own JPEG
// loader, or the image-loader library's entry point of that name. The saver
// compares the path's last four characters, upper case, in this order; the
// album library and the album maker take the same endings in any case.
enum class PictureDecoder { ReadAlbum, Gif, Jpeg, Lvf, Png, Psd, Fpx };
struct PictureType {
  const char* ending;
  PictureDecoder decoder;
  int albumPictureType;          // for ReadAlbum
  const char* imageLoaderEntry;  // for the image loader's types
};
inline constexpr PictureType PictureTypes[] = {
    {".BMP", PictureDecoder::ReadAlbum, AlbumPictureBmp, nullptr},
    {".TIF", PictureDecoder::ReadAlbum, AlbumPictureTif, nullptr},
    {".PCX", PictureDecoder::ReadAlbum, AlbumPicturePcx, nullptr},
    {".GIF", PictureDecoder::Gif, 0, "KoLoadGifFile"},
    {".TGA", PictureDecoder::ReadAlbum, AlbumPictureTga, nullptr},
    {".JPG", PictureDecoder::Jpeg, 0, nullptr},
    {".PCD", PictureDecoder::ReadAlbum, AlbumPicturePcd, nullptr},
    {".LVF", PictureDecoder::Lvf, 0, "KoLoadLvfFile"},
    {".PNG", PictureDecoder::Png, 0, "KoLoadPngFile"},
    {".PSD", PictureDecoder::Psd, 0, "KoLoadPsdFile"},
    {".FPX", PictureDecoder::Fpx, 0, "KoLoadFpxFile"},
};

// The one look-up of an ending in the table: the first type, in the table's
// order, whose ending equals the four characters at ending, A to Z in either
// case (the endings are ASCII; no other letter is folded, as the saver's
// upper-casing of its ANSI path folds none onto them). The saver passes the
// path's last four characters upper case; the album library and the album
// maker pass a name's last four characters as they stand.
template <typename Char>
constexpr const PictureType* PictureTypeOfEnding(const Char* ending) {
  const auto lower = [](auto c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
  for (const PictureType& type : PictureTypes) {
    bool same = true;
    for (int i = 0; i < 4 && same; ++i) same = lower(ending[i]) == lower(static_cast<Char>(type.ending[i]));
    if (same) return &type;
  }
  return nullptr;
}

// The type of a file by its name's ending; null for a name of fewer than four
// characters or an ending not in the table.
template <typename Char>
constexpr const PictureType* PictureTypeOfName(const Char* name, unsigned long long length) {
  return length < 4 ? nullptr : PictureTypeOfEnding(name + length - 4);
}

// Pictures the table above does not reach, which the album library shows
// through a rendition: a file in its rendition store whose ending the table
// dispatches. SameBytes renditions hold the picture's own bytes under the
// other name (a hard link or a copy, never re-encoded); Decoded ones are the
// picture decoded by the album library and written as a 24-bit BMP, which the
// saver shows exactly as decoded. The saver itself never sees these endings.
enum class RenditionKind { SameBytes, Decoded };
struct RenditionType {
  const char* ending;   // any case
  RenditionKind kind;
  const char* shownAs;  // the rendition's ending, one of the table above
};
inline constexpr RenditionType RenditionTypes[] = {
    {".jpeg", RenditionKind::SameBytes, ".jpg"},
    {".jpe", RenditionKind::SameBytes, ".jpg"},
    {".jfif", RenditionKind::SameBytes, ".jpg"},
    {".tiff", RenditionKind::SameBytes, ".tif"},
    {".webp", RenditionKind::Decoded, ".bmp"},
    {".heic", RenditionKind::Decoded, ".bmp"},
    {".heif", RenditionKind::Decoded, ".bmp"},
    {".avif", RenditionKind::Decoded, ".bmp"},
};
