#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for SECONDS (default 20) on a
# working copy of its seed corpus in build/fuzz-corpus/. New findings are
# left as crash-* files in the current directory; copy them into
# fuzz/corpus/<target>/ once fixed, so the test suite replays them.
#   scripts/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-20}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(config format strip command wholerun weekhistory json)

scripts/deps.sh clang libclang-rt-14-dev
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz >/dev/null

for t in "${targets[@]}"; do
  work="build/fuzz-corpus/$t"
  mkdir -p "$work"
  cp -n fuzz/corpus/"$t"/* "$work"/ 2>/dev/null || true
  echo "fuzzing $t for ${seconds}s"
  log="build/fuzz-corpus/$t.log"
  rc=0
  build/fuzz/fuzz/fuzz_"$t" -max_total_time="$seconds" -print_final_stats=1 "$work" >"$log" 2>&1 || rc=$?
  grep -E '(DONE|^Done|number_of_executed_units|ERROR|SUMMARY|invariant failed)' "$log" || true
  if [ "$rc" -ne 0 ]; then
    tail -40 "$log" >&2
    echo "fuzz_$t found a failure" >&2
    exit 1
  fi
done
