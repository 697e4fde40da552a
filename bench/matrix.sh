#!/usr/bin/env bash
# The benchmark matrix: the reduction and the purge on every listing shape of
# bench/gen_listing, against the standard tools and against cat, side by side
# in one run, and pareline's own thread-count curve.
#
# For each shape (kept, dropped, long, prose, many) it generates a listing of
# SIZE MB with CR LF line ends and one holding the same lines with LF ends
# (read and written by pareline under PARELINE_EOL=LF). It checks that every
# peer writes the same lines as pareline (CRs and pareline's header line
# aside) and that pareline writes the same bytes at every thread count, then
# times ROUNDS rounds, each running every command once after a `sync`, all
# with LC_ALL=C and their output to a file on the same disk:
#   pareline CONFIG                      the reduction, default thread count
#   PARELINE_THREADS=N pareline CONFIG   for each N of THREADS
#   grep -vF FILTERS | cut -c SPANS | sed STRIPS
#   rg -vF FILTERS | cut -c SPANS | sed STRIPS
#   mawk PROGRAM                         the same reduction in one program
#   parallel --pipepart over the rg pipeline, -j nproc, -k, one block per job
#   cat LISTING > COPY
# The ratios are the medians over the rounds of peer time / pareline time
# taken round by round (above 1: pareline is faster), so that a machine
# whose speed drifts weighs on both sides alike. Then the purge on the same
# listings: pareline FILE PATTERN (and at each thread count) against
# grep -viF, rg -viF, parallel --pipepart over rg -viF and cat.
#
# A build that does not read PARELINE_EOL takes a whole LF listing for one
# line. A probe with a known answer finds that out first; the LF rows then
# say "not supported by this build" instead of giving figures.
#
# The results go to OUT (default bench/): matrix.tsv and threads.tsv, and
# bench/plot.sh draws matrix.svg (every peer and cat against pareline, as
# bars) and threads.svg (the thread-count curve per shape) from them. Last,
# the reduction of the kept and the dropped listing at each size of
# LINEAR_MB, as nanoseconds per byte, with the peak resident memory.
#
# Usage: bench/matrix.sh
#   SIZE=mb       listing size per shape (default 200; SIZE=1000 for 1 GB shapes)
#   ROUNDS=n      timed rounds (default 5)
#   SHAPES="..."  shapes to run (default: all five)
#   EOLS="..."    line ends to run (default "CRLF LF")
#   THREADS="..." thread counts of the curve (default "1 2 4 8 nproc"); the first
#                 is the one-thread run of the 1thr and fastest1 columns
#   LINEAR_MB="..." sizes of the linearity table (default "10 100 1000"; "" skips it)
#   BUILD=dir     build directory (default build-bench/), RelWithDebInfo as `make`
#   JOBS=n        build jobs (default 6)
#   WORK=dir      scratch directory (default $BUILD/matrix)
#   OUT=dir       where the tables and pictures go (default bench/)
#   PROGRAM=file  time this pareline instead of the one built here
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/setup.sh"
. "$root/bench/shapes.sh"
build=${BUILD:-$root/build-bench}
work=${WORK:-$build/matrix}
out=${OUT:-$root/bench}
size=${SIZE:-200}
rounds=${ROUNDS:-5}
cores=$(nproc)
shapes=(${SHAPES:-kept dropped long prose many})
eols=(${EOLS:-CRLF LF})
# The curve: 1, 2, 4, 8 below the processor count, then all of them.
default_threads="$(for n in 1 2 4 8; do [ "$n" -ge "$cores" ] || echo "$n"; done) $cores"
threads=(${THREADS:-$default_threads})
linear=(${LINEAR_MB-10 100 1000})
unset PARELINE_THREADS PARELINE_EOL

for tool in rg mawk parallel gnuplot; do
  command -v "$tool" >/dev/null || {
    echo "bench/matrix.sh needs $tool (Debian packages ripgrep, mawk, parallel, gnuplot-nox)" >&2
    exit 1
  }
done
# moreutils has a parallel of its own, which Debian diverts when GNU parallel is installed.
parallel --version 2>/dev/null | grep -q 'GNU parallel' ||
  { echo "bench/matrix.sh needs GNU parallel (Debian package parallel), not another parallel" >&2; exit 1; }
mkdir -p "$out"
out=$(cd "$out" && pwd)
bench_setup -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPARELINE_TESTS=OFF
[ -z "${PROGRAM:-}" ] || pareline=$(realpath "$PROGRAM")

# The peers' pieces, from the same tables. The strip strings hold no
# character special to sed. sed first drops the lines that were empty (in a
# CR LF listing only their CR is left; cut keeps one byte of every other
# line). Each peer is a script of its own in the scratch directory, taking
# the listing and the output file; the rg pipeline is also a stage reading
# standard input, for parallel.
write_peers() {  # write_peers CRLF|LF
  local cut_spans="${spans[0]}-${spans[1]},${spans[2]}-${spans[3]}" f s grep_args="" sed_args rs ors
  if [ "$1" = CRLF ]; then sed_args="-e '/^\\r\$/d'" rs='\r\n' ors='\r\n'; else sed_args="-e '/^\$/d'" rs='\n' ors='\n'; fi
  for f in "${filters[@]}"; do grep_args+=" -e '$f'"; done
  for s in "${strips[@]}"; do sed_args+=" -e 's/$s//'"; done
  echo "grep -vF $grep_args < \"\$1\" | cut -c $cut_spans | sed $sed_args > \"\$2\"" > "grep.$1.sh"
  echo "rg --no-config -N -vF $grep_args | cut -c $cut_spans | sed $sed_args" > "rgstage.$1.sh"
  echo "bash rgstage.$1.sh < \"\$1\" > \"\$2\"" > "rg.$1.sh"
  echo "parallel --pipepart -a \"\$1\" --block -1 -j $cores -k bash rgstage.$1.sh < /dev/null > \"\$2\"" > "parallel.$1.sh"
  # The reduction as one mawk program: separator lines once per change,
  # empty lines dropped, a line holding a filter dropped, the two spans
  # joined, then the first occurrence of each strip string cut out.
  {
    echo "BEGIN { RS = \"$rs\"; ORS = \"$ors\"; last = \"----------\" }"
    echo 'substr($0, 1, 10) == "----------" { if ($0 != last) { print; last = $0 } next }'
    echo '$0 == "" { next }'
    for f in "${filters[@]}"; do echo "index(\$0, \"$f\") { next }"; done
    echo "{ t = substr(\$0, ${spans[0]}, $((spans[1] - spans[0] + 1))) substr(\$0, ${spans[2]}, $((spans[3] - spans[2] + 1)))"
    for s in "${strips[@]}"; do echo "  if (p = index(t, \"$s\")) t = substr(t, 1, p - 1) substr(t, p + ${#s})"; done
    echo '  print t }'
  } > "reduce.$1.awk"
  echo "mawk -f reduce.$1.awk \"\$1\" > \"\$2\"" > "mawk.$1.sh"
  # The purge's peers: rg ends with 1 when it keeps no line of a piece.
  echo "grep -viF -e '$pattern' \"\$1\" > \"\$2\" || [ \$? -eq 1 ]" > "grepv.$1.sh"
  echo "rg --no-config -N -viF -e '$pattern' \"\$1\" > \"\$2\" || [ \$? -eq 1 ]" > "rgv.$1.sh"
  echo "rg --no-config -N -viF -e '$pattern' || [ \$? -eq 1 ]" > "rgvstage.$1.sh"
  echo "parallel --pipepart -a \"\$1\" --block -1 -j $cores -k bash rgvstage.$1.sh < /dev/null > \"\$2\"" > "parallelv.$1.sh"
}

# median: the middle value of the numbers on standard input.
median() {
  sort -g | awk '{ v[NR] = $1 } END { printf "%.3f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
# ratio_of A B: the median over the rounds of time(A) / time(B).
ratio_of() { paste -d ' ' "times.$1" "times.$2" | awk '{ print $1 / $3 }' | median; }
time_of() { cut -d ' ' -f 1 "times.$1" | median; }
rss_of() { cut -d ' ' -f 2 "times.$1" | sort -n | tail -n 1; }
# fastest_of B A...: the median over the rounds of min(time(A...)) / time(B).
fastest_of() {
  local base=$1 name
  shift
  for name in "$@"; do cut -d ' ' -f 1 "times.$name" > "col.$name"; done
  paste -d ' ' "${@/#/col.}" <(cut -d ' ' -f 1 "times.$base") |
    awk '{ m = $1; for (i = 2; i < NF; ++i) if ($i < m) m = $i; print m / $NF }' | median
  rm -f col.*
}
lines_of() {  # lines_of FILE: FILE's lines without CRs
  tr -d '\r' < "$1"
}
same() {  # same WHAT FILE OTHER: FILE holds the lines of OTHER
  if ! cmp -s <(lines_of "$2") <(lines_of "$3"); then
    echo "bench/matrix.sh: $1 on the $shape listing ($eol): the lines differ" >&2
    exit 1
  fi
}
run_round() {  # run_round NAME COMMAND...: one timed run after a sync
  local name=$1
  shift
  sync
  "$measure" "times.$name" "$@" > /dev/null
}

# The LF probe: three LF lines, the middle one holding a filter word and
# the purge's pattern. A build that reads LF lines keeps the other two and
# writes them with LF; one that does not sees a single line and drops it.
lf_supported=no
probe_lf() {
  local probe=$work/probe
  rm -rf "$probe"
  mkdir -p "$probe"
  (
    cd "$probe"
    printf 'alpha\nbeta DEBUG\ngamma\n' > IN.LST
    cp IN.LST NOTES.TXT
    printf '%s\n' "; LF probe" IN.LST OUT.LST NONE 1 8 25 100 "#DEBUG" > PROBE.CFG
    PARELINE_EOL=LF "$pareline" PROBE.CFG > /dev/null 2>&1 &&
      [ "$(tail -n +2 OUT.LST | od -An -c)" = "$(printf 'alpha\ngamma\n' | od -An -c)" ] &&
      PARELINE_EOL=LF "$pareline" NOTES.TXT debug > /dev/null 2>&1 &&
      [ "$(od -An -c < NOTES.TXT)" = "$(printf 'alpha\ngamma\n' | od -An -c)" ]
  ) && lf_supported=yes
  rm -rf "$probe"
}
probe_lf
if grep -aq PARELINE_THREADS "$pareline"; then
  threads_note="this build reads PARELINE_THREADS"
else
  threads_note="this build does not read PARELINE_THREADS: it runs one thread whatever the count, so the curve is flat"
fi

summary="$size MB per shape, $rounds rounds, $cores processors ($(grep -m 1 'model name' /proc/cpuinfo | sed 's/.*: //')), load $(cut -d ' ' -f 1-3 /proc/loadavg) at the start"
echo "Benchmark matrix: $summary"
echo "LF listings (PARELINE_EOL=LF): $([ $lf_supported = yes ] && echo supported || echo "not supported by this build")"
echo "Thread curve: $threads_note"

# The tables, one row per mode, shape and line ends; "-" where a peer has no
# part (mawk in the purge) and "n/s" for a listing the build cannot read.
red_head="mode shape eol lines pareline_s rss_kib pl1/pl grep/pl rg/pl mawk/pl parallel/pl cat/pl fastest/pl fastest1/pl1 eol/crlf"
printf '%s\n' "$red_head" | tr ' ' '\t' > matrix.tsv
printf 'mode\tshape\teol\tthreads\ttime_s\tt1/t\n' > threads.tsv

# measure_mode MODE: the checks and the timed rounds of one mode (reduce or
# purge) on the current shape, for every line ends of EOLS.
measure_mode() {
  local mode=$1 eol n name peers
  if [ "$mode" = reduce ]; then peers=(grep rg mawk parallel); else peers=(grepv rgv parallelv); fi
  rm -f times.*
  for eol in "${eols[@]}"; do
    eol_setup "$eol"
    [ "$eol" = CRLF ] || [ $lf_supported = yes ] || continue
    # The checks: pareline at the default and at every thread count, each peer.
    if [ "$mode" = reduce ]; then
      config "$eol.CFG" "$eol.LST" "O$eol.LST"
      rm -f "O$eol.LST"
      env "${eol_env[@]}" "$pareline" "$eol.CFG" > /dev/null
      tail -n +2 "O$eol.LST" > "PL.$eol"
      for n in "${threads[@]}"; do
        rm -f "O$eol.LST"
        env "${eol_env[@]}" PARELINE_THREADS="$n" "$pareline" "$eol.CFG" > /dev/null
        cmp -s <(tail -n +2 "O$eol.LST") "PL.$eol" ||
          { echo "bench/matrix.sh: $shape ($eol): pareline at $n threads writes other bytes" >&2; exit 1; }
      done
    else
      ln -f "$eol.LST" NOTES.TXT
      rm -f NOTES.BAK
      env "${eol_env[@]}" "$pareline" NOTES.TXT "$pattern" > /dev/null
      mv NOTES.TXT "PL.$eol"
      cmp -s NOTES.BAK "$eol.LST" || { echo "bench/matrix.sh: the purge's backup is not the listing" >&2; exit 1; }
      for n in "${threads[@]}"; do
        ln -f "$eol.LST" NOTES.TXT
        rm -f NOTES.BAK
        env "${eol_env[@]}" PARELINE_THREADS="$n" "$pareline" NOTES.TXT "$pattern" > /dev/null
        cmp -s NOTES.TXT "PL.$eol" ||
          { echo "bench/matrix.sh: $shape ($eol): the purge at $n threads writes other bytes" >&2; exit 1; }
      done
    fi
    for name in "${peers[@]}"; do
      bash "$name.$eol.sh" "$eol.LST" PEER.OUT
      same "$name" PEER.OUT "PL.$eol"
    done
    rm -f PEER.OUT
  done
  # The rounds.
  local i
  for ((i = 0; i < rounds; i++)); do
    for eol in "${eols[@]}"; do
      eol_setup "$eol"
      [ "$eol" = CRLF ] || [ $lf_supported = yes ] || continue
      if [ "$mode" = reduce ]; then
        rm -f "O$eol.LST"
        run_round "$eol.pl" env "${eol_env[@]}" "$pareline" "$eol.CFG"
        for n in "${threads[@]}"; do
          rm -f "O$eol.LST"
          run_round "$eol.t$n" env "${eol_env[@]}" PARELINE_THREADS="$n" "$pareline" "$eol.CFG"
        done
      else
        ln -f "$eol.LST" NOTES.TXT
        rm -f NOTES.BAK
        run_round "$eol.pl" env "${eol_env[@]}" "$pareline" NOTES.TXT "$pattern"
        for n in "${threads[@]}"; do
          ln -f "$eol.LST" NOTES.TXT
          rm -f NOTES.BAK
          run_round "$eol.t$n" env "${eol_env[@]}" PARELINE_THREADS="$n" "$pareline" NOTES.TXT "$pattern"
        done
      fi
      for name in "${peers[@]}"; do
        rm -f PEER.OUT
        run_round "$eol.$name" bash "$name.$eol.sh" "$eol.LST" PEER.OUT
      done
      rm -f COPY.LST
      run_round "$eol.cat" bash -c 'cat "$1" > COPY.LST' cat "$eol.LST"
    done
  done
  rm -f PEER.OUT COPY.LST NOTES.TXT NOTES.BAK "OCRLF.LST" "OLF.LST"
  # The rows.
  local single=(grep rg mawk) all=(grep rg mawk parallel) cols
  [ "$mode" = reduce ] || single=(grepv rgv) all=(grepv rgv parallelv)
  for eol in "${eols[@]}"; do
    if [ "$eol" != CRLF ] && [ $lf_supported != yes ]; then
      printf '%s\t%s\t%s\t%s' "$mode" "$shape" "$eol" "$(wc -l < "$eol.LST")" >> matrix.tsv
      for ((n = 0; n < 11; n++)); do printf '\tn/s'; done >> matrix.tsv
      echo >> matrix.tsv
      continue
    fi
    local t1=${threads[0]} eolratio=- row
    [ "$eol" = CRLF ] || [ ! -f times.CRLF.pl ] || eolratio=$(ratio_of "$eol.pl" CRLF.pl)
    if [ "$mode" = reduce ]; then
      cols=("$(ratio_of "$eol.grep" "$eol.pl")" "$(ratio_of "$eol.rg" "$eol.pl")" "$(ratio_of "$eol.mawk" "$eol.pl")"
        "$(ratio_of "$eol.parallel" "$eol.pl")")
    else
      cols=("$(ratio_of "$eol.grepv" "$eol.pl")" "$(ratio_of "$eol.rgv" "$eol.pl")" - "$(ratio_of "$eol.parallelv" "$eol.pl")")
    fi
    row=("$mode" "$shape" "$eol" "$(wc -l < "$eol.LST")" "$(time_of "$eol.pl")" "$(rss_of "$eol.pl")"
      "$(ratio_of "$eol.t$t1" "$eol.pl")" "${cols[@]}" "$(ratio_of "$eol.cat" "$eol.pl")"
      "$(fastest_of "$eol.pl" "${all[@]/#/$eol.}")" "$(fastest_of "$eol.t$t1" "${single[@]/#/$eol.}")" "$eolratio")
    (IFS=$'\t'; echo "${row[*]}") >> matrix.tsv
    for n in "${threads[@]}"; do
      printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$mode" "$shape" "$eol" "$n" "$(time_of "$eol.t$n")" \
        "$(ratio_of "$eol.t$t1" "$eol.t$n")" >> threads.tsv
    done
  done
  echo "  $mode done ($(cut -d ' ' -f 1 /proc/loadavg) load)"
}

for shape in "${shapes[@]}"; do
  setup "$shape"
  echo "$shape:"
  for eol in "${eols[@]}"; do
    eol_setup "$eol"
    if [ "$eol" = CRLF ]; then "$gen" "$shape" $((size * 1000 * 1000)) "$eol.LST"; else "$gen" "$shape" $((size * 1000 * 1000)) "$eol.LST" lf; fi
    write_peers "$eol"
  done
  measure_mode reduce
  measure_mode purge
  rm -f -- *.LST PL.* times.*
done

# The tables on the screen, and the pictures.
show_tables() {  # show_tables MATRIX THREADS
  local mode
  for mode in reduce purge; do
    if [ $mode = reduce ]; then
      echo
      echo "Reduction (peer time / pareline time, medians of the rounds: above 1, pareline is faster)"
      printf '%-8s %-4s %9s %9s %9s %7s %8s %8s %8s %8s %7s %8s %8s %8s\n' shape eol lines pareline "peak RSS" \
        1thr/pl grep rg mawk parallel cat fastest fastest1 LF/CRLF
    else
      echo
      echo "Purge (peer time / pareline time)"
      printf '%-8s %-4s %9s %9s %9s %7s %8s %8s %8s %8s %7s %8s %8s %8s\n' shape eol lines purge "peak RSS" \
        1thr/pl grep-viF rg-viF "" parallel cat fastest fastest1 LF/CRLF
    fi
    awk -F '\t' -v mode=$mode '
      $1 != mode { next }
      $5 == "n/s" { printf "%-8s %-4s %9s   not supported by this build\n", $2, $3, $4; next }
      { printf "%-8s %-4s %9s %8ss %5s KiB %7s %8s %8s %8s %8s %7s %8s %8s %8s\n", $2, $3, $4, $5, $6, $7, $8, $9,
          ($10 == "-" ? "" : $10), $11, $12, $13, $14, ($15 == "-" ? "" : $15) }' "$1"
  done
  echo
  echo "fastest: the fastest peer (parallel included) over pareline; fastest1: the fastest single-process peer"
  echo "over pareline at one thread; LF/CRLF: pareline on the LF listing over the same lines with CR LF."
  echo
  echo "Thread curve: the median time at one thread, then at each count the median over the rounds of"
  echo "one thread's time over that count's (above 1: faster than one thread)"
  awk -F '\t' '
    NR == 1 { next }
    {
      key = sprintf("%-7s %-8s %-4s", $1, $2, $3)
      if (!(key in first)) { first[key] = $5; keys[++n] = key }
      ratio[key] = ratio[key] sprintf(" %8s", $6)
      if (!seen[$4]++) counts = counts sprintf(" %8s", $4 " thr")
    }
    END {
      printf "%-21s %9s%s\n", "mode shape eol", "1 thread", counts
      for (i = 1; i <= n; ++i) printf "%s %8ss%s\n", keys[i], first[keys[i]], ratio[keys[i]]
    }' "$2"
}
{
  echo "# $summary"
  cat matrix.tsv
} > "$out/matrix.tsv"
{
  echo "# $summary; $threads_note"
  cat threads.tsv
} > "$out/threads.tsv"
show_tables matrix.tsv threads.tsv
bash "$root/bench/plot.sh" "$out"
echo
echo "Tables and pictures: $out/matrix.tsv, $out/threads.tsv, $out/matrix.svg, $out/threads.svg"

if [ ${#linear[@]} -gt 0 ]; then
  echo
  echo "Reduction cost per byte by size (CR LF, default thread count), medians of $rounds rounds"
  printf '%-8s %8s %10s %10s %10s\n' shape size time ns/byte "peak RSS"
  eol_setup CRLF
  for shape in kept dropped; do
    setup "$shape"
    for mb in "${linear[@]}"; do
      "$gen" "$shape" $((mb * 1000 * 1000)) LISTING.LST
      config BENCH.CFG LISTING.LST OUT.LST
      rm -f times.*
      for ((i = 0; i < rounds; i++)); do
        rm -f OUT.LST
        run_round pareline "$pareline" BENCH.CFG
      done
      t=$(time_of pareline)
      printf '%-8s %6sMB %9ss %10s %6s KiB\n' "$shape" "$mb" "$t" \
        "$(awk -v t="$t" -v b=$((mb * 1000 * 1000)) 'BEGIN { printf "%.3f", t * 1e9 / b }')" "$(rss_of pareline)"
      rm -f LISTING.LST OUT.LST times.*
    done
  done
fi
