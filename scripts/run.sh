#!/usr/bin/env bash
# The run command: builds the saver and its two libraries, makes a sample
# album of generated pictures in several formats, and runs the slide show full
# screen (/s) under wine64 with the transition effect on.
# On the user's display when there is one (any key or mouse move ends it);
# otherwise on a virtual display, saving screenshots of several slides and one
# mid-transition to build/screenshots/.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$top"
build=${RUN_BUILD_DIR:-$top/build/x64}   # another x64 build folder may be named
if [ -z "${RUN_VIRTUAL_DISPLAY:-}" ]; then
  bash scripts/setup.sh
  bash scripts/build.sh x64 "$build" >/dev/null
fi

export WINEPREFIX="$build/run-prefix"
source "$top/scripts/show_prefix.sh"
bin="$build/bin"
saver="$bin/PellmarSlideShow.scr"   # pmalbum.dll lies beside it
show_time=3                         # 850 ms ticks per picture

# Windows-side set-up, on whatever display is current.
prepare() {
  show_prefix_prepare "$bin"
  # The sample album, generated once per prefix.
  if [ ! -f "$WINEPREFIX/drive_c/Sample Album/sample.abm" ]; then
    echo "Making the sample album..."
    "$wine" "$build/tools/sample-album/sample_album.exe" 'C:\Sample Album' 2>&1 | tr -d '\r'
  fi
  show_prefix_settings "$show_time" 'C:\Sample Album\' sample.abm
}

if [ -z "${RUN_VIRTUAL_DISPLAY:-}" ] && [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  prepare
  echo "Running on $DISPLAY: press a key or move the mouse to end the show."
  exec "$wine" "$saver" /s
fi

# No display: the same again on a virtual one.
if [ -z "${RUN_VIRTUAL_DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" env RUN_VIRTUAL_DISPLAY=1 RUN_BUILD_DIR="$build" \
    bash "$top/scripts/run.sh"
fi

shots="$top/build/screenshots"
rm -rf "$shots" && mkdir -p "$shots"
prepare
"$wine" "$saver" /s &
pid=$!
# The sample tool watches the screen from inside Wine: slides change every
# ShowTime ticks of 850 ms with a transition of about a second, and each
# screenshot is timed from the moment the screen starts to change.
status=0
"$wine" "$build/tools/sample-album/sample_album.exe" --shots "Z:${shots//\//\\}" \
  "$(awk -v st="$show_time" 'BEGIN { print st * 0.85 }')" 2>&1 | tr -d '\r' || status=1
/usr/lib/wine/wineserver64 -k 2>/dev/null || true
wait $pid 2>/dev/null || true
echo "Screenshots in $shots:"; ls "$shots"
exit $status
