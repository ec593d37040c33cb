#!/bin/bash
# Starts the program under Xvfb with openbox over Portland, Maine at 1:200,000: the tide stations
# show on the chart (not with tides hidden); a click on the station in the middle makes it current
# (marker and label box); "Tides & Currents" opens on it after the disclaimer with its graph; the
# text page, a day chosen in the calendar, the time mode changed to GMT and to the station's zone
# (the label and the curve move); the station list sorted by distance and by name, a double click
# making another station current; a damaged database chosen shows the message and keeps the old one.
# Screenshots of the chart, the graph, the table and the list.
# usage: gui_tides.sh NAUTIVA [SHOT_DIR]
set -u
NV=$1
SHOTS=${2:-$(mktemp -d)}
GUI_NAME=gui_tides
. "$(dirname "$0")/guirig.sh"

first_start
LON=-70.246700
LAT=43.656700
# The chart over the station at 1:200,000, the tide window's time mode the station's zone.
place() {  # cf
  sed -i "0,/<CF value=\"[0-9]*\"/s//<CF value=\"$1\"/" "$XML"
  sed -i "s|<LL [^>]*/>|<LL x=\"$LON\" y=\"$LAT\"/>|; s|<SC value=\"[0-9]*\"|<SC value=\"10\"|" "$XML"
}
# Crop of the client area (at screen 1, 20) in the chart below the menu bar.
crop() { echo "$1x$2+$((1 + $3))+$((20 + BAR + $4))"; }
# The screen centre of the station symbol nearest the chart's middle: the blobs that two shots
# differ in, "X Y".
nearest_blob() {  # shot other x y
  convert "$SHOTS/$1.png" "$SHOTS/$2.png" -compose difference -composite -colorspace gray -threshold 10% \
    -define connected-components:verbose=true -define connected-components:area-threshold=30 \
    -connected-components 8 null: 2>/dev/null |
    awk -v x="$3" -v y="$4" 'NR > 2 { split($3, c, ","); d = (c[1] - x) ^ 2 + (c[2] - y) ^ 2;
      if (best == "" || d < best) { best = d; bx = int(c[1] + 0.5); by = int(c[2] + 0.5) } }
      END { if (best != "") print bx, by }'
}
changed() { awk -v d="$(differ "$1" "$2" "$3")" -v t="${4:-0.02}" 'BEGIN { exit !(d > t) }'; }
quit() {
  kill -USR1 "$PID"
  wait "$PID" || fail "Quit failed after $1"
  PID=
}
# The chart's middle: 1098 x 675 client area less the bar.
CX=549

# 1. Stations hidden, then shown: the symbols are the difference round the middle.
place $(( CF | 0x40 ))
launch hidden
measure_bar
CY=$(( (675 - BAR) / 2 ))
shot hidden
quit hidden
place $(( CF & ~0x40 ))
launch chart
shot chart
changed chart hidden "$(crop 40 40 $((CX - 20)) $((CY - 20)))" 0.01 ||
  fail "no tide station at the chart's middle (difference $(differ chart hidden "$(crop 40 40 $((CX - 20)) $((CY - 20)))"))"

# 2. A click on the station nearest the middle: the marker and the label box with three lines to
# its upper right.
read -r SX SY <<<"$(nearest_blob chart hidden $((1 + CX)) $((20 + BAR + CY)))"
[ -n "${SY:-}" ] || fail "no station symbol found"
xdotool mousemove "$SX" "$SY" click 1
sleep 1
shot current
BOX="180x50+$((SX + 40))+$((SY - 10))"
changed current chart "$BOX" 0.03 || fail "no label box beside the current station (difference $(differ current chart "$BOX"))"

# 3. The tide window after the disclaimer.
xdotool windowactivate --sync "$MAIN" >/dev/null 2>&1
xdotool key ctrl+t
DLG=$(wait_window '^Software License Agreement$' 100) || fail "no tide disclaimer"
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$DLG")"
xdotool mousemove --window "$DLG" 40 $((HEIGHT - 28)) click 1
TW=$(wait_window '^Tides & Currents$' 100) || fail "no tide window"
sleep 1
xdotool windowmove --sync "$TW" 100 60 >/dev/null 2>&1
sleep 1
shot graph
# Control places in the window (its client area at screen 102, 80 after the move).
at() { xdotool mousemove --window "$TW" "$1" "$2"; }
click() { at "$1" "$2"; sleep 0.2; xdotool click 1; sleep 0.8; }
scroll() { at "$1" "$2"; sleep 0.2; xdotool click "$3"; sleep 0.8; }  # 4 up, 5 down
GRAPH="380x330+110+185"
LABEL="400x20+105+162"

# 4. The time mode: GMT (two entries up), then the station's zone again: the label and the curve move.
scroll 573 434 4
scroll 573 434 4
shot gmt
changed gmt graph "$LABEL" 0.005 || fail "the time-zone label did not change for GMT"
changed gmt graph "$GRAPH" 0.01 || fail "the curve did not move for GMT"
scroll 573 434 5
scroll 573 434 5
shot station-zone
changed station-zone gmt "$GRAPH" 0.01 || fail "the curve did not move back to the station's zone"

# 5. A day chosen in the calendar: the graph shows other days.
# The Thursday of the calendar's second week, or of its third when that one is today.
click 546 194
shot day
if ! changed day station-zone "$GRAPH" 0.01; then
  click 546 213
  shot day
  changed day station-zone "$GRAPH" 0.01 || fail "choosing a day did not change the graph"
fi

# 6. The text page.
scroll 573 390 5
shot table
changed table day "$GRAPH" 0.05 || fail "no day table"
scroll 573 390 4

# 7. The station list.
click 130 23
sleep 0.5
shot list
LIST="560x320+110+150"
TITLE="400x18+105+125"

# 8. Sorted by name, twice (ascending, then descending): the rows change each time.
click 60 60
shot by-name
changed by-name list "$LIST" 0.01 || fail "sorting by name changed no row"
click 60 60
shot by-name-desc
changed by-name-desc by-name "$LIST" 0.01 || fail "a second click on Name did not reverse the rows"
# A double click on the third row makes that station current; the Data page shows it.
at 100 129
sleep 0.2
xdotool click --repeat 2 --delay 80 1
sleep 1.5
click 33 23
shot other-station
changed other-station table "$TITLE" 0.005 || fail "the Data page does not show the station chosen in the list"

# 9. A damaged database: the message, and the list keeps its stations.
printf '[damaged header\n' >"$HOME/damaged.tcd"
click 130 23
shot list-before
at 491 434
sleep 0.2
xdotool click 1
FD=$(wait_window '^Select Tide DB$' 100) || fail "no file dialog"
sleep 0.5
xdotool key --clearmodifiers ctrl+l
sleep 0.3
xdotool type --delay 20 "$HOME/damaged.tcd"
xdotool key Return
MSG=$(wait_window '^Tide Database Error$' 150) || fail "no message for the damaged database"
sleep 0.5
shot damaged
xdotool windowactivate --sync "$MSG" >/dev/null 2>&1
xdotool key Return
sleep 1
shot list-after
changed list-after list-before "$LIST" 0.002 && fail "the station list changed after the damaged database"
quit tides
grep -q 'damaged.tcd' "$XML" && fail "the damaged database was stored as TDBF"
kill "$WM" 2>/dev/null
echo "$GUI_NAME: ok"
