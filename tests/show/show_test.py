#!/usr/bin/env python3
"""The built saver end to end with the real album library and image loader:
the run command's sample album (a picture in each of eight formats: JPEG,
PNG, BMP, TIFF, GIF, TGA, PSD, PCX), full screen, on a virtual display, in
the test programs' prefix (through the build's Wine wrapper: for the x86
build, 32-bit Wine in QEMU user-mode).

1. The saver runs /s with a new picture every tick and the transition on;
   the sample tool saves screenshots of nine slides, each timed from the
   moment the screen starts to change; each slide shows a picture (not a
   black screen), and the slides differ;
2. the slide trace names every picture of the album, and none gave "no
   picture";
3. a key pressed on the display ends the show, exit code 0, and the trace
   says a key closed it;
4. the configure dialog, driven as a user drives it, writes the settings
   into control.ini, and shows them the next time.

    show_test.py --build BUILD_DIR --shots FOLDER"""
import os
import shutil
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "support"))
from checklist import check, failures  # noqa: E402
from saver_prefix import saver_folder, test_arguments, write_settings  # noqa: E402

from PIL import Image, ImageStat

# A new picture every tick (850 ms) is asked for; under emulation a slide with
# its transition and pan takes the saver about 5 to 20 s here, on a loaded
# machine. The sample tool waits up to two slides' time for each change.
SLIDE_SECONDS = 12


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def start(command, log, env=None):
    """Starts a Windows program, its output into the file log. (Wine's
    background processes inherit a pipe and keep it open long after the
    program ended.)"""
    out = open(log, "w")
    return subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT, env=env), log


def finish(started, timeout):
    """The exit code (None when it did not end in time) and the output."""
    process, log = started
    try:
        code = process.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        code = None
    with open(log, encoding="utf-8", errors="replace") as out:
        return code, out.read().replace("\r", "")


def main():
    build, wine, prefix, shots = test_arguments()
    logs = shots + "-logs"
    shutil.rmtree(logs, ignore_errors=True)
    os.makedirs(logs)
    finish(start([wine, "wineboot", "--init"], os.path.join(logs, "wineboot.log")), 600)
    windows = os.path.join(prefix, "drive_c", "windows")
    shutil.rmtree(shots, ignore_errors=True)
    os.makedirs(shots)
    # The image loader where "Lumivar.ini" points, the album, the settings.
    with saver_folder(build, prefix, "Pellmar Show Test") as folder:
        make_and_show(shots, build, wine, prefix, windows, folder, logs)
    print(f"{len(failures)} failures")
    return 1 if failures else 0


def make_and_show(shots, build, wine, prefix, windows, folder, logs):
    code, output = finish(start([wine, os.path.join(build, "tools", "sample-album", "sample_album.exe"),
                                 "C:\\Pellmar Show Test\\Album"], os.path.join(logs, "album.log")), 600)
    check(code == 0, "made the sample album" + ("" if code == 0 else ": " + output[-300:]))
    with open(os.path.join(folder, "Album", "sample.abm"), encoding="utf-8-sig") as album:
        pictures = [line.strip() for line in album if line.strip() and not line.startswith(("#", "["))
                    and "=" not in line]
    write_settings(prefix, 1, 1, "C:\\Pellmar Show Test\\Album\\", "sample.abm")
    show(shots, build, wine, pictures, logs)
    configure(build, wine, windows, logs)


def show(shots, build, wine, pictures, logs):
    # The slide trace goes to the debugger output, which Wine's debugstr
    # channel copies to the standard error stream.
    environment = dict(os.environ, PELLMAR_TRACE="close,slides", WINEDEBUG="-all,+debugstr")
    saver = start([wine, os.path.join(build, "bin", "PellmarSlideShow.scr"), "/s"], os.path.join(logs, "saver.log"),
                  environment)
    code, output = finish(start([wine, os.path.join(build, "tools", "sample-album", "sample_album.exe"), "--shots",
                                 windows_path(shots) + "\\", str(SLIDE_SECONDS)], os.path.join(logs, "shots.log")),
                          600)
    check(code == 0, "screenshots of nine slides" + ("" if code == 0 else ": " + output[-300:]))
    slides = [Image.open(os.path.join(shots, f"slide-{n}.png")).convert("RGB")
              for n in range(1, 10) if os.path.exists(os.path.join(shots, f"slide-{n}.png"))]
    means = [ImageStat.Stat(slide).mean for slide in slides]
    check(len(slides) == 9 and all(sum(mean) > 60 for mean in means),
          f"every slide shows a picture (mean colours {[[round(c) for c in m] for m in means]})")
    distinct = {tuple(round(c / 4) for c in mean) for mean in means}
    check(len(distinct) >= 6, f"the slides differ: {len(distinct)} distinct of {len(slides)}")

    # Every picture of the album has been shown (the trace says so): a user
    # presses a key.
    for _ in range(300):
        with open(saver[1], encoding="utf-8", errors="replace") as out:
            trace = out.read()
        if all(f"{picture}: shown" in trace for picture in pictures):
            break
        time.sleep(1)
    pressed = subprocess.run(["xdotool", "key", "space"], capture_output=True, text=True)
    check(pressed.returncode == 0, "pressed a key " + pressed.stderr.strip())
    code, trace = finish(saver, 60)
    check(code == 0, f"the saver ended with exit code {code}")
    lines = [line for line in trace.replace("\r", "").split("\n") if "debugstr" in line]
    shown = [picture for picture in pictures if any(f"{picture}: shown" in line for line in lines)]
    check(shown == pictures, f"the trace shows every picture: {shown}")
    # (A tick before the album's first round is read gets no path, and so no
    # picture: that is not a picture refused.)
    refused = [line for line in lines if "no picture" in line and "slides: : no picture" not in line]
    check(len(pictures) == 8, f"the album lists eight pictures: {pictures}")
    check(not refused, f"no slide without a picture: {refused[:3]}")
    check(any("key" in line.lower() for line in lines if "close" in line.lower()),
          "the trace says a key closed the show: " + " | ".join(l[-120:] for l in lines if "close" in l.lower())[:600])
    print("trace:", *(line[-160:] for line in lines[:40]), sep="\n  ")


def configure(build, wine, windows, logs):
    probe = os.path.join(build, "tests", "install", "install_probe.exe")
    saver = windows_path(os.path.join(build, "bin", "PellmarSlideShow.scr"))
    code, output = finish(start([wine, probe, "configure", saver, "3", "0"], os.path.join(logs, "configure.log")), 300)
    check(code == 0 and "shown ShowTime=1 Effect=1 Album=sample.abm" in output and
          "dialog exit code 1" in output, f"configure dialog: {output.strip()}")
    with open(os.path.join(windows, "control.ini"), encoding="latin-1") as ini:
        text = ini.read().replace("\r", "")
    check("ShowTime=3\n" in text and "Effect=0\n" in text and "Album=sample.abm\n" in text,
          f"control.ini after OK: {text!r}")
    code, output = finish(start([wine, probe, "configure", saver, "-", "0"], os.path.join(logs, "again.log")), 300)
    check(code == 0 and "shown ShowTime=3 Effect=0 Album=sample.abm" in output, f"the dialog shows them again: {output.strip()}")


if __name__ == "__main__":
    sys.exit(main())
