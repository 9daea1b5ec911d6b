#!/usr/bin/env bash
# The test command: sets up the machine, builds both architectures, checks the
# export tables, and runs every test program: the native sanitizer build of
# the decoders, x64 under wine64 on a virtual display, then x86 under 32-bit
# Wine in QEMU user-mode (scripts/x86-emulation.sh) on a virtual display of
# its own, in a WoW64 prefix of its own (build/x86/wineprefix).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$top"

bash scripts/setup.sh

# Both builds come before any test: a few tests of each read the other's
# built files (PELLMAR_OTHER_BUILD_DIR in tests/CMakeLists.txt).
echo "== build x86"
bash scripts/build.sh x86
echo "== x86 export tables"
bash scripts/check-exports.sh build/x86/bin

echo "== build x64"
bash scripts/build.sh x64
bash scripts/check-exports.sh build/x64/bin

status=0
if [ -f fuzz/CMakeLists.txt ]; then
  echo "== native sanitizer build"
  cmake -S fuzz -B build/native -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
  cmake --build build/native -j "$(nproc)"
  (cd build/native && ctest --output-on-failure) || status=1
fi

echo "== x64 tests under wine64"
# One virtual display for the whole run; the Wine prefix is set up once first.
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  build/x64/wine-run.sh wineboot --init >/dev/null 2>&1 || true
  cd build/x64 && ctest --output-on-failure --timeout 600' || status=1

echo "== x86 tests under 32-bit Wine in QEMU user-mode"
start=$(date +%s)
bash scripts/x86-emulation.sh xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  build/x86/wine-run.sh wineboot --init >/dev/null 2>&1 || true
  cd build/x86 && ctest --output-on-failure --timeout 900' || status=1
echo "x86 run: $(( $(date +%s) - start )) s"
# The emulation's binfmt_misc entry lived in its namespace only.
if ls /proc/sys/fs/binfmt_misc 2>/dev/null | grep -q pellmar; then
  echo "a binfmt_misc entry of the x86 run is registered for the whole machine"; status=1
fi
exit $status
