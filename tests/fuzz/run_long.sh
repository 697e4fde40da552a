#!/bin/bash
# Long fuzz runs: each target until it has executed RUNS inputs (default one
# million), at most JOBS targets at once (default 3). Usage:
#   tests/fuzz/run_long.sh FUZZ_BUILD [RUNS] [JOBS] [TARGET...]
# Each target grows its corpus in FUZZ_BUILD/corpus/TARGET (the seeds in
# tests/fuzz/corpus/TARGET are read, never written), writes a crashing input
# to FUZZ_BUILD/artifacts/TARGET-*, and its log to FUZZ_BUILD/logs/TARGET.log.
# Prints one line a target: its name, the executions it reached, and "ok" or
# "FINDING"; exits non-zero when any target found something.
set -u
build=$(cd "${1:?usage: run_long.sh FUZZ_BUILD [RUNS] [JOBS] [TARGET...]}" && pwd)
runs=${2:-1000000}
jobs=${3:-3}
shift $(( $# < 3 ? $# : 3 ))
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(parse_number dos_names line_reader configuration line_rules pieces)
mkdir -p "$build/logs" "$build/artifacts"

run_one() {
  local t=$1
  mkdir -p "$build/corpus/$t"
  "$build/fuzz/${t}_fuzz" -runs="$runs" -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$t-" \
    "$build/corpus/$t" "$source_dir/tests/fuzz/corpus/$t" >"$build/logs/$t.log" 2>&1
  local rc=$?
  local done
  done=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$build/logs/$t.log" | grep -o '[0-9]*$')
  if [ $rc -eq 0 ]; then
    echo "$t ${done:-?} ok"
  else
    echo "$t ${done:-?} FINDING (see $build/logs/$t.log)"
    touch "$build/logs/$t.finding"
  fi
}

rm -f "$build"/logs/*.finding
for t in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done
  run_one "$t" &
done
wait
! ls "$build"/logs/*.finding >/dev/null 2>&1
