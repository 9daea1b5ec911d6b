// Real TIFFs at the edge of the data rules, written the way common programs
// write them (Debian's Pillow, ImageMagick's convert, libtiff's tiffcp),
// 4K to 64 megapixels: flat and nearly flat pictures that compress as far as
// their codec goes. Each must decode exactly as Pillow decodes it (16-bit
// samples: their high byte; alpha: over black). Native only: the writers are
// Linux programs; the sanitizers watch the decoder and libtiff meanwhile.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "album_decoders.h"
#include "picture/refusal.h"

namespace {

// Pillow, for writing the sources and for the reference decode.
const char* const Python = "/usr/bin/python3";

// Pillow code that makes the picture `im` and saves it to $OUT with the given options.
std::string Pillow(const std::string& picture, const std::string& save) {
  return std::string(Python) + " -c \"from PIL import Image, ImageDraw; " + picture + "; im.save('$OUT'" + save + ")\"";
}

// The picture kinds (Pillow code leaving the picture in `im`).
const std::string Flat = "im = Image.new('RGB', (3840, 2160), (30, 60, 90))";
const std::string Gradient =
    "im = Image.linear_gradient('L').resize((3840, 2160)).convert('RGB')";
const std::string LogoOnWhite =
    "im = Image.new('RGB', (3840, 2160), 'white'); d = ImageDraw.Draw(im); "
    "d.ellipse((1500, 700, 2300, 1460), fill=(200, 30, 40)); d.rectangle((100, 100, 600, 300), fill=(0, 80, 160))";
const std::string TextPage =  // an A4 page scanned at 600 dpi, 1 bit
    "im = Image.new('1', (4960, 7016), 1); d = ImageDraw.Draw(im); "
    "[d.text((400, 400 + 60 * i), 'Line %d of a scanned page, 600 dpi' % i, fill=0) for i in range(100)]";

struct RealTiff {
  const char* name;
  std::string write;  // a shell command writing $OUT
};

std::vector<RealTiff> RealTiffs() {
  const std::string convert = "/usr/bin/convert", tiffcp = "/usr/bin/tiffcp";
  return {
      {"Pillow deflate, one colour, 4K", Pillow(Flat, ", compression='tiff_adobe_deflate'")},
      {"Pillow deflate, one colour, 8000 x 8000 (64 MP)",
       Pillow("im = Image.new('RGB', (8000, 8000), (250, 250, 250))", ", compression='tiff_adobe_deflate'")},
      {"Pillow LZW, gradient, 4K", Pillow(Gradient, ", compression='tiff_lzw'")},
      {"Pillow PackBits, logo on white, 4K", Pillow(LogoOnWhite, ", compression='packbits'")},
      {"Pillow CCITT G4, scanned text page, 35 MP", Pillow(TextPage, ", compression='group4'")},
      {"tiffcp CCITT G3 2-D of the page", Pillow(TextPage, "") + " && " + tiffcp + " -c g3:2d $OUT $OUT.g3 && mv $OUT.g3 $OUT"},
      {"Pillow grey, deflate, 4K", Pillow(Gradient + ".convert('L')", ", compression='tiff_adobe_deflate'")},
      {"Pillow palette, LZW, 4K", Pillow(LogoOnWhite + "; im = im.convert('P')", ", compression='tiff_lzw'")},
      {"Pillow RGBA (unassociated alpha), deflate",
       Pillow("im = Image.new('RGBA', (300, 200), (200, 100, 50, 128)); ImageDraw.Draw(im).rectangle((10, 10, 90, 90), "
              "fill=(10, 250, 30, 255))",
              ", compression='tiff_adobe_deflate'")},
      {"convert 16-bit RGB, deflate, 4K",
       convert + " -size 3840x2160 gradient:navy-orange -depth 16 -compress zip $OUT"},
      {"convert 16-bit grey, LZW, 4K", convert + " -size 3840x2160 gradient: -colorspace gray -depth 16 -compress lzw $OUT"},
      {"convert LZW, multi-strip, 4K", convert + " -size 3840x2160 gradient:white-teal -compress lzw $OUT"},
      {"convert 1-bit, group4, 4K", convert + " -size 3840x2160 xc:white -fill black -draw 'rectangle 100,100 900,500' "
                                              "-monochrome -compress group4 $OUT"},
      {"tiffcp deflate with predictor, 4K",
       Pillow(Gradient, "") + " && " + tiffcp + " -c zip:2 $OUT $OUT.z && mv $OUT.z $OUT"},
      {"tiffcp tiled LZW with predictor, 4K",
       Pillow(LogoOnWhite, "") + " && " + tiffcp + " -t -w 256 -l 256 -c lzw:2 $OUT $OUT.t && mv $OUT.t $OUT"},
      {"tiffcp tiled, small picture in a 256 x 256 tile",
       Pillow("im = Image.new('RGB', (40, 30), (9, 8, 7))", "") + " && " + tiffcp + " -t -c zip $OUT $OUT.t && mv $OUT.t $OUT"},
      {"tiffcp planar RGB, PackBits, 4K",
       Pillow(LogoOnWhite, "") + " && " + tiffcp + " -p separate -c packbits $OUT $OUT.p && mv $OUT.p $OUT"},
  };
}

// Pillow's decode as RGB rows: 16-bit grey keeps its high byte, alpha is put
// over black with the decoder's rounding.
const char* const ReferenceScript =
    "import sys\n"
    "from PIL import Image\n"
    "im = Image.open(sys.argv[1])\n"
    "if im.mode == 'I;16':\n"
    "    g = im.tobytes('raw', 'I;16')[1::2]\n"
    "    rgb = bytes(b for v in g for b in (v, v, v))\n"
    "elif im.mode == 'RGBA':\n"
    "    d = im.tobytes()\n"
    "    rgb = bytes((d[i + c] * d[i + 3] + 127) // 255 for i in range(0, len(d), 4) for c in range(3))\n"
    "else:\n"
    "    rgb = im.convert('RGB').tobytes()\n"
    "open(sys.argv[2], 'wb').write(rgb)\n"
    "print(im.size[0], im.size[1])\n";

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST(RealTiffs, EachDecodesExactlyAsAnIndependentReaderDoes) {
  char folder[] = "/tmp/real-tiffs-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string tif = std::string(folder) + "/picture.tif", ref = std::string(folder) + "/reference.rgb",
                    script = std::string(folder) + "/reference.py";
  std::ofstream(script) << ReferenceScript;
  for (const RealTiff& c : RealTiffs()) {
    SCOPED_TRACE(c.name);
    std::string command = c.write;
    for (size_t at; (at = command.find("$OUT")) != std::string::npos;) command.replace(at, 4, tif);
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string reference = std::string(Python) + " " + script + " " + tif + " " + ref;
    FILE* pipe = popen(reference.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    unsigned width = 0, height = 0;
    const int fields = std::fscanf(pipe, "%u %u", &width, &height);
    ASSERT_EQ(pclose(pipe), 0);
    ASSERT_EQ(fields, 2);
    const std::vector<uint8_t> want = ReadAll(ref);
    ASSERT_EQ(want.size(), size_t{width} * height * 3);

    picture::FileSource file(tif.c_str());
    picture::Picture got;
    ASSERT_TRUE(album_decoders::DecodeTiff(file, got)) << picture::LastRefusal();
    ASSERT_EQ(got.width, width);
    ASSERT_EQ(got.height, height);
    size_t wrong = 0;
    for (uint32_t y = 0; y < height; ++y) {
      const uint8_t* row = got.row(y);
      const uint8_t* rgb = want.data() + size_t{y} * width * 3;
      for (uint32_t x = 0; x < width; ++x)
        wrong += row[x * 3] != rgb[x * 3 + 2] || row[x * 3 + 1] != rgb[x * 3 + 1] || row[x * 3 + 2] != rgb[x * 3];
    }
    EXPECT_EQ(wrong, 0u) << "pixels differ, of " << size_t{width} * height;
    std::printf("  %-52s %5u x %-5u %9llu bytes: exact\n", c.name, width, height,
                static_cast<unsigned long long>(file.Size()));
  }
  std::system((std::string("rm -rf ") + folder).c_str());
}

}  // namespace
