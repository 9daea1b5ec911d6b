#!/usr/bin/env python3
"""Reads both installers' tables with msiinfo and checks what each one
installs where. The x86 package cannot be installed on these machines, so
this is its test; the x64 one is also installed by install_test.py.

    msi_tables_test.py X64.msi X86.msi VERSION ALBUM_MAKER_FILE_NAME"""
import subprocess
import sys

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def table(msi, name):
    """Rows of a table as dicts keyed by column name."""
    text = subprocess.run(["msiinfo", "export", msi, name], capture_output=True, text=True,
                          check=True).stdout
    lines = text.replace("\r\n", "\n").split("\n")
    columns = lines[0].split("\t")
    return [dict(zip(columns, line.split("\t"))) for line in lines[3:] if line]


def check_package(msi, arch, version, album_maker):
    where = f"{arch}: "
    suminfo = subprocess.run(["msiinfo", "suminfo", msi], capture_output=True, text=True,
                             check=True).stdout
    template = "x64;1033" if arch == "x64" else "Intel;1033"
    check(f"Template: {template}\n" in suminfo, where + f"summary template is not {template}")

    properties = {row["Property"]: row["Value"] for row in table(msi, "Property")}
    check(properties.get("ProductVersion") == version, where + "ProductVersion")
    check(properties.get("ProductName") == "Pellmar Slide Show", where + "ProductName")
    check(properties.get("Manufacturer") == "Pellmar", where + "Manufacturer")
    check(properties.get("ALLUSERS") == "1", where + "not a per-machine package")
    check("ACTIVATE" in properties.get("SecureCustomProperties", "").split(";"),
          where + "ACTIVATE does not reach an elevated install")

    # Files, their folders, and for our programs the product version.
    directories = {row["Directory"]: row for row in table(msi, "Directory")}
    components = {row["Component"]: row for row in table(msi, "Component")}
    files = {row["FileName"]: row for row in table(msi, "File")}
    system = "System64Folder" if arch == "x64" else "SystemFolder"  # SysWOW64 on 64-bit Windows
    program_files = "ProgramFiles64Folder" if arch == "x64" else "ProgramFilesFolder"
    expected_files = {
        "PellmarSlideShow.scr": system, "pmalbum.dll": system,
        "KoDll.dll": "INSTALLDIR", album_maker: "INSTALLDIR", "libheif.dll": "INSTALLDIR",
        "sample.abm": "ALBUMDIR", "Dawn over the hills.png": "SAMPLEPICTURESDIR",
        "Blue hour.png": "SAMPLEPICTURESDIR", "Summer noon.png": "SAMPLEPICTURESDIR",
    }
    check(sorted(files) == sorted(expected_files), where + f"files {sorted(files)}")
    for name, folder in expected_files.items():
        row = files.get(name)
        if not row:
            continue
        component = components[row["Component_"]]
        check(component["Directory_"] == folder, where + f"{name} goes to {component['Directory_']}")
        if name.endswith((".scr", ".dll", ".exe")) and name != "libheif.dll":
            check(row["Version"] == version + ".0", where + f"{name} has version {row['Version']!r}")
    check(directories["INSTALLDIR"]["Directory_Parent"] == program_files and
          directories["INSTALLDIR"]["DefaultDir"] == "Pellmar Slide Show", where + "INSTALLDIR")
    check(directories["ALBUMDIR"]["Directory_Parent"] == "PRODUCTDATADIR" and
          directories["PRODUCTDATADIR"]["Directory_Parent"] == "CommonAppDataFolder",
          where + "the album folder is not under ProgramData")
    for name, component in components.items():
        win64 = int(component["Attributes"]) & 256 != 0
        check(win64 == (arch == "x64"), where + f"component {name} Win64 is {win64}")
    check(components["ActiveSaver"]["Condition"] == 'ACTIVATE = "1"', where + "ActiveSaver condition")

    # Registry: the settings mapping, the album folder, the active saver.
    registry = {(row["Root"], row["Key"], row["Name"]): (row["Value"], row["Component_"])
                for row in table(msi, "Registry")}
    mapping = r"Software\Microsoft\Windows NT\CurrentVersion\IniFileMapping\control.ini\ScreenSaver.Pellmar Slide Show"
    expected_registry = {
        ("2", mapping, ""): (r"USR:Software\Pellmar\Pellmar Slide Show", "SettingsMapping"),
        ("2", mapping, "Path"): (r"SYS:Pellmar\Pellmar Slide Show", "SettingsMapping"),
        ("2", r"Software\Pellmar\Pellmar Slide Show", "Path"): ("[ALBUMDIR]", "SettingsMapping"),
        ("1", r"Control Panel\Desktop", "SCRNSAVE.EXE"): ("[#SaverFile]", "ActiveSaver"),
        ("1", r"Control Panel\Desktop", "ScreenSaveActive"): ("1", "ActiveSaver"),
    }
    check(registry == expected_registry, where + f"registry rows {registry}")

    # "Lumivar.ini" names the installed album maker, written and removed by the
    # standard actions, in their standard places.
    ini = table(msi, "IniFile")
    check(len(ini) == 1 and ini[0]["FileName"] == "Lumivar.ini" and ini[0]["DirProperty"] == "WindowsFolder"
          and ini[0]["Section"] == "User" and ini[0]["Key"] == "AppName"
          and ini[0]["Value"] == "[#AlbumMakerFile]" and ini[0]["Action"] == "0"
          and ini[0]["Component_"] == "AlbumMaker", where + f"IniFile {ini}")
    check(files.get(album_maker, {}).get("File") == "AlbumMakerFile", where + "AppName names another file")
    sequence = {row["Action"]: (int(row["Sequence"]), row["Condition"])
                for row in table(msi, "InstallExecuteSequence")}
    order = lambda action: sequence.get(action, (-1, ""))[0]
    check(order("RemoveIniValues") == 3450 and order("WriteIniValues") == 5100, where + "INI actions")
    check(order("InstallValidate") < order("RemoveExistingProducts") < order("InstallInitialize"),
          where + "the old version is not removed before the new one is written")
    check(order("AppSearch") < order("KeepActiveSaver") < order("CostFinalize"),
          where + "KeepActiveSaver runs too late to decide the ActiveSaver component")

    # "Pellmar Albums" in every user's Start menu: a plain shortcut to the
    # album maker with its icon, made and removed with the program.
    shortcuts = table(msi, "Shortcut")
    icons = {row["Name"] for row in table(msi, "Icon")}
    check(len(shortcuts) == 1 and shortcuts[0]["Directory_"] == "ProgramMenuFolder"
          and shortcuts[0]["Name"] == "Pellmar Albums" and shortcuts[0]["Target"] == "[#AlbumMakerFile]"
          and shortcuts[0]["Component_"] == "AlbumMaker" and shortcuts[0]["Icon_"] in icons,
          where + f"Shortcut {shortcuts}, icons {icons}")
    check(0 < order("RemoveShortcuts") < order("CreateShortcuts"), where + "shortcut actions")

    # A newer package replaces an older or equal one; an older one refuses.
    upgrade = {row["ActionProperty"]: row for row in table(msi, "Upgrade")}
    replace = upgrade.get("WIX_UPGRADE_DETECTED", {})
    check(replace.get("VersionMax") == version and int(replace.get("Attributes", 0)) & 0x200,
          where + "same or older versions are not replaced")
    check(upgrade.get("WIX_DOWNGRADE_DETECTED", {}).get("VersionMin") == version,
          where + "no downgrade detection")
    return properties.get("UpgradeCode")


def main():
    x64, x86, version, album_maker = sys.argv[1:5]
    codes = {arch: check_package(msi, arch, version, album_maker)
             for arch, msi in (("x64", x64), ("x86", x86))}
    check(codes["x64"] == codes["x86"], "the two packages have different upgrade codes")
    for failure in failures:
        print("FAIL:", failure)
    print(f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except (subprocess.CalledProcessError, FileNotFoundError) as error:
        sys.exit(f"cannot read the packages (build x86 and x64 first): {error}")
