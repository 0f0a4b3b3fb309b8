#!/usr/bin/env bash
# Sets up the machine and runs the whole test suite in every configuration:
# host, i386 (the firmware's own word size, with the firmware image checks)
# and host under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
presets=(host i386 sanitize)
scripts/setup.sh "${presets[@]}"
status=0
for preset in "${presets[@]}"; do
  echo "== tests: $preset"
  ctest --preset "$preset" -j "$(nproc)" || status=1
done
exit $status
