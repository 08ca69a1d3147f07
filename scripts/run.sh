#!/usr/bin/env bash
# Installs what is missing, builds the program and the tool (the tests and the
# benchmarks are scripts/test.sh's), and starts Vellumcask. Arguments are passed
# to the program (a key file to open).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -G Ninja >/dev/null
# Only what is run here: the window (when it is built at all) and the tool.
targets=(vellumcask-cli)
if cmake --build build --target help | grep -q '^vellumcask:'; then
  targets+=(vellumcask)
fi
cmake --build build --target "${targets[@]}"
if [ -x build/src/vellumcask ]; then
  exec build/src/vellumcask "$@"
fi
# The window is not built yet: show what the command-line tool does.
exec build/src/vellumcask-cli --help
