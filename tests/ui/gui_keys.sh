#!/bin/bash
# Starts the program under Xvfb with openbox and drives the chart by keys: "+" and "-" change the
# scale shown, the arrows pan (the pointer's position fields change), "." and "," turn the compass,
# "0" turns it back north up; a screenshot after each, compared with the one before.
# usage: gui_keys.sh NAUTIVA [SHOT_DIR]
set -u
NV=$1
SHOTS=${2:-$(mktemp -d)}
GUI_NAME=gui_keys
. "$(dirname "$0")/guirig.sh"
. "$(dirname "$0")/guisteps.sh"

first_start


# ... or comes to be like it: fewer than 20 pixels differ.
same() {  # shot-a shot-b crop what
  recheck "$1" fewer_than "$1" "$2" "$3" 20 || fail "$4 ($(pixels "$1" "$2" "$3") pixels differ)"
}
launch_active keys
# Screen crops: the scale bar at the bottom left, the compass above it, the position fields at the top left.
SCALE="320x16+5+672"
COMPASS="60x60+5+610"
POS="110x50+5+48"
# The position fields follow the pointer: a move away and back reads the position under it again,
# each move waited for; once they show it, the keys before the moves have been taken too.
wiggle() {
  changes root "$POS" xdotool mousemove_relative 3 0 || fail "the position fields did not follow the pointer"
  changes root "$POS" xdotool mousemove_relative -- -3 0 || fail "the position fields did not follow the pointer back"
}
shot start
xdotool key minus
wiggle  # a key that must change nothing has been taken before the shot
shot minus-at-world
same minus-at-world start "$SCALE" "minus at the smallest scale changed the scale"
xdotool key plus
shot plus
shot_differs plus minus-at-world "$SCALE" "plus did not change the scale shown"
xdotool key plus plus
wiggle  # both taken: the shot is not of the first alone
steady root "$SCALE" || fail "the scale bar does not hold still after two plus"
shot plus3
shot_differs plus3 plus "$SCALE" "two more plus did not change the scale shown"
xdotool key minus
wiggle
shot minus
shot_differs minus plus3 "$SCALE" "minus did not change the scale shown"
for i in 1 2 3 4 5 6; do xdotool key shift+Right; done
wiggle
shot pan-right
shot_differs pan-right minus "$POS" "shift+Right did not pan (the position under the pointer stayed)"
for i in 1 2 3 4 5 6; do xdotool key shift+Down; done
wiggle
shot pan-down
shot_differs pan-down pan-right "$POS" "shift+Down did not pan"
xdotool key period period period
shot rotate-cw
shot_differs rotate-cw pan-down "$COMPASS" "period did not turn the compass"
xdotool key 0
shot north-up
shot_differs north-up rotate-cw "$COMPASS" "0 did not turn the compass back"
# The compass is drawn over the chart: its crop is compared with the last shot taken north up at
# the same place (the pans moved the chart behind it since the start).
same north-up pan-down "$COMPASS" "0 did not turn the chart north up"
xdotool key comma
shot rotate-ccw
shot_differs rotate-ccw north-up "$COMPASS" "comma did not turn the compass"
kill -0 "$PID" 2>/dev/null || fail "the program ended"
kill -USR1 "$PID"
wait "$PID" || fail "Quit through the test hook failed after the keys"
PID=
kill "$WM" 2>/dev/null
echo "gui_keys: ok"
