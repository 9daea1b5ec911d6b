"""The saver's surroundings in a Wine prefix for the Python tests that run
the built saver (tests/show): a folder of the test's own on drive C holding
the image loader where "Lumivar.ini" points, and the saver's settings in
control.ini; afterwards both files as they were and the folder gone."""
import argparse
import contextlib
import os
import shutil

SECTION = "ScreenSaver.Pellmar Slide Show"


@contextlib.contextmanager
def saver_folder(build, prefix, name):
    """Yields the Unix path of C:\\NAME, its image loader in place; the
    prefix's Windows folder is os.path.join(prefix, "drive_c", "windows")."""
    windows = os.path.join(prefix, "drive_c", "windows")
    folder = os.path.join(prefix, "drive_c", name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(os.path.join(folder, "Lumivar"))
    shutil.copy(os.path.join(build, "bin", "KoDll.dll"), os.path.join(folder, "Lumivar"))
    saved = {}
    for file in ("Lumivar.ini", "control.ini"):
        path = os.path.join(windows, file)
        saved[file] = open(path, "rb").read() if os.path.exists(path) else None
    with open(os.path.join(windows, "Lumivar.ini"), "w", newline="\r\n") as ini:
        ini.write(f"[User]\nAppName=C:\\{name}\\Lumivar\\Lumivar.exe\n")
    try:
        yield folder
    finally:
        for file, content in saved.items():
            path = os.path.join(windows, file)
            if content is None:
                os.path.exists(path) and os.remove(path)
            else:
                open(path, "wb").write(content)
        shutil.rmtree(folder, ignore_errors=True)


def write_settings(prefix, show_time, effect, path, album):
    """The saver's four settings in the prefix's control.ini (path as Windows
    writes it, with its final backslash)."""
    with open(os.path.join(prefix, "drive_c", "windows", "control.ini"), "w", newline="\r\n") as ini:
        ini.write(f"[{SECTION}]\nShowTime={show_time}\nEffect={effect}\nPath={path}\nAlbum={album}\n")


def test_arguments():
    """The tests' command line: the build folder, and where the shots go.
    Returns the build folder, its Wine runner, the prefix and the shots'
    path, all absolute."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--shots", required=True)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    prefix = os.environ.get("PELLMAR_WINEPREFIX", os.path.join(build, "wineprefix"))
    return build, os.path.join(build, "wine-run.sh"), prefix, os.path.abspath(args.shots)
