#!/usr/bin/python3
"""Reads the screen of an X display from outside the program under test.

Runs beside a test program and answers its requests through files in a
folder: the test writes NAME.request, this writes NAME.reply (by rename, so
that a reply is never read half-written). Each request line is one of

  colours X Y W H     the colour most of the rectangle shows (X root
                      coordinates; sampled on a grid over its middle),
                      answered as "RRGGBB SPREAD", SPREAD being the largest
                      channel difference of any sample from that colour
  digest X Y W H      a hash of the rectangle's pixels (it changes when
                      anything in it moves)
  save PATH WIDTH     the whole screen as a PNG at PATH, scaled to WIDTH
                      pixels across (0: as it is), black where no monitor
                      shows (the X server fills that part with whatever
                      its memory holds); answered "saved"

The screen is read once per request (the X GetImage request through
Pillow's ImageGrab). Stops when the folder holds a file named "stop".
"""
import os
import re
import subprocess
import sys
import time
import zlib

from PIL import Image, ImageGrab


def colours(image, x, y, w, h):
    samples = []
    for row in range(1, 10):
        for column in range(1, 10):
            px = x + w * (0.2 + 0.6 * column / 10)
            py = y + h * (0.2 + 0.6 * row / 10)
            samples.append(image.getpixel((int(px), int(py)))[:3])
    samples.sort()
    middle = samples[len(samples) // 2]
    spread = max(max(abs(a - b) for a, b in zip(s, middle)) for s in samples)
    return "%02X%02X%02X %d" % (middle + (spread,))


def monitors():
    """The Xinerama heads as (x, y, width, height)."""
    info = subprocess.run(["xdpyinfo", "-ext", "XINERAMA"], capture_output=True, text=True).stdout
    return [tuple(map(int, (m[4], m[5], m[2], m[3])))
            for m in re.finditer(r"head #(\d+): (\d+)x(\d+) @ (\d+),(\d+)", info)]


def shown_only(image):
    heads = monitors()
    if not heads:
        return image
    shown = Image.new("RGB", image.size)
    for x, y, w, h in heads:
        shown.paste(image.crop((x, y, x + w, y + h)), (x, y))
    return shown


def answer(folder, name):
    with open(os.path.join(folder, name + ".request")) as request:
        lines = [line.split() for line in request if line.strip()]
    image = ImageGrab.grab(xdisplay=os.environ["DISPLAY"]).convert("RGB")
    replies = []
    for words in lines:
        if words[0] == "colours":
            replies.append(colours(image, *map(int, words[1:5])))
        elif words[0] == "digest":
            x, y, w, h = map(int, words[1:5])
            replies.append("%08X" % (zlib.crc32(image.crop((x, y, x + w, y + h)).tobytes())))
        elif words[0] == "save":
            width = int(words[2])
            shot = shown_only(image)
            if width and image.width > width:
                shot = shot.resize((width, round(image.height * width / image.width)), Image.LANCZOS)
            shot.save(words[1], optimize=True)
            replies.append("saved")
        else:
            replies.append("unknown")
    os.remove(os.path.join(folder, name + ".request"))
    temporary = os.path.join(folder, name + ".part")
    with open(temporary, "w") as reply:
        reply.write("\n".join(replies) + "\n")
    os.rename(temporary, os.path.join(folder, name + ".reply"))


def main():
    folder = sys.argv[1]
    while not os.path.exists(os.path.join(folder, "stop")):
        names = sorted(f[: -len(".request")] for f in os.listdir(folder) if f.endswith(".request"))
        for name in names:
            answer(folder, name)
        if not names:
            time.sleep(0.02)


if __name__ == "__main__":
    main()
