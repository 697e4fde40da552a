#!/usr/bin/env bash
# The thread-count curve of the reduction and the purge, on every listing
# shape of bench/gen_listing: for each shape a listing of SIZE MB is reduced
# and purged with PARELINE_THREADS at each count of THREADS ("all" leaves
# the variable unset: every processor the run may use), ROUNDS rounds each
# running every command once after a `sync`, beside `cat LISTING > COPY`.
# Before timing, every thread count must write the one-thread run's bytes
# (the header line's time aside). It prints the median time of each, the
# speed-up over one thread, the ratio to cat (above 1: pareline is faster)
# and the highest peak resident memory.
#
# Usage: bench/threads_bench.sh
#   SIZE=mb        listing size per shape (default 300)
#   ROUNDS=n       timed rounds (default 5)
#   SHAPES="..."   shapes (default: kept dropped long prose many)
#   THREADS="..."  thread counts (default: 1 2 4 8 all)
#   BUILD=dir      build directory (default build-bench/), RelWithDebInfo as `make`
#   WORK=dir       scratch directory (default $BUILD/threads)
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/setup.sh"
build=${BUILD:-$root/build-bench}
work=${WORK:-$build/threads}
size=${SIZE:-300}
rounds=${ROUNDS:-5}
shapes=(${SHAPES:-kept dropped long prose many})
counts=(${THREADS:-1 2 4 8 all})
bench_setup -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPARELINE_TESTS=OFF

# The shapes' tables and configurations of bench/matrix.sh.
. "$root/bench/shapes.sh"
eol_setup CRLF
with_threads() {  # with_threads COUNT COMMAND...
  local count=$1
  shift
  if [ "$count" = all ]; then env -u PARELINE_THREADS "$@"; else PARELINE_THREADS=$count "$@"; fi
}
reduce() { rm -f OUT.LST; with_threads "$1" "$pareline" JOB.CFG > /dev/null; }
purge() { rm -f TARGET.BAK; ln -f LISTING.LST TARGET.TXT; with_threads "$1" "$pareline" TARGET.TXT "$pattern" > /dev/null; }
median() { sort -n | awk '{ v[NR] = $1 } END { printf "%.3f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
highest() { sort -n | tail -n 1; }

printf '%-8s %-6s %7s' shape mode cat
for t in "${counts[@]}"; do printf ' %15s' "$t thr (x1, /cat)"; done
printf ' %10s\n' "peak RSS"
for shape in "${shapes[@]}"; do
  setup "$shape"
  "$gen" "$shape" $((size * 1000 * 1000)) LISTING.LST
  config JOB.CFG LISTING.LST OUT.LST
  # Every thread count writes the one-thread run's bytes.
  reduce 1 && sed 1d OUT.LST > ONE.OUT
  purge 1 && cp TARGET.TXT ONE.PURGED
  for t in "${counts[@]}"; do
    reduce "$t" && sed 1d OUT.LST | cmp -s - ONE.OUT || { echo "$shape: $t threads reduce otherwise" >&2; exit 1; }
    purge "$t" && cmp -s TARGET.TXT ONE.PURGED || { echo "$shape: $t threads purge otherwise" >&2; exit 1; }
  done
  rm -f ./*.times
  for ((round = 1; round <= rounds; ++round)); do
    sync
    "$measure" cat.times sh -c 'cat LISTING.LST > COPY.LST'
    for t in "${counts[@]}"; do
      "$measure" "reduce-$t.times" bash -c "$(declare -f with_threads reduce); pareline=$pareline; reduce $t"
      "$measure" "purge-$t.times" bash -c "$(declare -f with_threads purge); pareline=$pareline; pattern=$pattern; purge $t"
    done
  done
  cat=$(cut -d ' ' -f 1 cat.times | median)
  for mode in reduce purge; do
    one=$(cut -d ' ' -f 1 "$mode-1.times" | median)
    printf '%-8s %-6s %7s' "$shape" "$mode" "$cat"
    rss=0
    for t in "${counts[@]}"; do
      time=$(cut -d ' ' -f 1 "$mode-$t.times" | median)
      printf ' %15s' "$time ($(awk -v a="$one" -v b="$time" 'BEGIN { printf "%.1f", a / b }'), $(awk -v a="$cat" -v b="$time" 'BEGIN { printf "%.2f", a / b }'))"
      r=$(cut -d ' ' -f 2 "$mode-$t.times" | highest)
      [ "$r" -gt "$rss" ] && rss=$r
    done
    printf ' %7s KiB\n' "$rss"
  done
  rm -f LISTING.LST TARGET.TXT TARGET.BAK COPY.LST OUT.LST ONE.OUT ONE.PURGED
done
