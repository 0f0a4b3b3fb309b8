#!/usr/bin/env bash
# The firmware module must run in place from read-only memory: its only
# external references are the five platform functions, it has no writable
# static data and no static constructors.
set -u
lib=${1:?usage: check_module_symbols.sh libfabric.a}
allowed='^(platform_io_write32|platform_io_read32|platform_cpuid|platform_rdmsr|platform_wrmsr)$'
status=0

# References one member makes to another are resolved inside the library.
defined=$(nm --defined-only "$lib" | awk 'NF == 3 { print $3 }' | sort -u)
undefined=$(nm -u "$lib" | awk 'NF == 2 && $1 == "U" { print $2 }' | sort -u | comm -23 - <(echo "$defined"))
for sym in $undefined; do
  if ! [[ $sym =~ $allowed ]]; then
    echo "FAIL: undefined symbol '$sym' (only the five platform functions may be undefined)"
    status=1
  fi
done

# Section headers of every member object: name and size.
while read -r object section size; do
  case "$section" in
    .data* | .bss* | .tbss* | .tdata*)
      if [ "$((16#$size))" -ne 0 ]; then
        echo "FAIL: $object has writable section $section of $((16#$size)) bytes"
        status=1
      fi ;;
    .init_array* | .ctors* | .fini_array* | .dtors*)
      echo "FAIL: $object has static constructor/destructor section $section"
      status=1 ;;
  esac
done < <(objdump -h "$lib" | awk '/file format/ { obj = $1; sub(/:$/, "", obj) } $1 ~ /^[0-9]+$/ { print obj, $2, $3 }')

if [ $status -eq 0 ]; then
  echo "module symbols and sections: clean ($(echo "$undefined" | grep -c . ) platform functions referenced)"
fi
exit $status
