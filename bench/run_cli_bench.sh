#!/usr/bin/env bash
# The command-line tool on a key file of 100,000 records against cat and cp of
# the same files, in the same run (whole processes; medians of three).
# Usage: bench/run_cli_bench.sh [BUILD_DIR] [RECORDS]
set -euo pipefail
build=${1:-build}
bench="$build/bench/cli_bench"
[ -x "$bench" ] || { echo "build first: $bench is missing" >&2; exit 1; }
"$bench" "$build/src/vellumcask-cli" "${2:-100000}" "${BENCH_DIR:-${TMPDIR:-/tmp}}"
