#!/usr/bin/env bash
# The soak command: scripts/soak.sh [MINUTES]   (default 60)
# Runs the real saver full screen under wine64 on a virtual display, with a
# new picture every tick (ShowTime 1) and the transition effect on, over a
# generated album of every format with big, damaged and missing pictures.
# Samples the saver's memory (Linux /proc and the Windows-side counters) and
# open handles, logs why it closed (the close-reason trace), and fails when the
# lowest memory of each round grows by more than 0.1 MB per 1000 slides.
# Not part of the test command. Output and samples: build/soak/.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$top"
minutes=${1:-60}
build=${SOAK_BUILD_DIR:-$top/build/x64}
out=$top/build/soak
if [ -z "${SOAK_VIRTUAL_DISPLAY:-}" ]; then
  bash scripts/setup.sh
  bash scripts/build.sh x64 "$build" >/dev/null
  exec xvfb-run -a -s "-screen 0 1920x1080x24" env SOAK_VIRTUAL_DISPLAY=1 SOAK_BUILD_DIR="$build" \
    bash "$top/scripts/soak.sh" "$minutes"
fi

export WINEPREFIX="$build/soak-prefix"
source "$top/scripts/show_prefix.sh"
bin="$build/bin"
rm -rf "$out" "$WINEPREFIX" && mkdir -p "$out"
show_prefix_prepare "$bin"
drive="$WINEPREFIX/drive_c"
echo "soak: making the album..."
mkdir -p "$drive/Soak/sample"
"$wine" "$build/tools/sample-album/sample_album.exe" 'C:\Soak\sample' >/dev/null 2>&1
rm -f "$drive/Soak/sample/"*.abm
per_round=$(/usr/bin/python3 tools/soak/make_soak_album.py "$drive/Soak")
show_prefix_settings 1 'C:\Soak\' soak.abm

echo "soak: running the saver for $minutes minutes ($per_round pictures a round)"
PELLMAR_TRACE=close,slides "$wine" "$bin/PellmarSlideShow.scr" /s 2>"$out/saver-stderr.log" &
saver=$!
"$wine" "$build/tools/soak/soak_probe.exe" $((minutes * 60)) 5000 2>/dev/null | tr -d '\r' >"$out/probe.log" &
probe=$!
start=$(date +%s%3N)
# Wine runs the saver in the process it was started as; only samples taken
# once that process carries the saver's name count (not the loader's).
while kill -0 $probe 2>/dev/null; do
  if grep -q '^Name:[[:space:]]*PellmarSlide' "/proc/$saver/status" 2>/dev/null; then
    awk -v ms=$(( $(date +%s%3N) - start )) '/^RssAnon:/ {a=$2} /^VmRSS:/ {r=$2} END {if (a) print ms, a, r}' \
      "/proc/$saver/status" >>"$out/linux.log" 2>/dev/null || true
  fi
  sleep 5
done
wait $probe || true
/usr/lib/wine/wineserver64 -k 2>/dev/null || true
wait $saver 2>/dev/null || true
touch "$out/linux.log"
/usr/bin/python3 tools/soak/soak_report.py "$out/probe.log" "$out/linux.log" "$per_round" | tee "$out/report.txt"
grep -q 'soak: PASS' "$out/report.txt"
