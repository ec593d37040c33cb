#!/bin/bash
# Starts the program under Xvfb with openbox over open water and works the POI window: File >
# "POI List" opens "POI"; "Load" with a POI file typed into the file dialog lists its POIs and draws
# them on the chart; a selected row highlights its POI on the chart; "Transparent" survives a
# restart. The window's own decisions (sources, search, sorting, refused files, Erase) are tested in
# process (test_ui_poiwindows). Screenshots of each step.
# usage: gui_poi.sh NAUTIVA [SHOT_DIR]
set -u
NV=$1
SHOTS=${2:-$(mktemp -d)}
GUI_NAME=gui_poi
. "$(dirname "$0")/guirig.sh"
. "$(dirname "$0")/guisteps.sh"

first_start
# Four POIs of the default source around 70 W 43 N, north of the chart's middle: two marinas and
# two anchorages, their names not in the order of their distances.
cat >"$HOME/harbour.gpx" <<'GPX'
<?xml version="1.0" encoding="UTF-8"?>
<gpx version="1.1" creator="gui_poi">
<wpt lat="43.0300" lon="-70.0000"><name>Bravo Marina</name><extensions><wj:id>1</wj:id><wj:type>Business:Marina</wj:type></extensions></wpt>
<wpt lat="43.0100" lon="-70.0100"><name>Zulu Cove</name><extensions><wj:id>2</wj:id><wj:type>Navigation:Anchorage</wj:type></extensions></wpt>
<wpt lat="43.0200" lon="-69.9500"><name>Charlie Yard</name><extensions><wj:id>3</wj:id><wj:type>Business:Marina</wj:type></extensions></wpt>
<wpt lat="43.0800" lon="-70.0600"><name>Alpha Anchorage</name><extensions><wj:id>4</wj:id><wj:type>Navigation:Anchorage</wj:type></extensions></wpt>
</gpx>
GPX
sed -i 's|<LL [^>]*/>|<LL x="-70.000000" y="43.000000"/>|; s|<SC value="[0-9]*"|<SC value="9"|' "$XML"
mf() { sed -n 's/.*<MF value="\([0-9]*\)".*/\1/p' "$XML" | head -1; }
quit() {
  kill -USR1 "$PID"
  wait "$PID" || fail "Quit failed after $1"
  PID=
}
# The POI window from File > POI List, moved below the POIs to 100, 430 (its client area then at
# screen 102, 450); PX PY its client corner, PWIDTH PHEIGHT its size.
open_poi() {
  local X Y WIDTH HEIGHT SCREEN WINDOW
  xdotool windowactivate --sync "$MAIN" >/dev/null 2>&1
  menu_choose File "POI List"
  PW=$(wait_window '^POI$' 100) || fail "no POI window"
  xdotool windowmove --sync "$PW" 100 430 >/dev/null 2>&1
  drawn "$PW" || fail "the POI window is not drawn"
  eval "$(xdotool getwindowgeometry --shell "$PW")"
  PX=$X PY=$Y PWIDTH=$WIDTH PHEIGHT=$HEIGHT
}
# Waits up to about 5 s until the screen's crop $3 differs from shot $1 by more than $4, taking
# shot $2 between the looks.
screen_changes() {  # before after crop threshold
  poll 5 screen_differs "$@"
}
screen_differs() {  # before after crop threshold: takes the after shot, then compares
  shot "$2"
  awk -v d="$(differ "$1" "$2" "$3")" -v t="$4" 'BEGIN { exit !(d > t) }'
}
# Waits up to about 5 s until the crop of window $1 differs from its grab $3 taken before.
grab_changes() {  # window crop before
  poll 5 grab_differs "$@"
}
grab_differs() { grab "$1" "$2" now && ! alike "$3" now; }
launch one
open_poi
ROWS="$((PWIDTH - 20))x160+8+82"  # the list's rows in the window
TICK="20x20+8+310"                 # the "Transparent" box in the window
CHART="960x380+120+46"             # the chart above the window, on the screen
shot poi-open
grab "$PW" "$ROWS" empty
# The default source: the third item of the source choice (two wheel steps down); "Load" shows.
for n in 1 2; do
  changes "$PW" "${PWIDTH}x$PHEIGHT+0+0" xdotool mousemove --window "$PW" 213 21 click 5 || fail "the source choice did not move"
done
shot chart-before   # the window over the chart, no POI yet
# "Load" with the file $1 typed into the file dialog: once it is drawn and has the keyboard, Ctrl+L
# shows or focuses its location entry.
load_file() {
  xdotool mousemove --window "$PW" 555 275 click 1
  FD=$(wait_window '^Select POI file$' 100) || fail "no file dialog for $1"
  poll 5 is_active "$FD"
  drawn "$FD" || fail "the file dialog is not drawn"
  eval "$(xdotool getwindowgeometry --shell "$FD")"
  changes "$FD" "${WIDTH}x$HEIGHT+0+0" xdotool key --clearmodifiers ctrl+l || fail "Ctrl+L showed no location entry"
  xdotool type --delay 20 "$1"
  xdotool key Return
}
# Load: the rows appear and the POIs are drawn on the chart.
load_file "$HOME/harbour.gpx"
gone '^Select POI file$' || fail "the file dialog stayed"
gone '^Load POI$' || fail "the load progress stayed"
grab_changes "$PW" "$ROWS" empty || fail "Load listed no POI"
steady "$PW" "$ROWS" || fail "the list is not drawn"
shot loaded
screen_changes chart-before loaded-chart "$CHART" 0.0005 || fail "the loaded POIs are not drawn on the chart"
# A selected row highlights its POI on the chart.
xdotool mousemove --window "$PW" 200 83 click 1
screen_changes loaded-chart selected "$CHART" 0.0005 || fail "selecting a row changed nothing on the chart"

# "Transparent" ticked is kept in the settings and ticked again after a restart.
# The box is ticked when it is mostly the theme's blue (an empty one is light grey).
ticked() { grab "$PW" "$TICK" tick && awk -v r="$(convert "$SHOTS/.tick.png" -format '%[fx:mean.r]' info:)" 'BEGIN { exit !(r < 0.75) }'; }
ticked && fail "Transparent is ticked before the click"
changes "$PW" "$TICK" xdotool mousemove --window "$PW" 16 319 click 1 || fail "Transparent did not change"
ticked || fail "Transparent did not tick"
shot transparent
xdotool mousemove --window "$PW" 660 319 click 1
gone '^POI$' || fail "Close left the POI window"
quit one
[ $(( $(mf) & 1024 )) -ne 0 ] || fail "Transparent was not stored (MF $(mf))"
launch two
open_poi
shot transparent-again
ticked || fail "Transparent is not ticked after a restart"
xdotool mousemove --window "$PW" 660 319 click 1
gone '^POI$' || fail "Close left the POI window after the restart"
quit two
[ $(( $(mf) & 1024 )) -ne 0 ] || fail "Transparent was lost at the second Quit"
kill "$WM" 2>/dev/null
echo "$GUI_NAME: ok"
