#!/usr/bin/env bash
# Validates fabric-sim's JSON for every example board (run --json, and cost
# --json over all of them), a census and a generated graph against the
# schemas of docs/schema.
#   check_json_schema.sh TOOL SOURCE_DIR
set -euo pipefail
tool=$1
source_dir=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
mkdir "$out/run"
boards=("$source_dir"/examples/machines/*.toml)
for board in "${boards[@]}"; do
  status=0
  "$tool" run "$board" --json "$out/run/$(basename "$board" .toml).json" --quiet >/dev/null || status=$?
  # 1: the examples meant to fail their checks still write their report.
  [ "$status" -le 1 ] || { echo "$tool run $board: exit status $status"; exit 1; }
done
"$tool" --json "$out/run/built-in.json" --quiet >/dev/null
# Two boots across a warm reset: one that converges, and one with faults whose second boot differs.
for board in two-socket faults override-mismatch; do
  status=0
  "$tool" run "$source_dir/examples/machines/$board.toml" --boots 2 --json "$out/run/$board-boots-2.json" --quiet \
    >/dev/null || status=$?
  [ "$status" -le 1 ] || { echo "$tool run $board --boots 2: exit status $status"; exit 1; }
done
"$tool" cost "${boards[@]}" --json "$out/cost.json" >/dev/null
validate=(python3 "$source_dir/tests/tools/validate_json.py" "$source_dir/docs/schema")
"${validate[@]}" run.schema.json "$out"/run/*.json
"${validate[@]}" cost.schema.json "$out/cost.json"
# The census of small fabrics on family 0Fh (some shapes impossible), and a generated graph.
"$tool" census --nodes 1-5 --family 0Fh --json "$out/census.json" >/dev/null
"$tool" graph "$source_dir/examples/machines/ring-5-unmatched.toml" --only json >"$out/graph.json"
"${validate[@]}" census.schema.json "$out/census.json"
"${validate[@]}" graph.schema.json "$out/graph.json"
