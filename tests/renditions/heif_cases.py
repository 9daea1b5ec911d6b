#!/usr/bin/python3
"""Writes the HEIF cases of the rendition test into a folder with Debian's
native encoders (heif-enc for HEIC, avifenc for AVIF), and each case's direct
decode as a PAM file (RGBA) beside it: heif-convert for HEIC, avifdec for
AVIF (another decoder than the album library's). A picture turned by its irot
box is made from heif-enc's output by adding the box. Then runs the command
given after the folder, if any, with PELLMAR_HEIF_CASES naming the folder as
Wine sees it. Usage: heif_cases.py FOLDER [COMMAND...]"""
import os
import subprocess
import sys

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from webp_cases import exif_with_date, photo  # noqa: E402  (the same pictures)
from heif_boxes import derived_heic, find, full_box, grid_heic, iloc_items, meta_boxes, with_irot  # noqa: E402
import struct  # noqa: E402

folder = sys.argv[1]
os.makedirs(folder, exist_ok=True)


def path(name):
    return os.path.join(folder, name)


def run(*command):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def write_pam(image, pam):
    image = image.convert("RGBA")
    with open(pam, "wb") as out:
        out.write(b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" % image.size)
        out.write(image.tobytes())


def reference(picture, name, decoder):
    png = path(name + ".ref.png")
    if decoder == "heif":
        run("heif-convert", picture, png)
    else:
        run("avifdec", picture, png)
    write_pam(Image.open(png), path(name + ".pam"))


photo(640, 480).save(path("src.png"))
photo(320, 200, alpha=True).save(path("src_alpha.png"))
run("convert", path("src.png"), "-depth", "16", path("src16.png"))

# name: encoder command (output appended), the reference decoder
cases = {
    "heic": (["heif-enc", "-q", "92", path("src.png"), "-o"], "heif"),
    "heic_alpha": (["heif-enc", "-q", "92", path("src_alpha.png"), "-o"], "heif"),
    "heic_10bit": (["heif-enc", "-q", "92", "-b", "10", path("src16.png"), "-o"], "heif"),
    "avif": (["avifenc", "--min", "0", "--max", "8", path("src.png"), "-o"], "avif"),
    "avif_10bit": (["avifenc", "--min", "0", "--max", "8", "-d", "10", path("src.png"), "-o"], "avif"),
    "avif_alpha": (["avifenc", "--min", "0", "--max", "8", path("src_alpha.png"), "-o"], "avif"),
}
for name, (command, decoder) in cases.items():
    ending = ".avif" if decoder == "avif" else ".heic"
    run(*command, path(name + ending))
    reference(path(name + ending), name, decoder)

# An animated AVIF of two frames: its first frame is shown.
photo(300, 400).save(path("frame1.png"))
photo(300, 400, shift=128).save(path("frame2.png"))
run("avifenc", "--min", "0", "--max", "8", path("frame1.png"), path("frame2.png"), "-o", path("avif_animated.avif"))
run("avifenc", "--min", "0", "--max", "8", path("frame1.png"), "-o", path("frame1.avif"))
reference(path("frame1.avif"), "avif_animated", "avif")


# ---- a HEIC picture turned by an irot box, with EXIF orientation 6 beside it, as phones write it ----

# Photographed sideways: the sensor's pixels are 640 x 480, the photo stands 480 x 640.
exif6 = exif_with_date("2022:03:05 17:45:10", orientation=6)
photo(640, 480).save(path("sideways.jpg"), exif=exif6, quality=95)
run("heif-enc", "-q", "92", path("sideways.jpg"), "-o", path("sideways.plain.heic"))
with open(path("sideways.plain.heic"), "rb") as plain:
    turned = with_irot(plain.read(), 3)  # 270 degrees anticlockwise: a quarter turn clockwise
with open(path("heic_rotated.heic"), "wb") as out:
    out.write(turned)
reference(path("heic_rotated.heic"), "heic_rotated", "heif")


# ---- a 2 x 2 grid of tiles, as phones store their photos (heif-enc encodes
# each tile; the grid item and its boxes are written here) ----

whole = photo(512, 384)
tiles = []
for row in range(2):
    for column in range(2):
        whole.crop((column * 256, row * 192, column * 256 + 256, row * 192 + 192)).save(path("tile.png"))
        run("heif-enc", "-q", "92", path("tile.png"), "-o", path("tile.heic"))
        with open(path("tile.heic"), "rb") as tile:
            tiles.append(tile.read())
with open(path("heic_grid.heic"), "wb") as out:
    out.write(grid_heic(tiles, 2, 2, 512, 384))
reference(path("heic_grid.heic"), "heic_grid", "heif")


# ---- files that claim more than the per-picture cap allows: given no picture ----

with open(path("heic.heic"), "rb") as plain:
    heic = plain.read()
# Every image size box claims 60000 x 60000 over the same few kilobytes.
claim = bytearray(heic)
at = claim.find(b"ispe")
while at >= 0:
    struct.pack_into(">II", claim, at + 8, 60000, 60000)
    at = claim.find(b"ispe", at + 4)
with open(path("hostile_claim.heic"), "wb") as out:
    out.write(claim)
# A small grid whose one tile is an overlay on a canvas of 18,919 x 18,919
# (over the cap; no size box says so): found by the fuzzer, which made
# libheif allocate the canvas before the limit on every image it decodes.
overlay = struct.pack(">BB4HHH2h", 0, 0, 0, 0, 0, 0xFFFF, 18919, 18919, 0, 0)
grid = struct.pack(">BBBBHH", 0, 0, 0, 0, 64, 64)
ispe = full_box(b"ispe", 0, 0, struct.pack(">II", 64, 64))
with open(path("hostile_overlay.heic"), "wb") as out:
    out.write(derived_heic([tiles[0]], [(b"iovl", overlay, [], [1]), (b"grid", grid, [ispe], [2])]))

# An AVIF picture whose item holds no data (its length set to 0): found by the
# fuzzer, which saw libheif keep the empty buffer dav1d refused at every try.
with open(path("avif.avif"), "rb") as plain:
    empty = bytearray(plain.read())
(meta, meta_size), _, _, _, primary = meta_boxes(empty)
iloc, _ = find(empty, b"iloc", meta + 12, meta + meta_size)
for item, _, places in iloc_items(empty, iloc):
    if item == primary:
        for _, length_at in places:
            struct.pack_into(">I", empty, length_at, 0)
with open(path("hostile_empty.avif"), "wb") as out:
    out.write(empty)

if len(sys.argv) > 2:
    os.environ["PELLMAR_HEIF_CASES"] = "Z:" + os.path.abspath(folder).replace("/", "\\")
    os.execv(sys.argv[2], sys.argv[2:])
