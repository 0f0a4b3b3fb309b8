#!/usr/bin/env bash
# The module's ROM footprint: code (.text*) and constant data (.rodata*) of
# every member of the library, against the firmware's budget for the two
# together. Prints the figures, the largest functions, and fails above the budget.
# Given a caller's object and the platform library, also prints what an image
# of the three takes once linked with --gc-sections (no C library).
set -u
usage="usage: check_module_footprint.sh libfabric.a budget-bytes [caller.o libfabric_platform_x86.a]"
lib=${1:?$usage}
budget=${2:?$usage}
caller=${3:-}
platform=${4:-}

# size -A gives every member's sections, sizes in decimal.
read -r text rodata < <(size -A "$lib" | awk '
  $1 ~ /^\.text/   { text += $2 }
  $1 ~ /^\.rodata/ { rodata += $2 }
  END { print text + 0, rodata + 0 }')
total=$((text + rodata))
echo "module footprint: .text $text bytes, .rodata $rodata bytes, $total bytes together (budget $budget)"
echo "largest functions:"
nm -S -C "$lib" | awk '$3 ~ /^[tT]$/' | while read -r _ size _ name; do
  printf '  %5d  %s\n' "$((16#$size))" "$name"
done | sort -rn | head -8
if [ -n "$caller" ] && [ -n "$platform" ]; then
  image=$(mktemp)
  if ld -m elf_i386 -e main --gc-sections -o "$image" "$caller" "$lib" "$platform"; then
    size -A "$image" | awk '
      $1 ~ /^\.text/   { text += $2 }
      $1 ~ /^\.rodata/ { rodata += $2 }
      END { printf "linked image (caller, module, boundary; --gc-sections): .text %d bytes, .rodata %d bytes, %d bytes together\n", text, rodata, text + rodata }'
  else
    echo "FAIL: a minimal caller does not link with the module and the boundary alone"
    rm -f "$image"
    exit 1
  fi
  rm -f "$image"
fi
if [ "$text" -eq 0 ]; then
  echo "FAIL: no code found in $lib"
  exit 1
fi
if [ "$total" -gt "$budget" ]; then
  echo "FAIL: the module takes $total bytes of ROM, above the budget of $budget"
  exit 1
fi
