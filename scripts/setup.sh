#!/usr/bin/env bash
# Prepares a Debian 12 machine to build and test the saver, and builds the
# third-party libraries it links (libjpeg-turbo, GoogleTest, the PNG, GIF,
# TIFF and WebP codecs: zlib, libspng, giflib, libtiff, libwebp, and the HEIF
# decoder: libheif with libde265 and dav1d) for both Windows architectures into
# build/deps. Safe to run again: every step checks first.
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
deps=${PELLMAR_DEPS_DIR:-$top/build/deps}
jobs=$(nproc)

packages=(
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix binutils-mingw-w64
  cmake make nasm dpkg-dev
  wine wine64 xvfb xauth x11-utils imagemagick xserver-xephyr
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

  prefix="$deps/codecs-$arch"
  # (A build from before libtiff or the WebP decoder was added lacks its library.)
  if [ ! -f "$prefix/.built" ] || [ ! -f "$prefix/lib/libtiff.a" ] || [ ! -f "$prefix/lib/libwebp.a" ]; then
    rm -rf "$deps/work/codecs-$arch" "$prefix"
    cmake -S "$top/cmake/codecs" -B "$deps/work/codecs-$arch" \
      -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchain-mingw-$arch.cmake" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" "${codec_sources[@]}" >/dev/null
    cmake --build "$deps/work/codecs-$arch" -j "$jobs" --target install >/dev/null
    touch "$prefix/.built"
  fi

  if [ ! -f "$deps/heif-$arch/.built" ]; then
    bash "$top/scripts/build-heif.sh" "$arch" "$deps"
  fi

  # The test programs run under wine64, so only x64 needs GoogleTest.
  prefix="$deps/googletest-$arch"
  if [ "$arch" = x64 ] && [ ! -f "$prefix/.built" ]; then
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
