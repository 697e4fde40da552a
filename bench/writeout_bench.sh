#!/usr/bin/env bash
# What the whole-line write-outs cost: every write-out of a full buffer ends
# at the buffer's last line end, found by one search back from its end, and
# the bytes behind it move to the front. This tree against another revision
# of the program (default main), built side by side, on the same listings.
#
# For each shape (default kept and long, the shapes that write the most) it
# generates a listing of SIZE MB and checks that both programs write the
# same bytes (the header line aside); then, round by round in alternating
# order, it times with each program:
#     reduce   the reduction appending to an empty output listing (a file)
#     purge    a purge of the listing (NOTES.TXT a hard link to it)
#     stdout   the reduction with the output listing /DEV/STDOUT, standard
#              output a pipe into `cat > /dev/null`
# and prints the best time of each and the median over the rounds of the
# ratio this/other (1.000: no cost). With CALLGRIND_MB set, it also counts
# the instructions of the reduction and the purge of a listing of that size
# under callgrind (valgrind), which do not drift with the machine's load.
#
# Usage: bench/writeout_bench.sh
#   SIZE=mb       listing size (default 500)
#   SHAPES="..."  gen_listing shapes (default "kept long")
#   REPEAT=n      rounds (default 9)
#   CALLGRIND_MB=mb  also count instructions on a listing of this size
#   BASE=rev      the revision to compare with (default main), taken with
#                 git archive into $BASE_DIR and built there
#   BASE_DIR=dir  where the other revision is built (default /tmp/pareline-base)
#   BUILD=dir     build directory of this tree (default build-bench/)
#   WORK=dir      scratch directory (default $BUILD/work-writeout)
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/setup.sh"
base=${BASE:-main}
base_dir=${BASE_DIR:-/tmp/pareline-base}
build=${BUILD:-$root/build-bench}
work=${WORK:-$build/work-writeout}
size=${SIZE:-500}
shapes=(${SHAPES:-kept long})
repeat=${REPEAT:-9}
callgrind_mb=${CALLGRIND_MB:-}

bench_setup -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPARELINE_TESTS=OFF
build_base "$base" "$base_dir"
this=$pareline

config() {  # config SHAPE OUTPUT
  local last=100
  [ "$1" = long ] && last=500
  printf '%s\r\n' "; benchmark reduction" LISTING.LST "$2" NONE 1 8 25 "$last" "#DEBUG" "#HEARTBEAT" "@ ~~"
}
stdout() {  # stdout PROGRAM RESULTS
  "$measure" "$2" sh -c "\"$1\" PIPE.CFG | cat > /dev/null"
}
instructions() {  # instructions PROGRAM ARGUMENT: the program's instruction count under callgrind
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$1" "$2" 2>&1 >/dev/null |
    awk '/Collected :/ { print $NF }'
}

printf '%-6s %-7s %10s %10s %10s\n' shape run "this" "$base" "this/$base"
for shape in "${shapes[@]}"; do
  "$gen" "$shape" $((size * 1000 * 1000)) LISTING.LST
  config "$shape" OUT.LST > BENCH.CFG
  config "$shape" /DEV/STDOUT > PIPE.CFG

  # Agreement: both write the same bytes.
  rm -f OUT.LST && "$this" BENCH.CFG > /dev/null && tail -c +42 OUT.LST > THIS.OUT
  rm -f OUT.LST && "$other" BENCH.CFG > /dev/null && tail -c +42 OUT.LST > OTHER.OUT
  cmp -s THIS.OUT OTHER.OUT || { echo "the reductions differ" >&2; exit 1; }
  fresh_target && "$this" "NOTES.TXT Debug" > /dev/null && mv NOTES.TXT THIS.OUT
  fresh_target && "$other" "NOTES.TXT Debug" > /dev/null && mv NOTES.TXT OTHER.OUT
  cmp -s THIS.OUT OTHER.OUT || { echo "the purges differ" >&2; exit 1; }
  rm -f THIS.OUT OTHER.OUT NOTES.BAK

  rm -f times.*
  cat LISTING.LST > /dev/null
  for ((i = 0; i < repeat; i++)); do
    for run in reduce purge stdout; do
      if ((i % 2 == 0)); then
        "$run" "$this" "times.$run.this"; "$run" "$other" "times.$run.other"
      else
        "$run" "$other" "times.$run.other"; "$run" "$this" "times.$run.this"
      fi
    done
  done
  for run in reduce purge stdout; do
    printf '%-6s %-7s %9ss %9ss %10s\n' "$shape" "$run" "$(best "times.$run.this")" "$(best "times.$run.other")" \
      "$(middle "times.$run.this" "times.$run.other")"
  done

  if [ -n "$callgrind_mb" ]; then
    "$gen" "$shape" $((callgrind_mb * 1000 * 1000)) LISTING.LST
    rm -f OUT.LST && a=$(instructions "$this" BENCH.CFG)
    rm -f OUT.LST && b=$(instructions "$other" BENCH.CFG)
    printf '%-6s %-7s %10s %10s %10s  (instructions, %s MB)\n' "$shape" reduce "$a" "$b" \
      "$(awk -v a="${a//,/}" -v b="${b//,/}" 'BEGIN { printf "%.5f", a / b }')" "$callgrind_mb"
    fresh_target && a=$(instructions "$this" "NOTES.TXT Debug")
    fresh_target && b=$(instructions "$other" "NOTES.TXT Debug")
    printf '%-6s %-7s %10s %10s %10s  (instructions, %s MB)\n' "$shape" purge "$a" "$b" \
      "$(awk -v a="${a//,/}" -v b="${b//,/}" 'BEGIN { printf "%.5f", a / b }')" "$callgrind_mb"
  fi
  rm -f LISTING.LST NOTES.TXT NOTES.BAK OUT.LST
done
