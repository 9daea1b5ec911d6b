// The album decoders from files, by type code, and TIFF through the
// platform's imaging component.
#include <windows.h>
#include <objbase.h>
#include <wincodec.h>

#include <filesystem>
#include <fstream>

#include "fixtures.h"
#include "pellmar/saver_libraries.h"
#include "wic_writer.h"

using namespace album_decoders;
using namespace fixtures;

namespace {

// The names are fixed and the folder is shared, so a file left behind by an aborted run is met
// again; WriteFile truncates it before writing.
std::string TempPath(const char* name) {
  return (std::filesystem::temp_directory_path() / name).string();
}

// Returning destroys the stream, which flushes and closes it, so a decoder can open the complete
// file straight away. A failed write is not reported here and would show up as a failed decode.
void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Writes the 5 x 3 reference picture as a 24-bit TIFF with WIC's encoder.
bool WriteReferenceTiff(const std::string& path) {
  Bytes pixels;
  // Blue goes first, and rows run top-down without padding: 5 pixels of 3 bytes make 15 bytes a
  // row, 45 for the picture.
  for (uint32_t y = 0; y < H; ++y)
    for (uint32_t x = 0; x < W; ++x) Put8(pixels, Ref(x, y).b), Put8(pixels, Ref(x, y).g), Put8(pixels, Ref(x, y).r);
  return WriteWithWic(GUID_ContainerFormatTiff, std::wstring(path.begin(), path.end()), W, H, pixels);
}

class AlbumPictureFiles : public testing::Test {
 protected:
  // SUCCEEDED also accepts S_FALSE, the answer when COM was already initialised on this thread;
  // that too has to be balanced by the CoUninitialize in TearDown.
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))); }
  void TearDown() override { CoUninitialize(); }
};

TEST_F(AlbumPictureFiles, EachTypeCodeDecodesItsFile) {
  const auto rgb = [](uint32_t x, uint32_t y) { return Bgr24(Ref(x, y)); };
  const std::string tif = TempPath("album picture.tif");
  ASSERT_TRUE(WriteReferenceTiff(tif));
  struct Case {
    int type;
    const char* name;
    Bytes bytes;  // empty: already written
    Expected want;
  };
  const Expected ref = Expect(W, H, Ref);
  const Case cases[] = {
      {AlbumPictureBmp, "album picture.bmp", Bmp({.pixels = BmpRows(W, H, 24, false, rgb)}), ref},
      {AlbumPictureTif, "album picture.tif", {}, ref},
      {AlbumPicturePcx, "album picture.pcx",
       Pcx({.planes = 3, .scanline = [](uint32_t y) {
              // Five pixels round up to an even 6 bytes per plane, so red, green and blue start at
              // 0, 6 and 12 and the line takes 18 bytes.
              Bytes line(18, 0);
              for (uint32_t x = 0; x < W; ++x) line[x] = Ref(x, y).r, line[6 + x] = Ref(x, y).g, line[12 + x] = Ref(x, y).b;
              return line;
            }}),
       ref},
      {AlbumPictureTga, "album picture.tga", Tga({.values = [&] {
                                                  std::vector<uint32_t> v;
                                                  // Bottom row first. Testing y before the decrement
                                                  // gives 2, 1, 0 and then stops; an unsigned y >= 0
                                                  // would not end.
                                                  for (uint32_t y = H; y-- > 0;)
                                                    for (uint32_t x = 0; x < W; ++x) v.push_back(rgb(x, y));
                                                  return v;
                                                }()}),
       ref},
      // The larger resolutions after the base image are never read.
      {AlbumPicturePcd, "album picture.pcd", Pcd(0, 3 << 20), Expect(768, 512, [](uint32_t x, uint32_t y) {
         // One chroma sample covers 2 x 2 pixels, so the single byte that Pcd changes colours four
         // of them.
         return x < 2 && y < 2 ? PcdMarker : PcdGrey;
       })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = TempPath(c.name);
    if (!c.bytes.empty()) WriteFile(path, c.bytes);
    picture::Picture got;
    ASSERT_TRUE(DecodeFileByTypeCode(c.type, path.c_str(), got));
    ExpectPicture(got, c.want);
    // The same file under an unused type code, and a missing file, give nothing.
    for (int unused : {3, 5, 7, -1}) EXPECT_FALSE(DecodeFileByTypeCode(unused, path.c_str(), got));
    EXPECT_FALSE(DecodeFileByTypeCode(c.type, (path + ".gone").c_str(), got));
    // got held the decoded picture before the failing calls, so finding it empty shows that a
    // failure clears the output.
    EXPECT_TRUE(got.empty());
    std::filesystem::remove(path);
  }
  picture::Picture none;
  EXPECT_FALSE(DecodeFileByTypeCode(AlbumPictureBmp, nullptr, none));
}

TEST_F(AlbumPictureFiles, WrongContentForTheTypeCodeGivesNoPicture) {
  const std::string path = TempPath("album picture wrong.bmp");
  // Fifteen valid TGA pixels under a .bmp name: the decoders listed below must judge by content,
  // not by the extension.
  WriteFile(path, Tga({.values = std::vector<uint32_t>(W * H, 0x123456)}));
  picture::Picture got;
  for (int type : {AlbumPictureBmp, AlbumPicturePcx, AlbumPicturePcd}) {
    EXPECT_FALSE(DecodeFileByTypeCode(type, path.c_str(), got)) << type;
    EXPECT_TRUE(got.empty());
  }
  std::filesystem::remove(path);
}

}  // namespace
