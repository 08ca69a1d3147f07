#!/usr/bin/env bash
# Installs what is missing, builds, and makes the Debian package; prints its path.
#   scripts/package.sh [BUILD_DIR]      (default build/)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh >&2
build=${1:-build}
args=()
if [ "${CI:-}" = "true" ]; then args+=(-DVC_WERROR=ON); fi
cmake -S . -B "$build" -G Ninja "${args[@]}" >&2
cmake --build "$build" >&2
rm -f "$build"/vellumcask_*.deb
(cd "$build" && cpack -G DEB >&2)
version=$("$build/src/vellumcask-cli" --version | cut -d' ' -f2)
ls "$PWD/$build"/vellumcask_"$version"_*.deb
