#!/usr/bin/python3
"""Writes the WebP cases of the rendition test into a folder, with Debian's
native encoders (cwebp, img2webp), and each case's direct decode (dwebp) as
a PAM file (RGBA) beside it: NAME.webp and NAME.pam. Then runs the command
given after the folder, if any, with PELLMAR_WEBP_CASES naming the folder as
Wine sees it. Usage: webp_cases.py FOLDER [COMMAND...]"""
import os
import struct
import subprocess
import sys

from PIL import Image, ImageDraw

folder = sys.argv[1] if __name__ == "__main__" else None


def path(name):
    return os.path.join(folder, name)


def photo(width, height, alpha=False, shift=0):
    """A picture with gradients, edges and flat parts, like a photo and a drawing."""
    image = Image.new("RGBA" if alpha else "RGB", (width, height))
    pixels = image.load()
    for y in range(height):
        for x in range(width):
            r, g, b = (x * 255 // width + shift) % 256, y * 255 // height, (x * y // 7) % 256
            pixels[x, y] = (r, g, b, (x + y) * 255 // (width + height)) if alpha else (r, g, b)
    draw = ImageDraw.Draw(image)
    draw.ellipse((width // 4, height // 4, width * 3 // 4, height * 3 // 4), fill=(250, 240, 30, 255))
    draw.rectangle((10, 10, width // 3, height // 5), fill=(20, 30, 200, 128))
    return image


def run(*command):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def pam_of(webp, pam):
    run("dwebp", "-pam", webp, "-o", pam)


def exif_with_date(date, orientation=None):
    """An APP1 "Exif" payload: IFD0 (with the orientation, when given) pointing
    to an Exif IFD with DateTimeOriginal."""
    text = date.encode() + b"\0"
    ifd0 = [struct.pack("<HHII", 0x0112, 3, 1, orientation)] if orientation else []
    exif_ifd = 8 + 2 + 12 * (len(ifd0) + 1) + 4
    ifd0.append(struct.pack("<HHII", 0x8769, 4, 1, exif_ifd))
    tiff = b"II*\0" + struct.pack("<I", 8)
    tiff += struct.pack("<H", len(ifd0)) + b"".join(ifd0) + struct.pack("<I", 0)
    value = exif_ifd + 2 + 12 + 4
    tiff += struct.pack("<H", 1) + struct.pack("<HHII", 0x9003, 2, len(text), value) + struct.pack("<I", 0)
    return b"Exif\0\0" + tiff + text



if __name__ == "__main__":
    os.makedirs(folder, exist_ok=True)
    photo(640, 480).save(path("src.png"))
    photo(320, 200, alpha=True).save(path("src_alpha.png"))
    photo(300, 400, shift=0).save(path("frame1.png"))
    photo(300, 400, shift=128).save(path("frame2.png"))

    # name: encoder command (the source and output appended)
    cases = {
        "lossy": ["cwebp", "-q", "90", path("src.png"), "-o"],
        "lossless": ["cwebp", "-lossless", path("src.png"), "-o"],
        "lossy_alpha": ["cwebp", "-q", "90", "-alpha_q", "100", path("src_alpha.png"), "-o"],
        "lossless_alpha": ["cwebp", "-lossless", "-exact", path("src_alpha.png"), "-o"],
    }
    for name, command in cases.items():
        run(*command, path(name + ".webp"))
        pam_of(path(name + ".webp"), path(name + ".pam"))

    # An animation of two frames: its first frame is the still frame1.
    run("img2webp", "-lossless", path("frame1.png"), "-d", "500", path("frame2.png"), "-o", path("animated.webp"))
    run("cwebp", "-lossless", path("frame1.png"), "-o", path("frame1.webp"))
    pam_of(path("frame1.webp"), path("animated.pam"))

    # A photo with its EXIF date, carried into the WebP file's EXIF chunk.
    photo(64, 48).save(path("dated.jpg"), exif=exif_with_date("2021:07:14 09:30:00"), quality=95)
    run("cwebp", "-q", "90", "-metadata", "exif", path("dated.jpg"), "-o", path("dated.webp"))
    pam_of(path("dated.webp"), path("dated.pam"))

    if len(sys.argv) > 2:
        os.environ["PELLMAR_WEBP_CASES"] = "Z:" + os.path.abspath(folder).replace("/", "\\")
        os.execv(sys.argv[2], sys.argv[2:])
