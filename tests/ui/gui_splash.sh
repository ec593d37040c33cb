#!/bin/bash
# Input on the start-up window is harmless: clicks and key presses on it while the program starts,
# before the agreement on a first start and before the chart on a later one, end nothing; the
# program then quits normally.
# usage: gui_splash.sh NAUTIVA [SHOT_DIR]
set -u
NV=$1
SHOTS=${2:-$(mktemp -d)}
GUI_NAME=gui_splash
. "$(dirname "$0")/guirig.sh"
. "$(dirname "$0")/guisteps.sh"

# Clicks and presses keys on the start-up window until it has gone (it may close at the first).
poke_splash() {  # run name
  local id n=0
  id=$(wait_window '^Nautiva starting$' 900) || fail "no start-up window ($1)"
  poll_every 0.05 15 poke_once
  [ "$n" -gt 0 ] || fail "the start-up window went before any input ($1)"
  kill -0 "$PID" 2>/dev/null || fail "the program ended on input on the start-up window ($1)"
}
# Holds once the start-up window has gone; else clicks it and presses keys on it, counted in n.
poke_once() {
  xdotool search --onlyvisible --name '^Nautiva starting$' >/dev/null 2>&1 || return 0
  xdotool mousemove --window "$id" 40 40 click 1 >/dev/null 2>&1
  xdotool key --window "$id" space >/dev/null 2>&1
  xdotool key --window "$id" Escape >/dev/null 2>&1
  n=$((n + 1))
  return 1
}
# The start-up window destroyed, not only hidden, by the input or its timer, and the program still
# running. (The timer firing after a click closed the window is tested in process.)
splash_destroyed() { ! xdotool search --name '^Nautiva starting$' >/dev/null 2>&1; }
outlive_splash() {  # run name
  poll 15 splash_destroyed || fail "the start-up window was not destroyed ($1)"
  kill -0 "$PID" 2>/dev/null || fail "the program ended after input on the start-up window ($1): $(tail -5 "$SHOTS/$1.log")"
}

# First start: input before the agreement, then Accept.
"$NV" >"$SHOTS/first.log" 2>&1 &
PID=$!
poke_splash first
DLG=$(wait_window '^Software License Agreement$' 900) || fail "no agreement dialog after input on the start-up window"
drawn "$DLG" || fail "the agreement dialog is not drawn"
eval "$(xdotool getwindowgeometry --shell "$DLG")"
xdotool mousemove --window "$DLG" 40 $((HEIGHT - 28)) click 1   # Accept
wait_window '^Nautiva KT$' 900 >/dev/null || fail "no main window after Accept"
outlive_splash first
kill -USR1 "$PID"
wait "$PID"; RC=$?
PID=
[ "$RC" -eq 0 ] || fail "the first Quit ended with status $RC: $(tail -5 "$SHOTS/first.log")"

# Second start: input until the chart comes.
"$NV" >"$SHOTS/second.log" 2>&1 &
PID=$!
poke_splash second
wait_window '^Nautiva KT$' 900 >/dev/null || fail "no main window after input on the start-up window"
settle 15
outlive_splash second
shot second
kill -USR1 "$PID"
wait "$PID"; RC=$?
PID=
[ "$RC" -eq 0 ] || fail "the second Quit ended with status $RC: $(tail -5 "$SHOTS/second.log")"

kill "$WM" 2>/dev/null
echo "gui_splash: all steps passed; screenshots in $SHOTS"
exit 0
