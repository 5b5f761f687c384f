#!/usr/bin/env bash
# Builds and runs every test: the 64-bit build, the 32-bit build with the
# fixed record layout, and the 64-bit build under the address, undefined-
# behaviour and thread sanitizers. Extra steps (fuzzing) run when present.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

presets=(${KELGIF_PRESETS:-release m32 asan tsan})
for preset in "${presets[@]}"; do
  echo "=== $preset: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  echo "=== $preset: test"
  ctest --preset "$preset"
done

if [ -x fuzz/run.sh ] && [ -z "${KELGIF_SKIP_FUZZ:-}" ]; then
  echo "=== fuzz"
  fuzz/run.sh
fi
