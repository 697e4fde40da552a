#!/bin/sh
# Runs a reduction of the bundled nightly listing in a scratch copy (the
# folder DEMO-DIR, made anew; `make demo` uses build/demo), so that the
# screen can be watched and the output listing and run log it writes can be
# opened afterwards; then a purge of another copy of the listing, which
# keeps the old contents as its backup.
# Usage: sh examples/demo.sh PATH-TO-PARELINE DEMO-DIR
set -eu
if [ $# -lt 2 ] || [ ! -x "$1" ]; then
  echo "usage: sh examples/demo.sh PATH-TO-PARELINE DEMO-DIR" >&2
  exit 2
fi
program=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
examples=$(cd "$(dirname "$0")" && pwd)
demo=$2

rm -rf "$demo"
mkdir -p "$demo"
cp "$examples/NIGHTLY.CFG" "$examples/NIGHTLY.LST" "$demo/"
cd "$demo"

status=0
"$program" NIGHTLY.CFG || status=$?
echo
if [ "$status" -ne 0 ]; then
  echo "pareline ended with code $status"
  exit "$status"
fi
echo "The reduction wrote, beside the copied example:"
for file in *; do
  case "$file" in
    NIGHTLY.CFG|NIGHTLY.LST) ;;
    *) echo "  $demo/$file" ;;
  esac
done

# The purge: SCRATCH.LST, a copy of the listing, loses every line holding
# "debug" in any letter case; SCRATCH.BAK keeps what it held before.
cp "$examples/NIGHTLY.LST" SCRATCH.LST
if [ -t 0 ] && [ -t 1 ]; then
  printf 'Press Enter for the purge of SCRATCH.LST (the screen is cleared). '
  read -r _
fi
status=0
"$program" SCRATCH.LST debug || status=$?
echo
if [ "$status" -ne 0 ]; then
  echo "pareline ended with code $status"
  exit "$status"
fi
echo "The purge kept $(wc -l < SCRATCH.LST) of the $(wc -l < SCRATCH.BAK) lines of SCRATCH.LST;"
echo "$demo/SCRATCH.BAK holds the old contents."
