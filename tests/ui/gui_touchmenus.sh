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
mkdir -p "$SHOTS"
if [ -z "${NV_GUI_INNER:-}" ]; then
  export NV_GUI_INNER=1
  exec xvfb-run -a -s "-screen 0 1280x800x24" /bin/bash "$0" "$NV" "$SHOTS"
fi

fail() { echo "gui_touchmenus: $*" >&2; [ -n "${PID:-}" ] && kill -9 "$PID" 2>/dev/null; kill "$WM" 2>/dev/null; exit 1; }
wait_window() {
  local i id
  for i in $(seq 1 "$2"); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1)
    if [ -n "$id" ]; then echo "$id"; return 0; fi
    sleep 0.1
  done
  return 1
}
shot() { sleep 0.6; import -window root "$SHOTS/$1.png"; }
mean() { convert "$SHOTS/$1.png" -crop "$2" -format '%[fx:mean]' info:; }
# A menu's background is the palette's light menu colour (day) against the darker chart.
lighter() {  # shot-with shot-without crop what
  local a b
  a=$(mean "$1" "$3"); b=$(mean "$2" "$3")
  awk -v a="$a" -v b="$b" 'BEGIN { exit !(a > b + 0.15) }' || fail "$4 (mean $a against $b)"
}
same() {  # shot-a shot-b crop what
  local a b
  a=$(mean "$1" "$3"); b=$(mean "$2" "$3")
  awk -v a="$a" -v b="$b" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(d < 0.03) }' || fail "$4 (mean $a against $b)"
}

export HOME=$(mktemp -d)
export NO_AT_BRIDGE=1
SUPP=$(mktemp)
printf 'leak:libfontconfig.so\nleak:libdbus-1.so\nleak:libglib-2.0.so\n' >"$SUPP"
export LSAN_OPTIONS="suppressions=$SUPP${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
trap 'rm -rf "$HOME" "$SUPP"' EXIT
openbox >/dev/null 2>&1 &
WM=$!
sleep 1
XML=$HOME/.Meridel/nautiva.xml
# ---- uicmds: the chart starts below the main window's menu bar ----
# Rows of the bar's light colour from the client area's top (screen y 20) down to the chart at x 600.
bar_height() {
  local y
  for y in $(seq 20 90); do
    if [ "$(convert "$1" -format "%[fx:int(255*p{600,$y}.r)]" info:)" -lt 200 ]; then echo $((y - 20)); return; fi
  done
  echo 0
}
measure_bar() { [ -n "${BAR:-}" ] && return; import -window root "$SHOTS/menubar.png"; BAR=$(bar_height "$SHOTS/menubar.png"); }
# ---- end uicmds ----

# First start: accept the agreement, then quit, so that the settings file exists.
"$NV" >"$SHOTS/start.log" 2>&1 &
PID=$!
DLG=$(wait_window '^Software License Agreement$' 900) || fail "no agreement dialog"
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$DLG")"
xdotool mousemove --window "$DLG" 40 $((HEIGHT - 28)) click 1
wait_window '^Nautiva KT$' 900 >/dev/null || fail "no main window"
sleep 1
kill -USR1 "$PID"
wait "$PID" || fail "first Quit failed"
CF=$(sed -n 's/.*<CNautiva>.*//; s/.*<CF value="\([0-9]*\)".*/\1/p' "$XML" | head -1)
[ -n "$CF" ] || fail "no CF in $XML"
ON=$(( CF & ~0x1100 ))  # information overlay and touch buttons on

start() {  # name palette
  sed -i "0,/<CF value=\"[0-9]*\"/s//<CF value=\"$ON\"/" "$XML"
  sed -i "s/<PA value=\"[0-2]\"/<PA value=\"$2\"/" "$XML"
  sed -i 's|<WP [^>]*/>|<WP x="20" y="20" w="1100" h="700" max="0" fs="0"/>|' "$XML"
  "$NV" >"$SHOTS/$1.log" 2>&1 &
  PID=$!
  MAIN=$(wait_window '^Nautiva KT$' 900) || fail "no main window for $1"
  for i in $(seq 1 100); do
    xdotool search --onlyvisible --name '^Nautiva starting$' >/dev/null 2>&1 || break
    sleep 0.1
  done
  sleep 1
  measure_bar  # uicmds
}
stop() {
  kill -USR1 "$PID"
  wait "$PID" || fail "Quit failed after $1"
  PID=
}
# Screen point of a window point: openbox puts the client area at (1, 20) for this rectangle.
at() { xdotool mousemove --window "$MAIN" "$1" "$(($2 + BAR))"; sleep 0.3; }  # uicmds: below the bar
click_at() { at "$1" "$2"; xdotool click 1; sleep 0.5; }
# The crop of a menu's first lines opened at window point (x, y).
menu_crop() { echo "120x40+$(($1 + 1 + 20))+$(($2 + 20 + BAR + 12))"; }  # uicmds: + BAR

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
xdotool key Escape
shot menu2-after-escape
lighter menu2-after-escape chart-day "$(menu_crop 400 300)" "Escape in the zoom menu closed the popup too"
xdotool key q
shot menu2-qroutes4
xdotool key Escape
xdotool key n
shot menu2-nav3
xdotool key Escape
xdotool key Prior Down Down Return   # first line, then Quick Routes, Go To: open the go-to menu
shot menu2-goto6
xdotool key Escape
sleep 0.3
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
  sleep 0.3
}
button button-qroutes4 328
button button-misc5 378
click_at $COLX 28   # the navigation set
shot buttons-nav-day
button button-nav3 78
button button-goto6 128
button button-ship7 178
# Right button at the bottom-right corner: the popup opens up and to the left, inside the window.
at 1080 $((660 - BAR))  # uicmds: the chart ends where it did, BAR rows shorter
xdotool click 3
shot menu2-corner
lighter menu2-corner chart-day "100x30+$((1080 - 140))+$((20 + 640))" "the corner popup is not inside the window"
xdotool key Escape
# A press on a zoom slice dragged down the stack and released over another slice sets that
# level: the scale bar shows another scale.
at 22 130
xdotool mousedown 1
for y in 135 140 145 150 155 160 165; do at 22 "$y"; done
shot zoom-drag-day
xdotool mouseup 1
sleep 1
at 400 300
shot zoom-released-day
A=$(mean buttons-nav-day "300x14+10+673"); B=$(mean zoom-released-day "300x14+10+673")
awk -v a="$A" -v b="$B" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(d > 0.002) }' || fail "the slice release did not change the scale ($A, $B)"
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
xdotool click 3
shot menu2-popup-night
xdotool key Escape
stop night
kill "$WM" 2>/dev/null
echo "gui_touchmenus: all steps passed; screenshots in $SHOTS"
exit 0
