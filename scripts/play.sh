#!/usr/bin/env bash
# Installs what is missing, builds the game and starts it in this terminal.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release -DVARDELUNE_TESTS=OFF -DVARDELUNE_BENCH=OFF >/dev/null
cmake --build --preset release -j "$(nproc)" --target vardelune
exec build/release/vardelune
