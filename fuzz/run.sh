#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a bounded time on a copy of
# its seed corpus, under AddressSanitizer and UndefinedBehaviorSanitizer.
# Usage: fuzz/run.sh [SECONDS_PER_TARGET] [TARGET...]   (default 180, all targets)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-180}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(keyfile records inifile csv sealed)

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DVC_FUZZ=ON -DVC_BUILD_GUI=OFF >/dev/null
ninja -C build-fuzz "${targets[@]/#/fuzz_}"

# The reference reader the CSV target compares with is quadratic: keep its inputs short.
declare -A max_len=([keyfile]=20000 [records]=33000 [inifile]=4096 [csv]=4096 [sealed]=66000)
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
mkdir -p build-fuzz/findings
for t in "${targets[@]}"; do
  work=$(mktemp -d)
  cp "fuzz/corpus/$t"/* "$work/"
  echo "== fuzz_$t: ${seconds}s"
  # A crashing input is kept in build-fuzz/findings/ to reproduce it.
  "build-fuzz/fuzz/fuzz_$t" -max_total_time="$seconds" -max_len="${max_len[$t]}" -print_final_stats=1 \
    -artifact_prefix="build-fuzz/findings/$t-" "$work"
  rm -rf "$work"
done
