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
  upgrades, and the removal of the old version before anything is written."""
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


def export_table(msi, name):
    """A table as its three header lines and its rows, each a list of fields."""
    lines = run("msiinfo", "export", msi, name).replace("\r\n", "\n").split("\n")
    return lines[:3], [line.split("\t") for line in lines[3:] if line]


def import_table(msi, work, name, header, rows):
    path = os.path.join(work, name + ".idt")
    with open(path, "w", newline="") as out:
        out.write("".join(line + "\r\n" for line in header))
        out.write("".join("\t".join(row) + "\r\n" for row in rows))
    run("msibuild", msi, "-i", path)


# Shipped as built from their sources, with no version of ours.
THIRD_PARTY_FILES = {"libheif.dll"}


def finish_package(msi, work, version):
    """Adds what wixl cannot express."""
    # Our programs carry the product version in their version resources
    # (cmake/VersionInfo.cmake); the File table says so, so that they replace
    # any unversioned copy a user put there by hand.
    header, rows = export_table(msi, "File")
    columns = header[0].split("\t")
    for row in rows:
        name = row[columns.index("FileName")].lower()
        if name.endswith((".scr", ".dll", ".exe")) and name not in THIRD_PARTY_FILES:
            row[columns.index("Version")] = file_version(version)
    import_table(msi, work, "File", header, rows)

    # "Lumivar.ini", and the actions that write and remove its value.
    header = INI_FILE_TABLE.split("\n")[:3]
    rows = [line.split("\t") for line in INI_FILE_TABLE.split("\n")[3:] if line]
    import_table(msi, work, "IniFile", header, rows)
    header, rows = export_table(msi, "InstallExecuteSequence")
    present = {row[0] for row in rows}
    rows += [[action, "", str(sequence)] for action, sequence in INI_ACTIONS if action not in present]
    for row in rows:
        # The old version goes first, whole, before anything new is written.
        if row[0] == "RemoveExistingProducts":
            row[2] = "1401"
    import_table(msi, work, "InstallExecuteSequence", header, rows)
    # Setting a property is an immediate action (wixl adds a flag it needs not).
    header, rows = export_table(msi, "CustomAction")
    for row in rows:
        if row[0] == "KeepActiveSaver":
            row[1] = "51"
    import_table(msi, work, "CustomAction", header, rows)
    # wixl ends a RegistryKey's key with a backslash.
    header, rows = export_table(msi, "Registry")
    for row in rows:
        row[2] = row[2].rstrip("\\")
    import_table(msi, work, "Registry", header, rows)

    # The active-saver values only when ACTIVATE=1 is given.
    header, rows = export_table(msi, "Component")
    condition = header[0].split("\t").index("Condition")
    for row in rows:
        if row[0] == "ActiveSaver":
            row[condition] = 'ACTIVATE = "1"'
    import_table(msi, work, "Component", header, rows)

    # Properties that pass from the user's command line into an elevated
    # install, and a package of the same version replacing an installed one
    # (so either architecture replaces the other).
    header, rows = export_table(msi, "Property")
    secure = [row for row in rows if row[0] == "SecureCustomProperties"]
    if secure:
        secure[0][1] += ";ACTIVATE"
    else:
        rows.append(["SecureCustomProperties", "ACTIVATE"])
    import_table(msi, work, "Property", header, rows)

    header, rows = export_table(msi, "Upgrade")
    columns = header[0].split("\t")
    for row in rows:
        attributes = int(row[columns.index("Attributes")] or 0)
        if row[columns.index("ActionProperty")] == "WIX_UPGRADE_DETECTED":
            row[columns.index("Attributes")] = str(attributes | 0x200)  # VersionMaxInclusive
    import_table(msi, work, "Upgrade", header, rows)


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
        # The finished package appears whole or not at all.
        shutil.copy(partial, output + ".tmp")
        os.replace(output + ".tmp", output)


if __name__ == "__main__":
    main()
