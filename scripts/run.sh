#!/usr/bin/env bash
# Sets up the machine, builds the simulator (the host configuration's
# fabric-sim target, none of the tests) and runs it on the default model
# machine. Extra arguments go to fabric-sim (see --help). FABRIC_JOBS caps
# the build's parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --target fabric-sim host >&2  # build progress on stderr, the report on stdout
exec build/host/tools/fabric-sim "$@"
