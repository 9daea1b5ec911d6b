#!/usr/bin/env bash
# The show from a slow drive: the album's pictures (the frame-gaps benchmark's
# four 24 MP JPEGs, each under three names) on a FUSE view that reads
# RATE bytes a second (slow_drive.py; what has been read stays in the
# system's cache), the real saver at SHOWTIME, the screen read through DAMAGE
# (frame_gaps.sh). Prints, besides the frame gaps, when each picture came
# (its last open: the display reads its EXIF facts as it takes it) and the
# time between changes, against the pace the saver keeps from a local drive
# (SHOWTIME ticks of 850 ms plus the decode).
#
#   bench/screen/slow_drive.sh SHOWTIME SECONDS [RATE] [DISPLAY_NUMBER]
# Needs /dev/fuse; scripts/setup.sh installs python3-fusepy and fuse3.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
show_time=${1:?ShowTime}
seconds=${2:?seconds}
rate=${3:-2000000}
display=${4:-158}
build=${GAPS_BUILD_DIR:-$here/../../build/x64}
mount=$(mktemp -d /tmp/slow-drive.XXXXXX)
log="$mount.log"
: >"$log"
bash "$here/frame_gaps.sh" 1 1 "$display" >/dev/null 2>&1 || true  # makes the pictures and the prefix once
/usr/bin/python3 "$here/slow_drive.py" "$(cd "$here/../../build/x64/gaps-pictures" && pwd)" "$mount" "$rate" 3 "$log" &
drive=$!
trap 'fusermount -u "$mount" 2>/dev/null || true; wait $drive 2>/dev/null || true; rmdir "$mount" 2>/dev/null || true' EXIT
for i in $(seq 1 50); do [ -e "$mount/c1_p1.jpg" ] && break; sleep 0.1; done
GAPS_FOLDER="$mount" bash "$here/frame_gaps.sh" "$show_time" "$seconds" "$display"
/usr/bin/python3 - "$log" "$show_time" <<'PY'
import sys
opens, reads = {}, {}
for line in open(sys.argv[1]):
    parts = line.split()
    if parts[1] == "open":
        opens.setdefault(parts[2], []).append(float(parts[0]))
    elif parts[1] == "read":
        reads.setdefault(parts[2], []).append(float(parts[0]))
# A picture shown was opened twice or more (decoded, then its facts read); one
# opened once is still being read ahead or decoded as the run ends.
came = sorted((times[-1], name) for name, times in opens.items() if len(times) >= 2)
if not came:
    sys.exit("no picture was opened")
start = came[0][0]
print("  pictures as they came (last open, s after the first), time read from the drive (first to last read):")
for when, name in came:
    r = reads.get(name, [])
    print("    %-14s at %6.2f s, %d opens, read %s" % (name.strip("/"), when - start, len(opens[name]),
          "%.2f to %.2f s" % (r[0] - start, r[-1] - start) if r else "from the cache"))
steps = [b[0] - a[0] for a, b in zip(came, came[1:])]
pace = int(sys.argv[2]) * 0.85
print("  between changes: %s s (the saver's pace from a local drive: %.2f s plus the decode)"
      % (", ".join("%.2f" % s for s in steps), pace))
PY
