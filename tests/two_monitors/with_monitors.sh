#!/usr/bin/env bash
# Runs a command on a display of several monitors: a nested X server
# (Xephyr) whose screens Xinerama joins, without XRandR, so that Wine reads
# its monitors from Xinerama. The nested server runs inside the current X
# display (a virtual one when none is set) and picks a free display number.
#
#   with_monitors.sh "-origin 768,0 -screen 1024x768 -origin 0,0 -screen 768x1024" command [args...]
#
# The first screen is Wine's primary monitor, whose top-left corner Wine
# makes 0,0: a screen placed left of or above it has negative coordinates.
# The command runs with DISPLAY set to the nested server and with
# PELLMAR_GRAB_DIR naming a folder where it can ask for the screen's colours
# (grab_server.py, which reads the screen from outside). When PELLMAR_WINEPREFIX
# names a prefix, its Wine session is ended before the display goes.
set -u
arrangement=$1
shift
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$arrangement" "$@"
fi
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
xephyr= grabber=
finish() {
  touch "$work/grab/stop" 2>/dev/null
  if [ -n "${PELLMAR_WINEPREFIX:-}" ] && [ -d "$PELLMAR_WINEPREFIX" ]; then
    WINEPREFIX=$PELLMAR_WINEPREFIX /usr/lib/wine/wineserver64 -k 2>/dev/null
    WINEPREFIX=$PELLMAR_WINEPREFIX /usr/lib/wine/wineserver64 -w 2>/dev/null
  fi
  [ -n "$grabber" ] && { kill "$grabber" 2>/dev/null; wait "$grabber" 2>/dev/null; }
  [ -n "$xephyr" ] && { kill "$xephyr" 2>/dev/null; wait "$xephyr" 2>/dev/null; }
  rm -rf "$work"
}
trap finish EXIT

# shellcheck disable=SC2086  # the arrangement is a list of Xephyr arguments
Xephyr -displayfd 5 $arrangement +xinerama -extension RANDR -br -ac -nolisten tcp \
  5>"$work/display" 2>"$work/xephyr.log" &
xephyr=$!
for _ in $(seq 200); do
  [ -s "$work/display" ] && break
  kill -0 "$xephyr" 2>/dev/null || break
  sleep 0.05
done
if [ ! -s "$work/display" ]; then
  echo "with_monitors: Xephyr did not start:" >&2
  cat "$work/xephyr.log" >&2
  exit 1
fi
nested=":$(head -n 1 "$work/display")"
mkdir "$work/grab"
DISPLAY=$nested /usr/bin/python3 "$here/grab_server.py" "$work/grab" &
grabber=$!
DISPLAY=$nested PELLMAR_GRAB_DIR="$work/grab" "$@"
