#!/bin/bash
# Starts the program under Xvfb with openbox and opens the tides window by its accelerator: the
# tide data disclaimer comes up, Decline closes it and it comes again; once accepted it never
# comes again, not even after a new start; a screenshot of the disclaimer.
# usage: gui_tools.sh NAUTIVA [SHOT_DIR]
set -u
NV=$1
SHOTS=${2:-$(mktemp -d)}
GUI_NAME=gui_tools
. "$(dirname "$0")/guirig.sh"
. "$(dirname "$0")/guisteps.sh"

first_start

start() {  # name
  launch "$1"
  xdotool windowactivate --sync "$MAIN" >/dev/null 2>&1
  xdotool mousemove --window "$MAIN" 600 400
}
# Asks for the tides window; prints the disclaimer's window id when it comes within $1 tenths.
tides() {
  xdotool windowactivate --sync "$MAIN" >/dev/null 2>&1
  xdotool key ctrl+t
  wait_window '^Software License Agreement$' "$1"
}
press() {  # dialog x-from-left|-x-from-right
  eval "$(xdotool getwindowgeometry --shell "$1")"
  local x=$2
  [ "$x" -lt 0 ] && x=$((WIDTH + x))
  xdotool mousemove --window "$1" "$x" $((HEIGHT - 28)) click 1
  gone '^Software License Agreement$' || fail "the disclaimer did not close"
}
mf() { sed -n 's/.*<MF value="\([0-9]*\)".*/\1/p' "$XML" | head -1; }

start tools
DLG=$(tides 100) || fail "no tide disclaimer"
drawn "$DLG" || fail "the tide disclaimer is not drawn"
shot disclaimer
press "$DLG" -40
DLG=$(tides 100) || fail "no tide disclaimer after Decline"
drawn "$DLG" || fail "the tide disclaimer is not drawn after Decline"
press "$DLG" 40
tides 30 >/dev/null && fail "the disclaimer came again after Accept"
kill -USR1 "$PID"
wait "$PID" || fail "Quit failed"
PID=
[ $(( $(mf) & 64 )) -ne 0 ] || fail "MF $(mf) does not hold the accepted disclaimer"
start again
tides 30 >/dev/null && fail "the disclaimer came again after a new start"
shot after-restart
kill -USR1 "$PID"
wait "$PID" || fail "second Quit failed"
PID=
kill "$WM" 2>/dev/null
echo "$GUI_NAME: ok"
