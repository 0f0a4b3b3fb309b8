#!/usr/bin/env bash
# Fails when a C or C++ source of the project is not formatted as .clang-format says.
#   scripts/check-format.sh [clang-format]      (scripts/check-format.sh --fix rewrites them)
# The default is Debian's clang-format-14 (scripts/setup.sh installs it): versions lay code out differently.
set -euo pipefail
cd "$(dirname "$0")/.."
tool=/usr/bin/clang-format-14
fix=0
for arg in "$@"; do
  case "$arg" in
    --fix) fix=1 ;;
    *) tool=$arg ;;
  esac
done
mapfile -t files < <(find include src sim topology dump platform event_names tools tests examples \
  \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -not -path '*/build*' | sort)
if [ $fix -eq 1 ]; then
  "$tool" -i "${files[@]}"
  exit 0
fi
"$tool" --dry-run --Werror "${files[@]}"
echo "format: ${#files[@]} files clean"
