#!/bin/bash
# Starts the program under Xvfb with openbox and edits on the chart with the mouse: in waypoint
# edit mode a click on free chart makes a waypoint and a drag moves it; in route edit mode five
# clicks build a route whose end follows the pointer, Escape ends it and a click on a leg inserts a
# point; the route saved at Quit holds the clicked points. A double click on a waypoint opens
# "View Waypoint", a double click on its picture "Select Icon": the sixth picture and OK give icon
# 120 in the saved file; a tag added and cancelled is gone; "abc" as latitude is refused on Save.
# usage: gui_edit.sh NAUTIVA [SHOT_DIR]
set -u
NV=$1
SHOTS=${2:-$(mktemp -d)}
GUI_NAME=gui_edit
. "$(dirname "$0")/guirig.sh"
. "$(dirname "$0")/guisteps.sh"
GPX=$(dirname "$NV")/tools/gpx/nv-gpx
[ -x "$GPX" ] || fail "no nv-gpx beside $NV"

first_start
ON=$(( CF & ~0x1100 ))  # information overlay and touch buttons on
# Open sea far from land at 1:100,000 (SC 17): the chart is one even colour behind the edits.
sed -i "0,/<CF value=\"[0-9]*\"/s//<CF value=\"$ON\"/" "$XML"
sed -i 's|<LL [^>]*/>|<LL x="-130.000000" y="-40.000000"/>|; s|<SC value="[0-9]*"|<SC value="17"|' "$XML"
launch edit
measure_bar
# Window point to screen: openbox puts the client area at (1, 20); chart points are below the bar.
# The pointer is moved there and seen once the position fields at the chart's top left change: the
# toolkit may hold the last of quick moves back until another event comes. Input is handled in
# order, so a click needs no wait of its own; but two clicks within 5 pixels and the double-click
# time make a double click. AT: the chart point the fields show.
POS=110x48+5+$((20 + BAR + 4))
AT=
at() {
  if [ "$AT" = "$1 $2" ]; then
    xdotool mousemove $((1 + $1)) $((20 + BAR + $2))
    return
  fi
  changes root "$POS" xdotool mousemove $((1 + $1)) $((20 + BAR + $2)) ||
    fail "the position fields did not follow the pointer to ($1, $2)"
  AT="$1 $2"
}
click_at() { at "$1" "$2"; xdotool click 1; }
# The touch buttons stand in a column 29 points from the window's right edge; a pressed button turns
# dark, the edit set's button shows the set below it.
BTN_X=$((1 + $(xdotool getwindowgeometry --shell "$MAIN" | sed -n 's/^WIDTH=//p') - 29))
BUTTONS=80x240+$((BTN_X - 50))+40
btn() {  # a touch button of the edit set, screen y
  changes root "$BUTTONS" xdotool mousemove "$BTN_X" "$1" click 1 || fail "the touch button at $1 did not turn"
}
WPT_Y=123
RT_Y=173
at 400 300
shot chart
btn $((20 + BAR + 28))  # the edit set of the touch buttons
# A 40 x 40 crop of the screen around chart point (x, y).
around() { echo "40x40+$((1 + $1 - 20))+$((20 + BAR + $2 - 20))"; }
shot buttons

# ---- waypoint edit mode: a click makes a waypoint; picked up, moved and dropped it moves ----
btn $WPT_Y
click_at 300 200
at 400 300
shot wpt-made
recheck wpt-made more_than wpt-made buttons "$(around 300 200)" 50 || fail "no waypoint drawn where the click was"
click_at 308 208   # picks the held waypoint up, far enough from the first click for no double click
at 420 300
at 500 350
xdotool click 1    # dropped there
at 400 450
shot wpt-moved
recheck wpt-moved more_than wpt-moved buttons "$(around 500 350)" 50 || fail "the waypoint is not where it was dropped"
recheck wpt-moved fewer_than wpt-moved buttons "$(around 300 200)" 5 || fail "the waypoint is still where it was made"
btn $WPT_Y

# ---- route edit mode: five clicks, the end follows the pointer; Escape; a leg click inserts ----
btn $RT_Y
CX=(150 300 450 600 750)
CY=(450 520 450 520 450)
for i in 0 1 2 3 4; do
  at "${CX[$i]}" "${CY[$i]}"
  xdotool click 1
done
at 800 300
at 850 250
shot route-edit
recheck route-edit more_than route-edit buttons "$(around 850 250)" 30 || fail "the route's end does not follow the pointer"
xdotool key Escape
at 900 600
shot route-escaped
recheck route-escaped fewer_than route-escaped buttons "$(around 850 250)" 5 || fail "Escape left the moving end"
click_at 225 485   # on the leg from the first point to the second
at 225 420
xdotool click 1    # the inserted point dropped here
at 900 600
shot route-inserted
btn $RT_Y

# ---- the waypoint editor and the icon picker ----
# Opens the editor on the waypoint at chart (500, 350): a press selects it (once: it stays selected
# after the editor closes), Return edits it. DX, DY: the dialog's client corner on the screen.
open_editor() {
  [ "${1:-}" = press ] && click_at 500 350
  at 900 600
  xdotool key Return
  DLG=$(wait_window '^View Waypoint$' 100) || fail "Return on the selected waypoint opened no \"View Waypoint\""
  drawn "$DLG" || fail "the waypoint editor is not drawn"
  eval "$(xdotool getwindowgeometry --shell "$DLG")"
  DX=$X DY=$Y
}
in_dlg() { xdotool mousemove $((DX + $1)) $((DY + $2)); }  # x y within the editor
open_editor press
shot editor
# A double click on the picture: the picker, the present icon marked; the sixth picture and OK.
in_dlg 28 38
xdotool click --repeat 2 --delay 80 1
PICK=$(wait_window '^Select Icon$' 100) || fail "a double click on the picture opened no \"Select Icon\""
drawn "$PICK" || fail "the icon picker is not drawn"
eval "$(xdotool getwindowgeometry --shell "$PICK")"
PX=$X PY=$Y
shot picker
xdotool mousemove $((PX + 23)) $((PY + 61)) click 1
shot picker-sixth
recheck picker-sixth more_than picker-sixth picker "30x30+$((PX + 8))+$((PY + 46))" 20 || fail "the marker did not move to the sixth picture"
xdotool mousemove $((PX + 155)) $((PY + 233)) click 1
gone '^Select Icon$' || fail "OK did not close the picker"
shot editor-icon
recheck editor-icon more_than editor-icon editor "30x30+$((DX + 13))+$((DY + 23))" 20 || fail "the editor's picture did not take the chosen icon"
in_dlg 184 497
xdotool click 1
gone '^View Waypoint$' || fail "Save did not close the editor"
# Again: a tag typed and "+" is listed; "abc" as latitude is refused on Save; Cancel drops the tag.
open_editor
in_dlg 113 443
xdotool click 1 type "Harbour"
in_dlg 275 443
xdotool click 1
shot editor-tag
recheck editor-tag more_than editor-tag editor "200x20+$((DX + 10))+$((DY + 410))" 20 || fail "the typed tag is not listed"
in_dlg 205 122
xdotool click --repeat 3 --delay 60 1
xdotool key ctrl+a type "abc"
in_dlg 184 497
xdotool click 1
# The refusal's caption is the editor's: two windows of that name, then one again.
editors() { [ "$(xdotool search --onlyvisible --name '^View Waypoint$' 2>/dev/null | wc -l)" = "$1" ]; }
poll 5 editors 2 || fail "Save with \"abc\" as latitude showed no refusal"
MSG=$(xdotool search --onlyvisible --name '^View Waypoint$' | grep -vx "$DLG" | head -1)
drawn "$MSG" || fail "the refusal is not drawn"
shot refusal
xdotool key Return
poll 5 editors 1 || fail "the refusal did not close, or the editor closed with it"
drawn "$DLG" || fail "the editor is not drawn after the refusal"
shot after-refusal
in_dlg 279 497
xdotool click 1
gone '^View Waypoint$' || fail "Cancel did not close the editor"
kill -USR1 "$PID"
wait "$PID" || fail "Quit failed"
PID=
"$GPX" dump "$HOME/.Meridel/zqroutes.dat" >"$SHOTS/routes.json" || fail "the routes file cannot be read"
cat "$SHOTS/routes.json"
grep -q '"type":"waypoint","slot":0,"name":"WPT000",.*"sym":"skull"' "$SHOTS/routes.json" || fail "the waypoint's icon is not 120 in the saved file"
grep -q Harbour "$HOME/.Meridel/zqroutes.dat" && fail "the cancelled tag is in the saved file"
# The saved points where they were clicked, within one pixel: on the north-up Mercator chart a
# pixel is one step of longitude in radians times k and one of atanh(sin latitude) times k; k and
# the origin come from the first route point and the waypoint (the waypoint is also where it was
# dropped: the refused Save left it there).
awk -v want="150 450 225 420 300 520 500 350" '
  function merc(lat) { s = sin(lat * 3.14159265358979 / 180); return 0.5 * log((1 + s) / (1 - s)) }
  /"type":"waypoint"/ { match($0, /"lat":[-0-9.]+,"lon":[-0-9.]+/); split(substr($0, RSTART, RLENGTH), f, /[:,]/)
                        wlat = f[2]; wlon = f[4] }
  /"type":"route"/ { n = 0; rest = $0
    while (match(rest, /"lat":[-0-9.]+,"lon":[-0-9.]+/)) { split(substr(rest, RSTART, RLENGTH), f, /[:,]/)
      n++; la[n] = f[2]; lo[n] = f[4]; rest = substr(rest, RSTART + RLENGTH) } }
  END {
    split(want, w, " ")
    if (n < 3 || wlat == "") { print "missing points"; exit 1 }
    la[4] = wlat; lo[4] = wlon
    k = (w[7] - w[1]) / ((lo[4] - lo[1]) * 3.14159265358979 / 180)
    bad = 0
    for (i = 1; i <= 4; i++) {
      x = w[1] + k * (lo[i] - lo[1]) * 3.14159265358979 / 180
      y = w[2] - k * (merc(la[i]) - merc(la[1]))
      dx = x - w[2 * i - 1]; dy = y - w[2 * i]
      printf "gui_edit: point %d at (%.2f, %.2f), clicked (%d, %d)\n", i, x, y, w[2 * i - 1], w[2 * i]
      if (dx * dx + dy * dy > 1) bad = 1
    }
    exit bad
  }' "$SHOTS/routes.json" || fail "the saved route points are not where they were clicked"
echo "$GUI_NAME: all steps passed; screenshots in $SHOTS"
