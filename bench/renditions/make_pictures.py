#!/usr/bin/python3
"""Writes the rendition benchmark's 12 MP WebP and HEIC pictures (the
benchmark's own photo-like picture, through Debian's cwebp at quality 90 and
heif-enc at quality 90): one HEIC picture of a single image, and, when a
third name is given, the same picture as phones store it, a grid of 8 x 6
tiles of 512 x 512 (each tile encoded by heif-enc, the grid written by
tests/renditions/heif_boxes.py). Usage: make_pictures.py OUT.webp OUT.heic [OUT_GRID.heic]"""
import os
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "renditions"))
from heif_boxes import grid_heic  # noqa: E402

WIDTH, HEIGHT = 4032, 3024
TILE = 512


def rows():
    for y in range(HEIGHT):
        seed = (12345 + y * 7919) & 0xFFFFFFFF
        row = bytearray(WIDTH * 3)
        for x in range(WIDTH):
            seed = (seed * 1664525 + 1013904223) & 0xFFFFFFFF
            noise = (seed >> 29) - 4
            r = min(max(x * 255 // WIDTH + noise, 0), 255)
            g = min(max(y * 255 // HEIGHT + noise, 0), 255)
            b = min(max((x + y) * 255 // (WIDTH + HEIGHT) + noise, 0), 255)
            row[x * 3:x * 3 + 3] = bytes((r, g, b))
        yield bytes(row)


def write_grid(png, out, folder):
    """The tiles cover 4096 x 3072; the grid crops them to the picture."""
    columns, tile_rows = -(-WIDTH // TILE), -(-HEIGHT // TILE)

    def tile(index):
        row, column = divmod(index, columns)
        name = os.path.join(folder, "tile%d" % index)
        subprocess.run(["convert", png, "-crop", "%dx%d+%d+%d" % (TILE, TILE, column * TILE, row * TILE), "+repage",
                        "-background", "black", "-extent", "%dx%d" % (TILE, TILE), name + ".png"], check=True)
        subprocess.run(["heif-enc", "-q", "90", name + ".png", "-o", name + ".heic"], check=True,
                       stdout=subprocess.DEVNULL)
        with open(name + ".heic", "rb") as encoded:
            return encoded.read()

    with ThreadPoolExecutor(4) as pool:
        tiles = list(pool.map(tile, range(columns * tile_rows)))
    with open(out, "wb") as grid:
        grid.write(grid_heic(tiles, columns, tile_rows, WIDTH, HEIGHT))


with tempfile.TemporaryDirectory() as folder:
    ppm = os.path.join(folder, "photo.ppm")
    with open(ppm, "wb") as out:
        out.write(b"P6\n%d %d\n255\n" % (WIDTH, HEIGHT))
        for row in rows():
            out.write(row)
    subprocess.run(["cwebp", "-quiet", "-q", "90", ppm, "-o", sys.argv[1]], check=True)
    png = os.path.join(folder, "photo.png")
    subprocess.run(["convert", ppm, png], check=True)
    subprocess.run(["heif-enc", "-q", "90", png, "-o", sys.argv[2]], check=True, stdout=subprocess.DEVNULL)
    if len(sys.argv) > 3:
        write_grid(png, sys.argv[3], folder)
