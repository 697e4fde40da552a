#!/usr/bin/env bash
# The include check of the layers: every source and header of a layer
# (tests aside, which their own binaries' links check) includes only headers
# of its own layer and of the layers below it, so no include reaches upward
# and none forms a circle between layers. Run from the top of the tree.
set -euo pipefail
cd "${1:-.}"
# Each layer, lowest first, with the layers it may include besides its own.
layers=(
  "support/base:"
  "support/host:support/base"
  "support/threads:support/base support/host"
  "support/search:support/base support/host support/threads"
  "support/console:support/base support/host support/threads support/search"
  "support/files:support/base support/host support/threads support/search support/console"
  "support/runtime:support/base support/host support/threads support/search support/console support/files"
  "program:support"
  "report:support program"
  "reduce:support program report"
  "purge:support program report"
  "driver:support program report reduce purge"
)
status=0
for entry in "${layers[@]}"; do
  layer=${entry%%:*}
  allowed="$layer ${entry#*:}"
  for file in $(find "$layer" -maxdepth 1 \( -name '*.h' -o -name '*.cpp' \) ! -name '*_test.cpp' | sort); do
    while IFS= read -r included; do
      ok=0
      for a in $allowed; do
        case "$included" in "$a"/*) ok=1 ;; esac
      done
      if [ $ok -eq 0 ]; then
        echo "$file includes $included, which is not in its layer or one below"
        status=1
      fi
    done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
  done
done
exit $status
