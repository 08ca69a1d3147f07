#!/usr/bin/env bash
# Runs the sealed key file benchmark on 1,000, 10,000 and 100,000 records.
# Usage: bench/run_sealed_bench.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build}
bench="$build/bench/sealed_bench"
[ -x "$bench" ] || { echo "build first: $bench is missing" >&2; exit 1; }
echo "Times in milliseconds (medians of 3). classic_MB/sealed_MB: the same records in both types."
echo "cost = Argon2id passes/MiB chosen on this machine; derive = one key derivation at that cost."
echo "open = reading a sealed file beyond the derivation (read, open every chunk, every record handed over)."
echo "seal = the file made anew in memory after one edit; save = that edit through the store, flush included;"
echo "flush = writing and flushing a file of that length alone (save less flush: the save without its flush)."
echo "cat = cat of the classic file of the same records; open/cat their ratio."
printf '%8s %9s %9s %7s %8s %9s %8s %8s %8s %8s %8s %6s\n' \
  records classic_MB sealed_MB size cost derive open seal save flush cat open/cat
for n in 1000 10000 100000; do
  "$bench" "$n" "${BENCH_DIR:-${TMPDIR:-/tmp}}"
done
