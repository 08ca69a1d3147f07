#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs one of them.
# Usage: fuzz/run.sh [SECONDS] [keyfile|csv]   (default 180 seconds, the key file reader)
set -euo pipefail
cd "$(dirname "$0")/.."
target=${2:-keyfile}
case "$target" in
  keyfile) corpus=fuzz/corpus; max_len=20000 ;;
  # The reference reader the CSV target compares with is quadratic: keep inputs short.
  csv) corpus=fuzz/corpus-csv; max_len=4096 ;;
  *) echo "unknown fuzz target: $target" >&2; exit 2 ;;
esac
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DVC_FUZZ=ON -DVC_BUILD_GUI=OFF >/dev/null
ninja -C build-fuzz "fuzz_$target"
work=$(mktemp -d)
cp "$corpus"/* "$work/"
build-fuzz/fuzz/"fuzz_$target" -max_total_time="${1:-180}" -max_len="$max_len" -print_final_stats=1 "$work"
