#!/usr/bin/env bash
# Measures kelhost's output as a user meets it, whole commands on a large
# picture (the corpus's 4000x3000 one, or one made with ImageMagick on a
# fresh clone): decoding to PPM beside giflib's gif2rgb, and to PNG beside
# ImageMagick's convert, with the times and the sizes of the files written.
# Each command runs several times; the least wall and CPU times are shown,
# the figures least disturbed by a loaded machine.
#
#   bench/kelhost.sh                           the release build's kelhost
#   bench/kelhost.sh --baseline=OLD/kelhost    another kelhost measured beside it,
#                                              driving this build's module
#   KELHOST_BENCH_RUNS=15 bench/kelhost.sh     more runs of each command
#   KELHOST_BENCH_DIR=/dev/shm/k bench/kelhost.sh   outputs elsewhere (on tmpfs
#                                              kelhost's flush to the disk is free)
set -euo pipefail
cd "$(dirname "$0")/.."

baseline=
for argument in "$@"; do
  case "$argument" in
    --baseline=*) baseline=$(realpath "${argument#--baseline=}") ;;
    *) echo "usage: bench/kelhost.sh [--baseline=OLD/kelhost]" >&2; exit 2 ;;
  esac
done
runs=${KELHOST_BENCH_RUNS:-7}

cmake --preset release >/dev/null
cmake --build --preset release --target kelhost >/dev/null
kelhost=$PWD/build/release/bin/kelhost
work=${KELHOST_BENCH_DIR:-$PWD/build/release/bench/kelhost}
mkdir -p "$work"

picture=../shared/corpus/im-bench-cups-4000x3000.gif
if [ ! -f "$picture" ]; then
  picture=$work/made-4000x3000.gif
  [ -f "$picture" ] || convert -size 4000x3000 -seed 7 plasma:fractal -colors 256 "$picture"
fi
picture=$(realpath "$picture")

# Runs a command $runs times; prints the least wall and CPU (user + system)
# seconds of its runs.
measure() {
  local best_wall=999999 best_cpu=999999 line wall cpu
  for _ in $(seq "$runs"); do
    line=$( { TIMEFORMAT='%R %U %S'; time "$@" >/dev/null 2>&1; } 2>&1 )
    wall=$(echo "$line" | awk '{print $1}')
    cpu=$(echo "$line" | awk '{printf "%.3f", $2 + $3}')
    best_wall=$(awk -v a="$best_wall" -v b="$wall" 'BEGIN {print (b < a) ? b : a}')
    best_cpu=$(awk -v a="$best_cpu" -v b="$cpu" 'BEGIN {print (b < a) ? b : a}')
  done
  echo "$best_wall $best_cpu"
}

row() { # name, output file, command...
  local name=$1 output=$2
  shift 2
  read -r wall cpu < <(measure "$@")
  local size=-
  [ -f "$output" ] && size=$(stat -c %s "$output")
  printf '| %s | %s | %s | %s |\n' "$name" "$wall" "$cpu" "$size"
}

echo "=== $(basename "$picture"), $runs runs each; machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "| command | wall s | cpu s | output bytes |"
echo "|---|---:|---:|---:|"
row "kelhost decode to PPM" "$work/out.ppm" "$kelhost" decode "$picture" -o "$work/out.ppm" -q
if command -v gif2rgb >/dev/null; then
  row "giflib gif2rgb -1 (interleaved RGB)" "$work/gif2rgb.rgb" gif2rgb -1 -o "$work/gif2rgb.rgb" "$picture"
fi
row "kelhost decode to PNG" "$work/out.png" "$kelhost" decode "$picture" -o "$work/out.png" -q
if [ -n "$baseline" ]; then
  row "baseline kelhost decode to PNG" "$work/baseline.png" "$baseline" decode "$picture" -o "$work/baseline.png" -q \
    --module "$PWD/build/release/bin/kelGif.fll"
fi
if command -v convert >/dev/null; then
  row "ImageMagick convert to PNG" "$work/convert.png" convert "$picture" "$work/convert.png"
fi
