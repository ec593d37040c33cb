#!/bin/bash
# The route manager and the AIS list under Xvfb with openbox. Routes page: opened from Routes >
# Route Manager, "+" adds a route and typing renames it; the mouse builds it on the chart; "Load"
# imports a GPX file gpsbabel wrote from a CSV file and lists its route; "Save" exports it and
# gpsbabel reads the same points back; saving over it asks first, an export that cannot be written
# is reported; both routes exported, deleted and loaded again, the routes file saved at Ctrl+W holds
# the same routes. A routes file that cannot be written shows "Error saving route data - changes
# will be lost". AIS list: targets replayed through a file port are listed. The windows' own
# decisions (tags, sorts, tracks, upload, the AIS list's order, details and activation) are tested
# in process (test_ui_navwindows). Screenshots of the pages and the list.
# usage: gui_routemgr.sh NAUTIVA [SHOT_DIR]
set -u
NV=$1
SHOTS=${2:-$(mktemp -d)}
GUI_NAME=gui_routemgr
. "$(dirname "$0")/guirig.sh"
. "$(dirname "$0")/guisteps.sh"
GPX=$(dirname "$NV")/tools/gpx/nv-gpx
[ -x "$GPX" ] || fail "no nv-gpx beside $NV"
command -v gpsbabel >/dev/null || fail "no gpsbabel"
TOOLS=$(cd "$(dirname "$0")/../tools" && pwd)
W=$HOME/work
mkdir -p "$W"

first_start
# The chart on the Baltic at 54N 10E, where the own ship and the AIS targets are.
sed -i 's|<LL [^>]*/>|<LL x="10.000000" y="54.000000"/>|; s|<SC value="[0-9]*"|<SC value="12"|' "$XML"
ON=$(( CF & ~0x1100 ))  # information overlay and touch buttons on: the edit buttons build a route
sed -i "0,/<CF value=\"[0-9]*\"/s//<CF value=\"$ON\"/" "$XML"

# ---- the feeds: a route and a track from CSV through gpsbabel; the own ship and three targets ----
cat >"$W/x.csv" <<'CSV'
name,lat,lon
KIEL01,54.3301230,10.1502340
BUOY02,54.4123450,10.3456780
FEHM03,54.5012340,11.0987650
CSV
gpsbabel -i unicsv -f "$W/x.csv" -x transform,rte=wpt,del -o gpx,gpxver=1.1 -F "$W/x.gpx" || fail "gpsbabel wrote no route file"
gpsbabel -i unicsv -f "$W/x.csv" -o gpx,gpxver=1.1 -F "$W/w.gpx" || fail "gpsbabel wrote no waypoint file"
cat >"$W/t.csv" <<'CSV'
name,lat,lon,date,time
T1,54.1000000,10.1000000,2026/06/01,10:00:00
T2,54.1100000,10.1200000,2026/06/01,10:10:00
T3,54.1200000,10.1500000,2026/06/01,10:20:00
CSV
gpsbabel -i unicsv -f "$W/t.csv" -x transform,trk=wpt,del -o gpx,gpxver=1.1 -F "$W/t.gpx" || fail "gpsbabel wrote no track file"
FEED=$HOME/ais.nmea
python3 - "$FEED" "$TOOLS" <<'PY'
import sys
sys.path.insert(0, sys.argv[2])
from ais_peer import u, text, sentences, sentence

def pos(mmsi, lat, lon, sog, cog):
    b = u(1, 6) + u(0, 2) + u(mmsi, 30) + u(0, 4) + u(0, 8) + u(int(sog * 10), 10) + u(1, 1)
    b += u(int(round(lon * 600000)), 28) + u(int(round(lat * 600000)), 27) + u(int(cog * 10), 12)
    b += u(511, 9) + u(0, 6) + u(0, 2) + u(0, 3) + u(0, 1) + u(0, 19)
    return sentences(b, 0, "A")

def static(mmsi, name, a, b_):
    b = u(5, 6) + u(0, 2) + u(mmsi, 30) + u(0, 2) + u(0, 30) + text("CALL", 7) + text(name, 20) + u(70, 8)
    b += u(a, 9) + u(b_, 9) + u(5, 6) + u(5, 6) + u(1, 4) + u(0, 4) + u(0, 5) + u(24, 5) + u(60, 6)
    b += u(0, 8) + text("", 20) + u(0, 1) + u(0, 1)
    return sentences(b, 1, "A")

def rmc():
    body = "GPRMC,120000,A,5400.000,N,01000.000,E,0.0,0.0,010626,,"
    return ["$" + sentence(body)[1:]]

lines = []
for _ in range(4):
    lines += rmc()
    lines += pos(211000001, 54.002, 10.0, 0.0, 0.0) + static(211000001, "CLOSE", 20, 10)
    lines += pos(211000002, 54.08, 10.05, 12.0, 270.0) + static(211000002, "PASSER", 100, 20)
    lines += pos(211000003, 54.4, 10.6, 5.0, 0.0) + static(211000003, "FAR AWAY", 50, 10)
open(sys.argv[1], "w").write("\r\n".join(lines) + "\r\n")
PY
add_file_port "$FEED" 20

launch routemgr
ROUTES=$HOME/.Meridel/zqroutes.dat
TRACKS=$HOME/.Meridel/zqtracks.dat

# A click at x y within the route manager; then until its picture holds still.
in_rm() {
  changes "$RM" "$RMCROP" xdotool mousemove --window "$RM" "$1" "$2" click "${3:-1}" || steady "$RM" "$RMCROP"
}
# A click on a button that opens a dialog (the next step waits for it).
press() { xdotool mousemove --window "$RM" "$1" "$2" click 1; }
# Types a path into the file dialog over whatever it shows, and Return.
type_path() {  # title path
  local d X Y WIDTH HEIGHT SCREEN WINDOW
  d=$(wait_window "^$1\$" 100) || fail "no \"$1\" dialog"
  drawn "$d" || fail "the \"$1\" dialog is not drawn"
  xdotool windowactivate --sync "$d" >/dev/null 2>&1
  eval "$(xdotool getwindowgeometry --shell "$d")"
  # Ctrl+L shows the location entry of an open dialog (a save dialog has it already).
  xdotool key --clearmodifiers ctrl+l
  steady "$d" "${WIDTH}x$HEIGHT+0+0" || fail "the \"$1\" dialog does not hold still"
  xdotool key --clearmodifiers ctrl+a
  xdotool type --delay 20 "$2"
  xdotool key Return
}
# Answers the file dialog with a path.
file_dialog() {  # title path
  type_path "$1" "$2"
  gone "^$1\$" || fail "the \"$1\" dialog did not close"
  steady "$RM" "$RMCROP" || fail "the route manager is not drawn after \"$1\""
}
# Answers "Confirm" with Yes.
confirm() {
  local d
  d=$(wait_window '^Confirm$' 50) || fail "no \"Confirm\" question"
  xdotool windowactivate --sync "$d" >/dev/null 2>&1
  xdotool key Return
  gone '^Confirm$' || fail "the question did not close"
  steady "$RM" "$RMCROP" || fail "the route manager is not drawn after the question"
}
open_rm() {
  local X Y WIDTH HEIGHT SCREEN WINDOW
  xdotool windowactivate --sync "$MAIN" >/dev/null 2>&1
  menu_choose Routes "Route Manager"
  RM=$(wait_window '^Route & Waypoint Manager$' 100) || fail "the Routes menu opened no route manager"
  eval "$(xdotool getwindowgeometry --shell "$RM")"
  RMCROP="${WIDTH}x$HEIGHT+0+0"
  drawn "$RM" || fail "the route manager is not drawn"
}
# Ctrl+W closes the window and saves the routes; their dump in SHOTS/name.json.
close_rm() {  # name
  xdotool windowactivate --sync "$RM" >/dev/null 2>&1
  xdotool key --clearmodifiers ctrl+w
  gone '^Route & Waypoint Manager$' || fail "Ctrl+W did not close the route manager"
  "$GPX" dump "$ROUTES" >"$SHOTS/$1.json" || fail "the routes file cannot be read after Ctrl+W ($1)"
  cat "$SHOTS/$1.json"
}
quit() {
  kill -USR1 "$PID"
  wait "$PID" || fail "Quit failed"
  PID=
}

# ---- routes page ----
open_rm
shot routes-open
in_rm 22 305            # "+"
in_rm 540 62            # the route name
xdotool key ctrl+a
changes "$RM" "$RMCROP" xdotool type --delay 30 "Harbour run" || fail "the typed name does not show"
shot routes-renamed
# A route built on the chart with the mouse, left of and above the route manager, in route edit
# mode on the touch buttons. There a dropped point stays selected and the next click appends a
# new end that follows the pointer until a click drops it: the first click starts the route with
# its end following, the second drops the end; each further point is appended with one click and
# dropped with a second a few pixels aside: beyond the double-click distance, so that no two clicks
# make a double click however soon they follow. Each click waits for the chart to show it. Leaving
# the mode keeps the last point (Escape would cancel it as a new point).
measure_bar
CHARTCROP="700x380+0+$BAR"  # the chart left of the touch buttons, in the main window
# A touch button of the edit set (main window point), once the chart shows the press.
btn() { changes "$MAIN" "1100x$((675 - BAR))+0+$BAR" xdotool mousemove --window "$MAIN" 1069 "$1" click 1 || fail "the touch button at $1 did nothing"; }
btn $((BAR + 28))        # the edit set of the touch buttons
btn 153                  # route edit mode
chart_click() {  # x y within the chart
  changes "$MAIN" "$CHARTCROP" xdotool mousemove --window "$MAIN" "$1" $((BAR + $2)) click 1 ||
    fail "a click at $1 $2 changed nothing on the chart"
}
chart_click 60 200
chart_click 200 150
for p in "150 60" "450 100"; do
  set -- $p
  chart_click "$1" "$2"          # appended, following the pointer
  chart_click $(($1 + 8)) "$2"   # dropped there
done
btn 153
shot mouse-route
press 647 305           # "Load"
file_dialog 'Select input file' "$W/x.gpx"
shot routes-loaded
close_rm routes-1
# Four points where the mouse dropped them, none doubled: three legs of some length.
python3 - "$SHOTS/routes-1.json" <<'PY' || fail "the route built with the mouse does not hold the four points clicked"
import json, sys
r = [json.loads(l) for l in open(sys.argv[1])]
r = [x for x in r if x.get("type") == "route" and x.get("name") == "Harbour run"]
sys.exit(0 if len(r) == 1 and r[0]["points"] == 4 and len(r[0]["legs"]) == 3 and
         all(l["distance"] > 1000 for l in r[0]["legs"]) else 1)
PY
open_rm
ROW0=59                 # the first route list row; one row is 23 pixels
row() { echo $((ROW0 + 23 * $1)); }
in_rm 60 "$(row 4)"     # the imported route, after the four quick routes and "[Route 1]"
shot routes-chosen
press 731 305           # "Save"
file_dialog 'Select output file' "$W/out.gpx"
[ -s "$W/out.gpx" ] || fail "Save wrote no GPX file"
cp "$W/out.gpx" "$SHOTS/out.gpx"
# The export holds a route: gpsbabel turns its points into waypoints to list them.
gpsbabel -i gpx -f "$W/out.gpx" -x transform,wpt=rte -o unicsv -F - >"$SHOTS/out.csv" || fail "gpsbabel cannot read the exported file"
# The program's route points are unnamed: the export names them RT<route>P<point> and keeps the
# imported name as the description.
python3 - "$W/x.csv" "$SHOTS/out.csv" <<'PY' || fail "the exported points differ from the imported ones"
import csv, re, sys
def pts(p):
    rows = list(csv.DictReader(open(p)))
    key = {k.lower()[:3]: k for k in rows[0]}
    return [(r[key["nam"]], r.get(key.get("des", ""), ""), float(r[key["lat"]]), float(r[key["lon"]])) for r in rows]
a, b = pts(sys.argv[1]), pts(sys.argv[2])
print("gui_routemgr: exported", b)
ok = len(a) == len(b) and all(re.fullmatch(r"RT[0-9]+P%d" % i, y[0]) and x[0] == y[1] and
                              abs(x[2] - y[2]) <= 1e-6 and abs(x[3] - y[3]) <= 1e-6
                              for i, (x, y) in enumerate(zip(a, b)))
sys.exit(0 if ok else 1)
PY
# Saving over the exported file asks first: the question keeps the dialog up; declined, the
# file stays as it was.
press 731 305
type_path 'Select output file' "$W/out.gpx"
# The question is a dialog of the file dialog's own: it takes the keyboard from it.
FDW=$(wait_window '^Select output file$' 50) || fail "the export replaced a file without asking"
poll 5 not_active "$FDW"
[ "$(xdotool getactivewindow 2>/dev/null)" != "$FDW" ] || fail "no question before replacing the file"
drawn "$(xdotool getactivewindow)" || fail "the question is not drawn"
shot replace-question
xdotool key Escape      # "Cancel" of the question
xdotool windowactivate --sync "$FDW" >/dev/null 2>&1
xdotool key Escape      # and of the dialog
gone '^Select output file$' || fail "the save dialog did not close"
cmp -s "$W/out.gpx" "$SHOTS/out.gpx" || fail "the declined export changed the file"
# An export that cannot be written is reported.
press 731 305
file_dialog 'Select output file' /proc/nv-routes.gpx
ERR=$(wait_window '^Route Manager Error$' 100) || fail "a failed export showed no error"
drawn "$ERR" || fail "the export error is not drawn"
shot export-error
xdotool windowactivate --sync "$ERR" >/dev/null 2>&1
xdotool key Return
gone '^Route Manager Error$' || fail "the error did not close"
press 47 305            # "-" on the selected route
confirm
shot routes-deleted
press 647 305           # "Load" the exported file again
file_dialog 'Select input file' "$W/out.gpx"
shot routes-reloaded
# The route built with the mouse, now first of the user routes: exported, deleted, loaded again.
in_rm 60 "$(row 4)"
press 731 305
file_dialog 'Select output file' "$W/mouse.gpx"
[ -s "$W/mouse.gpx" ] || fail "Save wrote no GPX file of the route built with the mouse"
press 47 305
confirm
press 647 305
file_dialog 'Select input file' "$W/mouse.gpx"
close_rm routes-2
grep -q '"name":"Harbour run","points":4,' "$SHOTS/routes-2.json" || fail "the typed route name or the points clicked were not saved"
python3 - "$SHOTS/routes-1.json" "$SHOTS/routes-2.json" <<'PY' || fail "the routes loaded again differ from the ones before"
import json, sys
# GPX keeps seven decimals of a degree: the same route within 1e-6 degrees and 0.1 m.
def routes(p):
    out = []
    for line in open(p):
        r = json.loads(line)
        if r.get("type") == "route" and r["points"] > 0:
            out.append((r["points"], r["distance"], [(l["lat"], l["lon"], l["gc"]) for l in r["legs"]]))
    return sorted(out, key=lambda r: r[1])
def same(x, y):
    return (x[0] == y[0] and abs(x[1] - y[1]) < 0.1 and len(x[2]) == len(y[2]) and
            all(abs(p[0] - q[0]) <= 1e-6 and abs(p[1] - q[1]) <= 1e-6 and p[2] == q[2] for p, q in zip(x[2], y[2])))
a, b = routes(sys.argv[1]), routes(sys.argv[2])
sys.exit(0 if len(a) == 2 and len(b) == 2 and all(r[0] >= 2 for r in a) and all(map(same, a, b)) else 1)
PY

# The routes file the tools read.
cp "$ROUTES" "$W/saved.dat"
[ -e "$TRACKS" ] && cp "$TRACKS" "$W/saved.dat.tracks"
"$GPX" dump "$W/saved.dat" >"$SHOTS/saved.json" || fail "the saved files cannot be read"

# ---- a routes file that cannot be written: the change is reported lost ----
# The save writes aside first: a folder in the way fails it, even for root. In the way before the
# change, so that the main window's own save after changes fails as well.
mkdir "$ROUTES.tmp"
open_rm
in_rm 47 24             # "Routes"
in_rm 22 305            # "+"
xdotool windowactivate --sync "$RM" >/dev/null 2>&1
xdotool key --clearmodifiers ctrl+w
ERR=$(wait_window '^Route Manager Error$' 100) || fail "a failed save of the routes showed no error"
drawn "$ERR" || fail "the save error is not drawn"
shot save-error
xdotool windowactivate --sync "$ERR" >/dev/null 2>&1
xdotool key Return
gone '^Route Manager Error$' || fail "the error did not close"
rmdir "$ROUTES.tmp"
cmp -s "$ROUTES" "$W/saved.dat" || fail "the failed save changed the routes file"

# ---- the AIS list of the replayed targets ----
# Live ship mode and the AIS targets on, from the Ship menu; the list from the File menu.
xdotool windowactivate --sync "$MAIN" >/dev/null 2>&1
menu_choose Ship "Live Ship Mode"
no_popup || fail "the Ship menu stayed"
menu_choose Ship "Show AIS Ships"
no_popup || fail "the Ship menu stayed"
menu_choose File "AIS Ship List"
AIS=$(wait_window '^AIS Vessel List$' 100) || fail "the File menu opened no AIS list"
xdotool windowmove --sync "$AIS" 560 60 >/dev/null 2>&1
drawn "$AIS" || fail "the AIS list is not drawn"
eval "$(xdotool getwindowgeometry --shell "$AIS")"
AISCROP="${WIDTH}x$HEIGHT+0+0"
# The replay may still be on its way: Refresh until the third row is listed (the row below the
# heading, 23 pixels a row, darker than the empty list's white).
ROW3="560x23+5+76"
rows_in() { grab "$AIS" "$ROW3" row3 && awk -v m="$(convert "$SHOTS/.row3.png" -format '%[fx:mean]' info:)" 'BEGIN { exit !(m < 0.97) }'; }
for i in $(seq 1 20); do
  rows_in && break
  changes "$AIS" "$AISCROP" xdotool mousemove --window "$AIS" 472 442 click 1 || true  # "Refresh"
done
rows_in || fail "the AIS list shows no three targets"
shot ais-open
quit
echo "$GUI_NAME: all steps passed; screenshots in $SHOTS"
