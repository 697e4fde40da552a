#!/usr/bin/env bash
# What holding a file (the lock an append or a purge takes) and writing the
# purge under a temporary name cost: this tree against another revision of
# the program (default main), built side by side, on the same listing.
#
# For each size (in MB, default 1000) it generates the full listing of
# bench/gen_listing and times, round by round, in alternating order:
#     a reduction of it (2 filters, 2 spans, 1 strip string, no run log)
#         appending to an empty output listing, by each program;
#     a purge of it (NOTES.TXT a hard link to the listing), by each program.
# Both programs must write the same bytes (the header line aside). Prints
# the best time of each and the median over the rounds of the ratio
# this/other (1.000: no cost).
#
# Usage: bench/hold_bench.sh [SIZE_MB...]
#   BASE=rev     the revision to compare with (default main), taken with
#                git archive into $BASE_DIR and built there
#   BASE_DIR=dir where the other revision is built (default /tmp/pareline-base)
#   BUILD=dir    build directory of this tree (default build-bench/)
#   WORK=dir     scratch directory (default $BUILD/work-hold)
#   REPEAT=n     rounds (default 7)
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/setup.sh"
base=${BASE:-main}
base_dir=${BASE_DIR:-/tmp/pareline-base}
build=${BUILD:-$root/build-bench}
work=${WORK:-$build/work-hold}
repeat=${REPEAT:-7}
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1000)

bench_setup -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPARELINE_TESTS=OFF
build_base "$base" "$base_dir"
this=$pareline

printf '%s\r\n' "; benchmark reduction" LISTING.LST OUT.LST NONE 1 8 25 100 "#DEBUG" "#HEARTBEAT" "@ ~~" > BENCH.CFG

printf '%-8s %12s %12s %12s %12s %12s %12s\n' size "reduce this" "reduce $base" "this/$base" \
  "purge this" "purge $base" "this/$base"
for mb in "${sizes[@]}"; do
  "$gen" full $((mb * 1000 * 1000)) LISTING.LST

  # Agreement: both write the same bytes.
  rm -f OUT.LST && "$this" BENCH.CFG > /dev/null && tail -c +42 OUT.LST > THIS.OUT
  rm -f OUT.LST && "$other" BENCH.CFG > /dev/null && tail -c +42 OUT.LST > OTHER.OUT
  cmp -s THIS.OUT OTHER.OUT || { echo "the reductions differ" >&2; exit 1; }
  fresh_target && "$this" "NOTES.TXT Debug" > /dev/null && mv NOTES.TXT THIS.OUT
  fresh_target && "$other" "NOTES.TXT Debug" > /dev/null && mv NOTES.TXT OTHER.OUT
  cmp -s THIS.OUT OTHER.OUT || { echo "the purges differ" >&2; exit 1; }
  cmp -s NOTES.BAK LISTING.LST || { echo "the backup is not the old listing" >&2; exit 1; }
  rm -f THIS.OUT OTHER.OUT

  rm -f times.*
  cat LISTING.LST > /dev/null
  for ((i = 0; i < repeat; i++)); do
    if ((i % 2 == 0)); then
      reduce "$this" times.reduce.this; reduce "$other" times.reduce.other
      purge "$this" times.purge.this; purge "$other" times.purge.other
    else
      reduce "$other" times.reduce.other; reduce "$this" times.reduce.this
      purge "$other" times.purge.other; purge "$this" times.purge.this
    fi
  done
  printf '%-8s %11ss %11ss %12s %11ss %11ss %12s\n' "${mb}MB" \
    "$(best times.reduce.this)" "$(best times.reduce.other)" "$(middle times.reduce.this times.reduce.other)" \
    "$(best times.purge.this)" "$(best times.purge.other)" "$(middle times.purge.this times.purge.other)"
  rm -f LISTING.LST NOTES.TXT NOTES.BAK OUT.LST
done
