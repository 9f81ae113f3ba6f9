#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --tests
cmake --preset release -DVARDELUNE_TESTS=ON -DVARDELUNE_BENCH=ON >/dev/null
cmake --build --preset release -j "$(nproc)"
# A short run of the input decoder's fuzzer (longer runs: scripts/fuzz_input_decoder.sh N).
scripts/fuzz_input_decoder.sh 200000
# The benchmarks once and short, so that they keep working (their figures are printed,
# not judged here; the full run: --target run_bench).
cmake --build --preset release --target run_bench_short
ctest --preset release -j "$(nproc)"
