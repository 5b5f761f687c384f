#!/usr/bin/env bash
# Builds the module and runs a host on it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release
build/release/bin/describe build/release/bin/kelGif.fll
