# Sourced by the benchmark scripts, after they have set `root`: strict mode
# and the C locale for every tool. bench_setup builds the program and the
# benchmark helpers (and any further targets in `extra_targets`) in `build`
# with the cmake options given, sets `pareline`, `gen` and `measure` to
# them, and enters `work`.
set -euo pipefail
export LC_ALL=C
extra_targets=()

bench_setup() {  # bench_setup CMAKE_OPTION...
  cmake -S "$root" -B "$build" "$@" >/dev/null
  cmake --build "$build" -j "${JOBS:-6}" --target pareline gen_listing measure "${extra_targets[@]}" >/dev/null
  pareline=$build/pareline
  gen=$build/bench/gen_listing
  measure=$build/bench/measure
  mkdir -p "$work"
  cd "$work"
}
