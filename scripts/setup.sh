#!/usr/bin/env bash
# Prepares a Debian 12 machine to build and test the saver, and builds the
# third-party libraries it links (libjpeg-turbo, GoogleTest, the PNG, GIF,
# TIFF and WebP codecs: zlib, libspng, giflib, libtiff over libjpeg-turbo,
# libwebp, and the HEIF decoder: libheif with libde265 and dav1d) for both Windows architectures into
# build/deps. Safe to run again: every step checks first.
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
deps=${PELLMAR_DEPS_DIR:-$top/build/deps}
jobs=$(nproc)

packages=(
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix binutils-mingw-w64
  cmake make nasm dpkg-dev
  wine wine64 xvfb xauth x11-utils xdotool imagemagick xserver-xephyr
  googletest libjpeg62-turbo-dev clang libclang-rt-14-dev python3 python3-pil
  wixl msitools libtiff-tools
  python3-olefile
  python3-fusepy fuse3
  webp meson ninja-build libheif-examples libavif-bin
)

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
sources=/etc/apt/sources.list.d/debian.sources
need_src=0
if [ -f "$sources" ] && grep -q '^Types: deb$' "$sources"; then need_src=1; fi
if [ ${#missing[@]} -gt 0 ] || [ $need_src -eq 1 ]; then
  if [ $need_src -eq 1 ]; then
    as_root sed -i 's/^Types: deb$/Types: deb deb-src/' "$sources"
  fi
  as_root apt-get update -q
  if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
fi

# The x86 test run: 32-bit Wine (wine32:i386, the same Wine as wine64) under
# QEMU user-mode 10 from the bookworm-backports suite (bookworm's own 7.2 is far
# too slow for Wine). The backports source takes the mirror of the machine's
# own bookworm source. Nothing registers a binfmt_misc entry for the machine:
# scripts/x86-run.sh registers its own inside a private namespace.
apt_mirror() {  # prints "URI<TAB>Signed-By" of the first source with suite bookworm
  local file
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    awk 'BEGIN { RS = ""; FS = "\n" }
      { uris = ""; key = ""; bookworm = 0; deb = 0
        for (i = 1; i <= NF; i++) {
          if ($i ~ /^URIs:/) { uris = $i; sub(/^URIs:[ \t]*/, "", uris); sub(/[ \t].*/, "", uris) }
          if ($i ~ /^Signed-By:/) { key = $i; sub(/^Signed-By:[ \t]*/, "", key) }
          if ($i ~ /^Suites:/ && (" " $i " ") ~ /[ \t]bookworm[ \t]/) bookworm = 1
          if ($i ~ /^Types:/ && (" " $i " ") ~ /[ \t]deb[ \t]/) deb = 1 }
        if (uris != "" && bookworm && deb) { print uris "\t" key; exit } }' "$file"
  done
  cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
    awk '$1 == "deb" { i = 2; if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
                       if ($(i + 1) == "bookworm") { print $i "\t"; exit } }'
}
qemu_version() { qemu-i386 --version 2>/dev/null | awk '/version/ { split($3, v, "."); print v[1]; exit }'; }
x86_emulation_missing=()
dpkg --print-foreign-architectures | grep -qx i386 || x86_emulation_missing+=(architecture)
dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q 'install ok installed' || x86_emulation_missing+=(wine32)
[ "$(qemu_version)" -ge 10 ] 2>/dev/null || x86_emulation_missing+=(qemu)
if [ ${#x86_emulation_missing[@]} -gt 0 ]; then
  echo "setup: the x86 run needs ${x86_emulation_missing[*]}"
  if ! apt-cache policy 2>/dev/null | grep -q 'bookworm-backports/main'; then
    IFS=$'\t' read -r mirror key < <(apt_mirror | head -n 1) || true
    [ -n "${mirror:-}" ] || { echo "setup: no bookworm source in the apt sources to take the mirror from"; exit 1; }
    printf 'Types: deb\nURIs: %s\nSuites: bookworm-backports\nComponents: main\n%b' "$mirror" \
      "${key:+Signed-By: $key\n}" | as_root tee /etc/apt/sources.list.d/bookworm-backports.sources >/dev/null
  fi
  dpkg --print-foreign-architectures | grep -qx i386 || as_root dpkg --add-architecture i386
  as_root apt-get update -q
  # qemu-user alone: its binfmt package would register entries for the whole machine.
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
    -t bookworm-backports qemu-user
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends wine32:i386
  [ "$(qemu_version)" -ge 10 ] || { echo "setup: qemu-i386 is not version 10 or later"; exit 1; }
fi

mkdir -p "$deps"

# libjpeg-turbo from Debian's source package, static, with SIMD.
if [ ! -f "$deps/src/libjpeg-turbo.stamp" ]; then
  rm -rf "$deps/src" && mkdir -p "$deps/src"
  (cd "$deps/src" && apt-get source -q libjpeg-turbo >/dev/null 2>&1 || (cd "$deps/src" && apt-get source libjpeg-turbo))
  ls -d "$deps"/src/libjpeg-turbo-*/ >/dev/null
  touch "$deps/src/libjpeg-turbo.stamp"
fi
jpegsrc=$(ls -d "$deps"/src/libjpeg-turbo-*/ | head -n 1)

# The PNG, GIF, TIFF and WebP codecs' sources, each from Debian's source package (with
# Debian's patches applied). When the newest version of a package cannot be
# fetched, the older ones that the package lists still name are tried.
fetch_source() {  # package, directory pattern
  local package=$1 pattern=$2
  [ -f "$deps/src/$package.stamp" ] && return
  rm -rf "$deps"/src/$pattern
  local version
  (cd "$deps/src" && apt-get source -q "$package" >/dev/null 2>&1) || \
    for version in $(apt-cache showsrc "$package" | awk '/^Version:/ {print $2}' | sort -rVu); do
      (cd "$deps/src" && apt-get source -q "$package=$version" >/dev/null 2>&1) && break
    done
  ls -d "$deps"/src/$pattern/ >/dev/null
  touch "$deps/src/$package.stamp"
}
fetch_source zlib 'zlib-*'
fetch_source libspng 'libspng-*'
fetch_source giflib 'giflib-*'
fetch_source tiff 'tiff-*'
fetch_source libwebp 'libwebp-*'
# The HEIF decoder (libheif, with libde265 for HEVC and dav1d for AV1),
# built as one DLL by scripts/build-heif.sh.
fetch_source libde265 'libde265-*'
fetch_source libheif 'libheif-*'
fetch_source dav1d 'dav1d-*'
codec_sources=(
  -DZLIB_SOURCE_DIR="$(ls -d "$deps"/src/zlib-*/ | head -n 1)"
  -DSPNG_SOURCE_DIR="$(ls -d "$deps"/src/libspng-*/ | head -n 1)"
  -DGIFLIB_SOURCE_DIR="$(ls -d "$deps"/src/giflib-*/ | head -n 1)"
  -DTIFF_SOURCE_DIR="$(ls -d "$deps"/src/tiff-*/ | head -n 1)"
  -DWEBP_SOURCE_DIR="$(ls -d "$deps"/src/libwebp-*/ | head -n 1)"
  -DHEIF_SOURCE_DIR="$(ls -d "$deps"/src/libheif-*/ | head -n 1)"
  -DDE265_SOURCE_DIR="$(ls -d "$deps"/src/libde265-*/ | head -n 1)"
  -DDAV1D_SOURCE_DIR="$(ls -d "$deps"/src/dav1d-*/ | head -n 1)"
)
# The native sanitizer build (fuzz/) compiles the same sources itself.
printf '%s\n' "${codec_sources[@]}" | sed 's/^-D//' > "$deps/src/codec-sources.txt"

for arch in x64 x86; do
  prefix="$deps/libjpeg-turbo-$arch"
  if [ ! -f "$prefix/.built" ]; then
    rm -rf "$deps/work/jpeg-$arch" "$prefix"
    cmake -S "$jpegsrc" -B "$deps/work/jpeg-$arch" \
      -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchain-mingw-$arch.cmake" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
      -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=ON \
      -DREQUIRE_SIMD=ON >/dev/null
    cmake --build "$deps/work/jpeg-$arch" -j "$jobs" --target install >/dev/null
    touch "$prefix/.built"
  fi

  # .built names what the codecs were built with, so that a change rebuilds them.
  prefix="$deps/codecs-$arch"
  codecs_build="libtiff with JPEG, libwebp"
  if [ "$(cat "$prefix/.built" 2>/dev/null)" != "$codecs_build" ] || [ ! -f "$prefix/lib/libwebp.a" ]; then
    rm -rf "$deps/work/codecs-$arch" "$prefix"
    cmake -S "$top/cmake/codecs" -B "$deps/work/codecs-$arch" \
      -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchain-mingw-$arch.cmake" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" "${codec_sources[@]}" \
      -DJPEG_PREFIX="$deps/libjpeg-turbo-$arch" >/dev/null
    cmake --build "$deps/work/codecs-$arch" -j "$jobs" --target install >/dev/null
    echo "$codecs_build" > "$prefix/.built"
  fi

  bash "$top/scripts/build-heif.sh" "$arch" "$deps"  # (rebuilds only when its recipe changed)

  # The test programs of both: x64 under wine64, x86 under emulation.
  prefix="$deps/googletest-$arch"
  if [ ! -f "$prefix/.built" ]; then
    rm -rf "$deps/work/gtest-$arch" "$prefix"
    cmake -S /usr/src/googletest -B "$deps/work/gtest-$arch" \
      -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchain-mingw-$arch.cmake" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
      -Dgtest_disable_pthreads=OFF -DBUILD_GMOCK=ON >/dev/null
    cmake --build "$deps/work/gtest-$arch" -j "$jobs" --target install >/dev/null
    touch "$prefix/.built"
  fi
done
rm -rf "$deps/work"
echo "setup: ready (third-party libraries in $deps)"
