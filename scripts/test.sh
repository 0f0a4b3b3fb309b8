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
# The firmware's budgets as measured, for the log (the tests above enforce them).
echo "== firmware budgets (i386)"
build/i386/tests/budgets_tests --gtest_brief=1 | grep -E "bytes" || true
ctest --preset i386 -R firmware_module_footprint -V | grep -o "module footprint:.*" || true
# Whether the kvm.* tests ran the image or were skipped, and why.
echo "== the bare-metal image under KVM (kvm.* tests, i386)"
build/i386/tests/firmware/kvm/fabric_kvm_monitor --probe || true
exit $status
