#!/usr/bin/env bash
# Throughput benchmark of a reduction run against the standard tools.
#
# For each size (in MB, default 10 and 1000) it generates two deterministic
# listings: a plain one (no separator or empty lines), on which pareline and
# the pipeline
#     grep -vF -e DEBUG -e HEARTBEAT | cut -c 1-8,25-100 | sed 's/ ~~//'
# must give the same lines (header and line ends aside), and a full one with
# separator and empty lines, which is timed. Each timing is the best of
# $REPEAT warm-cache runs of pareline, of the pipeline, of
# `cat LISTING > COPY`, and of reference_loop, the same reduction written as
# one tight loop (a yardstick of what the machine allows, checked to write
# the same lines as pareline); peak resident memory is pareline's.
#
# Usage: bench/run.sh [SIZE_MB...]
#   BUILD=dir   build directory (default build-bench/), the program built as
#               `make` builds it (RelWithDebInfo), without the tests
#   WORK=dir    scratch directory for the listings (default $BUILD/work)
#   REPEAT=n    timed runs of each command (default 3)
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/setup.sh"
build=${BUILD:-$root/build-bench}
work=${WORK:-$build/work}
repeat=${REPEAT:-3}
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(10 1000)

extra_targets=(reference_loop)
bench_setup -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPARELINE_TESTS=OFF
loop=$build/bench/reference_loop

# The reduction: 2 filters, 2 spans, 1 strip string, no run log.
config() {  # config INPUT
  printf '%s\r\n' "; benchmark reduction" "$1" OUT.LST NONE 1 8 25 100 "#DEBUG" "#HEARTBEAT" "@ ~~" > BENCH.CFG
}
pipeline() {  # pipeline INPUT OUTPUT
  grep -vF -e DEBUG -e HEARTBEAT < "$1" | cut -c 1-8,25-100 | sed 's/ ~~//' > "$2"
}
export -f pipeline

# best: the lowest time of the lines of a results file.
best() { sort -n "$1" | head -n 1 | cut -d ' ' -f 1; }
# rss: the range of the memory figures, lowest-highest KiB.
rss() { sort -k 2 -n "$1" | awk 'NR == 1 { low = $2 } { high = $2 } END { print low "-" high }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
# middle: the median over the rounds of the ratio of two commands' times,
# taken round by round (line n of each results file is round n), so that a
# machine whose speed drifts between rounds weighs on both sides alike.
middle() {
  paste -d ' ' "$1" "$2" | awk '{ print $1 / $3 }' | sort -n |
    awk '{ v[NR] = $1 } END { printf "%.3f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

printf '%-8s %10s %10s %10s %10s %18s %13s %14s %16s   %s\n' size pareline pipeline cat loop \
  pareline/pipeline pareline/cat pareline/loop "peak RSS" "median of the rounds: /pipeline /cat"
for mb in "${sizes[@]}"; do
  bytes=$((mb * 1000 * 1000))
  "$gen" plain "$bytes" PLAIN.LST
  "$gen" full "$bytes" FULL.LST

  # Agreement on the plain listing.
  config PLAIN.LST
  rm -f OUT.LST
  "$pareline" BENCH.CFG > /dev/null
  pipeline PLAIN.LST PIPE.OUT
  if ! cmp -s <(tail -n +2 OUT.LST | tr -d '\r') <(tr -d '\r' < PIPE.OUT); then
    echo "pareline and the pipeline disagree on the plain $mb MB listing" >&2
    exit 1
  fi
  rm -f PLAIN.LST PIPE.OUT

  # Timings on the full listing, after one warm-up run of each.
  config FULL.LST
  rm -f times.pareline times.pipeline times.cat times.loop
  cat FULL.LST > /dev/null
  rm -f OUT.LST
  "$pareline" BENCH.CFG > /dev/null
  pipeline FULL.LST PIPE.OUT
  cat FULL.LST > COPY.LST
  "$loop" FULL.LST LOOP.OUT
  if ! cmp -s <(tail -n +2 OUT.LST) LOOP.OUT; then
    echo "pareline and reference_loop disagree on the full $mb MB listing" >&2
    exit 1
  fi
  # Each command starts with nothing waiting to be written back, so that
  # none pays for the writes of the one before it.
  for ((i = 0; i < repeat; i++)); do
    rm -f OUT.LST PIPE.OUT COPY.LST LOOP.OUT
    sync
    "$measure" times.pareline "$pareline" BENCH.CFG > /dev/null
    sync
    "$measure" times.pipeline bash -c 'pipeline FULL.LST PIPE.OUT'
    sync
    "$measure" times.cat bash -c 'cat FULL.LST > COPY.LST'
    sync
    "$measure" times.loop "$loop" FULL.LST LOOP.OUT
  done
  tp=$(best times.pareline)
  tq=$(best times.pipeline)
  tc=$(best times.cat)
  tl=$(best times.loop)
  printf '%-8s %9ss %9ss %9ss %9ss %18s %13s %14s %12s KiB   %s %s\n' "${mb}MB" "$tp" "$tq" "$tc" "$tl" \
    "$(ratio "$tp" "$tq")" "$(ratio "$tp" "$tc")" "$(ratio "$tp" "$tl")" "$(rss times.pareline)" \
    "$(middle times.pareline times.pipeline)" "$(middle times.pareline times.cat)"
  rm -f FULL.LST OUT.LST PIPE.OUT COPY.LST LOOP.OUT
done
