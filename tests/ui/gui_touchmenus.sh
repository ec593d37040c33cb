#!/bin/bash
# Starts the program under Xvfb with openbox, the touch overlay on: the chart with its zoom control,
# touch buttons and labels in the day and night palettes, and each of the seven touch menus opened
# at the pointer (the chart popup by the right button, the others by the touch buttons or one level
# deeper from the popup); a screenshot of each, with checks that the menu appeared where the pointer
# was, that Escape closes only the top menu, and that a menu at the screen's corner stays on screen.
# usage: gui_touchmenus.sh NAUTIVA [SHOT_DIR]
set -u
NV=$1
SHOTS=${2:-$(mktemp -d)}
GUI_NAME=gui_touchmenus
. "$(dirname "$0")/guirig.sh"
. "$(dirname "$0")/guisteps.sh"
# A menu or button set shows as a clear change of the crop against the chart alone.
changed() { awk -v d="$(differ "$1" "$2" "$3")" 'BEGIN { exit !(d > 0.08) }'; }
lighter() {  # shot-with shot-without crop what
  recheck "$1" changed "$1" "$2" "$3" || fail "$4 (difference $(differ "$1" "$2" "$3"))"
}
near_mean() {
  awk -v a="$(mean "$1" "$3")" -v b="$(mean "$2" "$3")" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(d < 0.03) }'
}
same() {  # shot-a shot-b crop what
  recheck "$1" near_mean "$1" "$2" "$3" || fail "$4 (mean $(mean "$1" "$3") against $(mean "$2" "$3"))"
}

first_start
ON=$(( CF & ~0x1100 ))  # information overlay and touch buttons on

start() {  # name palette
  sed -i "0,/<CF value=\"[0-9]*\"/s//<CF value=\"$ON\"/" "$XML"
  sed -i "s/<PA value=\"[0-2]\"/<PA value=\"$2\"/" "$XML"
  # Open sea far from land: the chart is one even colour behind the controls.
  sed -i 's|<LL [^>]*/>|<LL x="-130.000000" y="-40.000000"/>|; s|<SC value="[0-9]*"|<SC value="13"|' "$XML"
  launch "$1"
  measure_bar
}
stop() {
  kill -USR1 "$PID"
  wait "$PID" || fail "Quit failed after $1"
  PID=
}
# Screen point of a window point: openbox puts the client area at (1, 20) for this rectangle. Input
# is handled in order: a click or key after a move needs no pause between them.
at() { xdotool mousemove --window "$MAIN" "$1" "$(($2 + BAR))"; }  # below the bar
click_at() { at "$1" "$2"; xdotool click 1; }
# Runs a command, then waits until the part of the screen of the chart popup at window point
# (400, 300) and its sub-menus one level deeper has changed and holds still.
menus_change() { changes root "400x420+380+$((20 + BAR + 280))" "$@" || fail "the menus did not change after: $*"; }
# The crop of a menu's first lines opened at window point (x, y).
menu_crop() { echo "120x40+$(($1 + 1 + 20))+$(($2 + 20 + BAR + 12))"; }  # + BAR

# ---- day palette ----
start day 0
at 400 300
shot chart-day
# The touch buttons: 32 at the top right steps the sets; the first set carries RT and Info.
COLX=1069
click_at $COLX 28
shot buttons-edit-day
lighter buttons-edit-day chart-day "60x250+$((COLX - 30 + 1))+$((20 + BAR + 80))" "the edit button set did not appear"

# Chart popup (menu 2) at the pointer, then each of its sub-menus one level deeper.
at 400 300
xdotool click 3
shot menu2-popup
lighter menu2-popup chart-day "$(menu_crop 400 300)" "no chart popup at the pointer"
xdotool key z
shot menu2-zoom1
lighter menu2-zoom1 chart-day "$(menu_crop 410 310)" "no zoom menu over the popup"
menus_change xdotool key Escape
shot menu2-after-escape
lighter menu2-after-escape chart-day "$(menu_crop 400 300)" "Escape in the zoom menu closed the popup too"
menus_change xdotool key q
shot menu2-qroutes4
xdotool key Escape
menus_change xdotool key n
shot menu2-nav3
xdotool key Escape
menus_change xdotool key Prior Down Down Return   # first line, then Quick Routes, Go To: open the go-to menu
shot menu2-goto6
xdotool key Escape
xdotool key Escape
shot menus-closed
same menus-closed chart-day "$(menu_crop 400 300)" "Escape twice left a menu open"

# The touch buttons open their menus at the button's centre, where the finger is; near the
# right edge a menu opens to the left of that point.
button() {  # name window-y
  click_at $COLX "$2"
  shot "$1"
  lighter "$1" chart-day "100x25+$((COLX - 200))+$((20 + BAR + $2 + 45))" "$1: no menu left of the button"
  xdotool key Escape
}
button button-qroutes4 328
button button-misc5 378
click_at $COLX 28   # the navigation set
shot buttons-nav-day
button button-nav3 78
button button-goto6 128
button button-ship7 178
# Right button at the bottom-right corner: the popup opens up and to the left, inside the window.
at 1080 $((660 - BAR))  # the chart ends where it did, BAR rows shorter
xdotool click 3
shot menu2-corner
lighter menu2-corner chart-day "100x30+$((1080 - 140))+$((20 + 640))" "the corner popup is not inside the window"
xdotool key Escape
# A press on a zoom slice dragged down the stack and released over another slice sets that
# level: the scale bar shows another scale. Each step passes at least one slice: the pressed slice
# follows the pointer.
SLICES=30x200+8+110
at 22 130
changes root "$SLICES" xdotool mousedown 1 || fail "the press drew no zoom slice pressed"
for y in 142 154 165; do
  changes root "$SLICES" at 22 "$y" || fail "the pressed slice did not follow the pointer to $y"
done
shot zoom-drag-day
xdotool mouseup 1
at 400 300
shot zoom-released-day
other_scale() {
  awk -v a="$(mean buttons-nav-day "300x14+10+673")" -v b="$(mean zoom-released-day "300x14+10+673")" \
    'BEGIN { d = a - b; if (d < 0) d = -d; exit !(d > 0.002) }'
}
recheck zoom-released-day other_scale ||
  fail "the slice release did not change the scale ($(mean buttons-nav-day "300x14+10+673"), $(mean zoom-released-day "300x14+10+673"))"
# ... and the slice pressed after the release is the one the pointer was over.
convert "$SHOTS/zoom-drag-day.png" -crop "$SLICES" +repage "$SHOTS/slices-drag.png"
convert "$SHOTS/zoom-released-day.png" -crop "$SLICES" +repage "$SHOTS/slices-released.png"
PX=$(compare -metric AE -fuzz 10% "$SHOTS/slices-drag.png" "$SHOTS/slices-released.png" null: 2>&1)
[ "${PX%%.*}" -lt 20 ] 2>/dev/null || fail "another slice is pressed after the release ($PX pixels differ)"
stop day

# ---- night palette: the chart, buttons and a menu in the night colours ----
start night 1
at 400 300
shot chart-night
click_at $COLX 28
at 400 300
shot buttons-edit-night
D=$(mean buttons-edit-day "800x400+100+100"); N=$(mean buttons-edit-night "800x400+100+100")
awk -v d="$D" -v n="$N" 'BEGIN { exit !(d > n) }' || fail "night ($N) not darker than day ($D)"
menus_change xdotool click 3
shot menu2-popup-night
xdotool key Escape
stop night
kill "$WM" 2>/dev/null
echo "gui_touchmenus: all steps passed; screenshots in $SHOTS"
exit 0
