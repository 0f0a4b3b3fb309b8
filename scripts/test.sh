#!/usr/bin/env bash
# Sets up the machine and runs the whole test suite in every configuration:
# host, i386 (the firmware's own word size, with the firmware image checks),
# host under AddressSanitizer and UndefinedBehaviorSanitizer, and i386 built
# with clang-14; then the fuzz targets, briefly, on their corpora.
# FABRIC_JOBS in the environment caps the parallel jobs of every build, test
# run and census (default: every core), for a machine shared with others.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${FABRIC_JOBS:-$(nproc)}
export FABRIC_JOBS=$jobs
presets=(host i386 sanitize clang)
scripts/setup.sh "${presets[@]}"
status=0
for preset in "${presets[@]}"; do
  echo "== tests: $preset"
  ctest --preset "$preset" -j "$jobs" || status=1
done
# Every connected shape of 1 to 8 processors built as a board and run with the
# catalogue and with its generated topology graph (about 5 s on 2 cores).
echo "== census: every connected shape of 1 to 8 processors"
build/host/tools/fabric-sim census --jobs "$jobs" || status=1
build/host/tools/fabric-sim census --family 0Fh --jobs "$jobs" | tail -n 1 || status=1
# Each fuzz target a few seconds on its checked-in corpora (clang-14, libFuzzer; under a minute).
echo "== fuzz"
scripts/fuzz.sh --ci || status=1
# The firmware's budgets as measured, for the log (the tests above enforce them).
for preset in i386 clang; do
  echo "== firmware budgets ($preset)"
  "build/$preset/tests/budgets_tests" --gtest_brief=1 | grep -E "bytes" || true
  ctest --preset "$preset" -R firmware_module_footprint -V | grep -oE "(module footprint|linked image).*" || true
done
# Whether the kvm.* tests ran the image or were skipped, and why.
echo "== the bare-metal image under KVM (kvm.* tests, i386)"
build/i386/tests/firmware/kvm/fabric_kvm_monitor --probe || true
exit $status
