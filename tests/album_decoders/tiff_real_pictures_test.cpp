// Real TIFFs at the edge of the data rules, written the way common programs
// write them (Debian's Pillow, ImageMagick's convert, libtiff's tiffcp),
// 4K to 64 megapixels: flat and nearly flat pictures that compress as far as
// their codec goes, JPEG-compressed ones as scanners and cameras write them,
// YCbCr and pictures stored turned (the orientation tag). Each must decode
// as Pillow decodes it, turned upright (16-bit samples: their high byte;
// alpha: over black): exactly where the data is lossless, within a small
// mean error where a JPEG or YCbCr conversion rounds its own way. Native
// only: the writers are Linux programs; the sanitizers watch the decoder and
// libtiff meanwhile.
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
  // The mean difference from the reference allowed over all samples; 0: exact.
  double meanError = 0;
};

// Lossy data, or colour conversion with rounding of its own.
constexpr double Lossy = 0.5;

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
      // JPEG data: as RGB, as grey, as YCbCr subsampled 2 x 2, in strips and tiles.
      {"Pillow JPEG, gradient, 4K", Pillow(Gradient, ", compression='jpeg'"), Lossy},
      {"Pillow JPEG, one colour, 8000 x 8000 (64 MP)",
       Pillow("im = Image.new('RGB', (8000, 8000), (250, 250, 250))", ", compression='jpeg'"), Lossy},
      {"Pillow JPEG grey, scanned text page, 35 MP", Pillow(TextPage + "; im = im.convert('L')", ", compression='jpeg'"),
       Lossy},
      {"convert JPEG, gradient, 4K", convert + " -size 3840x2160 gradient:navy-orange -compress JPEG $OUT", Lossy},
      {"tiffcp JPEG (YCbCr 2 x 2), logo on white, 4K",
       Pillow(LogoOnWhite, "") + " && " + tiffcp + " -r 16 -c jpeg $OUT $OUT.j && mv $OUT.j $OUT", Lossy},
      {"tiffcp tiled JPEG (YCbCr 2 x 2), gradient, 4K",
       Pillow(Gradient, "") + " && " + tiffcp + " -t -c jpeg:50 $OUT $OUT.j && mv $OUT.j $OUT", Lossy},
      {"Pillow YCbCr, logo on white, 4K", Pillow(LogoOnWhite + "; im = im.convert('YCbCr')", ""), Lossy},
      {"libtiff YCbCr 2 x 2, LZW, 1023 x 767", std::string(Python) + " $DIR/ycbcr.py $OUT", Lossy},
      {"old-style JPEG (YCbCr 2 x 2), 4K", std::string(Python) + " $DIR/old_jpeg.py $OUT 3840 2160", Lossy},
      {"old-style JPEG (YCbCr 2 x 2), odd size", std::string(Python) + " $DIR/old_jpeg.py $OUT 1023 767", Lossy},
      // Stored turned: a camera's JPEG, and each of the other orientations.
      {"convert JPEG stored on its side (orientation 6), 4K",
       convert + " -size 3840x2160 gradient:navy-orange -orient right-top -compress JPEG $OUT", Lossy},
      {"tiffcp JPEG (YCbCr) stored on its side (orientation 8)",
       Pillow(LogoOnWhite, "") + " && " + tiffcp + " -r 16 -c jpeg $OUT $OUT.j && mv $OUT.j $OUT && /usr/bin/tiffset -s 274 8 $OUT",
       Lossy},
      {"Pillow LZW, orientation 2", Pillow(LogoOnWhite, ", compression='tiff_lzw'") + " && /usr/bin/tiffset -s 274 2 $OUT"},
      {"Pillow LZW, orientation 3", Pillow(LogoOnWhite, ", compression='tiff_lzw'") + " && /usr/bin/tiffset -s 274 3 $OUT"},
      {"Pillow LZW, orientation 4", Pillow(LogoOnWhite, ", compression='tiff_lzw'") + " && /usr/bin/tiffset -s 274 4 $OUT"},
      {"Pillow LZW, orientation 5", Pillow(LogoOnWhite, ", compression='tiff_lzw'") + " && /usr/bin/tiffset -s 274 5 $OUT"},
      {"Pillow LZW, orientation 7", Pillow(LogoOnWhite, ", compression='tiff_lzw'") + " && /usr/bin/tiffset -s 274 7 $OUT"},
      {"tiffcp tiled planar RGBA, orientation 6",
       Pillow("im = Image.new('RGBA', (300, 200), (200, 100, 50, 128)); ImageDraw.Draw(im).rectangle((10, 10, 90, 40), "
              "fill=(10, 250, 30, 255))", "") + " && " + tiffcp +
           " -t -w 64 -l 64 -p separate -c zip $OUT $OUT.t && mv $OUT.t $OUT && /usr/bin/tiffset -s 274 6 $OUT"},
  };
}

// YCbCr subsampled 2 x 2 as a scanner's driver writes it through libtiff
// (none of the programs above writes it): Debian's libtiff through ctypes,
// LZW, 16 rows a strip, an odd size so that the last blocks reach past it.
// Its reference is the picture it was made from (ImageMagick's decode of
// such a file is far off: a mean difference of 110).
const char* const YCbCrWriterScript =
    "import ctypes, sys\n"
    "from PIL import Image, ImageDraw\n"
    "w, h = 1023, 767\n"
    "im = Image.new('RGB', (w, h), 'white'); d = ImageDraw.Draw(im)\n"
    "d.ellipse((300, 200, 700, 600), fill=(200, 30, 40)); d.rectangle((20, 20, 300, 120), fill=(0, 80, 160))\n"
    "y, cb, cr = [b.tobytes() for b in im.convert('YCbCr').split()]\n"
    "lib = ctypes.CDLL('libtiff.so.6')\n"
    "lib.TIFFOpen.restype = ctypes.c_void_p\n"
    "tif = ctypes.c_void_p(lib.TIFFOpen(sys.argv[1].encode(), b'w'))\n"
    "def field(tag, *values):\n"
    "    assert lib.TIFFSetField(tif, tag, *[ctypes.c_int(v) for v in values])\n"
    "# width, height, 8 bits, 3 samples, YCbCr, interleaved, LZW, 2 x 2, 16 rows a strip\n"
    "for tag, values in ((256, [w]), (257, [h]), (258, [8]), (277, [3]), (262, [6]), (284, [1]), (259, [5]),\n"
    "                    (530, [2, 2]), (278, [16])):\n"
    "    field(tag, *values)\n"
    "blocks = []\n"
    "for by in range(0, h, 2):\n"
    "    for bx in range(0, w, 2):\n"
    "        for yy in (by, by + 1):\n"
    "            for xx in (bx, bx + 1):\n"
    "                blocks.append(y[min(yy, h - 1) * w + min(xx, w - 1)])\n"
    "        blocks += [cb[by * w + bx], cr[by * w + bx]]\n"
    "data = bytes(blocks)\n"
    "row = ((w + 1) // 2) * 6\n"
    "for strip in range((h + 15) // 16):\n"
    "    part = data[strip * 8 * row:(strip + 1) * 8 * row]\n"
    "    assert lib.TIFFWriteEncodedStrip(tif, strip, part, len(part)) >= 0\n"
    "lib.TIFFClose(tif)\n"
    "open(sys.argv[1] + '.rgb', 'wb').write(im.tobytes())  # the reference: the picture before it was stored\n";

// Old-style JPEG as early scanner software wrote it (none of the programs
// above writes it): the JPEG stream whole, named by JPEGInterchangeFormat and
// as the one strip, YCbCr 2 x 2. Its reference is the stream decoded as a
// JPEG file by Pillow.
const char* const OldJpegWriterScript =
    "import io, struct, sys\n"
    "from PIL import Image, ImageDraw\n"
    "w, h = int(sys.argv[2]), int(sys.argv[3])\n"
    "im = Image.new('RGB', (w, h), 'white'); d = ImageDraw.Draw(im)\n"
    "d.ellipse((w // 4, h // 4, w // 2, h // 2), fill=(200, 30, 40)); d.rectangle((2, 2, w // 3, h // 5), fill=(0, 80, 160))\n"
    "jpeg = io.BytesIO(); im.save(jpeg, 'JPEG', quality=90, subsampling=2); jpeg = jpeg.getvalue()\n"
    "# width, height, 8 bits x 3, old-style JPEG, YCbCr, the stream as one strip, 3 samples, the whole picture a\n"
    "# strip, its bytes; the stream whole as JPEGInterchangeFormat; 2 x 2 subsampling\n"
    "count = 12\n"
    "at = 8 + 2 + count * 12 + 4\n"
    "bits = at; data = at + 6\n"
    "entries = [(256, 4, 1, w), (257, 4, 1, h), (258, 3, 3, bits), (259, 3, 1, 6), (262, 3, 1, 6), (273, 4, 1, data),\n"
    "           (277, 3, 1, 3), (278, 4, 1, h), (279, 4, 1, len(jpeg)), (513, 4, 1, data), (514, 4, 1, len(jpeg)),\n"
    "           (530, 3, 2, 2 | 2 << 16)]\n"
    "out = b'II*\\0' + struct.pack('<IH', 8, count)\n"
    "for tag, kind, n, value in entries:\n"
    "    out += struct.pack('<HHII', tag, kind, n, value)\n"
    "out += struct.pack('<I', 0) + struct.pack('<HHH', 8, 8, 8) + jpeg\n"
    "open(sys.argv[1], 'wb').write(out)\n"
    "open(sys.argv[1] + '.rgb', 'wb').write(Image.open(io.BytesIO(jpeg)).convert('RGB').tobytes())  # the reference\n";

// Pillow's decode as RGB rows: 16-bit grey keeps its high byte, alpha is put
// over black with the decoder's rounding, and the picture is turned as its
// orientation tag says.
const char* const ReferenceScript =
    "import os, subprocess, sys\n"
    "from PIL import Image\n"
    "im = Image.open(sys.argv[1])\n"
    "if os.path.exists(sys.argv[1] + '.rgb'):  # written with the picture it was made from\n"
    "    os.replace(sys.argv[1] + '.rgb', sys.argv[2])\n"
    "    print(im.size[0], im.size[1])\n"
    "    sys.exit(0)\n"
    "if im.tag_v2.get(262) == 6 and im.tag_v2.get(259) != 7:  # Pillow does not read such YCbCr: ImageMagick's decode\n"
    "    subprocess.run(['/usr/bin/convert', sys.argv[1], '-depth', '8', 'rgb:' + sys.argv[2]], check=True)\n"
    "    print(im.size[0], im.size[1])\n"
    "    sys.exit(0)\n"
    "turn = {2: Image.Transpose.FLIP_LEFT_RIGHT, 3: Image.Transpose.ROTATE_180, 4: Image.Transpose.FLIP_TOP_BOTTOM,\n"
    "        5: Image.Transpose.TRANSPOSE, 6: Image.Transpose.ROTATE_270, 7: Image.Transpose.TRANSVERSE,\n"
    "        8: Image.Transpose.ROTATE_90}.get(im.tag_v2.get(274, 1))\n"
    "if getattr(im, '_tile_orientation', None):  # read through libtiff's RGBA reader, which turns it itself\n"
    "    turn = None\n"
    "if turn is not None:\n"
    "    im = im.transpose(turn)\n"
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
  std::ofstream(std::string(folder) + "/ycbcr.py") << YCbCrWriterScript;
  std::ofstream(std::string(folder) + "/old_jpeg.py") << OldJpegWriterScript;
  for (const RealTiff& c : RealTiffs()) {
    SCOPED_TRACE(c.name);
    std::string command = c.write;
    for (size_t at; (at = command.find("$OUT")) != std::string::npos;) command.replace(at, 4, tif);
    for (size_t at; (at = command.find("$DIR")) != std::string::npos;) command.replace(at, 4, folder);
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
    uint64_t difference = 0;
    for (uint32_t y = 0; y < height; ++y) {
      const uint8_t* row = got.row(y);
      const uint8_t* rgb = want.data() + size_t{y} * width * 3;
      for (uint32_t x = 0; x < width; ++x) {
        wrong += row[x * 3] != rgb[x * 3 + 2] || row[x * 3 + 1] != rgb[x * 3 + 1] || row[x * 3 + 2] != rgb[x * 3];
        for (int i = 0; i < 3; ++i) difference += std::abs(row[x * 3 + i] - rgb[x * 3 + 2 - i]);
      }
    }
    const double mean = static_cast<double>(difference) / (double(width) * height * 3);
    if (c.meanError == 0) EXPECT_EQ(wrong, 0u) << "pixels differ, of " << size_t{width} * height;
    EXPECT_LE(mean, c.meanError) << wrong << " pixels differ, of " << size_t{width} * height;
    std::printf("  %-52s %5u x %-5u %9llu bytes: %s (mean difference %.3f)\n", c.name, width, height,
                static_cast<unsigned long long>(file.Size()), wrong ? "close" : "exact", mean);
  }
  std::system((std::string("rm -rf ") + folder).c_str());
}

}  // namespace
