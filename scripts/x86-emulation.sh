#!/usr/bin/env bash
# Runs a command in which 32-bit x86 Linux programs (the 32-bit half of Wine)
# run under QEMU user-mode:   scripts/x86-emulation.sh COMMAND [ARGS...]
# The kernels of these machines refuse 32-bit code. The command runs in a
# private user and mount namespace with its own binfmt_misc (kernels from 6.7
# give each user namespace one) and an entry there that hands i386 ELF files
# to qemu-i386; nothing is registered for the rest of the machine, whose
# wine64 prefixes would otherwise start their 32-bit halves under QEMU too.
set -euo pipefail
qemu=$(command -v qemu-i386) || { echo "x86-emulation: no qemu-i386 (scripts/setup.sh installs it)" >&2; exit 1; }

# Already inside (a test started by a run that is): nothing more to set up.
if [ "${PELLMAR_X86_NAMESPACE:-}" = 1 ]; then exec "$@"; fi
if [ "${PELLMAR_X86_NAMESPACE:-}" != entered ]; then
  exec unshare --user --map-root-user --mount env PELLMAR_X86_NAMESPACE=entered bash "${BASH_SOURCE[0]}" "$@"
fi
export PELLMAR_X86_NAMESPACE=1
# Tests read this: the processor is emulated, so thread times and the wall
# clock count the translator's work too (tests/support/emulation.h).
export PELLMAR_EMULATED_CPU=qemu-i386

mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc || {
  echo "x86-emulation: no binfmt_misc of its own in a user namespace (needs Linux 6.7 or later)" >&2; exit 1; }
# i386 executables and shared objects (e_type 2 or 3, e_machine 3); the F flag
# opens QEMU now, so that it is found from any mount the programs see.
magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
printf '%s' ":pellmar-i386:M::$magic:$mask:$qemu:F" >/proc/sys/fs/binfmt_misc/register
exec "$@"
