#!/usr/bin/env bash
# Builds the HEIF decoder for one Windows architecture from Debian's source
# packages: libheif (LGPL) with its HEVC decoder libde265 (LGPL) and its AV1
# decoder dav1d (BSD) linked in,
# as one DLL of their own, libheif.dll, with the C and C++ runtimes linked
# in, so that the album library loads it by full path from the program
# folder and a user may replace it with one built from the same sources.
# Usage: build-heif.sh ARCH DEPS_DIR (sources in DEPS_DIR/src, as setup.sh
# unpacks them; the result in DEPS_DIR/heif-ARCH). Does nothing when the
# result was built by this same script with the same patches.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
arch=$1 deps=$(cd "$2" && pwd)
prefix="$deps/heif-$arch"
work="$deps/work/heif-$arch"
de265src=$(ls -d "$deps"/src/libde265-*/ | head -n 1)
heifsrc=$(ls -d "$deps"/src/libheif-*/ | head -n 1)
dav1dsrc=$(ls -d "$deps"/src/dav1d-*/ | head -n 1)
jobs=$(( $(nproc) < 6 ? $(nproc) : 6 ))
recipe=$(cat "${BASH_SOURCE[0]}" "$top"/scripts/patches/libde265-*.patch "$top"/scripts/patches/libheif-*.patch |
  sha256sum | cut -d' ' -f1)
if [ "$(cat "$prefix/.built" 2>/dev/null)" = "$recipe" ]; then exit 0; fi
common=(
  -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchain-mingw-$arch.cmake" -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_INSTALL_PREFIX="$prefix"
  "-DCMAKE_SHARED_LINKER_FLAGS=-static -static-libgcc -static-libstdc++"
)
rm -rf "$work" "$prefix"
# libde265 from a copy with the project's patches (scripts/patches/libde265-*):
# its Windows locks and condition variables become slim ones, which need no
# kernel object per coding block nor a call into the system for each lock.
mkdir -p "$work"
cp -a "$de265src" "$work/de265-src"
for patch in "$top"/scripts/patches/libde265-*.patch; do
  patch -d "$work/de265-src" -p1 --quiet --forward < "$patch"
done
cmake -S "$work/de265-src" -B "$work/de265" "${common[@]}" -DBUILD_SHARED_LIBS=OFF -DENABLE_SDL=OFF -DENABLE_DECODER=OFF -DENABLE_ENCODER=OFF >/dev/null
cmake --build "$work/de265" -j "$jobs" --target install >/dev/null
# dav1d through meson, with a cross file for the same compilers.
target=$([ "$arch" = x64 ] && echo x86_64-w64-mingw32 || echo i686-w64-mingw32)
cpu=$([ "$arch" = x64 ] && echo x86_64 || echo x86)
mkdir -p "$work"
cat > "$work/cross.meson" <<CROSS
[binaries]
c = '$target-gcc-posix'
cpp = '$target-g++-posix'
ar = '$target-ar'
strip = '$target-strip'
windres = '$target-windres'
[properties]
needs_exe_wrapper = true
[host_machine]
system = 'windows'
cpu_family = '$cpu'
cpu = '$cpu'
endian = 'little'
CROSS
meson setup "$work/dav1d" "$dav1dsrc" --cross-file "$work/cross.meson" --default-library=static \
  --buildtype=release -Denable_tools=false -Denable_tests=false -Dprefix="$prefix" -Dlibdir=lib >/dev/null
ninja -C "$work/dav1d" -j "$jobs" install >/dev/null
# libheif from a copy with the project's patches (scripts/patches/libheif-*):
# its AV1 decoder frees the data dav1d did not take.
cp -a "$heifsrc" "$work/heif-src"
for patch in "$top"/scripts/patches/libheif-*.patch; do
  patch -d "$work/heif-src" -p1 --quiet --forward < "$patch"
done
cmake -S "$work/heif-src" -B "$work/heif" "${common[@]}" -DBUILD_SHARED_LIBS=ON -DCMAKE_PREFIX_PATH="$prefix" \
  -DLIBDE265_INCLUDE_DIR="$prefix/include" -DLIBDE265_LIBRARY="$prefix/lib/libde265.a" \
  -DWITH_LIBDE265=ON -DWITH_X265=OFF -DWITH_DAV1D=ON \
  -DDAV1D_INCLUDE_DIR="$prefix/include" -DDAV1D_LIBRARY="$prefix/lib/libdav1d.a" -DWITH_AOM_ENCODER=OFF -DWITH_AOM_DECODER=OFF \
  -DWITH_SvtEnc=OFF -DWITH_RAV1E=OFF -DWITH_EXAMPLES=OFF -DENABLE_PLUGIN_LOADING=OFF -DBUILD_TESTING=OFF \
  -DWITH_GDK_PIXBUF=OFF >/dev/null
cmake --build "$work/heif" -j "$jobs" --target install >/dev/null
# Only the system's own DLLs may be imported.
objdump=$([ "$arch" = x64 ] && echo x86_64-w64-mingw32-objdump || echo i686-w64-mingw32-objdump)
for dll in "$prefix"/bin/*.dll; do
  if $objdump -p "$dll" | awk '/DLL Name/ {print $3}' | grep -viE '^(kernel32|msvcrt|user32|advapi32)\.dll$'; then
    echo "build-heif: $dll imports more than the system's DLLs" >&2
    exit 1
  fi
done
echo "$recipe" > "$prefix/.built"
