#!/usr/bin/env bash
# Throughput benchmark of a purge against the standard tools.
#
# For each size (in MB, default 1000) it generates the full deterministic
# listing of bench/gen_listing and times, best of $REPEAT warm-cache runs:
#     pareline NOTES.TXT Debug          (NOTES.TXT a hard link to the listing)
#     grep -viF Debug LISTING > COPY
#     cat LISTING > COPY
# The purge must keep the same lines as grep (line ends aside). Prints the
# times, the ratios grep/purge (target at least 1.5) and purge/cat (target
# at most 2), and the purge's peak resident memory.
#
# Usage: bench/purge_bench.sh [SIZE_MB...]
#   BUILD=dir    build directory (default build/), built in Release
#   WORK=dir     scratch directory (default $BUILD/bench-work/purge)
#   REPEAT=n     timed runs of each command (default 3)
#   PATTERN=text the pattern (default Debug)
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/setup.sh"
build=${BUILD:-$root/build}
work=${WORK:-$build/bench-work/purge}
repeat=${REPEAT:-3}
pattern=${PATTERN:-Debug}
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1000)

bench_setup -DCMAKE_BUILD_TYPE=Release

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
# The target is a hard link to the listing (fresh_target).
purge() { "$pareline" NOTES.TXT "$pattern" > /dev/null; }
export -f purge
export pareline pattern

printf '%-8s %10s %10s %10s %12s %12s %12s   %s\n' size purge grep-viF cat grep/purge purge/cat "peak RSS" \
  "median of the rounds: grep/purge purge/cat"
for mb in "${sizes[@]}"; do
  "$gen" full $((mb * 1000 * 1000)) LISTING.LST

  # Agreement: the same lines as grep keeps.
  fresh_target
  purge
  grep -viF -e "$pattern" LISTING.LST > GREP.OUT || [ $? -eq 1 ]
  if ! cmp -s <(tr -d '\r' < NOTES.TXT) <(tr -d '\r' < GREP.OUT); then
    echo "the purge and grep -viF keep different lines of the $mb MB listing" >&2
    exit 1
  fi
  if ! cmp -s NOTES.BAK LISTING.LST; then
    echo "the backup is not the old listing" >&2
    exit 1
  fi

  rm -f times.purge times.grep times.cat GREP.OUT
  cat LISTING.LST > /dev/null
  # Each command starts with nothing waiting to be written back, so that
  # none pays for the writes of the one before it.
  for ((i = 0; i < repeat; i++)); do
    fresh_target
    rm -f GREP.OUT COPY.LST
    sync
    "$measure" times.purge bash -c purge
    sync
    "$measure" times.grep bash -c 'grep -viF -e "$pattern" LISTING.LST > GREP.OUT || [ $? -eq 1 ]'
    sync
    "$measure" times.cat bash -c 'cat LISTING.LST > COPY.LST'
  done
  tp=$(best times.purge)
  tg=$(best times.grep)
  tc=$(best times.cat)
  printf '%-8s %9ss %9ss %9ss %12s %12s %8s KiB   %s %s\n' "${mb}MB" "$tp" "$tg" "$tc" \
    "$(ratio "$tg" "$tp")" "$(ratio "$tp" "$tc")" "$(rss times.purge)" \
    "$(middle times.grep times.purge)" "$(middle times.purge times.cat)"
  rm -f LISTING.LST NOTES.TXT NOTES.BAK GREP.OUT COPY.LST
done
