#!/bin/bash
# Starts the program under Xvfb with openbox and drives the chart with the mouse: the wheel changes
# the scale shown in the status bar, a drag moves the picture by the drag, the View menu's rotation
# items clicked with the pointer turn the chart, a double click centres the chart on the clicked
# point, and with "MF" 0x2000 the wheel pans instead of zooming; a screenshot after each.
# usage: gui_pointer.sh NAUTIVA [SHOT_DIR]
set -u
NV=$1
SHOTS=${2:-$(mktemp -d)}
GUI_NAME=gui_pointer
. "$(dirname "$0")/guirig.sh"
. "$(dirname "$0")/guisteps.sh"

# Share of pixels that differ between a crop of W x H at (x1, y1) of one shot and at (x2, y2) of
# another (0: the same picture).
moved() {  # shot-a x1 y1 shot-b x2 y2 w h
  convert "$SHOTS/$1.png" -crop "$7x$8+$2+$3" +repage "$SHOTS/crop-a.png"
  convert "$SHOTS/$4.png" -crop "$7x$8+$5+$6" +repage "$SHOTS/crop-b.png"
  local n
  n=$(compare -metric AE -fuzz 3% "$SHOTS/crop-a.png" "$SHOTS/crop-b.png" null: 2>&1 | cut -d' ' -f1)
  awk -v n="$n" -v a="$(($7 * $8))" 'BEGIN { printf "%.4f\n", n / a }'
}
# The picture of the crop moved by (dx, dy) between two shots: the shifted crops agree, the
# unshifted ones do not.
expect_moved() {  # shot-before shot-after x y w h dx dy what
  local same still first=1
  # The program may still be drawing: the after shot is taken again.
  poll_every 0.2 8 moved_as "$@"
  echo "$GUI_NAME: $9: shifted $same, in place $still"
  awk -v s="$same" -v t="$still" 'BEGIN { exit !(s < 0.02 && t > 0.1) }' ||
    fail "$9: the picture did not move by ($7, $8) (shifted $same, in place $still)"
}
# One look of the above: from the second on, the after shot taken again first; sets same and still.
moved_as() {  # shot-before shot-after x y w h dx dy
  [ -n "$first" ] || import -window root "$SHOTS/$2.png"
  first=
  same=$(moved "$1" "$3" "$4" "$2" $(($3 + $7)) $(($4 + $8)) "$5" "$6")
  still=$(moved "$1" "$3" "$4" "$2" "$3" "$4" "$5" "$6")
  awk -v s="$same" -v t="$still" 'BEGIN { exit !(s < 0.02 && t > 0.1) }'
}

first_start

# Status bar on (CF 0x100); the chart at the coast of New England at 1:800,000, where the world
# map's coastline gives the picture something to follow.
start() {  # name menu-flags
  sed -i "0,/<CF value=\"[0-9]*\"/s//<CF value=\"$((CF | 0x100))\"/" "$XML"
  sed -i 's|<LL [^>]*/>|<LL x="-70.300000" y="41.900000"/>|; s|<SC value="[0-9]*"|<SC value="12"|' "$XML"
  sed -i "s|<MF value=\"[0-9]*\"|<MF value=\"$2\"|" "$XML"
  launch "$1"
  xdotool windowactivate --sync "$MAIN" >/dev/null 2>&1
  eval "$(xdotool getwindowgeometry --shell "$MAIN")"  # WIDTH, HEIGHT: the client's size
  measure_bar
  import -window root "$SHOTS/$1-first.png"
  SBH=$(status_height "$SHOTS/$1-first.png")
  CW=$WIDTH
  CH=$((HEIGHT - BAR - SBH))
  echo "$GUI_NAME: client ${WIDTH}x$HEIGHT, menu bar $BAR, status bar $SBH, chart ${CW}x$CH"
}
stop() {
  kill -0 "$PID" 2>/dev/null || fail "the program ended during $1"
  kill -USR1 "$PID"
  wait "$PID" || fail "Quit failed after $1"
  PID=
}
# Openbox puts the client area at screen (1, 20) for this rectangle; the chart canvas starts below
# the menu bar and ends above the status bar, whose light rows are counted from the client's foot.
OX=1
OY=20
status_height() {
  column "$1" 600 $((OY + HEIGHT - 60)) 60 |
    awk '{ dark[NR] = $1 < 200 || $2 < 200 || $3 < 200 } END { for (i = NR; i >= 1; i--) if (dark[i]) { print NR - i; exit } print 0 }'
}
# The pointer to chart point (x, y), seen once the status bar's position field changes: the toolkit
# may hold the last of quick moves back until another event comes. AT: the chart point the field
# shows. Screen x and y of a chart point.
AT=
at() {
  if [ "$AT" = "$1 $2" ]; then
    xdotool mousemove $((OX + $1)) $((OY + BAR + $2))
    return
  fi
  changes root "$POS" xdotool mousemove $((OX + $1)) $((OY + BAR + $2)) ||
    fail "the position field did not follow the pointer to ($1, $2)"
  AT="$1 $2"
}
sx() { echo $((OX + $1)); }
sy() { echo $((OY + BAR + $1)); }

# ---- the wheel zooms; a drag pans; the View menu turns the chart; a double click centres ----
start pointer 0
# The status bar's scale field, the third of five at the client's foot.
SB="220x16+$((OX + 430))+$((OY + HEIGHT - 19))"
POS="170x16+$((OX + 5))+$((OY + HEIGHT - 19))"
at 500 300
shot start
xdotool click 4
shot wheel-in
shot_differs wheel-in start "$SB" "a wheel step up did not change the scale shown" 20
# The pointer stayed; the chart under it changed, and so did its position.
shot_differs wheel-in start "$POS" "the position fields did not follow the zoom" 20
xdotool click 5 click 5
shot wheel-out
shot_differs wheel-out wheel-in "$SB" "two wheel steps down did not change the scale shown" 20
xdotool click 4
shot wheel-back
recheck wheel-back fewer_than wheel-back start "$SB" 20 || fail "one step up after two down did not give the first scale back"

# A drag by (-120, -60) in small steps: the chart follows the pointer. The first motion after the
# press only sets the drag's anchor: a one-pixel step, then a Shift key press, which the chart
# ignores: the toolkit merges only motions that follow each other, not that step with the next.
# A motion while the window is busy drawing moves nothing: each step waits for the chart moved.
CHART="$(cw=$((CW - 200)); echo "${cw}x400+$(sx 100)+$(sy 100)")"
at 600 360
shot before-drag
xdotool mousedown 1
xdotool mousemove_relative -- 0 -1
xdotool key shift
for i in $(seq 1 6); do
  changes root "$CHART" xdotool mousemove_relative -- -20 -10 || fail "the chart did not follow drag step $i"
done
xdotool mouseup 1
AT=
shot after-drag
expect_moved before-drag after-drag "$(sx 300)" "$(sy 150)" 300 150 -120 -60 "drag"

# Rotation through the menu bar with the pointer: View, then "[>] Rotate 10° CW"; the chart turns
# and the course field leaves "North Up"; "[<] Rotate 10° CCW" turns it back to the same picture.
COURSE="100x16+$((OX + 650))+$((OY + HEIGHT - 19))"
# View's title on the bar, clicked: its menu shown.
view_menu() {
  xdotool mousemove 63 32 click 1
  VIEW=$(wait_popup) || fail "a click on View showed no menu"
}
menu_item() {  # y of the item in the open View menu (screen): clicked once it shows lit
  local X Y WIDTH HEIGHT SCREEN WINDOW
  view_menu
  eval "$(xdotool getwindowgeometry --shell "$VIEW")"
  changes "$VIEW" "${WIDTH}x$HEIGHT+0+0" xdotool mousemove 140 "$1" || fail "the item at $1 did not light under the pointer"
  xdotool click 1
  no_popup || fail "the View menu stayed open"
}
at 600 360
shot before-rotate
view_menu
drawn "$VIEW" || fail "the View menu is not drawn"
shot view-menu
xdotool key Escape
no_popup || fail "Escape left the View menu open"
menu_item 158
at 600 360
shot rotate-cw
shot_differs rotate-cw before-rotate "$CHART" "the rotation item did not turn the chart"
shot_differs rotate-cw before-rotate "$COURSE" "the course field still says north up" 20
menu_item 133
at 600 360
shot rotate-back
# Turned and turned back, the picture is the first one again to a pixel's rounding at the coast.
turned_back() {
  awk -v b="$(moved before-rotate "$(sx 100)" "$(sy 100)" rotate-back "$(sx 100)" "$(sy 100)" $((CW - 200)) 400)" \
    'BEGIN { exit !(b < 0.03) }'
}
recheck rotate-back turned_back
turned=$(moved before-rotate "$(sx 100)" "$(sy 100)" rotate-cw "$(sx 100)" "$(sy 100)" $((CW - 200)) 400)
back=$(moved before-rotate "$(sx 100)" "$(sy 100)" rotate-back "$(sx 100)" "$(sy 100)" $((CW - 200)) 400)
echo "$GUI_NAME: rotation: turned $turned, turned back $back"
awk -v t="$turned" -v b="$back" 'BEGIN { exit !(t > 0.08 && b < 0.03) }' ||
  fail "the rotation items did not turn the chart and back (turned $turned, back $back)"

# A double click off the centre: the point clicked becomes the centre of the chart.
# The point is on the coast, left of the centre.
at 300 300
shot before-dclick
xdotool click --repeat 2 --delay 80 1
shot after-dclick
expect_moved before-dclick after-dclick "$(sx 200)" "$(sy 225)" 200 150 $((CW / 2 - 300)) $((CH / 2 - 300)) "double click"
shot_differs after-dclick before-dclick "$POS" "the position fields did not follow the centring" 20
stop pointer

# ---- "MF" 0x2000: the wheel pans 50 pixels a step instead of zooming ----
start wheelpan 8192
at 500 300
shot pan-start
xdotool click 4
shot pan-up
expect_moved pan-start pan-up "$(sx 300)" "$(sy 150)" 400 300 0 50 "wheel up"
[ "$(pixels pan-up pan-start "$SB")" -lt 20 ] || fail "the wheel zoomed with MF 0x2000"
shot_differs pan-up pan-start "$POS" "the position fields did not follow the wheel pan" 20
xdotool click 5 click 5
shot pan-down
expect_moved pan-up pan-down "$(sx 300)" "$(sy 150)" 400 300 0 -100 "wheel down twice"
stop wheelpan
kill "$WM" 2>/dev/null
echo "gui_pointer: ok"
