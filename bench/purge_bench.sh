#!/bin/sh
# Purge benchmark: `pareline NOTES.TXT PATTERN` on a generated listing,
# beside `grep -viF PATTERN` and `cat`, each writing a copy of the listing
# in the same directory (LC_ALL=C, warm cache, best of REPS runs). Checks
# that the purge keeps the same lines as grep (line ends aside) and prints
# the times and the ratios.
# Usage: bench/purge_bench.sh [PARELINE] [SIZE_MB] [PATTERN]
#   PARELINE defaults to build/pareline, SIZE_MB to 1024, PATTERN to WARNING;
#   BENCH_DIR (default $TMPDIR or /tmp, then pareline-purge-bench) holds the
#   listing, which is kept for later runs; REPS defaults to 3.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "$(dirname "${1:-build/pareline}")" && pwd)/$(basename "${1:-build/pareline}")
size_mb=${2:-1024}
pattern=${3:-WARNING}
reps=${REPS:-3}
work=${BENCH_DIR:-${TMPDIR:-/tmp}/pareline-purge-bench}
export LC_ALL=C

mkdir -p "$work/purge"
listing=$work/listing-$size_mb.txt
if [ ! -f "$listing" ]; then
  echo "generating a $size_mb MB listing in $listing"
  "$here/make_purge_listing.sh" "$listing" "$size_mb"
fi
cat "$listing" > /dev/null

now() { date +%s%N; }
# best NAME COMMAND...: runs the command REPS times after a sync, keeps the
# shortest wall time in milliseconds in the variable NAME.
best() {
  name=$1
  shift
  shortest=
  i=0
  while [ "$i" -lt "$reps" ]; do
    prepare
    sync
    start=$(now)
    "$@"
    took=$(( ($(now) - start) / 1000000 ))
    if [ -z "$shortest" ] || [ "$took" -lt "$shortest" ]; then shortest=$took; fi
    i=$((i + 1))
  done
  eval "$name=$shortest"
}

prepare() { rm -f "$work/copy.cat"; }
run_cat() { cat "$listing" > "$work/copy.cat"; }
best cat_ms run_cat

prepare() { rm -f "$work/copy.grep"; }
run_grep() { grep -viF -e "$pattern" "$listing" > "$work/copy.grep" || [ $? -eq 1 ]; }
best grep_ms run_grep

# The target is a hard link to the listing: the purge renames it to the
# backup and writes the target anew, so the listing itself is never changed.
prepare() {
  rm -f "$work/purge/NOTES.TXT" "$work/purge/NOTES.BAK"
  ln "$listing" "$work/purge/NOTES.TXT"
}
run_purge() { (cd "$work/purge" && "$bin" NOTES.TXT "$pattern" > /dev/null); }
best purge_ms run_purge

if cmp -s "$work/copy.grep" "$work/purge/NOTES.TXT"; then
  agree="same bytes"
elif [ "$(tr -d '\r' < "$work/copy.grep" | cksum)" = "$(tr -d '\r' < "$work/purge/NOTES.TXT" | cksum)" ]; then
  agree="same lines, line ends aside"
else
  echo "FAIL: the purge and grep -viF keep different lines" >&2
  exit 1
fi
kept=$(wc -l < "$work/copy.grep")
rm -f "$work/copy.cat" "$work/copy.grep" "$work/purge/NOTES.TXT" "$work/purge/NOTES.BAK"

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo "listing:         $size_mb MB, pattern \"$pattern\", $kept lines kept ($agree)"
echo "cat:             $cat_ms ms"
echo "grep -viF:       $grep_ms ms"
echo "pareline purge:  $purge_ms ms"
echo "grep / purge:    $(ratio "$grep_ms" "$purge_ms")  (target >= 1.5)"
echo "purge / cat:     $(ratio "$purge_ms" "$cat_ms")  (target <= 2)"
