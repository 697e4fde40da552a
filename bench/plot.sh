#!/usr/bin/env bash
# Draws the pictures of the benchmark matrix with gnuplot (Debian package
# gnuplot-nox) from the tables bench/matrix.sh writes:
#   DIR/matrix.svg   every peer's time and cat's over pareline's, per shape,
#                    as bars standing on the line of pareline (1): a bar up
#                    is a peer slower than pareline, a bar down one faster;
#                    the reduction above, the purge below
#   DIR/threads.svg  the thread-count curve: one thread's time over each
#                    count's, per shape, for the reduction and the purge
#
# Usage: bench/plot.sh [DIR]   (default bench/; reads DIR/matrix.tsv and DIR/threads.tsv)
set -euo pipefail
export LC_ALL=C
dir=${1:-$(cd "$(dirname "$0")" && pwd)}
command -v gnuplot >/dev/null || { echo "bench/plot.sh needs gnuplot (Debian package gnuplot-nox)" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The bars of one mode: a row per shape and line ends the build could read,
# the columns pareline at one thread, the peers and cat.
for mode in reduce purge; do
  awk -F '\t' -v mode="$mode" '
    /^#/ || $1 == "mode" { next }
    $1 == mode && $5 != "n/s" {
      label = $3 == "CRLF" ? $2 : $2 " " $3
      if (mode == "reduce") print "\"" label "\"", $7, $8, $9, $10, $11, $12
      else print "\"" label "\"", $7, $8, $9, $11, $12
    }' "$dir/matrix.tsv" > "$tmp/$mode.bars"
done
if [ ! -s "$tmp/reduce.bars" ] && [ ! -s "$tmp/purge.bars" ]; then
  echo "bench/plot.sh: $dir/matrix.tsv holds no figures (every listing unsupported?): nothing drawn" >&2
  exit 0
fi
# Line ends whose rows the build could not read, for the caption.
unread=$(awk -F '\t' '$5 == "n/s" && !seen[$3]++ { printf "%s%s", (n++ ? ", " : ""), $3 }' "$dir/matrix.tsv")
caption=$(sed -n '1s/^# //p' "$dir/matrix.tsv")
[ -z "$unread" ] || caption="$caption; $unread listings: not supported by this build"
# The y range: whole powers of two around every ratio, 1 among them.
range=$(awk '
  { for (i = 2; i <= NF; ++i) { v = $i + 0; if (v > 0) { if (!lo || v < lo) lo = v; if (v > hi) hi = v } } }
  END {
    if (!lo) { lo = 1; hi = 1 }
    if (lo > 1) lo = 1
    if (hi < 1) hi = 1
    printf "%g:%g", 2 ^ int(log(lo / 1.3) / log(2) - 1), 2 ^ int(log(hi * 1.3) / log(2) + 1)
  }' "$tmp"/*.bars)

gnuplot <<PLOT
set terminal svg size 1200,900 dynamic noenhanced font "sans,12" background "white"
set output "$dir/matrix.svg"
set multiplot layout 2,1 title "pareline against the standard tools and cat: each one's time over pareline's at its default thread count\n$caption"
set logscale y 2
set yrange [$range]
set format y "%g"
set grid ytics
set key outside right top
set style fill solid 0.85 noborder
set xtics scale 0
set xrange [-0.6:*]
set ylabel "time / pareline's time (above 1: pareline faster)"
set arrow 1 from graph 0, first 1 to graph 1, first 1 nohead lw 2 lc "black" front
w = 0.13
bar(x, i, n) = x + (i - (n + 1) / 2.0) * w
lift(v) = v * (v >= 1 ? 1.1 : 0.9)
array reduce[6] = ["pareline, 1 thread", "grep | cut | sed", "rg | cut | sed", "mawk", "parallel over rg | cut | sed", "cat"]
array purge[5] = ["pareline, 1 thread", "grep -viF", "rg -viF", "parallel over rg -viF", "cat"]
set title "reduction"
plot NaN with lines lw 2 lc "black" title "pareline = 1", \
     for [i = 1:6] "$tmp/reduce.bars" using (bar(\$0, i, 6)):(1):(bar(\$0, i, 6) - w / 2):(bar(\$0, i, 6) + w / 2):(1):(column(i + 1)) \
       with boxxyerror lc i title reduce[i], \
     "" using 0:(NaN):xtic(1) notitle, \
     for [i = 1:6] "" using (bar(\$0, i, 6)):(lift(column(i + 1))):(sprintf("%.2f", column(i + 1))) with labels font "sans,8" notitle
set title "purge"
plot NaN with lines lw 2 lc "black" title "pareline = 1", \
     for [i = 1:5] "$tmp/purge.bars" using (bar(\$0, i, 5)):(1):(bar(\$0, i, 5) - w / 2):(bar(\$0, i, 5) + w / 2):(1):(column(i + 1)) \
       with boxxyerror lc (i < 4 ? i : i + 1) title purge[i], \
     "" using 0:(NaN):xtic(1) notitle, \
     for [i = 1:5] "" using (bar(\$0, i, 5)):(lift(column(i + 1))):(sprintf("%.2f", column(i + 1))) with labels font "sans,8" notitle
unset multiplot
PLOT

# The curve: a file per mode, a block per shape and line ends (two empty
# lines between blocks, so that gnuplot takes them as data sets of their own).
for mode in reduce purge; do
  awk -F '\t' -v mode="$mode" '
    /^#/ || $1 == "mode" || $1 != mode { next }
    {
      set = $3 == "CRLF" ? $2 : $2 " " $3
      if (set != last) { if (last != "") printf "\n\n"; print "\"" set "\""; last = set }
      print $4, $6
    }' "$dir/threads.tsv" > "$tmp/$mode.curve"
done
sets=$(grep -c '^"' "$tmp/reduce.curve" || true)
counts=$(awk -F '\t' '!/^#/ && $1 != "mode" && !seen[$4]++ { printf "%s%s", (n++ ? ", " : ""), $4 }' "$dir/threads.tsv")
most=$(awk -F '\t' '!/^#/ && $1 != "mode" && $4 > m { m = $4 } END { print m + 0 }' "$dir/threads.tsv")
note=$(sed -n '1s/^# //p' "$dir/threads.tsv")
printf '1 1\n%s %s\n' "$most" "$most" > "$tmp/ideal"

gnuplot <<PLOT
set terminal svg size 1200,560 dynamic noenhanced font "sans,12" background "white"
set output "$dir/threads.svg"
set multiplot layout 1,2 title "pareline's thread-count curve (PARELINE_THREADS): one thread's time over the time at N threads\n$note"
set logscale xy 2
set xrange [0.9:$most * 1.1]
set yrange [0.5:$most * 1.1]
set xtics ($counts)
set format y "%g"
set grid
set xlabel "threads"
set ylabel "speed-up over one thread"
set key left top font "sans,10"
set title "reduction"
plot "$tmp/ideal" using 1:2 with lines dt 3 lc "gray" title "ideal", \
     for [s = 0:$sets - 1] "$tmp/reduce.curve" index s using 1:2 with linespoints lw 2 pt 7 title columnheader(1)
set title "purge"
plot "$tmp/ideal" using 1:2 with lines dt 3 lc "gray" title "ideal", \
     for [s = 0:$sets - 1] "$tmp/purge.curve" index s using 1:2 with linespoints lw 2 pt 7 title columnheader(1)
unset multiplot
PLOT
