#!/usr/bin/env bash
# Builds the release preset and runs the benchmarks of the module against
# giflib (decode and encode), ending with a table of the two side by side.
# Where valgrind is installed, it then counts the instructions of one decode
# and one sequential encode of a fixed file: a figure that, unlike times,
# holds on a loaded machine.
#
#   bench/run.sh [kelgif_bench flags]       e.g. --benchmark_filter=im-bench
#   KELGIF_BENCH_NO_CALLGRIND=1 bench/run.sh  skips the instruction counts
#
# The raw results are kept in build/release/bench/ (results.json, and the
# callgrind.* profiles for callgrind_annotate).
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset release >/dev/null
cmake --build --preset release --target kelgif_bench
program=build/release/bin/kelgif_bench
out=build/release/bench
mkdir -p "$out"

echo "=== machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), load $(cut -d' ' -f1-3 /proc/loadavg)"
"$program" --benchmark_out="$out/results.json" --benchmark_out_format=json "$@"

if [ -n "${KELGIF_BENCH_NO_CALLGRIND:-}" ] || ! command -v valgrind >/dev/null; then
  exit 0
fi
corpus=()
for flag in "$@"; do
  case "$flag" in --corpus=*) corpus=("$flag") ;; esac
done
echo
echo "=== instructions (callgrind), one call after a warm-up"
for work in decode encode; do
  for codec in module giflib; do
    profile="$out/callgrind.$work.$codec"
    line=$(valgrind --tool=callgrind --toggle-collect='*MeasuredRun*' --callgrind-out-file="$profile" \
      "$program" "--once=$work" "--codec=$codec" "${corpus[@]}" 2>/dev/null)
    instructions=$(sed -n 's/^summary: *//p' "$profile")
    printf '%-64s %11s instructions\n' "$line" "$instructions"
  done
done
echo "(profiles: callgrind_annotate $out/callgrind.decode.module)"
