#!/usr/bin/env bash
# Boots the bare-metal image in qemu-system-i386 (software emulation, so the
# processor is the emulator's model, not the build machine's) and compares its
# serial transcript line by line with the expected one. Lines starting "info:"
# describe the emulated processor and are shown but not compared; lines of
# EXPECTED starting "#" explain it and are not compared either.
#   run_in_qemu.sh QEMU IMAGE EXPECTED [qemu options...]
set -u
qemu=${1:?usage: run_in_qemu.sh QEMU IMAGE EXPECTED [qemu options...]}
image=${2:?image}
expected=${3:?expected transcript}
shift 3

# The host's kRunCompleted (0x10), as isa-debug-exit turns it into a status.
completed_status=$(((0x10 << 1) | 1))
time_limit=60

if ! [ -x "$qemu" ]; then
  echo "FAIL: qemu-system-i386 not found ($qemu)."
  echo "      Install the Debian package qemu-system-x86 (scripts/setup.sh does) and re-run cmake."
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
serial=$work/serial.txt

timeout "$time_limit" "$qemu" -accel tcg -machine pc -nodefaults -no-reboot -display none -monitor none \
  -serial "file:$serial" -device isa-debug-exit,iobase=0xf4,iosize=0x04 -kernel "$image" "$@" \
  >"$work/qemu.out" 2>&1
status=$?

tr -d '\r' <"$serial" 2>/dev/null | grep -v '^info: ' >"$work/transcript.txt"
verdict=0
if [ "$status" -eq 124 ]; then
  echo "FAIL: qemu did not stop within $time_limit s"
  verdict=1
elif [ "$status" -ne "$completed_status" ]; then
  echo "FAIL: qemu exit status $status, expected $completed_status (the host's run-completed status)"
  verdict=1
fi
grep -v '^#' "$expected" >"$work/expected.txt"
if ! diff -u "$work/expected.txt" "$work/transcript.txt" >"$work/diff.txt"; then
  echo "FAIL: the serial transcript differs from $expected:"
  cat "$work/diff.txt"
  verdict=1
fi

if [ "$verdict" -ne 0 ]; then
  echo "---- serial output ----"
  cat "$serial" 2>/dev/null
  echo "---- qemu output ----"
  cat "$work/qemu.out"
else
  cat "$serial"
  echo "bare-metal transcript matches $(basename "$expected"), qemu exit status $status"
fi
exit $verdict
