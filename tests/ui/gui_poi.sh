#!/bin/bash
# Starts the program under Xvfb with openbox over open water and works the POI window: "POI List"
# opens "POI"; "Load" with a POI file typed into the file dialog lists its POIs, a file that is not
# a document tells so and leaves the rows; a search text that
# matches nothing empties the list, clearing it brings the rows back; header clicks sort; a selected
# row highlights its POI on the chart and an activated one centres the chart on it; "Configure"
# opens the settings dialog, where unticking a type and OK takes its symbols off the chart; Erase
# asks and Yes empties the list; "Transparent" survives a restart. Screenshots of each step.
# usage: gui_poi.sh NAUTIVA [SHOT_DIR]
set -u
NV=$1
SHOTS=${2:-$(mktemp -d)}
GUI_NAME=gui_poi
. "$(dirname "$0")/guirig.sh"

first_start
# Four POIs of the default source around 70 W 43 N, north of the chart's middle: two marinas and
# two anchorages, their names not in the order of their distances.
cat >"$HOME/harbour.gpx" <<'GPX'
<?xml version="1.0" encoding="UTF-8"?>
<gpx version="1.1" creator="gui_poi">
<wpt lat="43.0300" lon="-70.0000"><name>Bravo Marina</name><extensions><wj:id>1</wj:id><wj:type>Business:Marina</wj:type></extensions></wpt>
<wpt lat="43.0100" lon="-70.0100"><name>Zulu Cove</name><extensions><wj:id>2</wj:id><wj:type>Navigation:Anchorage</wj:type></extensions></wpt>
<wpt lat="43.0200" lon="-69.9500"><name>Charlie Yard</name><extensions><wj:id>3</wj:id><wj:type>Business:Marina</wj:type></extensions></wpt>
<wpt lat="43.0800" lon="-70.0600"><name>Alpha Anchorage</name><extensions><wj:id>4</wj:id><wj:type>Navigation:Anchorage</wj:type></extensions></wpt>
</gpx>
GPX
sed -i 's|<LL [^>]*/>|<LL x="-70.000000" y="43.000000"/>|; s|<SC value="[0-9]*"|<SC value="9"|' "$XML"
mf() { sed -n 's/.*<MF value="\([0-9]*\)".*/\1/p' "$XML" | head -1; }
quit() {
  kill -USR1 "$PID"
  wait "$PID" || fail "Quit failed after $1"
  PID=
}
alike() { ! changed "$@"; }
changed() { awk -v d="$(differ "$1" "$2" "$3")" -v t="${4:-0.002}" 'BEGIN { exit !(d > t) }'; }
# The POI window through the File menu, moved below the POIs to 100, 430 (its client area then at
# screen 102, 450).
open_poi() {
  xdotool windowactivate --sync "$MAIN" >/dev/null 2>&1
  xdotool mousemove 20 32 click 1
  sleep 0.5
  xdotool mousemove 56 157 click 1
  PW=$(wait_window '^POI$' 100) || fail "no POI window"
  sleep 0.5
  xdotool windowmove --sync "$PW" 100 430 >/dev/null 2>&1
  sleep 0.8
}
# Waits up to 10 s until no window matches $1.
wait_gone() {
  local i
  for i in $(seq 1 100); do
    xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  return 1
}
# Waits for the message titled $1 (fails with $3 when none comes), shoots it as $2 and answers
# it with Return.
answer() {
  local w
  w=$(wait_window "$1" 100) || fail "$3"
  drawn "$2" "$w"
  xdotool windowactivate --sync "$w" >/dev/null 2>&1
  xdotool key Return
  wait_gone "$1" || fail "the message $1 stayed"
}
at() { xdotool mousemove --window "$PW" "$1" "$2"; }
click() { at "$1" "$2"; sleep 0.2; xdotool click 1; sleep 0.6; }
LIST="690x160+110+532"  # the list's rows on the screen
CHART="960x380+120+46"  # the chart above the window, right of the position boxes

launch one
open_poi
shot poi-open
# The default source: the third item of the source choice (scrolled to); "Load" shows.
at 213 21; sleep 0.2; xdotool click 5; sleep 0.3; xdotool click 5; sleep 0.6
shot default-source
shot chart-before   # the window over the chart, no POI yet

# "Load" with the file $1 typed into the file dialog: once it is drawn and has the keyboard, Ctrl+L
# shows or focuses its location entry, which changes the dialog's picture.
load_file() {
  local i X Y WIDTH HEIGHT SCREEN WINDOW
  click 555 275
  FD=$(wait_window '^Select POI file$' 100) || fail "no file dialog for $1"
  for i in $(seq 1 50); do
    [ "$(xdotool getactivewindow 2>/dev/null)" = "$FD" ] && break
    sleep 0.1
  done
  drawn fd-open "$FD"
  eval "$(xdotool getwindowgeometry --shell "$FD")"
  xdotool key --clearmodifiers ctrl+l
  for i in $(seq 1 25); do
    shot fd-location
    changed fd-open fd-location "${WIDTH}x$HEIGHT+$X+$Y" 0.0002 && break
    sleep 0.2
  done
  xdotool type --delay 20 "$1"
  xdotool key Return
}
# Load: the file typed into the file dialog; the rows appear, nearest first.
load_file "$HOME/harbour.gpx"
wait_gone '^Select POI file$' || fail "the file dialog stayed"
wait_gone '^Load POI$' || fail "the load progress stayed"
# the list drawn whole (a slow program repaints the dialog's place late): two shots agree on it
for i in $(seq 1 40); do
  shot loaded
  sleep 0.25
  shot loaded-again
  alike loaded loaded-again "$LIST" && changed loaded chart-before "$LIST" && break
done
changed loaded chart-before "$LIST" || fail "Load listed no POI"

# A file of text before its root: "Unable to load POI file" with what failed and how many POIs
# were stored (none); the list stays as it was.
printf 'exported by hand\n<gpx version="1.1">\n<wpt lat="43.05" lon="-70.02"><name>Late</name></wpt>\n</gpx>\n' \
  >"$HOME/notes.gpx"
load_file "$HOME/notes.gpx"
answer '^POI Load Error$' load-error "a file that is not a document gave no error"
drawn after-error "$PW"
recheck after-error alike after-error loaded "$LIST" || fail "a failed load changed the rows"

# The search text: no match empties the list; cleared, the rows come back.
click 603 21
xdotool type --delay 60 "zzz"
shot no-match
recheck no-match alike no-match chart-before "$LIST" ||
  fail "a search without match left rows"
xdotool key ctrl+a BackSpace
shot search-cleared
recheck search-cleared alike search-cleared loaded "$LIST" ||
  fail "the rows did not come back with the search cleared"

# Header clicks: Name sorts A to Z, again Z to A.
click 28 61
shot by-name
changed by-name loaded "$LIST" || fail "sorting by name changed no row"
click 28 61
shot by-name-desc
changed by-name-desc by-name "$LIST" || fail "a second click on Name did not reverse the rows"
click 28 61

# A selected row highlights its POI on the chart; activated, the chart centres on it.
click 200 83
shot selected
changed selected loaded "$CHART" 0.0005 || fail "selecting a row changed nothing on the chart"
at 200 129
sleep 0.2
xdotool click --repeat 2 --delay 80 1
sleep 1.5
shot centred
changed centred selected "$CHART" 0.0005 || fail "activating a row did not move the chart"

# Configure: the settings dialog on "POI Types"; the marinas unticked, then OK: their symbols go.
click 655 275
CD=$(wait_window '^POI Configuration$' 100) || fail "no settings dialog"
sleep 0.8
shot configure
dat() { xdotool mousemove --window "$CD" "$1" "$2"; }
dclick() { dat "$1" "$2"; sleep 0.2; xdotool click 1; sleep 0.6; }
dat 69 84
sleep 0.2
xdotool click --repeat 2 --delay 80 1
sleep 0.6
shot unticked
changed unticked configure "40x40+500+460" 0.01 || fail "the marina row stayed ticked"
dclick 166 382
wait_gone '^POI Configuration$' || fail "OK did not close the settings dialog"
shot marinas-hidden
recheck marinas-hidden changed marinas-hidden centred "$CHART" 0.0005 || fail "the marinas stayed on the chart"

# Erase asks; Yes empties the list.
click 655 275
CD=$(wait_window '^POI Configuration$' 100) || fail "no settings dialog for Erase"
sleep 0.8
dclick 146 24
shot settings-page
dclick 207 86
answer '^Confirm$' erase-asks "Erase did not ask"
dclick 166 382
wait_gone '^POI Configuration$' || fail "OK did not close the settings dialog after Erase"
shot erased
recheck erased alike erased chart-before "$LIST" || fail "the list kept rows after Erase"

# "Transparent" ticked is kept in the settings and ticked again after a restart.
click 16 319
shot transparent
changed transparent erased "20x20+110+760" 0.01 || fail "Transparent did not tick"
click 660 319
wait_gone '^POI$' || fail "Close left the POI window"
quit one
[ $(( $(mf) & 1024 )) -ne 0 ] || fail "Transparent was not stored (MF $(mf))"
launch two
open_poi
shot transparent-again
changed transparent-again erased "20x20+110+760" 0.01 || fail "Transparent is not ticked after a restart"
click 660 319
wait_gone '^POI$' || fail "Close left the POI window after the restart"
quit two
[ $(( $(mf) & 1024 )) -ne 0 ] || fail "Transparent was lost at the second Quit"
kill "$WM" 2>/dev/null
echo "$GUI_NAME: ok"
