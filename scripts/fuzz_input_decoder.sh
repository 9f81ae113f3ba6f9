#!/usr/bin/env bash
# Builds the input decoder fuzzer with the fuzz preset (clang) and runs it for
# a number of inputs with a fixed seed, then prints libFuzzer's summary.
# Usage: scripts/fuzz_input_decoder.sh [runs]   (default 1000000)
set -euo pipefail
export LC_ALL=C

runs="${1:-1000000}"
cd "$(dirname "${BASH_SOURCE[0]}")/.."

cmake --preset fuzz --log-level=WARNING
cmake --build --preset fuzz --target input_decoder_fuzz

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus"

# Seed inputs: one read each (a length header, then the bytes) of real-looking input.
count=0
seed() {
    local body
    body="$(printf "$1")"
    count=$((count + 1))
    { printf "\\x$(printf %02x "${#body}")"; printf '%s' "$body"; } >"$work/corpus/seed$count"
}
seed '\e[A\eOP\e[1;5D\e[24;1:2~a'
seed '\e[97;2:3;65u\e[99;5u\e[13~'
seed '\e[?31u\e[?62;22c\e[I\e[O'
seed '\e]11;rgb:0/0/0\e\\\e[<0;1;2M'
seed '\e\e[[A\xc3\xa9\e[200~x\e[M !!'

fuzzer=build/fuzz/fuzz/input_decoder_fuzz
if ! "$fuzzer" -seed=1 -runs="$runs" -max_len=512 -print_final_stats=1 "$work/corpus" \
    >"$work/log" 2>&1; then
    tail -n 40 "$work/log"
    echo "input_decoder_fuzz failed" >&2
    exit 1
fi
grep -E '^(Done|stat::)' "$work/log"
