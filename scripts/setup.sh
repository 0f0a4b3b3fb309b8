#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks for building and testing the
# project, then configures and builds the requested presets (default: host).
#   scripts/setup.sh [preset...]     presets: host i386 sanitize
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake ninja-build g++ g++-multilib googletest libgtest-dev libgmock-dev
          libcli11-dev libtomlplusplus-dev graphviz binutils clang-format qemu-system-x86
          libbenchmark-dev nlohmann-json3-dev nauty python3-jsonschema parallel help2man
          clang-14 libclang-rt-14-dev llvm-14 linux-libc-dev pciutils)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    echo "setup: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq "${missing[@]}" >/dev/null
  else
    echo "setup: missing packages: ${missing[*]}"
    echo "run:   sudo apt-get update && sudo apt-get install -y ${missing[*]}"
    exit 1
  fi
fi

presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(host)
for preset in "${presets[@]}"; do
  echo "setup: configuring and building '$preset'"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$(nproc)"
done
