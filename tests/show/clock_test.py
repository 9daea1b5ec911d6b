#!/usr/bin/env python3
"""The built saver full screen with a caption that tells the time, one
picture that stays (a long ShowTime), across a real minute of the local
clock, the screen read from outside (ImageMagick's import of the X root):

1. within the minute the screen stands still;
2. as the minute turns, the caption changes within about a second, and
   nothing else on the screen does;
3. then it stands still again, and a key ends the show.

    clock_test.py --build BUILD_DIR --shots FOLDER"""
import os
import shutil
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "support"))
from checklist import check, failures  # noqa: E402
from saver_prefix import saver_folder, test_arguments, write_settings  # noqa: E402

from PIL import Image, ImageChops, ImageDraw, ImageStat


def grab(shots, name):
    path = os.path.join(shots, name + ".png")
    subprocess.run(["import", "-window", "root", path], check=True, capture_output=True)
    return Image.open(path).convert("RGB")


def changed_box(a, b):
    return ImageChops.difference(a, b).getbbox()


def seconds_into_minute():
    """Where the local clock is in its minute (time zones are whole minutes
    apart from UTC)."""
    return time.time() % 60


def main():
    build, wine, prefix, shots = test_arguments()
    shutil.rmtree(shots, ignore_errors=True)
    os.makedirs(shots)
    subprocess.run([wine, "wineboot", "--init"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=600)
    with saver_folder(build, prefix, "Pellmar Clock Test") as folder:
        show(build, wine, prefix, folder, shots)
    print(f"{len(failures)} failures")
    return 1 if failures else 0


def show(build, wine, prefix, folder, shots):
    # A picture with a gradient: a caption drawn over stale pixels would show.
    sky = Image.new("RGB", (1600, 1200))
    draw = ImageDraw.Draw(sky)
    for y in range(1200):
        draw.line([(0, y), (1599, y)], fill=(40 + y // 10, 90, 160 - y // 10))
    sky.save(os.path.join(folder, "sky.bmp"))
    with open(os.path.join(folder, "clock.abm"), "w", newline="\r\n") as album:
        album.write("caption = name, time\nC:\\Pellmar Clock Test\\sky.bmp\n")
    write_settings(prefix, 999, 1, "C:\\Pellmar Clock Test\\", "clock.abm")
    log = open(os.path.join(shots, "saver.log"), "w")
    saver = subprocess.Popen([wine, os.path.join(build, "bin", "PellmarSlideShow.scr"), "/s"],
                             stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
    try:
        watch(shots)
        pressed = subprocess.run(["xdotool", "key", "space"], capture_output=True, text=True)
        check(pressed.returncode == 0, "pressed a key " + pressed.stderr.strip())
        try:
            code = saver.wait(timeout=60)
        except subprocess.TimeoutExpired:
            code = None
        check(code == 0, f"the saver ended with exit code {code}")
    finally:
        if saver.poll() is None:
            saver.kill()


def watch(shots):
    # The picture on screen (its transition over).
    shown = None
    deadline = time.monotonic() + 180
    while time.monotonic() < deadline:
        time.sleep(2)
        shot = grab(shots, "first")
        if sum(ImageStat.Stat(shot).mean) > 150 and shown is not None and not changed_box(shot, shown):
            break
        shown = shot
    check(shown is not None and sum(ImageStat.Stat(shown).mean) > 150, "the picture is on screen")
    # Far enough from the turn of a minute to see one whole.
    if seconds_into_minute() > 50:
        time.sleep(61 - seconds_into_minute())
    before = grab(shots, "before")
    time.sleep(max(0.0, 58.5 - seconds_into_minute()))
    still = grab(shots, "still")
    check(changed_box(before, still) is None, "within the minute nothing changes on the screen")
    time.sleep(60 - seconds_into_minute())
    turned = time.monotonic()
    after, late = None, 0.0
    while time.monotonic() - turned < 6:
        after = grab(shots, "after")
        late = time.monotonic() - turned
        if changed_box(still, after):
            break
    width, height = before.size
    box = changed_box(still, after)
    check(box is not None, f"the caption changed {late:.1f} s after the minute turned (the screen read then)")
    check(late < 3, "about a second after the turn (and the time a screen read takes)")
    check(box is not None and box[0] >= width // 2 and box[1] >= height - height // 8,
          f"only in the caption's corner, bottom right: {box} of {width}x{height}")
    time.sleep(2)
    check(changed_box(after, grab(shots, "later")) is None, "then it stands still again")


if __name__ == "__main__":
    sys.exit(main())
