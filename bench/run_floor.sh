#!/usr/bin/env bash
# Every whole-file operation as a ratio to its floor: reading the key file once
# (cat) or writing it once (cp, with a flush where the operation flushes), at
# 1,000, 10,000, 100,000 and 300,000 records (or the sizes given).
# Usage: bench/run_floor.sh [BUILD_DIR] [RECORDS...]
set -euo pipefail
build=${1:-build}
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1000 10000 100000 300000)
for tool in bench/floor_bench bench/window_bench src/vellumcask-cli; do
  [ -x "$build/$tool" ] || { echo "build first: $build/$tool is missing" >&2; exit 1; }
done
folder=${BENCH_DIR:-${TMPDIR:-/tmp}}

echo "The command-line tool (whole processes): list, list --json --show-passwords (json), export to a"
echo "file and to - as times cat of the key file; import as times cp of the key file it made plus"
echo "sync of the copy (each the median of rounds in which the command and its floor take turns);"
echo "empty = processor ms (user + system) beyond cat's to list an empty key file."
printf '%8s %8s %8s %6s %6s %6s %6s %8s %6s %7s\n' records MB cat_ms list json export exp_- cp+sync import empty
for n in "${sizes[@]}"; do "$build/bench/floor_bench" "$build/src/vellumcask-cli" "$n" "$folder"; done
echo
echo "The window: from the password's Return to the list shown (open, ms, and as times cat); the"
echo "memory held once open (MiB resident); a sort on the title column after the first (ms, with the"
echo "repaint); a search for a text no record holds (ms, after the first)."
printf '%8s %9s %9s %7s %9s %9s %9s\n' records cat_ms open_ms open/cat rss_MiB sort_ms find_ms
for n in "${sizes[@]}"; do "$build/bench/window_bench" floor "$n" "$folder" 2>/dev/null; done
