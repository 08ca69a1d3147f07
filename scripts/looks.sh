#!/usr/bin/env bash
# Renders screenshots under Xvfb into docs/looks/:
#   window  the main window in its four looks (no file, empty file, file with
#           records, passwords shown) at the default size (12000 x 7500 twips)
#           and at the smallest size (600 x 300 pixels)
#   help    the help window (帮助 → 如何使用), with its title bar
#   about   the About box (帮助 → 关于), with its title bar
#   editor  the record editor over the key file with records: adding a record
#           (编辑 → 添加密码) with its boxes filled in, and editing the bank card
#           (编辑 → 编辑密码)
#   find    the find dialog (编辑 → 搜索) over the key file, a search text typed
#   imandex the import and export dialog (工具 → 导入数据), a file name typed
#   dark    the window with records and the record editor on a dark desktop:
#           GNOME's dark Adwaita, handed to Qt by its GTK platform theme
# Every picture is reduced to a palette of 256 colours, which keeps it small.
# Usage: scripts/looks.sh [window] [help] [about] [editor] [find] [imandex] [dark]
#        (no argument: all of them)
set -euo pipefail
cd "$(dirname "$0")/.."
all=(window help about editor find imandex dark)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all[@]}")
for t in "${targets[@]}"; do
  case "$t" in
    window | help | about | editor | find | imandex | dark) ;;
    *) echo "looks.sh: unknown target '$t' (${all[*]})" >&2; exit 64 ;;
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

# save NAME GEOMETRY: the screen's area WxH+X+Y as docs/looks/NAME.png.
save() {
  import -window root -crop "$2" +repage -dither None -colors 256 "PNG8:$out/$1.png"
}

# shot NAME WIDTH_TWIPS HEIGHT_TWIPS SHOW_PASSWORD [FILE]
shot() {
  settings "$2" "$3" "$4"
  build/src/vellumcask ${5:+"$5"} >/dev/null 2>&1 &
  local app=$!
  # Shown, and then a moment to paint (a loaded machine starts it slowly).
  xdotool search --sync --onlyvisible --pid "$app" >/dev/null
  sleep 1
  local w=$(( $2 * 96 / 1440 )) h=$(( $3 * 96 / 1440 ))
  save "$1" "${w}x${h}+0+0"
  kill "$app"
  wait "$app" 2>/dev/null || true
}

# dialog NAME KEYS [FILE [FILL [PICK]]]: opens a dialog over the window (with
# FILE open, after the function PICK has been run with the window's id) with the
# keys of its menu entry, runs the function FILL to type into it, and shoots it
# with the window manager's frame (title bar and border).
dialog() {
  settings 12000 7500 0
  build/src/vellumcask ${3:+"$3"} >/dev/null 2>&1 &
  local app=$!
  local main
  main=$(xdotool search --sync --onlyvisible --pid "$app" | head -n 1)
  xdotool windowactivate --sync "$main"
  if [ -n "${5:-}" ]; then "$5" "$main"; fi
  xdotool key --window "$main" $2
  local id=$main
  for _ in $(seq 50); do
    id=$(xdotool getactivewindow)
    [ "$id" != "$main" ] && break
    sleep 0.1
  done
  sleep 1
  if [ -n "${4:-}" ]; then
    "$4"
    sleep 0.5
  fi
  # The dialog's own area on the screen, widened by the frame around it.
  local x y w h left right top bottom
  read -r x y w h < <(xwininfo -id "$id" | awk '/Absolute upper-left X/ {x = $NF} /Absolute upper-left Y/ {y = $NF}
    /Width:/ {w = $NF} /Height:/ {h = $NF} END {print x, y, w, h}')
  IFS=', ' read -r left right top bottom < <(xprop -id "$id" _NET_FRAME_EXTENTS | sed 's/.*= //')
  save "$1" "$((w + left + right))x$((h + top + bottom))+$((x - left))+$((y - top))"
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

# typed TEXT: types TEXT into the focused window. xdotool maps a key for each
# character that the keyboard lacks (the Chinese ones) only while it presses
# it: such characters go one by one, with time for the program to read the
# new mapping before it goes away again.
typed() {
  local LC_ALL=C.UTF-8 i c  # characters, not bytes
  for ((i = 0; i < ${#1}; i++)); do
    c=${1:i:1}
    if [[ $c == [[:ascii:]] ]]; then
      xdotool type -- "$c"
    else
      xdotool type --delay 400 -- "$c"
    fi
  done
}

# What is typed into the dialogs. The editor is filled from the notes upwards,
# so that the title keeps the focus and OK is the default button again.
fill_new_record() {
  xdotool key Tab Tab Tab Tab
  typed '每年续费一次'
  xdotool key shift+Tab
  typed 'https://blog.example.cn'
  xdotool key shift+Tab
  typed 'Blog密码88'
  xdotool key shift+Tab
  typed 'li.na@example.cn'
  xdotool key shift+Tab
  typed '我的博客'
}
# A click on the third row (the bank card) of the window whose id is given.
pick_bank_card() {
  xdotool mousemove --window "$1" 60 121 click 1
  sleep 0.3
}
# The edit dialog opens with the title selected: the caret goes to its end.
leave_title() { xdotool key End; }
fill_search() { typed '银行'; }
# From the import button: the date tick, then the file name box.
fill_import_file() {
  xdotool key alt+i
  sleep 0.3
  xdotool key Tab Tab
  typed '/home/li.na/文档/密码备份.csv'
}

# A dark desktop as GNOME has it, for the Qt programs that use its GTK
# platform theme: the dark Adwaita palette.
dark_desktop() { export QT_QPA_PLATFORMTHEME=gtk3 GTK_THEME=Adwaita:dark; }
light_desktop() { unset QT_QPA_PLATFORMTHEME GTK_THEME; }
if wanted dark; then
  dark_desktop
  shot dark-records 12000 7500 0 "$work/我的密码.qlt"
  light_desktop
fi

# The dialogs are shot with a window manager, so that they have their frames.
if wanted help || wanted about || wanted editor || wanted find || wanted imandex || wanted dark; then
  openbox >/dev/null 2>&1 &
  wm=$!
  sleep 1
  records="$work/我的密码.qlt"
  if wanted help; then dialog help "alt+h u"; fi
  if wanted about; then dialog about "alt+h a"; fi
  if wanted editor; then
    dialog editor "alt+e p" "$records" fill_new_record
    dialog editor-edit "alt+e m" "$records" leave_title pick_bank_card
  fi
  if wanted find; then dialog find "alt+e f" "$records" fill_search; fi
  if wanted imandex; then dialog imandex "alt+t i" "$records" fill_import_file; fi
  if wanted dark; then
    dark_desktop
    dialog dark-editor-edit "alt+e m" "$records" leave_title pick_bank_card
    light_desktop
  fi
fi
echo "Written to $out/"
