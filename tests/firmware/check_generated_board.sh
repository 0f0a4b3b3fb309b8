#!/usr/bin/env bash
# A board's generated platform code builds as firmware: `fabric-sim emit-c`
# output compiled as a firmware build compiles it, with no writable static
# data, and referring to nothing but the firmware's event function, the five
# platform functions the firmware provides the module anyway (a platform that
# writes its own buffer values calls them), and fabric_init, should it ever
# call it.
#   check_generated_board.sh FABRIC_SIM CC INCLUDE_DIR BOARD.toml [emit-c options...]
set -u
tool=${1:?usage: check_generated_board.sh FABRIC_SIM CC INCLUDE_DIR BOARD.toml [emit-c options...]}
cc=${2:?compiler}
include=${3:?include directory}
board=${4:?board description}
shift 4
platform='platform_io_write32|platform_io_read32|platform_cpuid|platform_rdmsr|platform_wrmsr'
allowed="^(fabric_platform_event|fabric_init|$platform)\$"
if [[ " $* " == *" --event-names "* ]]; then
  # The named form also looks the event up in the separate name table.
  allowed="^(fabric_platform_event_named|fabric_event_name|fabric_init|$platform)\$"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$tool" emit-c "$board" -o "$work/board.c" "$@" || exit 1
"$cc" -m32 -Os -ffreestanding -fno-pie -std=c11 -Wall -Wextra -Werror -I "$include" -c "$work/board.c" \
  -o "$work/board.o" || { echo "FAIL: the generated file does not compile as firmware"; exit 1; }

status=0
for sym in $(nm -u "$work/board.o" | awk '$1 == "U" { print $2 }'); do
  if ! [[ $sym =~ $allowed ]]; then
    echo "FAIL: undefined symbol '$sym'"
    status=1
  fi
done
while read -r section size; do
  case "$section" in
    .data* | .bss* | .tbss* | .tdata*)
      if [ "$((16#$size))" -ne 0 ]; then
        echo "FAIL: writable section $section of $((16#$size)) bytes"
        status=1
      fi ;;
  esac
done < <(objdump -h "$work/board.o" | awk '$1 ~ /^[0-9]+$/ { print $2, $3 }')
if [ $status -eq 0 ]; then
  rom=$(size -A "$work/board.o" | awk '$1 ~ /^\.(text|rodata)/ { sum += $2 } END { print sum + 0 }')
  refs=$(nm -u "$work/board.o" | awk '{ print $2 }' | paste -sd ' ' -)
  echo "$(basename "$board"): generated C builds as firmware: $rom bytes of code and constants, nothing writable;" \
    "references ${refs:-nothing}"
fi
exit $status
