#!/usr/bin/env bash
# Checks the layering of src/ (see README, "Layout"):
# - a file includes headers of its own folder and of the folders below it only
#   (the table below);
# - the widget-free layers (platform, store, core) and the tool include no Qt
#   module but Qt Core, and their CMake targets link no other Qt module;
# - only the main window's own files, main() and the window's tests and
#   benchmark include mainwindow/frm_main.h (everything else reaches the window
#   through kit/mainwindowhost.h), and frm_Main's members are defined in
#   src/mainwindow/ only.
set -euo pipefail
cd "$(dirname "$0")/.."

# The folders each folder of src/ may include from, besides itself.
declare -A allowed=(
  [platform]=""
  [store]="platform"
  [core]="store platform"
  [kit]="core store platform"
  [forms]="kit core store platform"
  [mainwindow]="forms kit core store platform"
  [app]="mainwindow forms kit core store platform"
  [cli]="core store platform"
)
widget_free="platform store core cli"

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -co --exclude-standard -- src tests bench fuzz | grep -E '\.(cpp|h)$')
else
  mapfile -t files < <(find src tests bench fuzz -name '*.cpp' -o -name '*.h' 2>/dev/null)
fi

status=0
fail() {
  echo "check-includes: $*" >&2
  status=1
}

# A member definition starts at the beginning of a line: "type frm_Main::name(".
defines_members() { grep -qE '^[^[:space:]/#].*\bfrm_Main::~?[A-Za-z_][A-Za-z0-9_]*\(' "$1"; }

for f in "${files[@]}"; do
  [ -f "$f" ] || continue
  case "$f" in
    src/*/*)
      folder=${f#src/}
      folder=${folder%%/*}
      if [ -z "${allowed[$folder]+set}" ]; then
        fail "$f is in src/$folder/, which is no layer of the table"
        continue
      fi
      while IFS= read -r included; do
        target=${included%%/*}
        [ "$target" = "$included" ] && continue  # a generated header (buildinfo.h, programicon.h)
        [ "$target" = "$folder" ] && continue
        case " ${allowed[$folder]} " in
          *" $target "*) ;;
          *) fail "$f (src/$folder) includes $included: src/$folder may include only ${allowed[$folder]:-its own folder}" ;;
        esac
      done < <(sed -nE 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1/p' "$f")
      case " $widget_free " in
        *" $folder "*)
          if grep -qE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<Qt(Gui|Widgets|Network|Svg)/|^[[:space:]]*#[[:space:]]*include[[:space:]]*<Q(Widget|Application|Dialog|MainWindow|LineEdit|Label|PushButton|MessageBox|Color|Font|Icon|Pixmap|Clipboard|GuiApplication|LocalServer|LocalSocket)>' "$f"; then
            fail "$f is in a widget-free layer (src/$folder) but includes a Qt module other than Qt Core"
          fi ;;
      esac ;;
  esac

  case "$f" in
    src/mainwindow/*) ;;
    *) defines_members "$f" && fail "$f defines members of frm_Main outside src/mainwindow/" ;;
  esac
  grep -qE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]([^">]*/)?frm_main\.h[">]' "$f" || continue
  case "$f" in
    src/app/main.cpp | tests/mainwindow/* | bench/window_bench.cpp) continue ;;
    src/mainwindow/*) defines_members "$f" && continue ;;
  esac
  fail "$f includes mainwindow/frm_main.h; use kit/mainwindowhost.h"
done

# The widget-free libraries link Qt Core and nothing else of Qt.
for target in vc_platform vc_store vc_core vellumcask-cli; do
  block=$(awk -v t="$target" '
    $0 ~ "^[[:space:]]*target_link_libraries\\(" t "[[:space:]]" { on = 1 }
    on { print } on && /\)/ { on = 0 }' src/CMakeLists.txt)
  [ -n "$block" ] || fail "src/CMakeLists.txt has no target_link_libraries for $target"
  if grep -qE 'Qt6::(Gui|Widgets|Network|Svg)|vc_(kit|forms|mainwindow|app)' <<<"$block"; then
    fail "$target is widget-free but links: $block"
  fi
done
exit $status
