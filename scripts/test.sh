#!/usr/bin/env bash
# Builds and runs every test: the 64-bit build, the 32-bit build with the
# fixed record layout, the 32-bit Windows build under Wine, and the 64-bit
# build under the address, undefined-behaviour and thread sanitizers. Extra
# steps (fuzzing) run when present.
#   KELGIF_PRESETS  which builds (default: release m32 win32 asan tsan)
#   KELGIF_LEAN=1   keeps the disk small, as CI wants it: the downloaded
#                   packages dropped once installed, line tables only (-g1)
#                   instead of full debug information, and each build's folder
#                   removed once its tests have passed, so that the disk holds
#                   one build at a time
#   KELGIF_SKIP_FUZZ=1  leaves out the fuzzing at the end
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

presets=(${KELGIF_PRESETS:-release m32 win32 asan tsan})
passed=0
log=$(mktemp)
trap 'rm -f "$log"' EXIT
configure=()
if [ -n "${KELGIF_LEAN:-}" ]; then
  configure=(-DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1")
fi
for preset in "${presets[@]}"; do
  echo "=== $preset: configure and build ($(df -h --output=avail . | tail -n 1 | tr -d ' ') free on this disk)"
  cmake --preset "$preset" "${configure[@]}" >/dev/null
  cmake --build --preset "$preset"
  echo "=== $preset: test"
  ctest --preset "$preset" | tee "$log"
  count=$(sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\).*/\1/p' "$log")
  passed=$((passed + ${count:-0}))
  [ -z "${KELGIF_LEAN:-}" ] || rm -rf "build/$preset"
done

if [ -x fuzz/run.sh ] && [ -z "${KELGIF_SKIP_FUZZ:-}" ]; then
  echo "=== fuzz"
  fuzz/run.sh
fi

# A test that failed has stopped the script above, so every one counted passed.
echo "all builds: $passed passed, 0 failed"
