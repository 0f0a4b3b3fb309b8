#!/usr/bin/env bash
# Sets up the machine, builds the host configuration and runs the simulator
# on the default model machine. Extra arguments go to fabric-sim (see --help).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh host >&2  # build progress on stderr, the report on stdout
exec build/host/tools/fabric-sim "$@"
