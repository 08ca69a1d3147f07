#!/usr/bin/env bash
# The record list with many rows, and opening, importing into, searching and
# editing a large key file in the window, beside the command-line tool and cp.
# Offscreen; times in milliseconds.
# Usage: bench/run_window_bench.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build}
bench="$build/bench/window_bench"
[ -x "$bench" ] || { echo "build first: $bench is missing" >&2; exit 1; }
echo "Record list (ms): fill = rows into the model and view; paint = the first paint;"
echo "sorts and the masking toggle include the repaint after them; sort_title is the first"
echo "title sort, after title_rdy = the time from the first paint until the list had made the"
echo "titles' sort places ahead (the user looking at the list); title_model is the title sort"
echo "in the model alone (reordering, no repaint); all_rdy = until every column's places were"
echo "made ahead; first_max = the slowest first sort on another column; first_pw = the first"
echo "sort on the masked password column."
printf '%8s %8s %8s %9s %11s %9s %9s %9s %9s %9s %10s %9s\n' rows fill paint sort_title title_model sort_num \
  mask_toggle auto_cols title_rdy all_rdy first_max first_pw
for n in 1000 10000 100000; do "$bench" list "$n" 2>/dev/null; done
echo
echo "Opening a key file with a password (ms): from the password's Return to the list shown, against"
echo "reading the records alone (read) and the command-line tool's 'list --json' of the same file (a"
echo "whole process); B/record = the heap the open list keeps per record."
printf '%8s %10s %10s %10s %6s %10s\n' records window read cli_list ratio B/record
for n in 1000 10000 100000; do "$bench" open "$n" "$build/src/vellumcask-cli" 2>/dev/null; done
echo
echo "Importing CSV text through the import dialog into an empty key file (ms), against one cp of"
echo "the key file it made, and cp with a flush of the copy (the import flushes once); while it"
echo "runs the list asks to be repainted every 20 ms: its paints, paints per second and the longest"
echo "time without one (ms)."
printf '%8s %10s %8s %6s %8s %7s %8s %10s %8s\n' records import cp ratio cp_sync imp/cps paints paints/s gap_ms
for n in 10000 100000; do "$bench" import "$n" 2>/dev/null; done
echo
echo "A search through the find dialog that finds nothing (ms): the first (it also works out the"
echo "masks of the passwords) and the median of the next five."
printf '%8s %10s %10s\n' rows first next
for n in 10000 100000; do "$bench" find "$n" 2>/dev/null; done
echo
echo "The filter box (ms): ready = the box taking the focus, which prepares the records' texts; then"
echo "per key, each with the list's repaint: first = \"u\", which every row passes; typing = the median"
echo "key of \"user1234\"; wider = the median backspace; words = the median key of \" 标题 9\"; clear ="
echo "Esc, every row back; pw = typing with the passwords shown; max = the slowest key of them all."
printf '%8s %8s %8s %8s %8s %8s %8s %8s %8s\n' rows ready first typing wider words clear pw max
for n in 10000 100000; do "$bench" filter "$n" 2>/dev/null; done
echo
echo "Locking the window (ms): lock = list, key and cover gone, repainted; unlock = from the password's"
echo "Return to the rows, sort and current row back, repainted; open = the same file opened at first."
printf '%8s %10s %10s %10s\n' records lock unlock open
for n in 10000 100000; do "$bench" lock "$n" 2>/dev/null; done
echo
echo "Record commands on a file open in the window (ms): add and edit = saving from the editor (store with"
echo "its flush, and the row; medians of 20); format = the copy text of every row, copy_all = the same"
echo "put on the clipboard; delete = deleting 'set' scattered records (store and rows), beside one cp of"
echo "the file and cp with a flush of the copy; rows = the rows' part alone; refills = list resets by saving."
printf '%8s %8s %8s %8s %8s %6s %9s %8s %6s %8s %6s %8s %7s\n' records add edit format copy_all set delete cp del/cp \
  cp_sync del/cps rows refills
for n in 1000 10000 100000; do "$bench" records "$n" "${BENCH_DIR:-${TMPDIR:-/tmp}}" 2>/dev/null; done
