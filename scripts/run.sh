#!/usr/bin/env bash
# Installs what is missing, builds, and starts Vellumcask. Arguments are passed to
# the program (a key file to open).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build
if [ -x build/src/vellumcask ]; then
  exec build/src/vellumcask "$@"
fi
# The window is not built yet: show what the command-line tool does.
exec build/src/vellumcask-cli --help
