# Sourced by scripts/run.sh and scripts/soak.sh: the Wine prefix in which the
# saver plays a show. Expects WINEPREFIX to be set.
wine=/usr/lib/wine/wine64
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

# show_prefix_prepare BIN: the prefix made (once), and the image-loader
# library from BIN in the folder that "Lumivar.ini" names.
show_prefix_prepare() {
  local bin=$1 drive="$WINEPREFIX/drive_c"
  "$wine" wineboot --init >/dev/null 2>&1 || true
  mkdir -p "$drive/Lumivar"
  cp "$bin/KoDll.dll" "$drive/Lumivar/"
  printf '[User]\r\nAppName=C:\\Lumivar\\Lumivar.exe\r\n' >"$drive/windows/Lumivar.ini"
}

# show_prefix_settings SHOW_TIME FOLDER ALBUM: the saver's settings in
# control.ini, the transition effect on (FOLDER as Windows writes it, with
# its final backslash).
show_prefix_settings() {
  printf '[ScreenSaver.Pellmar Slide Show]\r\nShowTime=%s\r\nEffect=1\r\nPath=%s\r\nAlbum=%s\r\n' \
    "$1" "$2" "$3" >"$WINEPREFIX/drive_c/windows/control.ini"
}
