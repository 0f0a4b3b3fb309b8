#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks for building and testing the
# project, then configures and builds the requested presets (default: host).
#   scripts/setup.sh [--target TARGET] [preset...]   presets: host i386 sanitize clang
# --target builds only TARGET (and what it needs) in each preset. FABRIC_JOBS
# in the environment caps the build's parallel jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake ninja-build g++ g++-multilib googletest libgtest-dev libgmock-dev
          libcli11-dev libtomlplusplus-dev graphviz binutils clang-format qemu-system-x86
          libbenchmark-dev nlohmann-json3-dev nauty libnauty2-dev python3-jsonschema parallel help2man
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

target=()
if [ "${1:-}" = --target ]; then
  target=(--target "${2:?setup.sh --target TARGET [preset...]}")
  shift 2
fi
presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(host)
for preset in "${presets[@]}"; do
  echo "setup: configuring and building '$preset'${target[*]:+ (${target[1]} only)}"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "${FABRIC_JOBS:-$(nproc)}" "${target[@]}"
done
