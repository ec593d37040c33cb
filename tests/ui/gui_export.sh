#!/bin/bash
# Starts the program under Xvfb with openbox and exports the chart view through File > Export Image:
# a PDF (checked with pdfinfo), a PNG (read back with identify), a name that gets its extension
# appended over an existing file (asked before replacing), and a folder that cannot be written
# (an error, never "Ready").
# usage: gui_export.sh NAUTIVA [SHOT_DIR]
set -u
NV=$1
SHOTS=${2:-$(mktemp -d)}
GUI_NAME=gui_export
. "$(dirname "$0")/guirig.sh"
. "$(dirname "$0")/guisteps.sh"
# Two shots differ in more than 100 pixels of a crop.
differ() {  # shot-a shot-b crop what
  local n
  convert "$SHOTS/$1.png" -crop "$3" +repage "$SHOTS/crop-a.png"
  convert "$SHOTS/$2.png" -crop "$3" +repage "$SHOTS/crop-b.png"
  n=$(compare -metric AE "$SHOTS/crop-a.png" "$SHOTS/crop-b.png" null: 2>&1 | cut -d' ' -f1)
  awk -v n="$n" 'BEGIN { exit !(n + 0 > 100) }' || fail "$4 ($n pixels differ)"
}

first_start


launch_active export
OUT=$(mktemp -d)
# File > Export Image, then the save dialog, drawn and with the keyboard; DW DH its size.
open_dialog() {  # what
  local X Y WIDTH HEIGHT SCREEN WINDOW
  menu_choose File "Export Image"
  DLG=$(wait_window '^Select output file$' 300) || fail "no save dialog for $1"
  poll 5 is_active "$DLG" || fail "the save dialog for $1 has not the keyboard"
  drawn "$DLG" || fail "the save dialog for $1 is not drawn"
  eval "$(xdotool getwindowgeometry --shell "$DLG")"
  DW=$WIDTH DH=$HEIGHT
}
png_filter() {  # the filter list at the bottom right: its second entry
  xdotool mousemove --window "$DLG" $((DW - 97)) $((DH - 70)) click 1
  wait_popup >/dev/null || fail "the filter list did not open"
  xdotool key Down Return
  no_popup || fail "the filter list stayed open"
  drawn "$DLG" || fail "the save dialog is not drawn after the filter"
}
type_name() {  # path: the name field takes a whole path
  xdotool mousemove --window "$DLG" 500 26 click 1
  xdotool key ctrl+a
  changes "$DLG" "${DW}x60+0+0" xdotool type --delay 20 "$1" || fail "the typed name is not shown"
  # the name field may have completed the name inline (".pdf" of an existing file, selected):
  # Delete drops a selected completion and nothing else at the end of the text
  xdotool key Delete
  xdotool key Return
}
wait_gone() { gone "$1"; }
# Opens the save dialog, types a name over an existing file and waits for the question. On a busy
# machine the dialog can miss or garble the typing (its completion pop-up takes the keys while it
# opens); while the existing file is as it was (check), the dialog is closed and all tried again.
ask_over() {  # path what check
  local try
  for try in 1 2 3; do
    open_dialog "$2"
    type_name "$1"
    Q=$(wait_window '^Export Image$' 150) && return 0
    shot "retry-$2-$try"
    "$3" || fail "$2 was replaced without a question"
    close_dialog
  done
  fail "no question before replacing $2"
}
close_dialog() {
  local i
  for i in 1 2 3 4 5; do
    xdotool search --onlyvisible --name '^Select output file$' >/dev/null 2>&1 || break
    xdotool key Escape
    gone '^Select output file$' && break
  done
}
# Saves under a new name and waits for the file, tried again as ask_over tries.
save_new() {  # path file what [a step in the dialog before the name]
  local try i
  for try in 1 2 3; do
    open_dialog "$3"
    [ -z "${4:-}" ] || "$4"
    type_name "$1"
    poll 30 test -s "$2" && return 0
    shot "retry-$3-$try"
    close_dialog
  done
  fail "no $2 from the export"
}
over_kept() { [ "$(cat "$OUT/c/over.pdf")" = old ]; }
folder_kept() { [ -d "$OUT/d/folder.pdf" ]; }

# A PDF of the view: one page of the window's size.
mkdir "$OUT/a"
save_new "$OUT/a/view" "$OUT/a/view.pdf" pdf
shot after-pdf
pdfinfo "$OUT/a/view.pdf" >"$SHOTS/pdfinfo.txt" 2>&1 || fail "pdfinfo cannot read the export: $(cat "$SHOTS/pdfinfo.txt")"
grep -q '^Pages: *1$' "$SHOTS/pdfinfo.txt" || fail "the PDF has not one page"

# A PNG through the second filter, an upper-case extension kept as it is.
mkdir "$OUT/b"
png_step() { png_filter; shot dialog-png-filter; }
save_new "$OUT/b/VIEW.PNG" "$OUT/b/VIEW.PNG" png png_step
identify "$OUT/b/VIEW.PNG" >"$SHOTS/identify.txt" 2>&1 || fail "the PNG cannot be read back: $(ls "$OUT/b")"
grep -q 'PNG 1098x650' "$SHOTS/identify.txt" || fail "the PNG is not the view's size: $(cat "$SHOTS/identify.txt")"
convert "$OUT/b/VIEW.PNG" -resize 50% "$SHOTS/exported.png"

# An appended name over an existing file: asked; No keeps the file, Yes replaces it.
mkdir "$OUT/c"
echo old >"$OUT/c/over.pdf"
ask_over "$OUT/c/over" over.pdf over_kept
drawn "$Q" || fail "the question is not drawn"
shot overwrite-question
xdotool key Escape
wait_gone '^Export Image$' 150 || fail "the question stayed"
over_kept || fail "No replaced the file"
ask_over "$OUT/c/over" "over.pdf the second time" over_kept
xdotool key alt+y
replaced() { pdfinfo "$OUT/c/over.pdf" >/dev/null 2>&1; }
poll 30 replaced || fail "Yes did not replace the file"

# A write that fails (the final name is a folder): an error, never "Ready".
mkdir "$OUT/d" "$OUT/d/folder.pdf"
ask_over "$OUT/d/folder" "the folder" folder_kept
xdotool key alt+y
wait_gone '^Export Image$' 150
E=$(wait_window '^Export Image$' 300) || fail "no error after a failed write"
drawn "$E" || fail "the error is not drawn"
shot export-failed
xdotool key Return
wait_gone '^Export Image$' 150 || fail "the error stayed"
[ -d "$OUT/d/folder.pdf" ] || fail "the folder was replaced"

kill -0 "$PID" 2>/dev/null || fail "the program ended"
kill -USR1 "$PID"
wait "$PID" || fail "Quit through the test hook failed after the export"
PID=
rm -rf "$OUT"
kill "$WM" 2>/dev/null
echo "gui_export: ok"
