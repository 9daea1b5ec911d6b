#!/usr/bin/env python3
"""Installs the x64 package under wine64 in a scratch prefix, on a display
scaled to 144 dpi, and checks what a user gets:

1. msiexec /i ... ACTIVATE=1 /qn puts every file, registry value and INI value
   in place;
2. the configure dialog's OK reaches the user's registry through the
   control.ini mapping, and the dialog shows it the next time;
3. the active saver, started /s as the system starts it, covers the screen in
   physical pixels and shows a picture from the user's Pictures folder (in a
   subfolder) through the installed first album, fitted to the whole screen;
4. a package of a higher version replaces the installed one, keeping the
   user's choice of saver, settings and albums;
5. msiexec /x leaves none of our files, registry values or INI values; the
   user's own album and own settings stay."""
import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
import time

WINE = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver64"
SCREEN = (1280, 1024)
USER_SETTINGS = r"software\pellmar\pellmar slide show"
failures = []
START = time.monotonic()


def check(condition, message):
    print(f"{time.monotonic() - START:6.1f}s " + ("ok:   " if condition else "FAIL: ") + message, flush=True)
    if not condition:
        failures.append(message)


def wine(*command, timeout=180):
    result = subprocess.run([WINE, *command], capture_output=True, text=True, timeout=timeout)
    return result.returncode, result.stdout.replace("\r", "")


def settle():
    """Waits until every Wine process ended and the registry is on disk."""
    subprocess.run([WINESERVER, "-w"], timeout=120)


def registry(prefix, hive):
    """{key (lower case): {value name (lower case, "" for the default): text}}
    from system.reg (HKLM) or user.reg (HKCU)."""
    keys = {}
    current = None
    with open(os.path.join(prefix, hive), encoding="utf-8", errors="replace") as reg:
        for line in reg:
            line = line.rstrip("\n")
            if line.startswith("["):
                name = line[1:line.index("]")].replace("\\\\", "\\")
                current = keys.setdefault(name.lower(), {})
            elif current is not None:
                match = re.match(r'^(@|"((?:[^"\\]|\\.)*)")=(.*)$', line)
                if match:
                    name = "" if match.group(1) == "@" else match.group(2).replace("\\\\", "\\")
                    value = match.group(3)
                    if value.startswith('"'):
                        value = value[1:-1].replace('\\"', '"').replace("\\\\", "\\")
                    current[name.lower()] = value
    return keys


def quadrant_bmp(path, width, height):
    """Red and green on top, blue and yellow below: a 24-bit bottom-up BMP."""
    stride = (width * 3 + 3) & ~3
    rows = []
    for y in range(height):
        top = (height - 1 - y) < height // 2
        left = bytes((0, 0, 255)) if top else bytes((255, 0, 0))
        right = bytes((0, 255, 0)) if top else bytes((0, 255, 255))
        row = left * (width // 2) + right * (width - width // 2)
        rows.append(row + bytes(stride - len(row)))
    data = b"".join(rows)
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, "wb") as out:
        out.write(header + info + data)


def main():
    parser = argparse.ArgumentParser()
    for option in ("msi", "version", "build-msi", "msi-inputs", "probe", "album-maker", "prefix"):
        parser.add_argument("--" + option, required=True)
    args = parser.parse_args()

    if not os.environ.get("DISPLAY"):
        os.execvp("xvfb-run", ["xvfb-run", "-a", "-s", f"-screen 0 {SCREEN[0]}x{SCREEN[1]}x24",
                               sys.executable, *sys.argv])

    scratch = os.path.abspath(args.prefix)
    shutil.rmtree(scratch, ignore_errors=True)
    prefix = os.path.join(scratch, "wine")
    home = os.path.join(scratch, "home")   # the prefix's profile folders link here
    os.makedirs(home)
    os.environ.update(WINEPREFIX=prefix, HOME=home, WINEDEBUG="-all",
                      WINEDLLOVERRIDES="mscoree,mshtml=")
    drive = os.path.join(prefix, "drive_c")
    windows = os.path.join(drive, "windows")
    program_files = os.path.join(drive, "Program Files", "Pellmar Slide Show")
    product_data = os.path.join(drive, "ProgramData", "Pellmar Slide Show")
    albums = os.path.join(product_data, "Albums")
    probe = "Z:" + args.probe.replace("/", "\\")
    saver = r"C:\windows\system32\PellmarSlideShow.scr"

    # A fresh prefix whose display is scaled by one and a half.
    wine("wineboot", "--init")
    wine("reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/t", "REG_DWORD",
         "/d", "144", "/f")
    settle()

    # The user's photos: one picture in a subfolder of Pictures, half the
    # screen's size in each direction, so that it shows only if the saver
    # fits it to the whole screen in physical pixels.
    users = [name for name in os.listdir(os.path.join(drive, "users")) if name != "Public"]
    pictures = os.path.join(drive, "users", users[0], "Pictures")
    if os.path.islink(pictures):
        os.unlink(pictures)
    os.makedirs(os.path.join(pictures, "Summer 2026"), exist_ok=True)
    quadrant_bmp(os.path.join(pictures, "Summer 2026", "quadrants.bmp"), SCREEN[0] // 2, SCREEN[1] // 2)

    # 1. Install.
    code, output = wine("msiexec", "/i", "Z:" + args.msi.replace("/", "\\"), "ACTIVATE=1", "/qn")
    check(code == 0, f"msiexec /i returned {code} {output}")
    settle()
    installed_files = [
        os.path.join(windows, "system32", "PellmarSlideShow.scr"),
        os.path.join(windows, "system32", "pmalbum.dll"),
        os.path.join(program_files, "KoDll.dll"),
        os.path.join(program_files, args.album_maker),
        os.path.join(albums, "sample.abm"),
        os.path.join(product_data, "Sample Pictures", "Dawn over the hills.png"),
        os.path.join(product_data, "Sample Pictures", "Blue hour.png"),
        os.path.join(product_data, "Sample Pictures", "Summer noon.png"),
    ]
    for path in installed_files:
        check(os.path.isfile(path) and os.path.getsize(path) > 0, f"installed {os.path.relpath(path, drive)}")
    with open(os.path.join(albums, "sample.abm"), encoding="utf-8") as album:
        lines = [line.strip() for line in album if line.strip() and not line.startswith("#")]
    check(lines == [r"%USERPROFILE%\Pictures\**", "..\\Sample Pictures\\"], f"sample.abm lists {lines}")
    with open(os.path.join(windows, "Lumivar.ini"), encoding="latin-1") as ini:
        text = ini.read()
    check(re.search(r"^\[User\]\r?\nAppName=C:\\Program Files\\Pellmar Slide Show\\" +
                    re.escape(args.album_maker) + r"\r?$", text, re.M) is not None,
          f"Lumivar.ini names the album maker: {text!r}")
    # The album maker in the Start menu, with its icon. The package asks for
    # every user's menu (ProgramMenuFolder of a per-machine package); Wine 8's
    # installer puts it in the installing user's.
    menus = [os.path.join(drive, "ProgramData", "Microsoft", "Windows", "Start Menu", "Programs"),
             os.path.join(drive, "users", users[0], "AppData", "Roaming", "Microsoft", "Windows", "Start Menu",
                          "Programs")]
    shortcuts = [path for path in (os.path.join(menu, "Pellmar Albums.lnk") for menu in menus) if os.path.isfile(path)]
    check(len(shortcuts) == 1, f"one Start menu entry Pellmar Albums: {shortcuts}")
    shortcut = shortcuts[0] if shortcuts else os.path.join(menus[0], "Pellmar Albums.lnk")
    link = open(shortcut, "rb").read() if shortcuts else b""
    target = "Program Files\\Pellmar Slide Show\\" + args.album_maker
    check(target.encode("latin-1") in link or target.encode("utf-16-le") in link,
          f"the Start menu's Pellmar Albums names the album maker ({len(link)} bytes)")
    icon = re.search("C:\\\\windows\\\\Installer\\\\[^\0]*?AlbumMakerIcon\\.exe",
                     link.decode("utf-16-le", "replace") + link[1:].decode("utf-16-le", "replace"), re.I)
    icon_file = os.path.join(drive, *icon.group(0)[3:].split("\\")) if icon else ""
    # The prefix's folder names may differ in case from the shortcut's.
    if icon and not os.path.isfile(icon_file):
        icon_file = os.path.join(windows, *icon.group(0).split("\\")[2:])
    check(icon is not None and os.path.isfile(icon_file), f"the shortcut's icon {icon and icon.group(0)}")
    machine = registry(prefix, "system.reg")
    user = registry(prefix, "user.reg")
    mapping = machine.get(r"software\microsoft\windows nt\currentversion\inifilemapping\control.ini"
                          r"\screensaver.pellmar slide show", {})
    check(mapping == {"": r"USR:Software\Pellmar\Pellmar Slide Show", "path": r"SYS:Pellmar\Pellmar Slide Show"},
          f"control.ini mapping {mapping}")
    path = machine.get(r"software\pellmar\pellmar slide show", {}).get("path", "")
    check(path == r"C:\ProgramData\Pellmar Slide Show\Albums" + "\\" and len(path) <= 127,
          f"machine-wide Path {path!r}")
    desktop = user.get(r"control panel\desktop", {})
    check(desktop.get("scrnsave.exe") == saver and desktop.get("screensaveactive") == "1",
          f"active saver {desktop.get('scrnsave.exe')!r}, {desktop.get('screensaveactive')!r}")

    # 2. The configure dialog as a user drives it: the first album is chosen,
    # OK stores one-tick slides without transitions, and shows them next time.
    code, output = wine(probe, "configure", saver, "1", "0")
    check(code == 0 and "shown ShowTime=10 Effect=1 Album=sample.abm" in output and
          "dialog exit code 1" in output, f"first configure dialog: {output.strip()}")
    settle()
    settings = registry(prefix, "user.reg").get(USER_SETTINGS, {})
    check(settings == {"showtime": "1", "effect": "0", "album": "sample.abm"},
          f"the user's settings in the registry {settings}")
    check(not os.path.exists(os.path.join(windows, "control.ini")), "control.ini was not written")
    code, output = wine(probe, "configure", saver, "-", "0")
    check(code == 0 and "shown ShowTime=1 Effect=0 Album=sample.abm" in output and
          "dialog exit code 0" in output, f"the dialog shows the stored settings: {output.strip()}")

    # 3. The show.
    code, output = wine(probe, "show")
    check(code == 0, "the saver shows the user's picture full screen: " + output.strip().replace("\n", "; "))

    # 4. Upgrade to a higher version, built from the same files.
    with open(os.path.join(albums, "Mine.abm"), "w", newline="\r\n") as own:
        own.write("# an album the user made\nC:\\Photos\\\n")
    major, minor, patch = (int(part) for part in args.version.split("."))
    newer = f"{major}.{minor}.{patch + 1}"
    newer_msi = os.path.join(scratch, f"PellmarSlideShow-{newer}-x64.msi")
    with open(args.msi_inputs) as inputs:
        build_inputs = [line.rstrip("\n") for line in inputs if line.strip()]
    subprocess.run([sys.executable, args.build_msi, "--arch", "x64", "--version", newer,
                    "--output", newer_msi, *build_inputs], check=True)
    products_before = installed_products(prefix)
    code, output = wine("msiexec", "/i", "Z:" + newer_msi.replace("/", "\\"), "/qn")
    check(code == 0, f"msiexec /i (upgrade) returned {code} {output}")
    settle()
    products = installed_products(prefix)
    check(len(products_before) == 1 and list(products.values()) == [newer] and
          set(products) != set(products_before), f"installed products {products_before} -> {products}")
    for path in installed_files:
        check(os.path.isfile(path), f"after the upgrade {os.path.relpath(path, drive)}")
    user = registry(prefix, "user.reg")
    check(user.get(r"control panel\desktop", {}).get("scrnsave.exe") == saver,
          "after the upgrade it is still the active saver")
    check(user.get(USER_SETTINGS, {}).get("showtime") == "1",
          "after the upgrade the user's settings stay")
    check(os.path.isfile(os.path.join(albums, "Mine.abm")), "after the upgrade the user's album stays")

    # 5. Uninstall.
    code, output = wine("msiexec", "/x", "Z:" + newer_msi.replace("/", "\\"), "/qn")
    check(code == 0, f"msiexec /x returned {code} {output}")
    settle()
    for path in installed_files:
        check(not os.path.exists(path), f"removed {os.path.relpath(path, drive)}")
    check(not os.path.exists(program_files), "removed Program Files\\Pellmar Slide Show")
    check(not os.path.exists(shortcut), "removed the Start menu's Pellmar Albums")
    check(not os.path.exists(os.path.join(product_data, "Sample Pictures")), "removed Sample Pictures")
    check(os.path.isfile(os.path.join(albums, "Mine.abm")), "the user's album stays")
    with open(os.path.join(windows, "Lumivar.ini"), encoding="latin-1") as ini:
        text = ini.read()
    check("AppName" not in text, f"Lumivar.ini holds no AppName: {text!r}")
    machine = registry(prefix, "system.reg")
    user = registry(prefix, "user.reg")
    leftovers = [key for key in machine if "pellmar" in key and "installer" not in key] + \
                [key for key in user if "pellmar" in key and key != USER_SETTINGS]
    check(not leftovers, f"no registry keys of ours left: {leftovers}")
    check(user.get(USER_SETTINGS, {}).get("showtime") == "1",
          "the user's own settings stay, like their albums")
    desktop = user.get(r"control panel\desktop", {})
    check("scrnsave.exe" not in desktop and "screensaveactive" not in desktop,
          "the active saver values are gone")
    check(not installed_products(prefix), "no product registered")

    if failures:
        print(f"{len(failures)} failures; the prefix stays in {scratch}")
        return 1
    shutil.rmtree(scratch, ignore_errors=True)
    return 0


def installed_products(prefix):
    """{uninstall key: DisplayVersion} of our product."""
    machine = registry(prefix, "system.reg")
    base = r"software\microsoft\windows\currentversion\uninstall" + "\\"
    return {key: values.get("displayversion", "").strip('"') for key, values in machine.items()
            if key.startswith(base) and values.get("displayname") == "Pellmar Slide Show"}


if __name__ == "__main__":
    sys.exit(main())
