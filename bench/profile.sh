#!/usr/bin/env bash
# Where pareline's time goes on one listing shape of the benchmark matrix.
#
# With perf (Debian package linux-perf) it samples the run on the timer
# (`perf record -e cpu-clock`: this works where the hardware counters are
# not offered, as in most virtual machines) and prints the share of the
# samples by function (with the library or the kernel they are in) and by
# source file, inlined code counted in the file it comes from; before that
# `perf stat` gives the run's processor time, user and system time and
# context switches. With TOOL=callgrind (valgrind) it counts instructions
# instead, on a smaller listing, by function and by source file.
#
# Usage: bench/profile.sh
#   SHAPE=name    kept, dropped (default), long, prose or many
#   MODE=m        reduce (default) or purge
#   EOL=e         CRLF (default) or LF (run under PARELINE_EOL=LF)
#   SIZE=mb       listing size (default 1000 with perf, 50 with callgrind)
#   TOOL=t        perf (default when `perf record -e cpu-clock` works) or callgrind
#   TOP=n         rows of each table (default 25)
#   PARELINE_THREADS=n  is passed on to the program, to profile a thread count
#   BUILD=dir     build directory (default build-bench/), RelWithDebInfo as `make`
#   WORK=dir      scratch directory (default $BUILD/profile)
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/setup.sh"
. "$root/bench/shapes.sh"
build=${BUILD:-$root/build-bench}
work=${WORK:-$build/profile}
shape=${SHAPE:-dropped}
mode=${MODE:-reduce}
eol=${EOL:-CRLF}
top=${TOP:-25}
if [ -z "${TOOL:-}" ]; then
  if perf record -q -e cpu-clock -o /dev/null true > /dev/null 2>&1; then TOOL=perf; else TOOL=callgrind; fi
fi
case $TOOL in
  perf) size=${SIZE:-1000} ;;
  callgrind) size=${SIZE:-50} ;;
  *) echo "bench/profile.sh: TOOL is perf or callgrind" >&2; exit 1 ;;
esac
bench_setup -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPARELINE_TESTS=OFF
setup "$shape"
eol_setup "$eol"

if [ "$eol" = CRLF ]; then "$gen" "$shape" $((size * 1000 * 1000)) LISTING.LST; else "$gen" "$shape" $((size * 1000 * 1000)) LISTING.LST lf; fi
config PROFILE.CFG LISTING.LST OUT.LST
if [ "$mode" = reduce ]; then
  args=(PROFILE.CFG)
  prepare() { rm -f OUT.LST; }
else
  args=(NOTES.TXT "$pattern")
  prepare() { rm -f NOTES.TXT NOTES.BAK && ln LISTING.LST NOTES.TXT; }
fi
[ ${#eol_env[@]} -eq 0 ] || export "${eol_env[@]}"
run=("$pareline" "${args[@]}")
echo "pareline ${args[*]} on the $shape listing ($eol, $size MB), PARELINE_THREADS=${PARELINE_THREADS:-unset}, load $(cut -d ' ' -f 1-3 /proc/loadavg)"

# One run first, so that the listing is in the page cache.
prepare
"${run[@]}" > /dev/null
prepare
sync

if [ "$TOOL" = perf ]; then
  perf stat -e task-clock,context-switches,cpu-migrations,page-faults -- "${run[@]}" 2>&1 > /dev/null |
    grep -E 'task-clock|context|migrations|faults|elapsed|user|sys'
  prepare
  sync
  # table KEYS: the first TOP rows of the samples sorted by KEYS.
  table() {
    perf report -i perf.data --no-children --sort "$1" --stdio -g none 2>/dev/null |
      awk -v top="$top" '/%/ && !/^#/ && n++ < top { sub(/ +- +- *$/, ""); if (NF == 1) $0 = $0 "  (the kernel)"; print }'
  }
  perf record -q -e cpu-clock -F 10000 -o perf.data -- "${run[@]}" > /dev/null
  echo
  echo "Samples by function:"
  table dso,symbol
  echo
  echo "Samples by source file (inlined code in the file it comes from):"
  table srcfile
  rm -f perf.data
else
  valgrind --tool=callgrind --callgrind-out-file=callgrind.out -- "${run[@]}" > /dev/null 2> callgrind.log
  grep -E 'Collected' callgrind.log || true
  # The cost lines of the annotation: instructions, share, FILE:FUNCTION.
  callgrind_annotate --inclusive=no --auto=no --threshold=100 callgrind.out 2>/dev/null |
    awk -v root="$root/" '/^ *[0-9,]+ \([ 0-9.]+%\)  / && !/PROGRAM TOTALS/ {
      n = $1; gsub(",", "", n); sub(/^ *[0-9,]+ \([ 0-9.]+%\)  /, ""); sub(/ \[[^]]*\]$/, ""); gsub(root, "")
      print n "\t" $0 }' > costs
  echo
  echo "Instructions by function (FILE:FUNCTION, inlined code in the file it comes from):"
  awk -F '\t' -v top="$top" '{ t += $1; c[NR] = $1; f[NR] = $2 }
    END { for (i = 1; i <= NR && i <= top; ++i) printf "%6.2f%%  %s\n", 100 * c[i] / t, f[i] }' costs
  echo
  echo "Instructions by source file:"
  awk -F '\t' '{ split($2, p, ":"); c[p[1]] += $1; t += $1 } END { for (f in c) printf "%6.2f%%  %s\n", 100 * c[f] / t, f }' costs |
    sort -rn | awk -v top="$top" 'n++ < top'
  rm -f costs
  rm -f callgrind.out callgrind.log
fi
rm -f LISTING.LST OUT.LST NOTES.TXT NOTES.BAK PROFILE.CFG
