#!/bin/bash
# Starts the program under Xvfb with openbox four times: information overlay off (status bar) and
# on (labels, zoom control, touch buttons), each in the day and the night palette; takes a
# screenshot of each and checks the status bar, the overlays and the palette in them; presses the
# touch button once, which shows the edit set of buttons.
# usage: gui_overlays.sh NAUTIVA [SHOT_DIR]
set -u
NV=$1
SHOTS=${2:-$(mktemp -d)}
GUI_NAME=gui_overlays
. "$(dirname "$0")/guirig.sh"
. "$(dirname "$0")/guisteps.sh"

first_start

# Crops in the window's client area, which the fixed window rectangle puts at (1, 20), 1098 x 675
# under openbox (xdotool reports the frame's corner).
crop() {  # shot w h dx dy; dy < 0 counts from the bottom
  local y=$(($5 + BAR)); [ "$5" -lt 0 ] && y=$((675 + $5))  # the chart starts BAR lower
  echo "$2x$3+$((1 + $4))+$((20 + y))"
}
changed() { awk -v d="$(differ "$1" "$2" "$3")" 'BEGIN { exit !(d > 0.08) }'; }

# One start with the chart flags and palette given; the pointer rests over the chart.
run() {  # name cf palette
  sed -i "0,/<CF value=\"[0-9]*\"/s//<CF value=\"$2\"/" "$XML"
  sed -i "s/<PA value=\"[0-2]\"/<PA value=\"$3\"/" "$XML"
  # Open sea far from land: the chart is one even colour behind the controls.
  sed -i 's|<LL [^>]*/>|<LL x="-130.000000" y="-40.000000"/>|; s|<SC value="[0-9]*"|<SC value="13"|' "$XML"
  launch "$1"
  measure_bar
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$MAIN")"
  # The overlay follows the pointer: the window changes with the move, else is drawn already.
  xdotool mousemove --window "$MAIN" 400 300
  changes "$MAIN" "${WIDTH}x$HEIGHT+0+0" xdotool mousemove --window "$MAIN" 420 310 || steady "$MAIN" "${WIDTH}x$HEIGHT+0+0"
  shot "$1"
  if [ "${4:-}" = edit ]; then
    # The touch button at the top right steps to the edit set: WPT, RT, ESC, DEL, ... below it.
    xdotool mousemove --window "$MAIN" $((WIDTH - 30)) $((28 + BAR)) click 1  # 29 points in from the right edge
    shot "$1-edit"
    recheck "$1-edit" changed "$1-edit" "$1" "$(crop "$1" 30 300 1054 70)" ||
      fail "no edit buttons after the press (difference $(differ "$1-edit" "$1" "$(crop "$1" 30 300 1054 70)"))"
  fi
  kill -USR1 "$PID"
  wait "$PID" || fail "Quit failed after $1"
  PID=
}
OFF=$(( (CF | 0x100) & ~0x1000 ))
ON=$(( CF & ~0x1100 ))
run bar-day "$OFF" 0
run bar-night "$OFF" 1
run overlay-day "$ON" 0 edit
run overlay-night "$ON" 1

# With the status bar its bottom row is the toolkit's light grey; with the overlay the chart reaches down.
B1=$(mean bar-day "$(crop bar-day 600 10 300 -14)"); B2=$(mean overlay-day "$(crop overlay-day 600 10 300 -14)")
awk -v a="$B1" -v b="$B2" 'BEGIN { exit !(a > b + 0.2) }' || fail "no status bar row (bar $B1, overlay $B2)"
# The overlay's position labels light the top left corner; with the status bar they are hidden.
L=$(differ overlay-day bar-day "$(crop overlay-day 120 50 10 8)")
awk -v d="$L" 'BEGIN { exit !(d > 0.08) }' || fail "no labels at the top left (difference $L)"
# The night palette is darker than the day palette, in both layouts.
for l in bar overlay; do
  D=$(mean "$l-day" "$(crop "$l-day" 800 400 100 100)"); N=$(mean "$l-night" "$(crop "$l-night" 800 400 100 100)")
  awk -v d="$D" -v n="$N" 'BEGIN { exit !(d > n) }' || fail "$l: night ($N) not darker than day ($D)"
done
kill "$WM" 2>/dev/null
echo "gui_overlays: all steps passed; screenshots in $SHOTS"
exit 0
