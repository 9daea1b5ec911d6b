#!/usr/bin/python3
"""Writes the first-show benchmark's album: COUNT distinct HEIC files of
WIDTH x HEIGHT in FOLDER/pictures (eight photo-like pictures encoded once by
Debian's heif-enc at quality 60, about a phone's rate, and copies of them
that end in a free box with their number, which readers pass over, so that
every file differs and is a picture of its own to the rendition store), and FOLDER/album.abm naming
the folder; or copies of one given HEIC file (a 12 MP grid as phones store
it, from make_pictures.py). Usage: make_album.py FOLDER [COUNT [WIDTH HEIGHT | FILE.heic]]"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "renditions"))
from heif_boxes import box  # noqa: E402
from webp_cases import photo  # noqa: E402

folder = sys.argv[1]
count = int(sys.argv[2]) if len(sys.argv) > 2 else 500
given = sys.argv[3] if len(sys.argv) == 4 else None
width, height = (int(sys.argv[3]), int(sys.argv[4])) if len(sys.argv) > 4 else (1600, 1200)
pictures = os.path.join(folder, "pictures")
os.makedirs(pictures, exist_ok=True)
encoded = []
if given:
    with open(given, "rb") as heic:
        encoded.append(heic.read())
with tempfile.TemporaryDirectory() as work:
    for shift in range(0 if given else 8):
        png = os.path.join(work, "photo%d.png" % shift)
        photo(width, height, shift=shift * 32).save(png)
        subprocess.run(["heif-enc", "-q", "60", png, "-o", png + ".heic"], check=True, stdout=subprocess.DEVNULL)
        with open(png + ".heic", "rb") as heic:
            encoded.append(heic.read())
for index in range(count):
    with open(os.path.join(pictures, "photo%03d.heic" % index), "wb") as out:
        out.write(encoded[index % len(encoded)] + box(b"free", b"%d" % index))
with open(os.path.join(folder, "album.abm"), "w") as album:
    album.write("pictures\n")
