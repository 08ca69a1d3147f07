#!/usr/bin/env bash
# Renders screenshots under Xvfb into docs/looks/:
#   window  the main window in its four looks (no file, empty file, file with
#           records, passwords shown) at the default size (12000 x 7500 twips)
#           and at the smallest size (600 x 300 pixels)
#   help    the help window (帮助 → 如何使用), with its title bar
#   about   the About box (帮助 → 关于), with its title bar
# Usage: scripts/looks.sh [window] [help] [about]   (no argument: all of them)
set -euo pipefail
cd "$(dirname "$0")/.."
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(window help about)
for t in "${targets[@]}"; do
  case "$t" in
    window | help | about) ;;
    *) echo "looks.sh: unknown target '$t' (window, help, about)" >&2; exit 64 ;;
  esac
done
wanted() { [[ " ${targets[*]} " == *" $1 "* ]]; }
bash scripts/deps.sh --looks
cmake -S . -B build -G Ninja >/dev/null
cmake --build build >/dev/null

out=docs/looks
mkdir -p "$out"
work=$(mktemp -d)
trap 'kill ${wm:-} ${xvfb:-} 2>/dev/null || true; rm -rf "$work"' EXIT
export VELLUMCASK_PROGRAM_DIR="$work/program" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$VELLUMCASK_PROGRAM_DIR" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

cli=build/src/vellumcask-cli
$cli create "$work/空文件.qlt"
$cli create "$work/我的密码.qlt"
add() { printf '%s\n' "$1" | $cli add "$work/我的密码.qlt" "${@:2}"; }
add 'Mail#2024' --title '工作邮箱' --account 'zhang.wei@example.com' --url 'https://mail.example.com' --type 2 --notes '公司邮箱'
add 'Qq123456' --title 'QQ' --account '123456789' --type 3
add '招商6225' --title '招商银行' --account '6225 8801 2345 6789' --type 4 --notes '信用卡'
add 'gh-token-x' --title 'GitHub' --account 'zhangwei' --url 'https://github.com' --type 1
add 'w1f1-pass' --title '家里的无线网' --account 'Home-5G' --type 5 --notes '路由器在书房'
add 'docs!' --title '合同扫描件' --account 'archive' --type 0

display=:97
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=$display
sleep 1

# settings WIDTH_TWIPS HEIGHT_TWIPS SHOW_PASSWORD
settings() {
  cat > "$VELLUMCASK_PROGRAM_DIR/Set.ini" <<INI
[Install]
Installed=1
[Display]
Maximized=0
Width=$1
Height=$2
Left=0
Top=0
ShowPassword=$3
[Options]
MultiInstance=1
INI
}

# shot NAME WIDTH_TWIPS HEIGHT_TWIPS SHOW_PASSWORD [FILE]
shot() {
  settings "$2" "$3" "$4"
  build/src/vellumcask ${5:+"$5"} >/dev/null 2>&1 &
  local app=$!
  sleep 2
  local w=$(( $2 * 96 / 1440 )) h=$(( $3 * 96 / 1440 ))
  import -window root -crop "${w}x${h}+0+0" +repage "$out/$1.png"
  kill "$app"
  wait "$app" 2>/dev/null || true
}

# dialog NAME KEYS: opens a dialog over the window with the keys of its menu
# entry and shoots it with the window manager's frame (title bar and border).
dialog() {
  settings 12000 7500 0
  build/src/vellumcask >/dev/null 2>&1 &
  local app=$!
  local main
  main=$(xdotool search --sync --onlyvisible --pid "$app" | head -n 1)
  xdotool windowactivate --sync "$main"
  xdotool key --window "$main" $2
  local id=$main
  for _ in $(seq 50); do
    id=$(xdotool getactivewindow)
    [ "$id" != "$main" ] && break
    sleep 0.1
  done
  sleep 1
  # The dialog's own area on the screen, widened by the frame around it.
  local x y w h left right top bottom
  read -r x y w h < <(xwininfo -id "$id" | awk '/Absolute upper-left X/ {x = $NF} /Absolute upper-left Y/ {y = $NF}
    /Width:/ {w = $NF} /Height:/ {h = $NF} END {print x, y, w, h}')
  IFS=', ' read -r left right top bottom < <(xprop -id "$id" _NET_FRAME_EXTENTS | sed 's/.*= //')
  import -window root -crop "$((w + left + right))x$((h + top + bottom))+$((x - left))+$((y - top))" +repage "$out/$1.png"
  kill "$app"
  wait "$app" 2>/dev/null || true
}

if wanted window; then
  for size in "default 12000 7500" "small 9000 4500"; do
    set -- $size
    shot "$1-no-file" "$2" "$3" 0
    shot "$1-empty-file" "$2" "$3" 0 "$work/空文件.qlt"
    shot "$1-records" "$2" "$3" 0 "$work/我的密码.qlt"
    shot "$1-passwords-shown" "$2" "$3" 1 "$work/我的密码.qlt"
  done
fi

# The dialogs are shot with a window manager, so that they have their frames.
if wanted help || wanted about; then
  openbox >/dev/null 2>&1 &
  wm=$!
  sleep 1
  if wanted help; then dialog help "alt+h u"; fi
  if wanted about; then dialog about "alt+h a"; fi
fi
echo "Written to $out/"
