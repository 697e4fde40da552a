# Sourced by the benchmark scripts, after they have set `root`: strict mode
# and the C locale for every tool. bench_setup builds the program and the
# benchmark helpers (and any further targets in `extra_targets`) in `build`
# with the cmake options given, sets `pareline`, `gen` and `measure` to
# them, and enters `work`. build_base builds another revision beside it;
# best, rss and middle read the results files the scripts write (a line per
# round: seconds, then peak KiB).
set -euo pipefail
export LC_ALL=C
extra_targets=()

bench_setup() {  # bench_setup CMAKE_OPTION...
  cmake -S "$root" -B "$build" "$@" >/dev/null
  cmake --build "$build" -j "${JOBS:-6}" --target pareline gen_listing measure "${extra_targets[@]}" >/dev/null
  pareline=$build/pareline
  gen=$build/bench/gen_listing
  measure=$build/bench/measure
  mkdir -p "$work"
  cd "$work"
}

# build_base REV DIR: the program of revision REV, taken with git archive
# into DIR and built there; sets `other` to it.
build_base() {
  rm -rf "$2"
  mkdir -p "$2"
  git -C "$root" archive "$1" | tar -x -C "$2"
  cmake -S "$2" -B "$2/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPARELINE_TESTS=OFF >/dev/null
  cmake --build "$2/build" -j "${JOBS:-6}" --target pareline >/dev/null 2>&1
  other=$2/build/pareline
}

# best FILE: the shortest time; rss FILE: the largest peak.
best() { sort -n "$1" | head -n 1 | cut -d ' ' -f 1; }
rss() { sort -k 2 -n "$1" | tail -n 1 | cut -d ' ' -f 2; }
# middle A B: the median over the rounds of the ratio of two commands' times,
# taken round by round (line n of each results file is round n), so that a
# machine whose speed drifts between rounds weighs on both sides alike.
middle() {
  paste -d ' ' "$1" "$2" | awk '{ print $1 / $3 }' | sort -n |
    awk '{ v[NR] = $1 } END { printf "%.3f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Against another revision (build_base), in `work`: BENCH.CFG reduces
# LISTING.LST into OUT.LST, the purge takes NOTES.TXT, a hard link to the
# listing (the purge gives it the backup name and puts a new file under the
# target's, so the listing itself never changes). reduce and purge time one
# run of PROGRAM, appended to RESULTS.
fresh_target() { rm -f NOTES.TXT NOTES.BAK && ln LISTING.LST NOTES.TXT; }
reduce() {  # reduce PROGRAM RESULTS
  rm -f OUT.LST
  sync
  "$measure" "$2" "$1" BENCH.CFG > /dev/null
}
purge() {  # purge PROGRAM RESULTS
  fresh_target
  sync
  "$measure" "$2" "$1" "NOTES.TXT Debug" > /dev/null
}
