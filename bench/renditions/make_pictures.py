#!/usr/bin/python3
"""Writes the rendition benchmark's 12 MP WebP and HEIC pictures (the
benchmark's own photo-like picture, through Debian's cwebp at quality 90 and
heif-enc at quality 90). Usage: make_pictures.py OUT.webp OUT.heic"""
import subprocess
import sys
import tempfile

WIDTH, HEIGHT = 4032, 3024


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


with tempfile.NamedTemporaryFile(suffix=".ppm") as ppm:
    ppm.write(b"P6\n%d %d\n255\n" % (WIDTH, HEIGHT))
    for row in rows():
        ppm.write(row)
    ppm.flush()
    subprocess.run(["cwebp", "-quiet", "-q", "90", ppm.name, "-o", sys.argv[1]], check=True)
    with tempfile.NamedTemporaryFile(suffix=".png") as png:
        subprocess.run(["convert", ppm.name, png.name], check=True)
        subprocess.run(["heif-enc", "-q", "90", png.name, "-o", sys.argv[2]], check=True,
                       stdout=subprocess.DEVNULL)
