#!/usr/bin/env bash
# Builds the release preset and runs the benchmarks of the module against
# giflib (decode and encode), libcgif (encode) and a plain copy, ending with
# Markdown tables of all of them side by side. Where valgrind is installed,
# it then counts the instructions of one decode and one encode per codec of
# a photo and of a 2-colour image: figures that, unlike times, hold on a
# loaded machine; and last the host heap the module holds while it decodes
# images of one width and growing heights.
#
#   bench/run.sh [kelgif_bench flags]         e.g. --benchmark_filter=im-bench
#   bench/run.sh --baseline=OLD/kelGif.fll    another build measured beside this one
#   KELGIF_BENCH_NO_CALLGRIND=1 bench/run.sh  skips the instruction counts
#   KELGIF_BENCH_FILES="a.gif b.gif" bench/run.sh   the files of the instruction counts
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
echo "=== $(c++ --version | head -1); commit $(git rev-parse --short HEAD 2>/dev/null || echo '?')$(git diff --quiet HEAD 2>/dev/null || echo ' with changes')"
"$program" --benchmark_out="$out/results.json" --benchmark_out_format=json "$@"
heap() {
  echo
  echo "=== memory"
  "$program" --heap
}

if [ -n "${KELGIF_BENCH_NO_CALLGRIND:-}" ] || ! command -v valgrind >/dev/null; then
  heap
  exit
fi
# Only the flags that choose inputs and codecs pass on to the counted runs.
passed=()
codecs="module giflib"
for flag in "$@"; do
  case "$flag" in
    --corpus=*) passed+=("$flag") ;;
    --baseline=*) passed+=("$flag"); codecs="module baseline giflib" ;;
  esac
done
files=${KELGIF_BENCH_FILES:-"im-bench-path-1920x1080.gif im-cups-2c-nodither.gif"}
echo
echo "=== instructions (callgrind), one call after a warm-up"
for file in $files; do
  for work in decode encode; do
    for codec in $codecs $([ "$work" = encode ] && echo cgif); do
      profile="$out/callgrind.$work.$codec.$file"
      if ! line=$(valgrind --tool=callgrind --toggle-collect='*MeasuredRun*' --callgrind-out-file="$profile" \
        "$program" "--once=$work" "--codec=$codec" "--file=$file" "${passed[@]}" 2>/dev/null); then
        echo "$work $codec $file: not measured"
        continue
      fi
      instructions=$(sed -n 's/^summary: *//p' "$profile")
      pixels=$(echo "$line" | sed -n 's/.*: \([0-9]*\) pixels$/\1/p')
      printf '%-60s %12s instructions, %6.1f per pixel\n' "$line" "$instructions" \
        "$(echo "$instructions $pixels" | awk '{ printf "%.1f", $1 / $2 }')"
    done
  done
done
echo "(profiles: callgrind_annotate $out/callgrind.decode.module.*)"
heap
