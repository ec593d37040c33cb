#!/bin/bash
# Starts the program under Xvfb with openbox over a vector cell written by GDAL and a raster chart at
# the same place, opens the information window and clicks on the chart: the objects there are
# listed with their attributes; the HTML view shows the objects' page, whose notes link opens a
# text viewer named after the file; "Off" on both charts marks them "Off" and hides them on the
# chart, "On" brings them back; "GMap" and web links reach a recording xdg-open; "Transparent"
# survives a restart; About shows its page; a click on a marina of the POI database puts its page
# in the "POI" tab. Screenshots of each step.
# usage: gui_info.sh NAUTIVA [SHOT_DIR]
set -u
NV=$1
SHOTS=${2:-$(mktemp -d)}
GUI_NAME=gui_info
. "$(dirname "$0")/guirig.sh"
. "$(dirname "$0")/guisteps.sh"
TOOLS=$(cd "$(dirname "$0")/../tools" && pwd)

first_start
# The charts: the harbour cell (buoy with two lights at 10.25 E 54.25 N, a publication naming
# NOTES.TXT) and a raster chart over it, in the chart folder the program scans at start-up.
CC=$HOME/.Meridel/cc
mkdir -p "$CC"
/usr/bin/python3 "$TOOLS/s57gen.py" navaids "$CC/NV000001.000" || fail "cannot make the vector cell"
/usr/bin/python3 "$TOOLS/kapgen.py" make basic "$CC/NVRASTR1.kap" west=10.1 south=54.1 east=10.4 north=54.4 \
  name=NVRASTR1 scale=100000 || fail "cannot make the raster chart"
printf 'Harbour notes\r\nBerth 5: depth 4 m\r\n' >"$CC/NOTES.TXT"
# Centred on the buoy at 1:35,000, the list view of the objects.
sed -i 's|<LL [^>]*/>|<LL x="10.250000" y="54.250000"/>|; s|<SC value="[0-9]*"|<SC value="6"|' "$XML"
sed -i 's|<MF value="[0-9]*"|<MF value="2048"|' "$XML"
grep -q '<MF value="2048"' "$XML" || fail "no MF in $XML"
# A recording opener first on PATH.
mkdir -p "$HOME/bin"
printf '#!/bin/sh\necho "$@" >>"%s/opened.log"\n' "$HOME" >"$HOME/bin/xdg-open"
chmod +x "$HOME/bin/xdg-open"
export PATH="$HOME/bin:$PATH"

mf() { sed -n 's/.*<MF value="\([0-9]*\)".*/\1/p' "$XML" | head -1; }
quit() {
  kill -USR1 "$PID"
  wait "$PID" || fail "Quit failed"
  PID=
}
# Opens the information window (Ctrl+I); prints its id.
open_info() {
  xdotool windowactivate --sync "$MAIN" >/dev/null 2>&1
  xdotool key --clearmodifiers ctrl+i
  wait_window '^Information$' 100
}
geom() {  # window: sets X Y WIDTH HEIGHT
  eval "$(xdotool getwindowgeometry --shell "$1")"
}

# Window-relative spots are screen places: the window is moved to 700, 60. A click that changes the
# information window waits for it changed and drawn.
click() { changes "$INFO" "$(info_all)" xdotool mousemove "$1" "$2" click 1 || fail "the click at $1 $2 changed nothing"; }
info_all() { local X Y WIDTH HEIGHT SCREEN WINDOW; geom "$INFO"; echo "${WIDTH}x$HEIGHT+0+0"; }
# A click on a link that the browser takes.
follow() { xdotool mousemove "$1" "$2" click 1; }
opened_more() { [ "$(wc -l <"$HOME/opened.log" 2>/dev/null || echo 0)" -gt "$1" ]; }
transparent() { xprop -id "$INFO" _NET_WM_WINDOW_OPACITY | grep -q '= 2526451350$'; }
# Screen places "X Y" of the pixels of a shot's crop (W H X0 Y0) for which an awk test of r, g, b
# holds, one a line.
pixels_where() {  # shot w h x0 y0 test
  convert "$SHOTS/$1.png" -crop "$2x$3+$4+$5" +repage -depth 8 txt:- |
    sed -n 's/^\([0-9]*\),\([0-9]*\): *( *\([0-9]*\), *\([0-9]*\), *\([0-9]*\).*/\1 \2 \3 \4 \5/p' |
    awk -v x0="$4" -v y0="$5" "{ r = \$3; g = \$4; b = \$5 } $6 { print \$1 + x0, \$2 + y0 }"
}
# Clicks the buoy: the middle of its red body in the chart's middle.
click_buoy() {  # shot
  local at
  at=$(pixels_where "$1" 200 200 450 280 'r > 180 && g < 60 && b < 60' | awk '{ x += $1; y += $2; n++ } END { if (n) print int(x / n), int(y / n) }')
  [ -n "$at" ] || fail "no buoy drawn in $1"
  xdotool mousemove $at click 1
}

launch first
INFO=$(open_info) || fail "Ctrl+I opened no information window"
xdotool windowmove --sync "$INFO" 700 60 >/dev/null 2>&1
drawn "$INFO" || fail "the information window is not drawn"
shot info-open
# A click on the buoy in the chart's middle lists the objects there.
changes "$INFO" "$(info_all)" click_buoy info-open || fail "the click on the buoy listed nothing"
shot info-clicked
[ "$(mean info-clicked 200x20+715+180)" != "$(mean info-open 200x20+715+180)" ] || fail "no objects listed"
# The buoy selected: its attributes fill the list below.
click 758 186
shot info-attrs
awk -v d="$(differ info-clicked info-attrs 340x110+715+362)" 'BEGIN { exit !(d > 0.005) }' || fail "no attributes shown"
# GMap opens the web map at the point.
follow 1013 151
poll 5 opened_more 0
grep -q '^https://maps.google.com/maps?q=54.2[0-9]*+10.2[0-9]*&iwloc=A$' "$HOME/opened.log" ||
  fail "GMap opened $(cat "$HOME/opened.log" 2>/dev/null)"
# The charts here.
click 828 98
shot info-charts
# Both charts selected and switched off: marked "Off", still selected, gone from the chart.
click 760 158
changes "$INFO" "$(info_all)" xdotool keydown ctrl mousemove 760 181 click 1 keyup ctrl || fail "Ctrl+click selected no second chart"
shot info-selected
click 781 461
settle 10
shot info-off
awk -v d="$(differ info-selected info-off 60x40+985+150)" 'BEGIN { exit !(d > 0.01) }' || fail "no Off status shown"
awk -v d="$(differ info-selected info-off 60x50+530+355)" 'BEGIN { exit !(d > 0.02) }' || fail "the buoy is still drawn"
# Still selected: the selection colour stays on both rows.
awk -v d="$(differ info-selected info-off 80x40+830+150)" 'BEGIN { exit !(d < 0.02) }' || fail "the selection was lost"
click 736 461
settle 10
shot info-on
awk -v d="$(differ info-selected info-on 60x50+530+355)" 'BEGIN { exit !(d < 0.01) }' || fail "the buoy did not come back"
# Transparent, remembered in "MF" and shown as the window's opacity.
follow 722 505
poll 5 transparent
shot info-transparent
transparent ||
  fail "not transparent: $(xprop -id "$INFO" _NET_WM_WINDOW_OPACITY)"
quit
[ $(( $(mf) & 2 )) -ne 0 ] || fail "MF $(mf) does not hold the transparent window"
[ $(( $(mf) & 2048 )) -ne 0 ] || fail "MF $(mf) lost the list view"


# The HTML view from the next start: transparent again, and the objects as one page.
sed -i "s|<MF value=\"[0-9]*\"|<MF value=\"$(( $(mf) & ~2048 ))\"|" "$XML"
# A marina south-west of the buoy in the POI database of the next start.
NVPOI=$(dirname "$NV")/tools/poi/nv-poi
[ -x "$NVPOI" ] || fail "no nv-poi beside the program"
cat >"$HOME/marina.gpx" <<'GPX'
<?xml version="1.0"?>
<gpx><extensions><wj:source>sio_source</wj:source></extensions>
<wpt lat="54.244" lon="10.235"><name>Kiel Test Marina</name><desc>Fuel and water at the outer pier</desc>
<extensions><wj:id>17</wj:id><wj:type>Business:Marina</wj:type><wj:oc>sqo:marina</wj:oc>
<sq:phone>+49 431 555 0100</sq:phone><sq:city>Kiel</sq:city></extensions></wpt>
</gpx>
GPX
"$NVPOI" "$HOME/.Meridel" import "$HOME/marina.gpx" | grep -q '"rc": 0' || fail "the marina was not imported"
launch second
INFO=$(open_info) || fail "no information window after a new start"
poll 5 transparent ||
  fail "not transparent after a new start: $(xprop -id "$INFO" _NET_WM_WINDOW_OPACITY)"
xdotool windowmove --sync "$INFO" 700 60 >/dev/null 2>&1
xdotool windowsize --sync "$INFO" 380 460 >/dev/null 2>&1
drawn "$INFO" || fail "the information window is not drawn after a new start"
shot info-second
changes "$INFO" "$(info_all)" click_buoy info-second || fail "the click on the buoy showed no page"
shot info-html
# The marina: its red disc south-west of the buoy, away from the buoy's own red.
POI=$(pixels_where info-html 300 220 180 400 'r > 180 && g < 60 && b < 60' | awk '{ x += $1; y += $2; n++ } END { if (n > 20) print int(x / n), int(y / n) }')
[ -n "$POI" ] || fail "the marina is not drawn on the chart"
# The page's links (link blue, dimmed by the transparency): the position's web map, then the
# chart's notes file, which opens a viewer named after it.
LINKS=$(pixels_where info-html 360 300 710 120 'b > r + 50 && b > g + 50 && r < 100')
[ -n "$LINKS" ] || fail "no link on the objects' page"
# The first row of links: the position at its left, the chart at its right.
TOP=$(echo "$LINKS" | head -1 | cut -d' ' -f2)
ROW=$(echo "$LINKS" | awk -v t="$TOP" '$2 >= t && $2 <= t + 6')
N0=$(wc -l <"$HOME/opened.log")
follow $(echo "$ROW" | sort -n | head -1)
poll 5 opened_more "$N0"
tail -1 "$HOME/opened.log" | grep -q '^https://maps.google.com/maps?q=54.2[0-9]*+10.2[0-9]*&iwloc=A$' ||
  fail "the page's web link did not reach the browser: $(cat "$HOME/opened.log")"
follow $(echo "$ROW" | sort -n | tail -1 | awk '{ print $1 - 25, $2 }')
VIEWER=$(wait_window "^NOTES.TXT$" 100) || { shot no-viewer; fail "the notes link opened no viewer"; }
drawn "$VIEWER" || fail "the notes viewer is not drawn"
shot viewer
grep -qi 'notes' "$HOME/opened.log" && fail "the file link went to the browser"
xdotool windowactivate --sync "$VIEWER" >/dev/null 2>&1
xdotool key --clearmodifiers ctrl+w
gone '^NOTES.TXT$' || fail "Ctrl+W did not close the viewer"
# About: its title, and its support link reaches the browser.
xdotool windowactivate --sync "$MAIN" >/dev/null 2>&1
xdotool key --clearmodifiers F1
ABOUT=$(wait_window '^About Nautiva KT$' 100) || fail "no About dialog"
drawn "$ABOUT" || fail "the About dialog is not drawn"
shot about
geom "$ABOUT"
# The page beside the picture, below the tab.
LINK=$(pixels_where about $((WIDTH - 180)) $((HEIGHT - 80)) $((X + 175)) $((Y + 60)) 'b > r + 80 && b > g + 80 && r < 100' | head -1)
[ -n "$LINK" ] || fail "no link on the About page"
follow $LINK
poll 5 grep -q '/support$' "$HOME/opened.log"
grep -q '^https://www.nautiva.invalid/support$' "$HOME/opened.log" || fail "the support link opened $(cat "$HOME/opened.log")"
xdotool windowactivate --sync "$ABOUT" >/dev/null 2>&1
xdotool key --clearmodifiers Escape
gone '^About Nautiva KT$' || fail "the About dialog did not close"
# A click on the marina makes it the current POI: the "POI" tab shows its pages.
xdotool mousemove $POI click 1
shot poi-clicked
click 884 98
shot poi-tab
# The page's head row in its blue (dimmed by the transparency), which the blank page lacks.
poi_head() { [ "$(pixels_where poi-tab 360 40 710 120 'r > 70 && r < 110 && g > 105 && g < 135 && b > 135 && b < 165' | wc -l)" -gt 2000 ]; }
recheck poi-tab poi_head || fail "the POI tab shows no page of the marina"
quit
echo "$GUI_NAME: ok"
