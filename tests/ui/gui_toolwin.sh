#!/bin/bash
# Starts the tests' tool-window program under Xvfb with openbox: Ctrl+D on its main window opens
# the tests' tool window through the window registry; the window is moved, closed by the window
# manager (which only hides it) and opened again where it was left; after a quit and a new start it
# opens at the place saved in the settings file. Screenshots of the moved and the reopened window.
# usage: gui_toolwin.sh NV_TOOLWIN_DEMO [SHOT_DIR]
set -u
NV=$1
SHOTS=${2:-$(mktemp -d)}
GUI_NAME=gui_toolwin
. "$(dirname "$0")/guirig.sh"
. "$(dirname "$0")/guisteps.sh"
FILE=$HOME/demo.xml

start() {  # name
  "$NV" "$FILE" >"$SHOTS/$1.log" 2>&1 &
  PID=$!
  MAIN=$(wait_window '^Toolwin Demo$' 600) || fail "no main window for $1"
}
# Opens the tool window by the main window's command; prints its window id.
open_demo() {
  xdotool windowactivate --sync "$MAIN" >/dev/null 2>&1
  xdotool key --clearmodifiers ctrl+d
  wait_window '^Demo Tool$' 100
}
# The window's top-left corner as the window manager has it, "X Y".
where() {
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$1")"
  echo "$X $Y"
}
# Waits up to 5 s for the window's corner to be at "X Y" (within 2 pixels).
wait_at() {  # window "X Y"
  local now
  poll 5 is_at "$1" "$2" && return 0
  echo "$now"
  return 1
}
is_at() {  # window "X Y": sets now
  now=$(where "$1")
  awk -v a="$now" -v b="$2" 'BEGIN { split(a, p); split(b, q); d1 = p[1] - q[1]; d2 = p[2] - q[2];
    exit !(d1 <= 2 && d1 >= -2 && d2 <= 2 && d2 >= -2) }'
}
quit() {
  xdotool windowactivate --sync "$MAIN" >/dev/null 2>&1
  xdotool key --clearmodifiers ctrl+q
  wait "$PID" || fail "Quit failed"
  PID=
}

start first
DEMO=$(open_demo) || fail "the command opened no tool window"
grep -q '^demo at ' "$SHOTS/first.log" || fail "the window did not come through the registry"
drawn "$DEMO" || fail "the tool window is not drawn"
FROM=$(where "$DEMO")
xdotool windowmove --sync "$DEMO" 610 330 >/dev/null 2>&1
# The window manager places the frame; the window's own corner lies inside its decorations.
moved_from() { [ "$(where "$DEMO")" != "$FROM" ]; }
poll 5 moved_from
# ... and holds still there: two looks a tenth of a second apart agree.
poll 5 holds_still where "$DEMO"
AT=$(where "$DEMO")
[ "$AT" != "$FROM" ] || fail "the window did not move from $FROM"
shot moved
# Closed by the window manager: hidden, not ended.
xdotool windowactivate --sync "$DEMO" >/dev/null 2>&1
xdotool key --clearmodifiers alt+F4
gone '^Demo Tool$' || fail "the window did not close"
kill -0 "$PID" 2>/dev/null || fail "closing the tool window ended the program"
AGAIN=$(open_demo) || fail "the command did not open the window again"
[ "$AGAIN" = "$DEMO" ] || fail "a second window was made ($AGAIN, not $DEMO)"
got=$(wait_at "$AGAIN" "$AT") || fail "reopened at $got, not at $AT where it was left"
quit
grep -q '^saved ' "$SHOTS/first.log" || fail "the window's geometry was not written back"
cp "$FILE" "$SHOTS/saved.xml"
grep -q '<DWP [^>]*x="' "$FILE" || fail "no rectangle saved in $FILE"
grep -q '<CS id="0" v="2:' "$FILE" || fail "no list columns saved in $FILE"
# A new start: the window opens at its saved place.
start second
DEMO=$(open_demo) || fail "no tool window after a new start"
got=$(wait_at "$DEMO" "$AT") || fail "after a new start at $got, not at $AT where it was saved"
drawn "$DEMO" || fail "the tool window is not drawn after a new start"
shot reopened
quit
kill "$WM" 2>/dev/null
echo "$GUI_NAME: ok"
