#!/bin/bash
# The main window's place and size across restarts: what is saved at Quit is where the window comes
# back at the next start, run after run, after the user moved it, and a saved place partly off the
# screen comes back whole on it.
# usage: gui_geometry.sh NAUTIVA [SHOT_DIR]
set -u
NV=$1
SHOTS=${2:-$(mktemp -d)}
GUI_NAME=gui_geometry
. "$(dirname "$0")/guirig.sh"

# The window's outer place and size (decoration included) as the window manager shows it: the
# client's place on the screen less the decoration openbox draws left of and above it.
frame() {  # window
  local info ext x y w h
  info=$(xwininfo -id "$1")
  x=$(sed -n 's/.*Absolute upper-left X: *\(-*[0-9]*\).*/\1/p' <<<"$info")
  y=$(sed -n 's/.*Absolute upper-left Y: *\(-*[0-9]*\).*/\1/p' <<<"$info")
  w=$(sed -n 's/^ *Width: *\([0-9]*\).*/\1/p' <<<"$info")
  h=$(sed -n 's/^ *Height: *\([0-9]*\).*/\1/p' <<<"$info")
  # left, right, top, bottom
  ext=$(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= *\([0-9]*\), *\([0-9]*\), *\([0-9]*\), *\([0-9]*\).*/\1 \2 \3 \4/p')
  set -- ${ext:-0 0 0 0}
  echo "$((x - $1)) $((y - $3)) $((w + $1 + $2)) $((h + $3 + $4))"
}
wp() {  # attribute
  sed -n 's/.*\(<WP [^>]*\/>\).*/\1/p' "$XML" | head -1 | sed -n "s/.* $1=\"\\([-0-9]*\\)\".*/\\1/p"
}
# The saved geometry: x y w h max fs.
saved() { echo "$(wp x) $(wp y) $(wp w) $(wp h) $(wp max) $(wp fs)"; }
# Starts the program and waits for its main window to settle; prints the frame's geometry.
start() {  # name
  "$NV" >"$SHOTS/$1.log" 2>&1 &
  PID=$!
  MAIN=$(wait_window '^Nautiva KT$' 900) || fail "no main window for $1"
  wait_started
  settle 15
}
quit() {  # name
  kill -USR1 "$PID"
  wait "$PID" || fail "Quit of $1 failed"
  PID=
}

first_start
sed -i 's|<WP [^>]*/>|<WP x="60" y="40" w="1000" h="640" max="0" fs="0"/>|' "$XML"

# Started three times without touching it: every start shows it where the last one saved it, and
# the saved place stays put.
PREV_WP=$(saved)
PREV_FRAME=
for run in 1 2 3; do
  start "same$run"
  F=$(frame "$MAIN")
  shot "same$run"
  quit "same$run"
  NOW_WP=$(saved)
  [ "$NOW_WP" = "$PREV_WP" ] || fail "run $run saved $NOW_WP after starting from $PREV_WP"
  [ -z "$PREV_FRAME" ] || [ "$F" = "$PREV_FRAME" ] || fail "run $run shows the window at $F, the run before at $PREV_FRAME"
  PREV_FRAME=$F
  set -- $F
  [ "$1" = "$(wp x)" ] && [ "$2" = "$(wp y)" ] || fail "run $run: the window is at $1,$2, saved $(wp x),$(wp y)"
done

# Moved by the user: the next starts show it where it was left, twice.
start moved
# The frame is placed by the window manager: the move waits for the frame holding still, and is made
# again until the frame is away from where it was (a placement of the start still under way may
# undo it).
poll 5 holds_still frame "$MAIN"
BEFORE_MOVE=$(frame "$MAIN")
move_away() { xdotool windowmove --sync "$MAIN" 150 110 >/dev/null 2>&1; [ "$(frame "$MAIN")" != "$BEFORE_MOVE" ]; }
poll 5 move_away || fail "the window did not move"
poll 5 holds_still frame "$MAIN"
MOVED=$(frame "$MAIN")
quit moved
for run in 1 2; do
  start "back$run"
  F=$(frame "$MAIN")
  quit "back$run"
  [ "$F" = "$MOVED" ] || fail "after the move, run $run shows the window at $F, left at $MOVED"
done

# Saved partly below and right of the 1280 x 800 screen: it comes back whole on the screen.
sed -i 's|<WP [^>]*/>|<WP x="700" y="500" w="1000" h="640" max="0" fs="0"/>|' "$XML"
start offscreen
set -- $(frame "$MAIN")
shot offscreen
quit offscreen
[ "$1" -ge 0 ] && [ "$2" -ge 0 ] && [ $(($1 + $3)) -le 1280 ] && [ $(($2 + $4)) -le 800 ] ||
  fail "a window saved off the screen came back at $*"

kill "$WM" 2>/dev/null
echo "gui_geometry: all steps passed; screenshots in $SHOTS"
exit 0
