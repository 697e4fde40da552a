#!/usr/bin/env bash
# The benchmark matrix: the reduction and the purge on every listing shape of
# bench/gen_listing, against the standard tools, side by side.
#
# For each shape (kept, dropped, long, prose, many) it generates a listing of
# SIZE MB and checks that every peer writes the same lines as pareline (CRs
# and pareline's header line aside), then times ROUNDS rounds, each running
# every command once after a `sync`, all with LC_ALL=C and their output to a
# file on the same disk:
#   pareline CONFIG                      the reduction
#   grep -vF FILTERS | cut -c SPANS | sed STRIPS
#   rg -vF FILTERS | cut -c SPANS | sed STRIPS
#   mawk PROGRAM                         the same reduction in one program
#   cat LISTING > COPY
# The peers' ratios are the medians over the rounds of peer time / pareline
# time taken round by round (above 1: pareline is faster), so that a machine
# whose speed drifts weighs on both sides alike. Then the purge on the same
# shapes: pareline FILE PATTERN against grep -viF and rg -viF. Last, the
# reduction of the kept and the dropped listing at each size of LINEAR_MB, as
# nanoseconds per byte, with the peak resident memory.
#
# Usage: bench/matrix.sh
#   SIZE=mb       listing size per shape (default 200)
#   ROUNDS=n      timed rounds (default 5)
#   SHAPES="..."  shapes to run (default: all five)
#   LINEAR_MB="..." sizes of the linearity table (default "10 100 1000"; "" skips it)
#   BUILD=dir     build directory (default build-bench/), RelWithDebInfo as `make`
#   WORK=dir      scratch directory (default $BUILD/matrix)
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/setup.sh"
build=${BUILD:-$root/build-bench}
work=${WORK:-$build/matrix}
size=${SIZE:-200}
rounds=${ROUNDS:-5}
shapes=(${SHAPES:-kept dropped long prose many})
linear=(${LINEAR_MB-10 100 1000})

for tool in rg mawk; do
  command -v "$tool" >/dev/null || { echo "bench/matrix.sh needs $tool (Debian packages ripgrep, mawk)" >&2; exit 1; }
done
bench_setup -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPARELINE_TESTS=OFF

# The reduction of each shape: filters, strip strings, the two spans (first
# and last column), and the purge's pattern.
many_filters=(ABEND ALERT BACKOUT CANCEL DEADLOCK DUMPED EXPIRED FLUSHED HALTED IGNORED LOCKED NOTIFY OVERFLOW
  PURGED RETRY SKIPPED SUSPEND TIMEOUT WAITING)
many_strips=()
for c in A B C D E F G H I J K L M N O P Q R S; do many_strips+=(" ~$c~"); done
setup() {  # setup SHAPE: sets filters, strips, spans, pattern
  case $1 in
    kept | dropped) filters=(DEBUG HEARTBEAT) strips=(" ~~") spans=(1 8 25 100) pattern=Debug ;;
    long) filters=(DEBUG HEARTBEAT) strips=(" ~~") spans=(1 8 25 500) pattern=Debug ;;
    prose) filters=(WARRANTY Software) strips=(" the") spans=(1 40 45 78) pattern=warranty ;;
    many) filters=("${many_filters[@]}") strips=("${many_strips[@]}") spans=(1 8 25 160) pattern=Abend ;;
  esac
}

config() {  # config INPUT
  {
    printf '%s\r\n' "; benchmark matrix" "$1" OUT.LST NONE "${spans[@]}"
    for f in "${filters[@]}"; do printf '#%s\r\n' "$f"; done
    for s in "${strips[@]}"; do printf '@%s\r\n' "$s"; done
  } > BENCH.CFG
}

# The peers' pieces, from the same tables. The strip strings hold no
# character special to sed. sed first drops the lines that were empty (only
# their CR is left; cut keeps one byte of every other line).
write_peers() {
  local cut_spans="${spans[0]}-${spans[1]},${spans[2]}-${spans[3]}" f s grep_args="" sed_args="-e '/^\\r\$/d'"
  for f in "${filters[@]}"; do grep_args+=" -e '$f'"; done
  for s in "${strips[@]}"; do sed_args+=" -e 's/$s//'"; done
  cat > peers.sh <<EOF
grep_pipe() { grep -vF $grep_args < "\$1" | cut -c $cut_spans | sed $sed_args > "\$2"; }
rg_pipe() { rg --no-config -N -vF $grep_args < "\$1" | cut -c $cut_spans | sed $sed_args > "\$2"; }
EOF
  # The reduction as one mawk program: separator lines once per change,
  # empty lines dropped, a line holding a filter dropped, the two spans
  # joined, then the first occurrence of each strip string cut out.
  {
    echo 'BEGIN { RS = "\r\n"; ORS = "\r\n"; last = "----------" }'
    echo 'substr($0, 1, 10) == "----------" { if ($0 != last) { print; last = $0 } next }'
    echo '$0 == "" { next }'
    for f in "${filters[@]}"; do echo "index(\$0, \"$f\") { next }"; done
    echo "{ t = substr(\$0, ${spans[0]}, $((spans[1] - spans[0] + 1))) substr(\$0, ${spans[2]}, $((spans[3] - spans[2] + 1)))"
    for s in "${strips[@]}"; do echo "  if (p = index(t, \"$s\")) t = substr(t, 1, p - 1) substr(t, p + ${#s})"; done
    echo '  print t }'
  } > reduce.awk
}

# median: the middle value of the numbers on standard input.
median() {
  sort -g | awk '{ v[NR] = $1 } END { printf "%.3f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
# ratio_of A B: the median over the rounds of time(A) / time(B).
ratio_of() { paste -d ' ' "times.$1" "times.$2" | awk '{ print $1 / $3 }' | median; }
time_of() { cut -d ' ' -f 1 "times.$1" | median; }
rss_of() { cut -d ' ' -f 2 "times.$1" | sort -n | tail -n 1; }
same() {  # same NAME FILE: FILE holds pareline's lines
  if ! cmp -s <(tail -n +2 OUT.LST | tr -d '\r') <(tr -d '\r' < "$2"); then
    echo "pareline and $1 write different lines on the $shape listing" >&2
    exit 1
  fi
}
run_round() {  # run_round NAME COMMAND...: one timed run after a sync
  local name=$1
  shift
  sync
  "$measure" "times.$name" "$@" > /dev/null
}

echo "Reduction, $size MB per shape, medians of $rounds rounds (peer/pareline: above 1, pareline is faster)"
printf '%-8s %9s %8s %9s %9s %9s %9s %12s %10s\n' shape lines pareline grep/pl rg/pl mawk/pl cat/pl fastest/pl "peak RSS"
for shape in "${shapes[@]}"; do
  setup "$shape"
  "$gen" "$shape" $((size * 1000 * 1000)) LISTING.LST
  config LISTING.LST
  write_peers
  export -f median
  rm -f OUT.LST
  "$pareline" BENCH.CFG > /dev/null
  bash -c '. ./peers.sh; grep_pipe LISTING.LST GREP.OUT'
  same grep GREP.OUT
  bash -c '. ./peers.sh; rg_pipe LISTING.LST RG.OUT'
  same rg RG.OUT
  mawk -f reduce.awk LISTING.LST > MAWK.OUT
  same mawk MAWK.OUT
  rm -f times.*
  for ((i = 0; i < rounds; i++)); do
    rm -f OUT.LST GREP.OUT RG.OUT MAWK.OUT COPY.LST
    run_round pareline "$pareline" BENCH.CFG
    run_round grep bash -c '. ./peers.sh; grep_pipe LISTING.LST GREP.OUT'
    run_round rg bash -c '. ./peers.sh; rg_pipe LISTING.LST RG.OUT'
    run_round mawk bash -c 'mawk -f reduce.awk LISTING.LST > MAWK.OUT'
    run_round cat bash -c 'cat LISTING.LST > COPY.LST'
  done
  paste -d ' ' times.grep times.rg times.mawk times.pareline |
    awk '{ m = $1; if ($3 < m) m = $3; if ($5 < m) m = $5; print m / $7 }' > fastest.ratios
  printf '%-8s %9s %7ss %9s %9s %9s %9s %12s %6s KiB\n' "$shape" "$(wc -l < LISTING.LST)" "$(time_of pareline)" \
    "$(ratio_of grep pareline)" "$(ratio_of rg pareline)" "$(ratio_of mawk pareline)" "$(ratio_of cat pareline)" \
    "$(median < fastest.ratios)" "$(rss_of pareline)"
  mv LISTING.LST "LISTING.$shape"
  rm -f OUT.LST GREP.OUT RG.OUT MAWK.OUT COPY.LST
done

echo
echo "Purge, $size MB per shape, medians of $rounds rounds (peer/pareline)"
printf '%-8s %9s %8s %10s %10s %9s %12s %10s\n' shape pattern purge grep-viF rg-viF cat/pl fastest/pl "peak RSS"
# The target is a hard link to the listing: the purge renames it to the
# backup and writes the target anew, so the listing itself never changes.
fresh_target() { rm -f NOTES.TXT NOTES.BAK && ln "LISTING.$shape" NOTES.TXT; }
for shape in "${shapes[@]}"; do
  setup "$shape"
  export pattern listing="LISTING.$shape"
  fresh_target
  "$pareline" NOTES.TXT "$pattern" > /dev/null
  grep -viF -e "$pattern" "$listing" > GREP.OUT || [ $? -eq 1 ]
  rg --no-config -N -viF -e "$pattern" "$listing" > RG.OUT || [ $? -eq 1 ]
  for peer in GREP RG; do
    if ! cmp -s <(tr -d '\r' < NOTES.TXT) <(tr -d '\r' < $peer.OUT); then
      echo "the purge and $peer keep different lines of the $shape listing" >&2
      exit 1
    fi
  done
  rm -f times.*
  for ((i = 0; i < rounds; i++)); do
    fresh_target
    rm -f GREP.OUT RG.OUT COPY.LST
    run_round pareline "$pareline" NOTES.TXT "$pattern"
    run_round grep bash -c 'grep -viF -e "$pattern" "$listing" > GREP.OUT || [ $? -eq 1 ]'
    run_round rg bash -c 'rg --no-config -N -viF -e "$pattern" "$listing" > RG.OUT || [ $? -eq 1 ]'
    run_round cat bash -c 'cat "$listing" > COPY.LST'
  done
  paste -d ' ' times.grep times.rg times.pareline | awk '{ m = $1; if ($3 < m) m = $3; print m / $5 }' > fastest.ratios
  printf '%-8s %9s %7ss %10s %10s %9s %12s %6s KiB\n' "$shape" "$pattern" "$(time_of pareline)" \
    "$(ratio_of grep pareline)" "$(ratio_of rg pareline)" "$(ratio_of cat pareline)" "$(median < fastest.ratios)" \
    "$(rss_of pareline)"
  rm -f NOTES.TXT NOTES.BAK GREP.OUT RG.OUT COPY.LST "LISTING.$shape"
done

if [ ${#linear[@]} -gt 0 ]; then
  echo
  echo "Reduction cost per byte by size, medians of $rounds rounds"
  printf '%-8s %8s %10s %10s %10s\n' shape size time ns/byte "peak RSS"
  for shape in kept dropped; do
    setup "$shape"
    for mb in "${linear[@]}"; do
      "$gen" "$shape" $((mb * 1000 * 1000)) LISTING.LST
      config LISTING.LST
      rm -f times.*
      for ((i = 0; i < rounds; i++)); do
        rm -f OUT.LST
        run_round pareline "$pareline" BENCH.CFG
      done
      t=$(time_of pareline)
      printf '%-8s %6sMB %9ss %10s %6s KiB\n' "$shape" "$mb" "$t" \
        "$(awk -v t="$t" -v b=$((mb * 1000 * 1000)) 'BEGIN { printf "%.3f", t * 1e9 / b }')" "$(rss_of pareline)"
      rm -f LISTING.LST OUT.LST
    done
  done
fi
