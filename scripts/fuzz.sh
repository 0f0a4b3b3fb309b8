#!/usr/bin/env bash
# Fuzzing with the `fuzz` preset (clang-14, libFuzzer).
#   scripts/fuzz.sh TARGET SECONDS [--jobs N]   fuzz one target, starting from its checked-in corpora;
#                                    with --jobs N, on N processes that go on past each finding
#   scripts/fuzz.sh --ci             every target a few seconds on its corpora (scripts/test.sh)
#   scripts/fuzz.sh --minimise TARGET   merge what a longer run found into tests/fuzz/TARGET/corpus
#   scripts/fuzz.sh --coverage       line coverage of src/ reached by the hostile-hardware corpora
# Targets: hostile_hardware_fuzzer, hostile_hardware_fuzzer_msan, hostile_hardware_fuzzer_i386,
# description_reader_fuzzer, description_run_fuzzer, emit_c_fuzzer, machine_properties_fuzzer. A
# finding is written to build/fuzz/findings/TARGET/ and ends the run with status 1;
# machine_properties_fuzzer also writes each violation, minimised, as a description into
# build/fuzz/findings/machine_properties_fuzzer/descriptions/ (docs/fabric-sim.md, "Properties").
# FABRIC_JOBS in the environment caps the build's parallel jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
targets=(hostile_hardware_fuzzer hostile_hardware_fuzzer_msan hostile_hardware_fuzzer_i386
         description_reader_fuzzer description_run_fuzzer emit_c_fuzzer machine_properties_fuzzer)
# machine_properties_fuzzer finds breaks of the module still to be mended
# (tests/fuzz/machine_properties_fuzzer/violations/pending/): it joins the
# quick run of scripts/test.sh only while that folder holds no description.
ci_targets=(hostile_hardware_fuzzer hostile_hardware_fuzzer_msan hostile_hardware_fuzzer_i386
            description_reader_fuzzer description_run_fuzzer emit_c_fuzzer)
if [ -z "$(find tests/fuzz/machine_properties_fuzzer/violations/pending -name '*.toml' 2>/dev/null)" ]; then
  ci_targets+=(machine_properties_fuzzer)
fi

build() {
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz -j "${FABRIC_JOBS:-$(nproc)}" >/dev/null
}

# The checked-in folders of a target (the variants share the hostile-hardware ones).
corpus_of() { echo "tests/fuzz/${1%_msan}" | sed 's/_i386$//'; }
# The dictionary option of a target; the machine-properties target's inputs are choices, not text.
dictionary_of() {
  case "$1" in
    description_*) echo -dict=tests/fuzz/description.dict ;;
    emit_c_*) echo -dict=tests/fuzz/emit_c.dict ;;
    machine_properties_fuzzer) ;;
    *) echo -dict=tests/fuzz/hostile_hardware_fuzzer.dict ;;
  esac
}

# Runs TARGET for SECONDS on a working copy of its corpora, on JOBS processes
# (more than one: libFuzzer's fork mode, which keeps going past findings and
# timeouts); prints the runs made.
fuzz_target() {
  local target=$1 seconds=$2 jobs=${3:-1} source work findings
  source=$(corpus_of "$target")
  work=build/fuzz/work/$target
  findings=build/fuzz/findings/$target
  mkdir -p "$work" "$findings/descriptions"
  cp -n "$source"/seeds/* "$source"/corpus/* "$source"/regressions/* "$work"/ 2>/dev/null || true
  local log=build/fuzz/findings/$target.log
  local parallel=()
  [ "$jobs" -le 1 ] || parallel=(-fork="$jobs" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
  # Findings of this run only: those of earlier runs stay where they are.
  touch "$findings/.started"
  # shellcheck disable=SC2046
  if ! FABRIC_PROPERTY_FINDINGS=$findings/descriptions build/fuzz/tests/fuzz/"$target" "$work" \
      -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560 -max_len=4096 $(dictionary_of "$target") \
      -artifact_prefix="$findings"/ -print_final_stats=1 "${parallel[@]}" >"$log" 2>&1 ||
      [ -n "$(find "$findings" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'timeout-*' \) \
        -newer "$findings/.started")" ]; then
    echo "fuzz: $target found something (build/fuzz/findings/$target/):"
    grep -E "^hostile|^(==[0-9]+== )?(ERROR|SUMMARY)|runtime error" "$log" | sed "s/^==[0-9]*== //" | sort | uniq -c | sort -rn |
      head -5
    local described
    described=$(find "$findings/descriptions" -name '*.toml' -newer "$findings/.started" | wc -l)
    if [ "$described" -gt 0 ]; then
      echo "fuzz: $described minimised violations in $findings/descriptions/, by property:"
      find "$findings/descriptions" -name '*.toml' -newer "$findings/.started" -printf '%f\n' |
        sed 's/-[0-9a-f]*\.toml$//' | sort | uniq -c
    fi
    return 1
  fi
  echo "fuzz: $target: $(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | tail -1 | grep -o '[0-9]*$') runs in $seconds s, $(ls "$work" | wc -l) inputs, no finding"
}

case "${1:-}" in
  --ci)
    build
    rm -rf build/fuzz/work  # the checked-in corpora only
    status=0
    for target in "${ci_targets[@]}"; do fuzz_target "$target" 10 || status=1; done
    exit $status
    ;;
  --minimise)
    build
    target=$2
    source=$(corpus_of "$target")
    mkdir -p "$source/corpus.new"
    build/fuzz/tests/fuzz/"$target" -merge=1 "$source/corpus.new" "$source/seeds" "$source/corpus" \
      "build/fuzz/work/$target" >/dev/null 2>&1
    rm -rf "$source/corpus" && mv "$source/corpus.new" "$source/corpus"
    echo "fuzz: $source/corpus holds $(ls "$source/corpus" | wc -l) inputs"
    ;;
  --coverage)
    cmake -S . -B build/fuzz-coverage -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang-14 \
      -DCMAKE_CXX_COMPILER=clang++-14 -DFABRIC_COVERAGE=ON -DFABRIC_BUILD_TESTS=ON >/dev/null
    cmake --build build/fuzz-coverage -j "${FABRIC_JOBS:-$(nproc)}" --target hostile_hardware_fuzzer_replay >/dev/null
    rm -f build/fuzz-coverage/*.profraw
    LLVM_PROFILE_FILE=build/fuzz-coverage/replay.profraw build/fuzz-coverage/tests/fuzz/hostile_hardware_fuzzer_replay \
      tests/fuzz/hostile_hardware_fuzzer/seeds tests/fuzz/hostile_hardware_fuzzer/corpus \
      tests/fuzz/hostile_hardware_fuzzer/regressions
    llvm-profdata-14 merge -o build/fuzz-coverage/replay.profdata build/fuzz-coverage/replay.profraw
    llvm-cov-14 report build/fuzz-coverage/tests/fuzz/hostile_hardware_fuzzer_replay \
      -instr-profile=build/fuzz-coverage/replay.profdata "$PWD/src" | tail -n 1 |
      awk '{ print "fuzz: src/ lines covered by the hostile-hardware corpora: " $(NF-3) " (" $(NF-4) " of " $(NF-5) " lines missed)" }'
    ;;
  -h | --help | "")
    sed -n 2,14p "$0" | sed 's/^# \{0,1\}//'
    ;;
  *)
    target=$1
    seconds=${2:?scripts/fuzz.sh TARGET SECONDS [--jobs N]}
    jobs=1
    if [ "${3:-}" = --jobs ]; then jobs=${4:?--jobs N}; fi
    if [[ " ${targets[*]} " != *" $target "* ]]; then
      echo "fuzz: no target $target; the targets are ${targets[*]}" >&2
      exit 2
    fi
    build
    fuzz_target "$target" "$seconds" "$jobs"
    ;;
esac
