#!/bin/bash
# Starts the program under Xvfb with openbox: the main window's menu bar opened menu by menu with F10
# and the arrow keys (a screenshot of each, checked to differ from the closed bar), first check states
# from the settings file (raster charts, north up), and Alt+X quitting through the File menu's Exit.
# usage: gui_menubar.sh NAUTIVA [SHOT_DIR]
set -u
NV=$1
SHOTS=${2:-$(mktemp -d)}
GUI_NAME=gui_menubar
SHOT_DELAY=0.3
. "$(dirname "$0")/guirig.sh"
# Pixels that differ between one crop of two shots.
pixels() {  # shot-a shot-b crop
  convert "$SHOTS/$1.png" -crop "$3" +repage "$SHOTS/crop-a.png"
  convert "$SHOTS/$2.png" -crop "$3" +repage "$SHOTS/crop-b.png"
  compare -metric AE "$SHOTS/crop-a.png" "$SHOTS/crop-b.png" null: 2>&1 | cut -d' ' -f1
}
more_than() { awk -v n="$(pixels "$1" "$2" "$3")" 'BEGIN { exit !(n + 0 > 2000) }'; }
# The newest shot comes to differ from an older one in more than 2000 pixels of a crop.
differ() {  # shot-a shot-b crop what
  recheck "$1" more_than "$1" "$2" "$3" || fail "$4 ($(pixels "$1" "$2" "$3") pixels differ)"
}

first_start

start() {  # name
  launch "$1"
  xdotool windowactivate --sync "$MAIN" >/dev/null 2>&1
  xdotool mousemove --window "$MAIN" 600 400
}
# The area under the bar where its menus open.
DROP="700x320+0+45"

# ---- every menu of the bar, left to right ----
start menus
shot bar-closed
xdotool key F10
shot menu-file
differ menu-file bar-closed "$DROP" "F10 opened no File menu"
prev=menu-file
for name in view routes ship instruments help; do
  xdotool key Right
  shot "menu-$name"
  differ "menu-$name" "$prev" "$DROP" "Right did not move from $prev to the $name menu"
  prev="menu-$name"
done
# View's zoom submenu, its first entry.
xdotool key Escape
sleep 0.3
xdotool key F10 Right Down Right
shot menu-view-zoom
xdotool key Escape Escape Escape
sleep 0.3
shot bar-closed-again
kill -0 "$PID" 2>/dev/null || fail "the program ended while the menus were open"
# Alt+X is Exit's accelerator: an orderly quit that writes the settings file.
rm -f "$XML"
xdotool key alt+x
for i in $(seq 1 100); do kill -0 "$PID" 2>/dev/null || break; sleep 0.1; done
kill -0 "$PID" 2>/dev/null && fail "Alt+X did not quit"
wait "$PID" || fail "Quit by Alt+X failed"
PID=
[ -s "$XML" ] || fail "no settings file after Alt+X"

# ---- first check states from the settings: raster charts only, north up ----
sed -i 's/<CTF value="[0-9-]*"/<CTF value="4"/' "$XML"
SF=$(sed -n 's/.*<SF value="\([0-9]*\)".*/\1/p' "$XML" | head -1)
[ -n "$SF" ] || fail "no SF in $XML"
sed -i "s/<SF value=\"[0-9]*\"/<SF value=\"$((SF | 0x400))\"/" "$XML"
start checks
# Window points of the bar's labels and the View menu's rows (the bar is the window's top row).
xdotool mousemove --window "$MAIN" 170 12 click 1
shot menu-ship-northup
xdotool key Escape
sleep 0.3
xdotool mousemove --window "$MAIN" 62 12 click 1
sleep 0.5
xdotool mousemove --window "$MAIN" 110 266
sleep 0.8
xdotool mousemove --window "$MAIN" 200 266
shot menu-view-chart-types-raster
differ menu-view-chart-types-raster menu-ship-northup "$DROP" "no View menu with its chart types"
xdotool key Escape Escape
sleep 0.3
kill -USR1 "$PID"
wait "$PID" || fail "Quit through the test hook failed after the checks"
PID=
kill "$WM" 2>/dev/null
echo "gui_menubar: ok"
