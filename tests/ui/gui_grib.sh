#!/bin/bash
# Starts the program under Xvfb with openbox and a loopback GRIB service: the GRIB window opened
# by the File menu's "Grib Manager" (reached by the letters of their labels) and placed; a
# forecast of three steps made by ecCodes loaded through "Load" and the toolkit's file dialog; the
# steps stepped forward and back with the chart's GRIB bar (commands 232 and 233), whose time
# label and the window's row follow, wrapping at both ends; the pointer over the chart; Clear
# takes the bar off the chart; on the Download page the catalogue from the service, an area drawn
# on the chart, downloaded, saved in "grib" of the settings folder and listed. Screenshots of the
# pages and of the chart. The window's own decisions (layers, units, the request made of its
# choices, refused areas and replies, the saved files' list) are tested in process
# (test_ui_gribwindow).
# usage: gui_grib.sh NAUTIVA [SHOT_DIR]
set -u
NV=$1
SHOTS=${2:-$(mktemp -d)}
GUI_NAME=gui_grib
. "$(dirname "$0")/guirig.sh"
. "$(dirname "$0")/guisteps.sh"
TOOLS=$(cd "$(dirname "$0")/../tools" && pwd)

# The forecast, made while the program starts the first time.
FX=$HOME/forecast.grb
bash "$TOOLS/mkgrib.sh" "$FX" >/dev/null &
MKGRIB=$!
first_start
wait "$MKGRIB" || fail "cannot make the GRIB fixture"

# The service answering with the forecast.
SRV=$HOME/service
mkdir -p "$SRV"
cp "$FX" "$SRV/reply.grb"
PORT=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$SRV/list.xml" <<EOF
<?xml version="1.0"?>
<grib_list>
 <grib><name>Loopback GFS</name><mname>gfs</mname><url>http://127.0.0.1:$PORT/gribdl/ok/gfs_area.grb?</url>
  <p k="3" v="3 days"/><p k="7" v="7 days"/><g k="1" v="1.0 deg"/><g k="05" v="0.5 deg"/></grib>
</grib_list>
EOF
python3 "$TOOLS/httpserver.py" "$PORT" "$SRV" >"$SHOTS/server.log" 2>&1 &
SERVER=$!
trap 'kill $SERVER 2>/dev/null; rm -rf "$HOME" "$SUPP"' EXIT
serving() { (echo >"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null; }
poll 10 serving
# The service's host in the settings.
sed -i "s|<GRIB |<GRIB host=\"127.0.0.1:$PORT\" |" "$XML"
grep -q "<GRIB host=" "$XML" || fail "no GRIB record in $XML"

# The chart over the forecast's area.
sed -i "s|<LL [^>]*/>|<LL x=\"-5\" y=\"44.5\"/>|; s|<SC value=\"[0-9]*\"|<SC value=\"13\"|" "$XML"
launch grib
measure_bar
# The chart's place on the screen: below the menu bar, the client area's width.
eval "$(client_place "$MAIN")"
CX=$X CY=$((Y + BAR)) CW=$WIDTH CH=$((HEIGHT - BAR))
# A point of the chart at fractions of its width and height, as screen "X Y".
on_chart() { awk -v x="$CX" -v y="$CY" -v w="$CW" -v h="$CH" -v fx="$1" -v fy="$2" 'BEGIN { printf "%d %d", x + w * fx, y + h * fy }'; }
# The GRIB bar at the chart's foot, laid out as the main window lays out its buttons for the
# chart's size: back, the step's time, forward, a margin apart. BACK and FWD are screen "X Y",
# LABEL the time's crop.
eval "$(awk -v x="$CX" -v y="$CY" -v w="$CW" -v h="$CH" 'BEGIN {
  l = w > h ? w : h
  m = int(0.12 * l); if (m < 110) m = 110; if (m > 160) m = 160; m = int(m * 0.05 + 0.5)
  s = int(0.04 * l); if (s < 35) s = 35; if (s > 45) s = 45
  g = int(0.8 * s); top = h - 5 * m - g; x0 = int(w * 0.5 - (m + 3.5 * s))
  printf "BACK=\"%d %d\"; FWD=\"%d %d\"; LABEL=%dx%d+%d+%d\n", x + x0 + s / 2, y + top + g / 2,
    x + x0 + 2 * m + 5 * s + s / 2, y + top + g / 2, 4 * s - 6, g, x + x0 + s + m + 3, y + top
}')"
echo "chart ${CW}x$CH+$CX+$CY, GRIB bar: back $BACK, forward $FWD, time $LABEL" >"$SHOTS/places.txt"
# The GRIB window's place; a point in it as window "X Y" (negative: from its right or bottom).
GX=740
GY=60
wp() {
  local X Y WIDTH HEIGHT
  eval "$(client_place "$GW")"
  echo "$(($1 < 0 ? WIDTH + $1 : $1)) $(($2 < 0 ? HEIGHT + $2 : $2))"
}
press() { xdotool mousemove --window "$GW" $(wp "$@") click 1; }
on() { xdotool mousemove $1 click 1; }
# A click on a bar button a few pixels beside the last one: two clicks at one spot in quick
# succession would be a double click, which the bar takes as two steps.
SIDE=-8
bar() {
  SIDE=$((-SIDE))
  set -- $1
  xdotool mousemove $(($1 + SIDE)) "$2" click 1
}
# Whether a crop of two shots differs by more than t / by less than t (mean difference).
changed() { awk -v d="$(differ "$1" "$2" "$3")" -v t="${4:-0.02}" 'BEGIN { exit !(d > t) }'; }
same() { awk -v d="$(differ "$1" "$2" "$3")" -v t="${4:-0.0005}" 'BEGIN { exit !(d < t) }'; }
# Waits up to a minute for no window named $1.
gone_long() {
  poll 60 not_shown "^$1\$"
}
# The window's tabs along its top (their places follow their labels' widths); a page shown once
# the window's body changed and holds still.
TAB_WEATHER="53 25" TAB_DOWNLOAD="226 25" TAB_INFO="308 25"
page() { changes "$GW" "340x400+10+40" press $1 || fail "the page of the tab at $1 did not show"; }

# File, then its "Grib Manager" entry, by their letters.
xdotool windowactivate --sync "$MAIN" >/dev/null 2>&1
xdotool key --clearmodifiers alt+f
wait_popup "" >/dev/null || fail "Alt+F showed no File menu"
shot menu-file
xdotool key --clearmodifiers g
GW=$(wait_window "^Grib Manager$" 100) || fail "no GRIB window"
no_popup || fail "the File menu stayed"
xdotool windowmove --sync "$GW" $GX $GY >/dev/null 2>&1
drawn "$GW" || fail "the GRIB window is not drawn"
shot weather-empty
eval "$(client_place "$GW")"
ROWS="336x70+$((X + 12))+$((Y + 74))"

# Load: the file dialog, the path typed.
press 53 -67
FD=$(wait_window '^Load GRIB File$' 100) || fail "no file dialog"
drawn "$FD" || fail "the file dialog is not drawn"
xdotool key --clearmodifiers ctrl+l
xdotool type --delay 20 "$FX"
xdotool key Return
gone_long 'Load GRIB File' || fail "the file dialog stayed"
shot weather-loaded
recheck weather-loaded changed weather-loaded weather-empty "$ROWS" 0.05 || fail "no steps listed after Load"

# The chart's GRIB bar: forward twice, forward again wraps to the first step; back wraps to the
# last, back again to the second. The bar's time and the window's row follow each.
bar "$FWD"
shot step2
recheck step2 changed step2 weather-loaded "$LABEL" 0.002 || fail "forward on the bar did not change the time"
recheck step2 changed step2 weather-loaded "$ROWS" 0.01 || fail "forward on the bar did not select the second row"
bar "$FWD"
shot step3
recheck step3 changed step3 step2 "$LABEL" 0.002 || fail "forward on the bar did not change the time again"
recheck step3 changed step3 step2 "$ROWS" 0.01 || fail "forward on the bar did not select the next row"
bar "$FWD"
shot step-wrap
recheck step-wrap same step-wrap weather-loaded "$LABEL" || fail "forward from the last step did not wrap to the first"
bar "$BACK"
shot step-back
recheck step-back same step-back step3 "$LABEL" || fail "back from the first step did not wrap to the last"
recheck step-back same step-back step3 "$ROWS" || fail "back did not select the last row"
bar "$BACK"
shot step-back2
recheck step-back2 same step-back2 step2 "$LABEL" || fail "back did not return to the second step"

# The pointer over the chart (no values are decoded yet: the labels stay, the program answers).
xdotool mousemove --sync $(on_chart 0.27 0.43)
xdotool mousemove --sync $(on_chart 0.29 0.45)
steady "$MAIN" "${CW}x$CH+0+$BAR" || fail "the chart did not hold still with the pointer over it"
kill -0 "$PID" 2>/dev/null || fail "the program ended with the pointer over the chart"

# The steps cleared; the bar goes.
press 148 -67
shot cleared
recheck cleared changed cleared weather-loaded "$ROWS" 0.05 || fail "Clear left the steps listed"
recheck cleared changed cleared weather-loaded "$LABEL" 0.01 || fail "Clear left the GRIB bar"

# Download: the catalogue's model, an area drawn on the chart (Select, then two corners), the
# reply saved in the settings folder's "grib" and listed.
page "$TAB_DOWNLOAD"
gone_long 'GRIB Catalog Download' || fail "the catalogue fetch did not end"
shot download
recheck download changed download cleared "300x40+$((X + 60))+$((Y + 72))" 0.01 || fail "no model from the catalogue"
press -66 240
on "$(on_chart 0.14 0.24)"
xdotool mousemove --sync $(on_chart 0.41 0.63)
shot selecting
xdotool click 1
shot selected
recheck selected changed selected download "140x80+$((X + 100))+$((Y + 242))" 0.005 || fail "the area boxes did not take the selection"
press -66 284
SAVED=$HOME/.Meridel/grib/gfs_area.grb
poll 60 test -s "$SAVED"
[ -s "$SAVED" ] || fail "no gfs_area.grb in $HOME/.Meridel/grib ($(ls "$HOME/.Meridel/grib" 2>&1))"
gone_long 'GRIB Download' || fail "the download's progress stayed"
cmp -s "$SAVED" "$FX" || fail "the saved forecast differs from the service's reply"
ls "$HOME/.Meridel/grib" | grep -q '\.tmp$' && fail "a temporary file stayed in the download folder"
Q=$(cat "$SRV/last-query.txt")
case "$Q" in
  *minX=*"&model=gfs&period=3&grid=1") ;;
  *) fail "unexpected request query: $Q" ;;
esac
shot downloaded
recheck downloaded changed downloaded selected "300x40+$((X + 14))+$((Y + 344))" 0.005 || fail "the saved file is not listed"
page "$TAB_WEATHER"
shot weather-downloaded
recheck weather-downloaded same weather-downloaded weather-loaded "$ROWS" 0.01 || fail "the downloaded forecast's steps are not listed"
page "$TAB_INFO"
shot info
kill -USR1 "$PID"
wait "$PID" || fail "Quit failed"
PID=
kill "$WM" 2>/dev/null
echo "$GUI_NAME: ok"
