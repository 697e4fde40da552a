#!/usr/bin/env bash
# Benchmark of the file service on inputs and outputs other than plain text
# in regular files, each against the same work on regular files, side by
# side in one run (the median over the rounds of the per-round ratio).
#
# 1. Pipes: a reduction of the full listing of bench/gen_listing with its
#    input written into a FIFO by `cat` and its output listing a FIFO read
#    by `cat` into a file, against the same reduction from and to regular
#    files. Target: within 1.3x. A purge has no pipe to time: its target
#    must be a regular file (any other is refused with 75), and it writes
#    the new contents into a regular file of its own.
# 2. NUL bytes: a reduction of 64 MB of NUL bytes, and of a listing with a
#    1 MB NUL run behind every 10 MB of text, each against ordinary text of
#    the same size. Target: within 2x.
# 3. Cost linear in the input: the reduction of regular files of 10, 100
#    and 1000 MB, in nanoseconds per byte.
# Every pipe run must write the same lines as its regular-file peer.
#
# Usage: bench/io_bench.sh
#   BUILD=dir    build directory (default build-bench/, as bench/run.sh)
#   WORK=dir     scratch directory (default $BUILD/io-work)
#   REPEAT=n     timed rounds (default 3)
#   PIPE_MB=n    size of the pipe runs in MB (default 1000)
#   NUL_MB=n     size of the NUL runs in MB (default 64; the mixed listing
#                is rounded to whole 11 MB blocks)
#   LINEAR_MB="10 100 1000"  sizes of the linearity runs
#   SECTIONS="pipes nuls linear"  the parts to run
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/setup.sh"
build=${BUILD:-$root/build-bench}
work=${WORK:-$build/io-work}
repeat=${REPEAT:-3}
pipe_mb=${PIPE_MB:-1000}
nul_mb=${NUL_MB:-64}
read -r -a linear_mb <<< "${LINEAR_MB:-10 100 1000}"
sections=" ${SECTIONS:-pipes nuls linear} "

bench_setup -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPARELINE_TESTS=OFF
export pareline
rm -f -- *.FIF


# The reduction of bench/run.sh: 2 filters, 2 spans, 1 strip string.
config() {  # config FILE INPUT OUTPUT
  printf '%s\r\n' "; benchmark reduction" "$2" "$3" NONE 1 8 25 100 "#DEBUG" "#HEARTBEAT" "@ ~~" > "$1"
}
# A reduction from and to regular files, and one through FIFOs: `cat`
# writes the listing into IN.FIF, a second `cat` copies OUT.FIF to a file.
reduce_files() { rm -f OUT.LST; "$pareline" FILES.CFG > /dev/null; }
reduce_pipes() {  # reduce_pipes LISTING
  rm -f OUT.GOT
  cat "$1" > IN.FIF &
  cat OUT.FIF > OUT.GOT &
  "$pareline" PIPES.CFG > /dev/null
  wait
}
export -f reduce_files reduce_pipes

# pair NAME COMMAND-A COMMAND-B: REPEAT rounds of both, one after the other,
# after a warm-up of each; prints both best times and the median ratio B/A.
pair() {
  local name=$1 a=$2 b=$3
  rm -f times.a times.b
  bash -c "$a" > /dev/null
  bash -c "$b" > /dev/null
  for ((i = 0; i < repeat; i++)); do
    sync
    "$measure" times.a bash -c "$a"
    sync
    "$measure" times.b bash -c "$b"
  done
  printf '%-34s %9ss %9ss %8s %10s KiB\n' "$name" "$(best times.a)" "$(best times.b)" \
    "$(middle times.b times.a)" "$(rss times.b)"
}

echo "machine: $(nproc) processors, load $(cut -d ' ' -f 1-3 /proc/loadavg), $(uname -sr)"
printf '%-34s %10s %10s %8s %14s\n' "run" "regular" "peer" "peer/reg" "peer peak RSS"

# 1. Pipes.
if [[ $sections == *" pipes "* ]]; then
"$gen" full $((pipe_mb * 1000 * 1000)) LISTING.LST
config FILES.CFG LISTING.LST OUT.LST
config PIPES.CFG IN.FIF OUT.FIF
mkfifo IN.FIF OUT.FIF
reduce_files
reduce_pipes LISTING.LST
if ! cmp -s <(tail -n +2 OUT.LST) <(tail -n +2 OUT.GOT); then
  echo "the reduction through pipes and from files disagree" >&2
  exit 1
fi
pair "reduction ${pipe_mb} MB: FIFO in, pipe out" "reduce_files" "reduce_pipes LISTING.LST"
rm -f LISTING.LST OUT.LST OUT.GOT IN.FIF OUT.FIF
fi

# 2. NUL bytes, each against text of the same size.
if [[ $sections == *" nuls "* ]]; then
bytes=$((nul_mb * 1000 * 1000))
head -c "$bytes" /dev/zero > NULS.LST
"$gen" full "$bytes" TEXT.LST
config NULS.CFG NULS.LST OUT.LST
config TEXT.CFG TEXT.LST OUT.LST
pair "reduction ${nul_mb} MB of NUL bytes" \
  "rm -f OUT.LST; $pareline TEXT.CFG > /dev/null" "rm -f OUT.LST; $pareline NULS.CFG > /dev/null"
blocks=$(((nul_mb + 10) / 11))
"$gen" full 10000000 TEN.LST
head -c 1000000 /dev/zero > ONE.NUL
rm -f MIXED.LST
for ((k = 0; k < blocks; k++)); do cat TEN.LST ONE.NUL >> MIXED.LST; done
"$gen" full "$(stat -c %s MIXED.LST)" TEXT.LST
config MIXED.CFG MIXED.LST OUT.LST
pair "reduction, 1 MB NULs every 10 MB" \
  "rm -f OUT.LST; $pareline TEXT.CFG > /dev/null" "rm -f OUT.LST; $pareline MIXED.CFG > /dev/null"
rm -f NULS.LST TEXT.LST TEN.LST ONE.NUL MIXED.LST OUT.LST
fi

# 3. Linear cost: nanoseconds per byte of the reduction from regular files,
# over the whole run and over the bytes added since the size before (which
# leaves out the fixed cost of starting the run).
if [[ $sections == *" linear "* ]]; then
printf '\n%-10s %10s %10s %16s %14s\n' size time ns/byte "added ns/byte" "peak RSS"
config FILES.CFG LISTING.LST OUT.LST
last_t=""
last_b=0
for mb in "${linear_mb[@]}"; do
  "$gen" full $((mb * 1000 * 1000)) LISTING.LST
  rm -f times.a
  reduce_files
  for ((i = 0; i < repeat; i++)); do
    sync
    "$measure" times.a bash -c reduce_files
  done
  t=$(best times.a)
  b=$((mb * 1000 * 1000))
  added=-
  [ -z "$last_t" ] || added=$(awk -v t="$t" -v u="$last_t" -v b="$b" -v c="$last_b" 'BEGIN { printf "%.3f", (t - u) * 1e9 / (b - c) }')
  printf '%-10s %9ss %10s %16s %10s KiB\n' "${mb}MB" "$t" "$(awk -v t="$t" -v b="$b" 'BEGIN { printf "%.3f", t * 1e9 / b }')" \
    "$added" "$(rss times.a)"
  last_t=$t
  last_b=$b
  rm -f LISTING.LST OUT.LST
done
fi
rm -f times.a times.b FILES.CFG PIPES.CFG NULS.CFG TEXT.CFG MIXED.CFG
