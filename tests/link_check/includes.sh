#!/usr/bin/env bash
# The include check of the layers: every source and header of a layer
# (tests aside, which their own binaries' links check) includes only headers
# of its own layer and of the layers below it, so no include reaches upward
# and none forms a circle between layers.
# Usage: includes.sh SOURCE-DIR LAYER-LIST
# LAYER-LIST is the list the build writes from CMakeLists.txt's layers
# (build/layers.txt): one layer a line, lowest first, its folder and then
# the folders it may include besides its own.
set -euo pipefail
source_dir=$1
list=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
cd "$source_dir"
status=0
layers=0
while read -r layer allowed; do
  [ -n "$layer" ] || continue
  layers=$((layers + 1))
  [ -d "$layer" ] || { echo "the layer list names $layer, which is no folder"; status=1; continue; }
  for file in $(find "$layer" -maxdepth 1 \( -name '*.h' -o -name '*.cpp' \) ! -name '*_test.cpp' | sort); do
    while IFS= read -r included; do
      ok=0
      for a in $layer $allowed; do
        case "$included" in "$a"/*) ok=1 ;; esac
      done
      if [ $ok -eq 0 ]; then
        echo "$file includes $included, which is not in its layer or one below"
        status=1
      fi
    done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
  done
done < "$list"
if [ "$layers" -eq 0 ]; then
  echo "the layer list $list names no layer"
  status=1
fi
exit $status
