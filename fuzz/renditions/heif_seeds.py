#!/usr/bin/python3
"""Writes small seeds for heif_fuzzer into a folder, with Debian's heif-enc and
avifenc and the test's box writers: a HEIC picture plain, with alpha, 10-bit,
with EXIF, turned by irot, a 2 x 2 grid of tiles; AVIF 8- and 10-bit and
with alpha. Usage: heif_seeds.py FOLDER"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "renditions"))
from webp_cases import exif_with_date, photo  # noqa: E402
from heif_boxes import grid_heic, with_irot  # noqa: E402

folder = sys.argv[1]
os.makedirs(folder, exist_ok=True)
work = tempfile.mkdtemp()


def run(*command):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def encoded(command, source, ending):
    out = os.path.join(work, "out" + ending)
    run(*command, source, "-o", out)
    with open(out, "rb") as data:
        return data.read()


def source(name, image, **save):
    file = os.path.join(work, name)
    image.save(file, **save)
    return file


plain = source("plain.png", photo(64, 64))
alpha = source("alpha.png", photo(48, 32, alpha=True))
deep = os.path.join(work, "deep.png")
run("convert", plain, "-depth", "16", deep)
dated = source("dated.jpg", photo(64, 48), exif=exif_with_date("2022:03:05 17:45:10", orientation=6), quality=90)
heic = ["heif-enc", "-q", "50"]
avif = ["avifenc", "--min", "20", "--max", "40"]
seeds = {
    "plain.heic": encoded(heic, plain, ".heic"),
    "alpha.heic": encoded(heic, alpha, ".heic"),
    "10bit.heic": encoded(heic + ["-b", "10"], deep, ".heic"),
    "exif.heic": encoded(heic, dated, ".heic"),
    "plain.avif": encoded(avif, plain, ".avif"),
    "10bit.avif": encoded(avif + ["-d", "10"], plain, ".avif"),
    "alpha.avif": encoded(avif, alpha, ".avif"),
}
seeds["irot.heic"] = with_irot(seeds["exif.heic"], 3)
whole = photo(128, 128)
tiles = [encoded(heic, source("tile.png", whole.crop((x * 64, y * 64, x * 64 + 64, y * 64 + 64))), ".heic")
         for y in range(2) for x in range(2)]
seeds["grid.heic"] = grid_heic(tiles, 2, 2, 128, 128)
for name, data in seeds.items():
    with open(os.path.join(folder, name), "wb") as out:
        out.write(data)
