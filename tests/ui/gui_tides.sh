#!/bin/bash
# Starts the program under Xvfb with openbox over Portland, Maine at 1:200,000: the tide stations
# show on the chart (not with tides hidden); a click on the station in the middle makes it current
# (marker and label box); Ctrl+T opens "Tides & Currents" on it after the disclaimer, its graph
# drawn. The window's own choices (time mode, day, text page, station list, database) are tested in
# process (test_ui_navwindows). Screenshots of the chart and the graph.
# usage: gui_tides.sh NAUTIVA [SHOT_DIR]
set -u
NV=$1
SHOTS=${2:-$(mktemp -d)}
GUI_NAME=gui_tides
. "$(dirname "$0")/guirig.sh"
. "$(dirname "$0")/guisteps.sh"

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
BOX="180x50+$((SX + 40))+$((SY - 10))"
has_box() { changed current chart "$BOX" 0.03; }
shot current
recheck current has_box || fail "no label box beside the current station (difference $(differ current chart "$BOX"))"

# 3. The tide window by its hot key, after the disclaimer, with the graph drawn.
xdotool windowactivate --sync "$MAIN" >/dev/null 2>&1
xdotool key ctrl+t
DLG=$(wait_window '^Software License Agreement$' 100) || fail "no tide disclaimer"
drawn "$DLG" || fail "the disclaimer is not drawn"
eval "$(xdotool getwindowgeometry --shell "$DLG")"
xdotool mousemove --window "$DLG" 40 $((HEIGHT - 28)) click 1
TW=$(wait_window '^Tides & Currents$' 100) || fail "no tide window"
gone '^Software License Agreement$' || fail "the disclaimer stayed"
xdotool windowmove --sync "$TW" 100 60 >/dev/null 2>&1
drawn "$TW" || fail "the tide window is not drawn"
shot graph
quit tides
[ $(( $(sed -n 's/.*<MF value="\([0-9]*\)".*/\1/p' "$XML" | head -1) & 0x40 )) -ne 0 ] ||
  fail "the accepted disclaimer was not stored"
kill "$WM" 2>/dev/null
echo "$GUI_NAME: ok"
