#!/usr/bin/python3
# Writes the real pictures at the edge of the decoders' data rules, the way
# common programs write them: Pillow (Debian's python3-pil), ImageMagick's
# `convert` and libjpeg-turbo's `cjpeg`. Large pictures that compress very
# well: one colour, gradients, a logo on white, a grey text page, 1-bit
# scans, title cards, 4K to 64 megapixels. For each it writes the file and a
# line of pictures.txt: name, decoder, width, height, and the CRC-32 of
# Pillow's own decode of the file as blue, green, red rows top to bottom
# (the test's decode must give the same bytes).
# Lines: name decoder width height crc
#
#   write_real_pictures.py <folder>
import os
import subprocess
import sys
import zlib

from PIL import Image, ImageDraw, ImageFont

folder = sys.argv[1]
os.makedirs(folder, exist_ok=True)
lines = []


def path(name):
    return os.path.join(folder, name)


def record(name, decoder, reference=None):
    """Pillow's decode of the written file (or the picture it was written
    from), as the test must see it."""
    if reference is not None:
        rgb = reference.convert("RGB")
    else:
        with Image.open(path(name)) as image:
            image.load()
            rgb = image.convert("RGB")
    r, g, b = rgb.split()
    bgr = Image.merge("RGB", (b, g, r)).tobytes()
    lines.append(f"{name} {decoder} {rgb.width} {rgb.height} {zlib.crc32(bgr):08x}")


def convert(*arguments):
    subprocess.run(["convert", *arguments], check=True)


def cjpeg(source, name, *options):
    subprocess.run(["cjpeg", *options, "-outfile", path(name), path(source)], check=True)


def text_page(width, height, mode, ink, lines_of_text):
    page = Image.new(mode, (width, height), 255 if mode in ("L", "1") else (255, 255, 255))
    draw = ImageDraw.Draw(page)
    font = ImageFont.load_default()
    for i in range(lines_of_text):
        draw.text((width // 10, height // 10 + i * (height // (lines_of_text + 20))),
                  "Minutes of the meeting of the garden club, page %d, line %d" % (1, i + 1), fill=ink, font=font)
    return page


def gradient(width, height):
    down = Image.linear_gradient("L").resize((width, height))
    across = Image.linear_gradient("L").transpose(Image.Transpose.ROTATE_90).resize((width, height))
    return Image.merge("RGB", (across, down, Image.new("L", (width, height), 96)))


def logo_on_white(width, height):
    picture = Image.new("RGB", (width, height), (255, 255, 255))
    draw = ImageDraw.Draw(picture)
    draw.ellipse((width // 2 - 300, height // 2 - 300, width // 2 + 300, height // 2 + 300), fill=(200, 30, 40))
    draw.rectangle((width // 2 - 120, height // 2 - 120, width // 2 + 120, height // 2 + 120), fill=(255, 255, 255))
    return picture


def title_card(width, height, mode):
    card = Image.new("RGB", (width, height), (10, 20, 90))
    draw = ImageDraw.Draw(card)
    font = ImageFont.load_default()
    draw.text((width // 3, height // 2), "Summer 2026 - the lake house", fill=(255, 255, 240), font=font)
    return card.convert(mode) if mode != "RGB" else card


# ---- JPEG: one colour with optimised Huffman tables (baseline and
# progressive), gradient, grey text page, 64 MP one colour.
Image.new("RGB", (3840, 2160), (40, 90, 160)).save(path("flat4k.ppm"))
cjpeg("flat4k.ppm", "flat4k_optimized.jpg", "-optimize")
cjpeg("flat4k.ppm", "flat4k_progressive.jpg", "-optimize", "-progressive")
cjpeg("flat4k.ppm", "flat4k_standard.jpg")
gradient(3840, 2160).save(path("gradient4k.ppm"))
cjpeg("gradient4k.ppm", "gradient4k_progressive.jpg", "-optimize", "-progressive")
text_page(2480, 3508, "L", 0, 40).save(path("page.pgm"))
cjpeg("page.pgm", "page_grey.jpg", "-optimize", "-grayscale")
Image.new("L", (8000, 8000), 200).save(path("flat64mp.pgm"))
cjpeg("flat64mp.pgm", "flat64mp_grey_progressive.jpg", "-optimize", "-progressive")
Image.new("RGB", (3840, 2160), (250, 250, 250)).save(path("white4k_pillow.jpg"), quality=90, optimize=True)
for name in ("flat4k.ppm", "gradient4k.ppm", "page.pgm", "flat64mp.pgm"):
    os.remove(path(name))
for name in ("flat4k_optimized.jpg", "flat4k_progressive.jpg", "flat4k_standard.jpg", "gradient4k_progressive.jpg",
             "page_grey.jpg", "flat64mp_grey_progressive.jpg", "white4k_pillow.jpg"):
    record(name, "jpeg")

# ---- PNG.
Image.new("RGB", (3840, 2160), (40, 90, 160)).save(path("flat4k.png"), optimize=True)
gradient(3840, 2160).save(path("gradient4k.png"))
logo_on_white(3840, 2160).save(path("logo4k.png"), optimize=True)
text_page(2480, 3508, "L", 40, 40).save(path("page.png"), optimize=True)
Image.new("1", (3840, 2160), 1).save(path("bilevel4k.png"), optimize=True)
Image.new("RGB", (8000, 8000), (0, 0, 0)).save(path("black64mp.png"), optimize=True)
convert("-size", "3840x2160", "xc:white", path("white4k_magick.png"))
convert("-size", "7000x7000", "xc:white", "-type", "bilevel", path("bilevel49mp_magick.png"))
for name in ("flat4k.png", "gradient4k.png", "logo4k.png", "page.png", "bilevel4k.png", "black64mp.png",
             "white4k_magick.png", "bilevel49mp_magick.png"):
    record(name, "png")

# ---- GIF: one colour and title cards.
Image.new("P", (3840, 2160), 0).save(path("flat4k.gif"))
title_card(1920, 1080, "P").save(path("title_hd.gif"))
title_card(3840, 2160, "P").save(path("title4k.gif"))
convert("-size", "3840x2160", "xc:navy", path("navy4k_magick.gif"))
for name in ("flat4k.gif", "title_hd.gif", "title4k.gif", "navy4k_magick.gif"):
    record(name, "gif")

# ---- PCX: a 300 dpi 1-bit cover sheet, one-colour 4K, ImageMagick's writer.
text_page(2550, 3300, "1", 0, 12).save(path("cover300dpi.pcx"))
Image.new("1", (2550, 3300), 1).save(path("blank300dpi.pcx"))
Image.new("RGB", (3840, 2160), (40, 90, 160)).save(path("flat4k.pcx"))
Image.new("L", (3840, 2160), 128).save(path("grey4k.pcx"))
# A photo-like one too: gradients with noise, short runs everywhere (the
# decoder's fast path and its byte loop meet at every line's end).
noise = Image.effect_noise((3840, 2160), 30)
photo = Image.blend(gradient(3840, 2160), Image.merge("RGB", (noise, noise, noise)), 0.15)
photo.save(path("photo4k.pcx"))
photo.quantize(64).save(path("photo4k_palette.pcx"))
convert("-size", "5100x6600", "xc:white", "-type", "bilevel", path("cover600dpi_magick.pcx"))
for name in ("cover300dpi.pcx", "blank300dpi.pcx", "flat4k.pcx", "grey4k.pcx", "photo4k.pcx", "photo4k_palette.pcx",
             "cover600dpi_magick.pcx"):
    record(name, "pcx")

# ---- PSD (ImageMagick writes them; PackBits by default): 600 dpi bitmap-mode
# line art, one-colour 4K.
page = text_page(5100, 6600, "1", 0, 30)
page.save(path("lineart.pbm"))
convert(path("lineart.pbm"), "-compress", "RLE", path("lineart600dpi.psd"))
os.remove(path("lineart.pbm"))
convert("-size", "3840x2160", "xc:#285aa0", "-depth", "8", "-compress", "RLE", path("flat4k.psd"))
blank = Image.new("1", (5100, 6600), 1)
blank.save(path("blank.pbm"))
convert(path("blank.pbm"), "-compress", "RLE", path("blank600dpi.psd"))
os.remove(path("blank.pbm"))
# Pillow reads a bitmap-mode document with 0 as black, where the format has 1
# as black (ImageMagick writes the white page as 0): the reference is the page
# itself.
record("lineart600dpi.psd", "psd", page)
record("blank600dpi.psd", "psd", blank)
record("flat4k.psd", "psd")

# ---- BMP RLE8 and TGA RLE, one colour, 4K.
convert("-size", "3840x2160", "xc:#285aa0", "-type", "palette", "-compress", "RLE", "bmp3:" + path("flat4k_rle8.bmp"))
convert("-size", "3840x2160", "xc:#285aa0", "-compress", "RLE", path("flat4k_rle.tga"))
record("flat4k_rle8.bmp", "bmp")
record("flat4k_rle.tga", "tga")

with open(path("pictures.txt"), "w") as listing:
    listing.write("\n".join(lines) + "\n")
