#!/usr/bin/env bash
# Runs the real saver full screen (/s) at 1920 x 1080 on a virtual display,
# with an album of 24-megapixel JPEGs under pan and zoom with transitions,
# and reads what the screen shows from outside through the X server's DAMAGE
# extension (damage_gaps.py). Prints the longest gaps between screen updates
# (the stall at a slide change), the updates a second, the saver process's
# CPU time as a share of one core, and the updates in the first picture's
# last second on screen, with the load average before and after.
#
#   bench/screen/frame_gaps.sh SHOWTIME SECONDS [DISPLAY_NUMBER]
# SHOWTIME in the saver's 850 ms ticks (3: a new picture every 2.55 s).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
show_time=${1:?ShowTime}
seconds=${2:?seconds}
display=${3:-159}
build=${GAPS_BUILD_DIR:-$top/build/x64}
export WINEPREFIX="$build/gaps-prefix"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
pictures="$build/gaps-pictures"
out="$build/gaps"
mkdir -p "$pictures" "$out"

# Four photo-like 24 MP JPEGs (6000 x 4000: noise over gradients, quality 90).
if [ ! -f "$pictures/p4.jpg" ]; then
  /usr/bin/python3 - "$pictures" <<'PY'
import sys
from PIL import Image, ImageChops
folder = sys.argv[1]
size = (6000, 4000)
for i in range(1, 5):
    across = Image.linear_gradient("L").rotate(90 * i).resize(size)
    down = Image.linear_gradient("L").rotate(45 * i).resize(size)
    noise = Image.effect_noise(size, 24 + 8 * i)
    picture = Image.merge("RGB", (ImageChops.add(across, noise, 2, -64), ImageChops.add(down, noise, 2, -32), noise))
    picture.save("%s/p%d.jpg" % (folder, i), quality=90)
PY
fi

drive="$WINEPREFIX/drive_c"
if [ ! -d "$drive" ]; then  # a fresh prefix: set up once, and wait until it is done
  "$wine" wineboot --init >/dev/null 2>&1 || true
  /usr/lib/wine/wineserver64 -w || true
fi
mkdir -p "$drive/Lumivar" "$drive/GapsAlbum"
cp "$build/bin/KoDll.dll" "$drive/Lumivar/"
printf '[User]\r\nAppName=C:\\Lumivar\\Lumivar.exe\r\n' >"$drive/windows/Lumivar.ini"
# GAPS_FOLDER names another folder of pictures for the album (a slow drive).
folder=${GAPS_FOLDER:-$pictures}
printf 'motion = panzoom\r\ntransition = mixed\r\nZ:%s\\\r\n' "${folder//\//\\}" >"$drive/GapsAlbum/gaps.abm"
printf '[ScreenSaver.Pellmar Slide Show]\r\nShowTime=%s\r\nEffect=1\r\nPath=C:\\GapsAlbum\\\r\nAlbum=gaps.abm\r\n' \
  "$show_time" >"$drive/windows/control.ini"

# GAPS_CORES=2,3 runs the virtual display and the saver on those cores only;
# GAPS_LOAD=N runs N busy loops beside them on the same cores.
pin=()
if [ -n "${GAPS_CORES:-}" ]; then pin=(taskset -c "$GAPS_CORES"); fi
loops=()
for ((i = 0; i < ${GAPS_LOAD:-0}; i++)); do
  "${pin[@]}" bash -c 'while :; do :; done' & loops+=($!)
done
trap 'for p in "${loops[@]}"; do kill "$p" 2>/dev/null || true; done' EXIT

times="$out/updates-$show_time.txt"
cpu="$out/cpu-$show_time.txt"
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
"${pin[@]}" xvfb-run -n "$display" -s "-screen 0 1920x1080x24" bash -c '
  "$0" "$1" /s & saver=$!
  python3 "$2" "$3" "$4" & watcher=$!
  sleep 4
  ticks() { awk "{ print \$14 + \$15 }" /proc/$saver/stat; }
  start=$(ticks); since=$(date +%s.%N)
  wait $watcher
  echo "$(ticks) $start $(date +%s.%N) $since $(getconf CLK_TCK) $(tr "\0" " " </proc/$saver/cmdline)" >"$5"
  /usr/lib/wine/wineserver64 -k 2>/dev/null || true
  wait $saver 2>/dev/null || true
' "$wine" "$build/bin/PellmarSlideShow.scr" "$top/bench/screen/damage_gaps.py" "$seconds" "$times" "$cpu"
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

/usr/bin/python3 - "$times" "$cpu" "$show_time" "$load_before" "$load_after" <<'PY'
import sys
times = [float(line) for line in open(sys.argv[1])]
end_ticks, start_ticks, end, start, hz, *command = open(sys.argv[2]).read().split()
show_time, load_before, load_after = int(sys.argv[3]), sys.argv[4], sys.argv[5]
cpu = (float(end_ticks) - float(start_ticks)) / float(hz) / (float(end) - float(start)) * 100
if len(times) < 10:
    sys.exit("only %d screen updates recorded" % len(times))
# The first picture came with the first run of frames (before it, the black
# window's own updates).
first = next((a for a, b in zip(times, times[1:]) if b - a < 0.05), times[0])
steady = [t for t in times if t >= first + 2]  # after the first picture has settled
gaps = sorted(((b - a, a - first) for a, b in zip(steady, steady[1:])), reverse=True)
span = steady[-1] - steady[0]
slide = show_time * 0.85 if show_time > 0 else 0.85
print("ShowTime %d (a new picture every %.2f s), %d screen updates over %.1f s after the first picture, load average %s -> %s"
      % (show_time, slide, len(steady), span, load_before, load_after))
print("  updates a second: %.1f; median gap %.1f ms; longest gaps: %s" % (
    (len(steady) - 1) / span, sorted(g for g, _ in gaps)[len(gaps) // 2] * 1e3,
    ", ".join("%.0f ms at %.1f s" % (g * 1e3, at) for g, at in gaps[:6])))
print("  saver process CPU (utime + stime of %s): %.1f%% of one core" % (command[0] if command else "?", cpu))
last = [t for t in times if first + slide - 1.2 <= t < first + slide - 0.2]
print("  first picture: %d updates in the second before it is due to leave (%.1f to %.1f s after it came)"
      % (len(last), slide - 1.2, slide - 0.2))
PY
