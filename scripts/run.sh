#!/usr/bin/env bash
# Sets up the machine, builds the host configuration and runs the simulator
# on the default model machine. Extra arguments go to the simulator.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh host >/dev/null
if [ -x build/host/tools/fabric-sim ]; then
  exec build/host/tools/fabric-sim "$@"
fi
exec build/host/tools/fabric-demo "$@"
