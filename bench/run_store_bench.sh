#!/usr/bin/env bash
# Runs the store benchmark on key files of 1,000, 10,000 and 100,000 records.
# Each size runs in a process of its own, so its peak memory is its own.
# Usage: bench/run_store_bench.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build}
bench="$build/bench/store_bench"
[ -x "$bench" ] || { echo "build first: $bench is missing" >&2; exit 1; }
echo "Times in milliseconds (medians); append, rewrite and delete-last are per operation and include"
echo "their flush to disk (fdatasync)."
echo "cat = cat FILE > /dev/null on the same file; read/cat is the ratio of reading every record to that."
echo "delete_set = deleting 'set' scattered records in one pass; cp = one cp of the file; set/cp their ratio;"
echo "cp_sync = cp and a flush of the copy (what a durable copy costs)."
printf '%8s %9s %8s %8s %6s %9s %9s %11s %9s %6s %10s %8s %6s %8s %9s %8s %8s\n' \
  records file_MB cat read read/cat append rewrite1 delete_last delete1 set delete_set cp set/cp cp_sync passwd \
  cat_end peak_MB
for n in 1000 10000 100000; do
  "$bench" "$n" "${BENCH_DIR:-${TMPDIR:-/tmp}}"
done
