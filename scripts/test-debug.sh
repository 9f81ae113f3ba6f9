#!/usr/bin/env bash
# The debug build under the address and undefined-behaviour sanitizers, and
# every test but the timing ones (whose bounds the sanitizers' slowdown would
# break) run on it. Any sanitizer report fails the test it happens in.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --tests
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))
cmake --preset debug -DVARDELUNE_TESTS=ON -DVARDELUNE_BENCH=OFF >/dev/null
cmake --build --preset debug -j "$jobs"
# Undefined behaviour stops the program instead of only being reported.
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
export ASAN_OPTIONS="detect_leaks=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! ctest --preset debug -j "$jobs" | tee "$log"; then
  # LeakSanitizer's leak check at exit now and then fails on its own under load
  # ("LeakSanitizer has encountered a fatal error", a known fault of its tracer
  # thread) without having checked anything. Only then are the failed tests run
  # once more; a leak or any other failure shows again and fails the run.
  grep -q "LeakSanitizer has encountered a fatal error" "$log" || exit 1
  echo "LeakSanitizer's tracer failed; running the failed tests once more"
  ctest --preset debug --rerun-failed
fi
