#!/usr/bin/env bash
# Builds and runs every test: the 64-bit build, the 32-bit build with the
# fixed record layout, the 32-bit Windows build under Wine, and the 64-bit
# build under the address, undefined-behaviour and thread sanitizers. Extra
# steps (fuzzing) run when present.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

presets=(${KELGIF_PRESETS:-release m32 win32 asan tsan})
passed=0
log=$(mktemp)
trap 'rm -f "$log"' EXIT
for preset in "${presets[@]}"; do
  echo "=== $preset: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  echo "=== $preset: test"
  ctest --preset "$preset" | tee "$log"
  count=$(sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\).*/\1/p' "$log")
  passed=$((passed + ${count:-0}))
done

if [ -x fuzz/run.sh ] && [ -z "${KELGIF_SKIP_FUZZ:-}" ]; then
  echo "=== fuzz"
  fuzz/run.sh
fi

# A test that failed has stopped the script above, so every one counted passed.
echo "all builds: $passed passed, 0 failed"
