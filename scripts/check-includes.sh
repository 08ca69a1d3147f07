#!/usr/bin/env bash
# Fails when the main window's header is included outside the main window:
# only the files that define frm_Main's members (in src/mainwindow/), main()
# and the window's own tests and benchmark may include mainwindow/frm_main.h.
# Everything else reaches the window through MainWindowHost. Also fails when
# frm_Main's members are defined outside src/mainwindow/.
set -euo pipefail
cd "$(dirname "$0")/.."

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -co --exclude-standard -- src tests bench fuzz | grep -E '\.(cpp|h)$')
else
  mapfile -t files < <(find src tests bench fuzz -name '*.cpp' -o -name '*.h' 2>/dev/null)
fi

# A member definition starts at the beginning of a line: "type frm_Main::name(".
defines_members() { grep -qE '^[^[:space:]/#].*\bfrm_Main::~?[A-Za-z_][A-Za-z0-9_]*\(' "$1"; }

status=0
for f in "${files[@]}"; do
  [ -f "$f" ] || continue
  case "$f" in
    src/mainwindow/*) ;;
    *) if defines_members "$f"; then
         echo "check-includes: $f defines members of frm_Main outside src/mainwindow/" >&2
         status=1
       fi ;;
  esac
  grep -qE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]([^">]*/)?frm_main\.h[">]' "$f" || continue
  case "$f" in
    src/shell/main.cpp | tests/mainwindow/* | bench/window_bench.cpp) continue ;;
    src/mainwindow/*) defines_members "$f" && continue ;;
  esac
  echo "check-includes: $f includes mainwindow/frm_main.h; use keyfiles/mainwindowhost.h" >&2
  status=1
done
exit $status
