#!/usr/bin/env python3
"""Builds one architecture's MSI from the built programs.

    build_msi.py --arch x64|x86 --version 1.2.3 --output PKG.msi
                 --saver FILE --album-library FILE --image-loader FILE --heif-library FILE
                 --album-maker FILE --sample-pictures FOLDER
                 [--strip STRIP-PROGRAM] [--stage FOLDER]

wixl builds the package from PellmarSlideShow.wxs; msibuild then adds what
wixl 0.101 cannot express (finish_package):
- the IniFile table with the WriteIniValues and RemoveIniValues actions, so
  that "Lumivar.ini" in the Windows folder gets
  [User] AppName=<full path of the album maker>;
- the file versions of our programs, the ACTIVATE condition of the
  active-saver component, ACTIVATE as a secure property, same-version
  upgrades, and the removal of the old version before anything is written;
- for the x86 package (--setup-actions, the custom action DLL), the
  settings mapping and Path in the 64-bit registry view too, on 64-bit
  Windows (installer/actions/settings_view.cpp)."""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

INI_FILE_TABLE = (
    "IniFile\tFileName\tDirProperty\tSection\tKey\tValue\tAction\tComponent_\n"
    "s72\tl255\tS72\tl96\tl128\tl255\ti2\ts72\n"
    "IniFile\tIniFile\n"
    # Action 0: add or replace the line. [#AlbumMakerFile] is the installed file's full path.
    "AlbumMakerPath\tLumivar.ini\tWindowsFolder\tUser\tAppName\t[#AlbumMakerFile]\t0\tAlbumMaker\n"
)
# Standard sequence numbers: remove old values before files go, write new ones after.
INI_ACTIONS = [("RemoveIniValues", 3450), ("WriteIniValues", 5100)]

# The x86 package's deferred custom actions (type 1, a DLL in the Binary
# table, + 1024 deferred + 2048 in the system's context; + 256 rollback),
# tied to the SettingsMapping component: written when it is installed (after
# WriteRegistryValues, 5000; the rollback first), removed when it is removed
# (before RemoveRegistryValues, 2600). The property named like the write
# action hands it the album folder.
SETTINGS_VIEW_ACTIONS = [
    # action, type, entry point, sequence, condition
    ("SetWriteSettingsView64", "51", None, 4990, "$SettingsMapping=3"),
    ("UndoSettingsView64", str(1 + 256 + 1024 + 2048), "RemoveSettingsView64", 4995, "$SettingsMapping=3"),
    ("WriteSettingsView64", str(1 + 1024 + 2048), "WriteSettingsView64", 5010, "$SettingsMapping=3"),
    ("RemoveSettingsView64", str(1 + 1024 + 2048), "RemoveSettingsView64", 2590, "$SettingsMapping=2"),
]


def run(*command, cwd=None):
    result = subprocess.run(command, cwd=cwd, capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f"build_msi: {' '.join(command)} failed:\n{result.stdout}{result.stderr}")
    return result.stdout


def stage_files(args, stage):
    if os.path.isdir(stage):
        shutil.rmtree(stage)
    os.makedirs(os.path.join(stage, "Sample Pictures"))
    for path in (args.saver, args.album_library, args.image_loader, args.album_maker, args.heif_library):
        shutil.copy(path, stage)
        # Debugging information stays in the build; users get the code.
        if args.strip:
            run(args.strip, "--strip-debug", os.path.join(stage, os.path.basename(path)))
    for name in sorted(os.listdir(args.sample_pictures)):
        if name.lower().endswith(".png"):
            shutil.copy(os.path.join(args.sample_pictures, name), os.path.join(stage, "Sample Pictures"))
    # The album in Windows line endings, for anyone who opens it in an editor.
    with open(os.path.join(HERE, "sample.abm"), encoding="utf-8") as source:
        text = source.read().replace("\r\n", "\n").replace("\n", "\r\n")
    with open(os.path.join(stage, "sample.abm"), "w", encoding="utf-8", newline="") as out:
        out.write(text)


def edit_table(msi, work, name, edit):
    """Exports a table, lets edit(columns, rows) change its rows (each a list of
    fields, in place or by returning a new list), and imports it again."""
    lines = run("msiinfo", "export", msi, name).replace("\r\n", "\n").split("\n")
    header = lines[:3]
    rows = [line.split("\t") for line in lines[3:] if line]
    rows = edit(header[0].split("\t"), rows) or rows
    path = os.path.join(work, name + ".idt")
    with open(path, "w", newline="") as out:
        out.write("".join(line + "\r\n" for line in header))
        out.write("".join("\t".join(row) + "\r\n" for row in rows))
    run("msibuild", msi, "-i", path)


# Shipped as built from their sources, with no version of ours.
THIRD_PARTY_FILES = {"libheif.dll"}


def set_field(rows, columns, key, column, value):
    """Sets one field of the row whose first field is key."""
    for row in rows:
        if row[0] == key:
            row[columns.index(column)] = value


def add_settings_view_actions(msi, work, dll, strip):
    """The x86 package's custom actions of SETTINGS_VIEW_ACTIONS, from dll."""
    os.makedirs(os.path.join(work, "Binary"), exist_ok=True)
    shutil.copy(dll, os.path.join(work, "Binary", "SettingsView.dll"))
    if strip:
        run(strip, "--strip-debug", os.path.join(work, "Binary", "SettingsView.dll"))
    path = os.path.join(work, "Binary.idt")
    with open(path, "w", newline="") as out:
        out.write("Name\tData\r\ns72\tv0\r\nBinary\tName\r\nSettingsView\tSettingsView.dll\r\n")
    run("msibuild", msi, "-i", path, cwd=work)  # the stream's file is named relative to here

    def actions(columns, rows):
        for action, kind, entry, _, _ in SETTINGS_VIEW_ACTIONS:
            source, target = ("WriteSettingsView64", "[ALBUMDIR]") if entry is None else ("SettingsView", entry)
            rows.append([action, kind, source, target] + [""] * (len(columns) - 4))
    edit_table(msi, work, "CustomAction", actions)
    edit_table(msi, work, "InstallExecuteSequence", lambda columns, rows: rows + [
        [action, condition, str(sequence)] for action, _, _, sequence, condition in SETTINGS_VIEW_ACTIONS])


def finish_package(msi, work, version):
    """Adds what wixl cannot express."""
    # Our programs carry the product version in their version resources
    # (cmake/VersionInfo.cmake); the File table says so, so that they replace
    # any unversioned copy a user put there by hand.
    def versions(columns, rows):
        for row in rows:
            name = row[columns.index("FileName")].lower()
            if name.endswith((".scr", ".dll", ".exe")) and name not in THIRD_PARTY_FILES:
                row[columns.index("Version")] = file_version(version)
    edit_table(msi, work, "File", versions)

    # "Lumivar.ini", and the actions that write and remove its value. The
    # package has no IniFile table yet: msibuild makes it from the idt file.
    path = os.path.join(work, "IniFile.idt")
    with open(path, "w", newline="") as out:
        out.write(INI_FILE_TABLE.replace("\n", "\r\n"))
    run("msibuild", msi, "-i", path)

    def sequence(columns, rows):
        present = {row[0] for row in rows}
        rows += [[action, "", str(number)] for action, number in INI_ACTIONS if action not in present]
        # The old version goes first, whole, before anything new is written.
        set_field(rows, columns, "RemoveExistingProducts", "Sequence", "1401")
    edit_table(msi, work, "InstallExecuteSequence", sequence)
    # Setting a property is an immediate action (wixl adds a flag it needs not).
    edit_table(msi, work, "CustomAction",
               lambda columns, rows: set_field(rows, columns, "KeepActiveSaver", "Type", "51"))

    # wixl ends a RegistryKey's key with a backslash.
    def registry_keys(columns, rows):
        for row in rows:
            row[columns.index("Key")] = row[columns.index("Key")].rstrip("\\")
    edit_table(msi, work, "Registry", registry_keys)

    # The active-saver values only when ACTIVATE=1 is given.
    edit_table(msi, work, "Component",
               lambda columns, rows: set_field(rows, columns, "ActiveSaver", "Condition", 'ACTIVATE = "1"'))

    # Properties that pass from the user's command line into an elevated
    # install.
    def secure(columns, rows):
        listed = [row for row in rows if row[0] == "SecureCustomProperties"]
        if listed:
            listed[0][1] += ";ACTIVATE"
        else:
            rows.append(["SecureCustomProperties", "ACTIVATE"])
    edit_table(msi, work, "Property", secure)

    # A package of the same version replaces an installed one (so either
    # architecture replaces the other).
    def same_version(columns, rows):
        for row in rows:
            if row[columns.index("ActionProperty")] == "WIX_UPGRADE_DETECTED":
                attributes = int(row[columns.index("Attributes")] or 0)
                row[columns.index("Attributes")] = str(attributes | 0x200)  # VersionMaxInclusive
    edit_table(msi, work, "Upgrade", same_version)


def file_version(version):
    """1.2.3 as the four-part version of a version resource: 1.2.3.0."""
    parts = version.split(".")
    return ".".join(parts + ["0"] * (4 - len(parts)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--arch", choices=["x64", "x86"], required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--output", required=True)
    parser.add_argument("--saver", required=True)
    parser.add_argument("--album-library", required=True)
    parser.add_argument("--image-loader", required=True)
    parser.add_argument("--heif-library", required=True)
    parser.add_argument("--album-maker", required=True)
    parser.add_argument("--sample-pictures", required=True)
    parser.add_argument("--strip")
    parser.add_argument("--setup-actions")
    parser.add_argument("--stage")
    args = parser.parse_args()

    output = os.path.abspath(args.output)
    os.makedirs(os.path.dirname(output), exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        stage = os.path.abspath(args.stage) if args.stage else os.path.join(work, "stage")
        stage_files(args, stage)
        partial = os.path.join(work, "package.msi")
        # wixl takes only relative Source paths: it runs in the stage.
        run("wixl", "-a", args.arch, "-D", f"Arch={args.arch}", "-D", f"Version={args.version}",
            "-D", f"AlbumMaker={os.path.basename(args.album_maker)}",
            "-o", partial, os.path.join(HERE, "PellmarSlideShow.wxs"), cwd=stage)
        finish_package(partial, work, args.version)
        if args.setup_actions:
            add_settings_view_actions(partial, work, args.setup_actions, args.strip)
        # The finished package appears whole or not at all.
        shutil.copy(partial, output + ".tmp")
        os.replace(output + ".tmp", output)


if __name__ == "__main__":
    main()
