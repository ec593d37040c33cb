#!/bin/bash
# Starts the program under Xvfb with openbox and a loopback GRIB service: the GRIB window opened
# from the main window's File menu; a forecast of three steps made by ecCodes loaded through "Load"
# and its file dialog; the steps stepped forward and back with the window's list and with the
# chart's GRIB bar (commands 232 and 233), whose time label follows; wind and pressure switched
# off and on and the wind unit changed on the Options page (kept in the settings); the pointer
# over the chart; on the Download page the catalogue from the service, an area selected on the
# chart, downloaded, saved in "grib" of the settings folder, listed and loaded; a reply whose
# forecast is cut, and one padded with zeros, refused with a message, the saved file and the steps
# kept. Screenshots of the pages and of the chart.
# usage: gui_grib.sh NAUTIVA [SHOT_DIR]
set -u
NV=$1
SHOTS=${2:-$(mktemp -d)}
GUI_NAME=gui_grib
. "$(dirname "$0")/guirig.sh"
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
for i in $(seq 1 100); do
  (echo >"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null && break
  sleep 0.1
done
# The service's host in the settings.
sed -i "s|<GRIB |<GRIB host=\"127.0.0.1:$PORT\" |" "$XML"
grep -q "<GRIB host=" "$XML" || fail "no GRIB record in $XML"

# The chart over the forecast's area.
sed -i "s|<LL [^>]*/>|<LL x=\"-5\" y=\"44.5\"/>|; s|<SC value=\"[0-9]*\"|<SC value=\"13\"|" "$XML"
launch grib
# The GRIB window's place, and a point in it as screen "X Y".
GX=740
GY=60
wp() { echo "$((GX + $1)) $((GY + $2))"; }
# Whether a crop of two shots differs by more than t / by less than t (mean difference).
changed() { awk -v d="$(differ "$1" "$2" "$3")" -v t="${4:-0.02}" 'BEGIN { exit !(d > t) }'; }
alike() { awk -v d="$(differ "$1" "$2" "$3")" -v t="${4:-0.0005}" 'BEGIN { exit !(d < t) }'; }
# File, then its "Grib Manager" entry.
xdotool windowactivate --sync "$MAIN" >/dev/null 2>&1
xdotool mousemove 20 32 click 1
sleep 0.6
shot menu-file
xdotool mousemove 76 107 click 1
GW=$(wait_window "^Grib Manager$" 100) || fail "no GRIB window"
sleep 1
xdotool windowmove --sync "$GW" $GX $GY >/dev/null 2>&1
sleep 1
shot weather-empty

# Load: the file dialog, the path typed.
xdotool mousemove $(wp 54 504) click 1
FD=$(wait_window '^Load GRIB File$' 100) || fail "no file dialog"
sleep 0.5
xdotool key --clearmodifiers ctrl+l
sleep 0.3
xdotool type --delay 20 "$FX"
xdotool key Return
sleep 1
shot weather-loaded
recheck weather-loaded changed weather-loaded weather-empty "336x70+$((GX + 12))+$((GY + 92))" 0.05 || fail "no steps listed after Load"

# The chart's GRIB bar: back, the step's time, forward.
BACK="413 643"
FWD="642 643"
LABEL="170x34+442+626"
ROWS="336x70+$((GX + 12))+$((GY + 92))"
press() { xdotool mousemove $1 click 1; sleep 0.6; }
# Waits up to a minute for no window named $1.
gone() {
  local i
  for i in $(seq 1 600); do
    xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  return 1
}
press "$(wp 60 126)"
shot step2
recheck step2 changed step2 weather-loaded "$LABEL" 0.002 || fail "the second row did not change the bar's time"
recheck step2 changed step2 weather-loaded "$ROWS" 0.01 || fail "the second row was not selected"
press "$FWD"
shot step3
recheck step3 changed step3 step2 "$LABEL" 0.002 || fail "forward on the bar did not change the time"
recheck step3 changed step3 step2 "$ROWS" 0.01 || fail "forward on the bar did not select the next row"
press "$FWD"
shot step-wrap
recheck step-wrap alike step-wrap weather-loaded "$LABEL" || fail "forward from the last step did not wrap to the first"
press "$BACK"
shot step-back
recheck step-back alike step-back step3 "$LABEL" || fail "back from the first step did not wrap to the last"
recheck step-back alike step-back step3 "$ROWS" || fail "back did not select the last row"
press "$BACK"
shot step-back2
recheck step-back2 alike step-back2 step2 "$LABEL" || fail "back did not return to the second step"

# Options: wind and pressure off, pressure on again; the wind unit one entry down (MPH).
LAYERS="300x60+$((GX + 14))+$((GY + 88))"
press "$(wp 137 43)"
shot options
press "$(wp 26 97)"
press "$(wp 26 123)"
shot layers-off
recheck layers-off changed layers-off options "$LAYERS" 0.002 || fail "the wind and pressure boxes did not clear"
press "$(wp 26 123)"
shot layers-pressure
recheck layers-pressure changed layers-pressure layers-off "$LAYERS" 0.001 || fail "the pressure box did not set again"
press "$(wp 190 312)"
xdotool key Down Return
sleep 0.8
shot wind-unit
recheck wind-unit changed wind-unit layers-pressure "120x40+$((GX + 150))+$((GY + 292))" 0.005 || fail "the wind unit did not change"

# The pointer over the chart (no values are decoded yet: the labels stay, the program answers).
xdotool mousemove 300 300
sleep 0.5
xdotool mousemove 320 310
sleep 0.5
kill -0 "$PID" 2>/dev/null || fail "the program ended with the pointer over the chart"

# The steps cleared; the bar goes.
press "$(wp 57 43)"
press "$(wp 149 504)"
shot cleared
recheck cleared changed cleared weather-loaded "$ROWS" 0.05 || fail "Clear left the steps listed"
recheck cleared changed cleared weather-loaded "$LABEL" 0.01 || fail "Clear left the GRIB bar"

# Download: the catalogue's model, an area drawn on the chart, the reply saved in the settings
# folder's "grib", listed, loaded.
press "$(wp 227 43)"
gone 'GRIB Catalog Download' || fail "the catalogue fetch did not end"
shot download
recheck download changed download cleared "300x40+$((GX + 60))+$((GY + 90))" 0.01 || fail "no model from the catalogue"
press "$(wp 293 258)"
xdotool mousemove 150 200 click 1
sleep 0.5
xdotool mousemove 450 450
sleep 0.5
shot selecting
xdotool click 1
sleep 0.8
shot selected
recheck selected changed selected download "140x80+$((GX + 100))+$((GY + 260))" 0.005 || fail "the area boxes did not take the selection"
press "$(wp 297 302)"
SAVED=$HOME/.Meridel/grib/gfs_area.grb
for i in $(seq 1 600); do
  [ -s "$SAVED" ] && break
  sleep 0.1
done
[ -s "$SAVED" ] || fail "no gfs_area.grb in $HOME/.Meridel/grib ($(ls "$HOME/.Meridel/grib" 2>&1))"
gone 'GRIB Download' || fail "the download's progress stayed"
cmp -s "$SAVED" "$FX" || fail "the saved forecast differs from the service's reply"
ls "$HOME/.Meridel/grib" | grep -q '\.tmp$' && fail "a temporary file stayed in the download folder"
Q=$(cat "$SRV/last-query.txt")
case "$Q" in
  *minX=*"&model=gfs&period=3&grid=1") ;;
  *) fail "unexpected request query: $Q" ;;
esac
sleep 1
shot downloaded
recheck downloaded changed downloaded selected "300x40+$((GX + 14))+$((GY + 362))" 0.005 || fail "the saved file is not listed"
press "$(wp 57 43)"
shot weather-downloaded
recheck weather-downloaded alike weather-downloaded weather-loaded "$ROWS" 0.01 || fail "the downloaded forecast's steps are not listed"
# Cleared again, then loaded from the saved files' list.
press "$(wp 149 504)"
press "$(wp 227 43)"
press "$(wp 59 455)"
press "$(wp 57 43)"
shot weather-saved
recheck weather-saved alike weather-saved weather-loaded "$ROWS" 0.01 || fail "the saved file's steps are not listed after its Load"
# A reply the download refuses: its message, and the saved file as it was, no temporary file.
refused() {  # shot what
  press "$(wp 227 43)"
  press "$(wp 297 302)"
  MSG=$(wait_window '^GRIB Download Error$' 600) || fail "no message for $2"
  drawn "$1" "$MSG"
  xdotool windowactivate --sync "$MSG" >/dev/null 2>&1
  xdotool key Return
  gone 'GRIB Download Error' || fail "the message for $2 stayed"
  cmp -s "$SAVED" "$FX" || fail "$2 replaced the saved forecast"
  ls "$HOME/.Meridel/grib" | grep -q '\.tmp$' && fail "$2 left a temporary file"
}
# A reply whose forecast is cut; one of the forecast and then a MiB of zeros (more than the
# padding a GRIB file may have), refused as it arrives. The listed steps stay as they were.
head -c $(( $(stat -c %s "$FX") - 100 )) "$FX" >"$SRV/reply.grb"
refused cut-reply "a cut reply"
{ cat "$FX"; head -c 1048576 /dev/zero; } >"$SRV/reply.grb"
refused zeros-reply "a reply padded with zeros"
press "$(wp 57 43)"
shot weather-after-cut
recheck weather-after-cut alike weather-after-cut weather-loaded "$ROWS" 0.01 || fail "the steps changed after a cut reply"
press "$(wp 309 43)"
shot info
kill -USR1 "$PID"
wait "$PID" || fail "Quit failed"
PID=
# The layers and the unit are kept in the settings: wind hidden (1), MPH (2).
grep -q '<GRIB [^>]*f="1"' "$XML" || fail "the hidden layers were not kept: $(grep -o '<GRIB [^>]*>' "$XML")"
grep -q '<ENV_UNITS [^>]*WSU="2"' "$XML" || fail "the wind unit was not kept: $(grep -o '<ENV_UNITS [^>]*>' "$XML")"
kill "$WM" 2>/dev/null
echo "$GUI_NAME: ok"
