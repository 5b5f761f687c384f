#!/usr/bin/env bash
# Builds the fuzzers (clang, libFuzzer with the address and undefined-behaviour
# sanitizers) in 64 bits and in 32 bits with the module's fixed record layout,
# and runs them all at once for a bounded time from seeds made here: GIFs from
# ImageMagick and gifsicle, the shared corpus's small files when it is beside
# the project, the committed seeds and every kept regression input. Any
# finding fails the run; its input is left under build/fuzz/findings.
# kelhost's own readers (hostimage, gifwalk) are fuzzed in the 64-bit build
# only: they are the same code in both.
#   KELGIF_FUZZ_SECONDS  seconds per 64-bit module fuzzer (default 60; the
#                        32-bit ones and kelhost's get half)
#   KELGIF_FUZZ_TARGETS  which fuzzers to run (default: read write faults lzw
#                        encode hostimage gifwalk)
#   KELGIF_FUZZ_BUILDS   which builds (default: fuzz fuzz-m32)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${KELGIF_FUZZ_SECONDS:-60}
targets=(${KELGIF_FUZZ_TARGETS-read write faults lzw encode hostimage gifwalk})
builds=(${KELGIF_FUZZ_BUILDS-fuzz fuzz-m32})
host_targets=" hostimage gifwalk "

for build in "${builds[@]}"; do
    echo "--- $build: configure and build"
    cmake --preset "$build" >/dev/null
    cmake --build --preset "$build"
done
findings=$root/build/fuzz/findings
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rm -rf "$findings"
mkdir -p "$findings"

# Each read input starts with a row plan of 5 bytes, each fault input with
# 4 bytes of fault choice; these prefixes give a few plans and faults.
read_prefixes=('\x00\x00\x00\x00\x00' '\x03\x05\xff\x01\x00' '\x01\x0f\x02\x00\x07')
fault_prefixes=('\x00\x40\x00\x00' '\x02\x20\x00\x03' '\x04\x05\x00\x00' '\x06\x05\x00\xff')

make_gifs() { # folder
    local out=$1 ok=0
    if command -v convert >/dev/null; then
        convert -size 16x12 gradient:red-blue -colors 4 "$out/gradient4.gif" && ok=1
        convert -size 23x17 plasma:fractal -colors 200 -interlace GIF "$out/plasma-interlaced.gif" || true
        convert -size 9x7 xc:none -fill black -draw 'point 3,3' "$out/transparent.gif" || true
        convert -size 8x8 xc:red xc:blue -loop 0 "$out/two-frames.gif" || true
        convert -size 40x3 gradient: -colors 2 "$out/two-colours.gif" || true
    fi
    if command -v gifsicle >/dev/null && [ -f "$out/gradient4.gif" ]; then
        gifsicle --comment "seed" --loopcount=2 "$out/gradient4.gif" -o "$out/comment-loop.gif" || true
        gifsicle --interlace --crop 2,2+10x8 "$out/gradient4.gif" -o "$out/cropped-interlaced.gif" || true
    fi
    if [ -d ../shared/corpus ]; then
        find ../shared/corpus -name '*.gif' -size -20k -exec cp {} "$out/" \;
    fi
    [ $ok = 1 ] || echo "fuzz: no ImageMagick, the read seeds are the committed ones only"
}

mkdir -p "$work/gifs"
make_gifs "$work/gifs"
for target in "${targets[@]}"; do mkdir -p "$work/$target"; done
n=0
for gif in "$work"/gifs/*.gif; do
    [ -e "$gif" ] || continue
    for prefix in "${read_prefixes[@]}"; do
        n=$((n + 1))
        [ -d "$work/read" ] && { printf "$prefix"; cat "$gif"; } >"$work/read/seed-$n"
    done
    for prefix in "${fault_prefixes[@]}"; do
        n=$((n + 1))
        # The fault target reads the row plan of the read target after its own prefix.
        [ -d "$work/faults" ] && { printf "$prefix"; printf '\x00\x00\x00\x00\x00'; cat "$gif"; } >"$work/faults/seed-$n"
    done
    if [ -d "$work/gifwalk" ]; then cp "$gif" "$work/gifwalk/"; fi
done

# One run per target and build, all side by side, each with a corpus folder
# of its own.
for build in "${builds[@]}"; do
    [ "$build" = fuzz ] && continue
    for target in "${targets[@]}"; do
        [[ $host_targets == *" $target "* ]] || cp -r "$work/$target" "$work/$target${build#fuzz}"
    done
done
runs=() pids=()
for build in "${builds[@]}"; do
    time_here=$seconds
    [ "$build" = fuzz ] || time_here=$(((seconds + 1) / 2))
    for target in "${targets[@]}"; do
        run=$target${build#fuzz} time=$time_here dict=fuzz/gif.dict limits=()
        if [[ $host_targets == *" $target "* ]]; then
            [ "$build" = fuzz ] || continue
            # An image within the target's pixel limit needs a few megabytes.
            time=$(((seconds + 1) / 2)) limits=(-malloc_limit_mb=256)
        fi
        [ -f "fuzz/$target.dict" ] && dict=fuzz/$target.dict
        corpora=("$work/$run")
        for extra in fuzz/seeds/$target fuzz/regressions/$target; do
            [ -d "$extra" ] && corpora+=("$extra")
        done
        ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
            "$root/build/$build/bin/fuzz_$target" -max_total_time="$time" -timeout=20 -rss_limit_mb=2560 "${limits[@]}" \
            -max_len=65536 -dict="$dict" -artifact_prefix="$findings/$run-" -print_final_stats=1 \
            "${corpora[@]}" >"$work/$run.log" 2>&1 &
        runs+=("$run:$time") pids+=($!)
    done
done

failed=0
for i in "${!runs[@]}"; do
    run=${runs[$i]%%:*} time=${runs[$i]#*:}
    status=0
    wait "${pids[$i]}" || status=$?
    executions=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/$run.log" | grep -o '[0-9]*$' || echo 0)
    echo "fuzz_$run: ${executions:-0} executions in ${time}s, exit status $status"
    if [ "$status" -ne 0 ]; then
        failed=1
        cp "$work/$run.log" "$findings/$run.log"
        tail -n 60 "$work/$run.log"
        for artifact in "$findings/$run"-*; do
            [ -f "$artifact" ] || continue
            echo "finding: $artifact (keep it as fuzz/regressions/${run%-m32}/<name> once fixed)"
            od -An -tx1 "$artifact" | head -n 20
        done
    fi
done
[ ${#runs[@]} -gt 0 ] || echo "fuzz: no target chosen"
exit $failed
