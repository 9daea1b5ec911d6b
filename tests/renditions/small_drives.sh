#!/bin/sh
# Runs the rendition test's full- and read-only-drive case on two small
# drives of its own: tmpfs folders mounted in a private mount namespace (1 MB,
# and read-only), which Wine reaches through Z:. Wine's server opens the
# files, so the run has a prefix of its own (made once, in FOLDER), whose
# server starts inside the namespace. Usage: small_drives.sh FOLDER WINE_RUN
# TEST_EXE. Without the rights to mount, the case is left out.
set -eu
folder=$1; shift
mkdir -p "$folder/full" "$folder/ro"
export PELLMAR_WINEPREFIX="$folder/prefix"
if ! unshare --mount --propagation private true 2>/dev/null; then
  echo "small_drives: no private mount namespace here: case left out"
  exit 0
fi
exec unshare --mount --propagation private sh -eu -c '
  folder=$1; shift
  mount -t tmpfs -o size=1m tmpfs "$folder/full"
  mount -t tmpfs -o ro,size=1m tmpfs "$folder/ro"
  export PELLMAR_FULL_DRIVE="Z:$(printf %s "$folder/full" | tr / "\\\\")"
  export PELLMAR_READONLY_DRIVE="Z:$(printf %s "$folder/ro" | tr / "\\\\")"
  exec "$@" --gtest_filter="*FullOrReadOnlyDrive*"
' sh "$folder" "$@"
