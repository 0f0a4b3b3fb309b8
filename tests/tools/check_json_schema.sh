#!/usr/bin/env bash
# Validates fabric-sim's JSON for every example board (run --json, and cost
# --json over all of them), a census and a generated graph (alone, and with
# the list that tolerates two lost links, where the build can tell shapes
# apart) against the schemas of docs/schema.
#   check_json_schema.sh TOOL SOURCE_DIR [PYTHON]
# PYTHON defaults to /usr/bin/python3, the interpreter Debian's
# python3-jsonschema belongs to (not whichever python3 the PATH finds first).
set -euo pipefail
tool=$1
source_dir=$2
python=${3:-/usr/bin/python3}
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
validate=("$python" "$source_dir/tests/tools/validate_json.py" "$source_dir/docs/schema")
"${validate[@]}" run.schema.json "$out"/run/*.json
"${validate[@]}" cost.schema.json "$out/cost.json"
# The census of small fabrics on family 0Fh (some shapes impossible), and a
# generated graph; where the build can tell shapes apart, both again with
# lists that tolerate two lost links.
"$tool" census --nodes 1-5 --family 0Fh --json "$out/census.json" >/dev/null
"$tool" graph "$source_dir/examples/machines/ring-5-unmatched.toml" --only json >"$out/graph.json"
censuses=("$out/census.json")
graphs=("$out/graph.json")
if "$tool" graph "$source_dir/examples/machines/ring-5-unmatched.toml" --tolerate 2 --only json \
  >"$out/graph-tolerant.json" 2>"$out/graph-tolerant.err"; then
  graphs+=("$out/graph-tolerant.json")
  "$tool" census --nodes 1-5 --family 0Fh --tolerate 2 --json "$out/census-tolerant.json" >/dev/null
  censuses+=("$out/census-tolerant.json")
elif ! grep -q "cannot tell fabric shapes apart" "$out/graph-tolerant.err"; then
  cat "$out/graph-tolerant.err"
  exit 1
fi
"${validate[@]}" census.schema.json "${censuses[@]}"
"${validate[@]}" graph.schema.json "${graphs[@]}"
