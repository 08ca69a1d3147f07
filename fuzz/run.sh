#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs the key file reader's target.
# Usage: fuzz/run.sh [SECONDS]   (default 180)
set -euo pipefail
cd "$(dirname "$0")/.."
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DVC_FUZZ=ON -DVC_BUILD_GUI=OFF >/dev/null
ninja -C build-fuzz fuzz_keyfile
work=$(mktemp -d)
cp fuzz/corpus/* "$work/"
build-fuzz/fuzz/fuzz_keyfile -max_total_time="${1:-180}" -max_len=20000 -print_final_stats=1 "$work"
