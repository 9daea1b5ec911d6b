// A picture's own title for its caption: EXIF ImageDescription, the title
// Windows Explorer writes (XPTitle), or the XMP title, the first found.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "exif_orientation.h"
#include "jpeg_fixtures.h"

namespace album_display {
namespace {

// Tiff() turns each Entry into a twelve-byte directory record: tag, type, count, then four bytes
// that hold either the value itself or its offset in the block.
struct Entry {
  uint16_t tag, type;
  std::vector<uint8_t> value;  // count = value.size() for the byte types used here
};

// A little-endian TIFF block whose IFD0 holds the entries, values over four
// bytes stored after it.
std::vector<uint8_t> Tiff(const std::vector<Entry>& entries) {
  // Byte order "II", the number 42 and the offset 8, so the directory starts right behind this
  // eight-byte header.
  std::vector<uint8_t> out = {'I', 'I', 42, 0, 8, 0, 0, 0};
  auto u16 = [](std::vector<uint8_t>& b, unsigned v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)}); };
  auto u32 = [](std::vector<uint8_t>& b, uint32_t v) {
    b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
  };
  u16(out, static_cast<unsigned>(entries.size()));
  // Offset of the first byte behind the directory: header, two-byte entry count, twelve bytes an
  // entry and the four-byte link to the next directory. One entry gives 8 + 2 + 12 + 4 = 26.
  uint32_t data = static_cast<uint32_t>(8 + 2 + entries.size() * 12 + 4);
  std::vector<uint8_t> after;
  for (const Entry& e : entries) {
    u16(out, e.tag), u16(out, e.type), u32(out, static_cast<uint32_t>(e.value.size()));
    // Ascii("Sea") is exactly four bytes with its terminator and still goes inside the entry.
    // Shorter values are padded with zeros, because the field has a fixed width.
    if (e.value.size() <= 4) {
      std::vector<uint8_t> inline4 = e.value;
      inline4.resize(4);
      out.insert(out.end(), inline4.begin(), inline4.end());
    } else {
      // The offset must be taken before the value is appended. With two entries data is 38, so
      // "First" (six bytes with its zero) lies at 38 and the next value at 44.
      u32(out, data + static_cast<uint32_t>(after.size()));
      after.insert(after.end(), e.value.begin(), e.value.end());
    }
  }
  // A zero link ends the chain of directories. Its four bytes are already counted in data, so
  // leaving it out would shift every stored value.
  u32(out, 0);
  out.insert(out.end(), after.begin(), after.end());
  return out;
}

// The closing zero is part of the value and therefore of the count, as TIFF asks for text of this
// type.
std::vector<uint8_t> Ascii(const std::string& text) {
  std::vector<uint8_t> bytes(text.begin(), text.end());
  bytes.push_back(0);
  return bytes;
}

// Writes one 16-bit unit for each wchar_t, low byte first, so it suits only characters up to
// U+FFFF, which all the titles here are.
std::vector<uint8_t> Utf16(const std::wstring& text) {
  std::vector<uint8_t> bytes;
  for (wchar_t c : text) bytes.insert(bytes.end(), {uint8_t(c), uint8_t(c >> 8)});
  bytes.insert(bytes.end(), {0, 0});
  return bytes;
}

constexpr uint16_t Description = 0x010E, WindowsTitle = 0x9C9B, AsciiType = 2, ByteType = 1;

TEST(PhotoTitle, FromTheTiffBlockFirstFound) {
  const struct {
    const char* name;
    std::vector<Entry> entries;
    const wchar_t* title;  // nullptr: none
  } cases[] = {
      {"description", {{Description, AsciiType, Ascii("Harbour at dawn")}}, L"Harbour at dawn"},
      {"description in UTF-8", {{Description, AsciiType, Ascii("Caf\xC3\xA9 \xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0")}},
       L"Caf\u00e9 \u041c\u043e\u0441\u043a\u0432\u0430"},
      {"description in Latin-1", {{Description, AsciiType, Ascii("Caf\xE9")}}, L"Caf\u00e9"},
      {"short description inside the entry", {{Description, AsciiType, Ascii("Sea")}}, L"Sea"},
      {"Explorer's title", {{WindowsTitle, ByteType, Utf16(L"\u6771\u4eac \u591c")}}, L"\u6771\u4eac \u591c"},
      {"description before Explorer's title",
       {{Description, AsciiType, Ascii("First")}, {WindowsTitle, ByteType, Utf16(L"Second")}}, L"First"},
      {"blank description, Explorer's title",
       {{Description, AsciiType, Ascii("          ")}, {WindowsTitle, ByteType, Utf16(L"Second")}}, L"Second"},
      {"a camera's stock text", {{Description, AsciiType, Ascii("OLYMPUS DIGITAL CAMERA         ")}}, nullptr},
      {"nothing", {{0x010F, AsciiType, Ascii("Make")}}, nullptr},
      {"description of the wrong type", {{Description, 7, Ascii("Harbour")}}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> tiff = Tiff(c.entries);
    std::wstring title;
    // A row without a title expects false, and what the call leaves in the string is then not
    // looked at.
    ASSERT_EQ(TitleFromTiff(tiff.data(), tiff.size(), title), c.title != nullptr);
    if (c.title) EXPECT_EQ(title, c.title);
  }
  // A value that runs past the block is no title.
  std::vector<uint8_t> cut = Tiff({{Description, AsciiType, Ascii("Harbour at dawn")}});
  // The value's 16 bytes start at 26 and end at 42. The block now ends at 38 while the directory
  // is whole and still claims all 16.
  cut.resize(cut.size() - 4);
  std::wstring title;
  EXPECT_FALSE(TitleFromTiff(cut.data(), cut.size(), title));
}

TEST(PhotoTitle, FromXmpAndFromTheJpegFile) {
  const std::string packet =
      "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
      "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">"
      "Rock &amp; Roll &#x1F3B8;</rdf:li></rdf:Alt></dc:title></rdf:Description></rdf:RDF></x:xmpmeta>";
  std::wstring title;
  ASSERT_TRUE(TitleFromXmp(reinterpret_cast<const uint8_t*>(packet.data()), packet.size(), title));
  // Both the named entity and the numeric reference are decoded. U+1F3B8 takes two units where
  // wchar_t has 16 bits.
  EXPECT_EQ(title, L"Rock & Roll \U0001F3B8");
  // A title element that is present but has no text counts as no title.
  const std::string empty = "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\"/></rdf:Alt></dc:title>";
  EXPECT_FALSE(TitleFromXmp(reinterpret_cast<const uint8_t*>(empty.data()), empty.size(), title));

  // In a JPEG file: the XMP title when the EXIF block has none.
  std::vector<uint8_t> xmp(reinterpret_cast<const uint8_t*>("http://ns.adobe.com/xap/1.0/"),
                           reinterpret_cast<const uint8_t*>("http://ns.adobe.com/xap/1.0/") + 29);
  // The 29 bytes copied first are the 28 characters of the XMP identifier and its closing zero;
  // the packet must follow them directly.
  xmp.insert(xmp.end(), packet.begin(), packet.end());
  const JpegFixture fixture{.width = 16, .height = 8, .quality = 75, .app1 = xmp};
  const std::vector<uint8_t> jpeg = EncodeJpeg(fixture, FlatSamples(fixture, {128, 128, 128}));
  // The string still holds the same title from the first call, which would let the comparison
  // below pass by itself.
  title.clear();
  ASSERT_TRUE(TitleFromJpeg(jpeg.data(), jpeg.size(), title));
  EXPECT_EQ(title, L"Rock & Roll \U0001F3B8");
}

}  // namespace
}  // namespace album_display
