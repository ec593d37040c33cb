#!/bin/bash
# Starts the program under Xvfb with openbox: the default instrument windows open over the chart and
# follow an NMEA file replayed through a file port; a right click offers the window's menu; the
# layout editor from the Instruments menu adds a window, which shows SOG once "Change" puts it into
# a cell; after Quit and a new start in the night palette the windows come back with their cells,
# at their saved places. The editor's own decisions (renumbering, renaming, the choice) are tested
# in process (test_ui_dialwindows). Screenshots of the windows in both palettes and of the editor.
# usage: gui_dials.sh NAUTIVA [SHOT_DIR]
set -u
NV=$1
SHOTS=${2:-$(mktemp -d)}
GUI_NAME=gui_dials
. "$(dirname "$0")/guirig.sh"
. "$(dirname "$0")/guisteps.sh"
TOOLS=$(dirname "$0")/../tools
KEEP_DIALS=1

first_start
# A replayed instrument file: eight sentences a second, over and over.
FEED=$HOME/feed.nmea
/usr/bin/python3 -c "import sys; sys.path.insert(0, '$TOOLS'); import dialfeed; dialfeed.generate('$FEED', 300)" ||
  fail "cannot make the NMEA file"
sed -i "s|<CPortManager ver=\"0\">|<CPortManager ver=\"0\"><CPort id=\"7\" start=\"on\" dir=\"in\" type=\"file\" msg_sec=\"8\" loop=\"yes\"><name>Replay</name><path>$FEED</path></CPort>|" "$XML"
grep -q 'type="file"' "$XML" || fail "no file port in $XML"

# The window's rectangle "X Y W H".
rect() {
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$1")"
  echo "$X $Y $WIDTH $HEIGHT"
}
crop_of() {  # window
  local r
  r=($(rect "$1"))
  echo "${r[2]}x${r[3]}+${r[0]}+${r[1]}"
}

launch day
SHIP=$(wait_window '^\[0\] Ship Info$' 300) || fail "no Ship Info window"
ROUTE=$(wait_window '^\[1\] Route Info$' 300) || fail "no Route Info window"
R=($(rect "$SHIP"))
[ "${R[0]}" -lt 1280 ] || fail "Ship Info is off the screen: ${R[*]}"
CROP=$(crop_of "$SHIP")
# The dials follow the replay: the window's picture changes from second to second.
shot day-a
follows() { awk -v d="$(differ day-a day-b "$CROP")" 'BEGIN { exit !(d > 0.001) }'; }
shot day-b
recheck day-b follows || fail "the instrument window does not follow the replay"
# Its background is the day palette's light blue (0.45, 0.80, 1.00) somewhere in the window.
M=$(convert "$SHOTS/day-b.png" -crop "$CROP" +repage -format '%[fx:mean.b]' info:)
awk -v m="$M" 'BEGIN { exit !(m > 0.6) }' || fail "the day palette is not shown (blue mean $M)"
# A right click on a dial opens the window's menu.
OLD=$(popup_shown)
xdotool mousemove --window "$SHIP" 60 60 click 3
POP=$(wait_popup "$OLD") || fail "no pop-up menu on a right click"
shot menu
xdotool key Escape
no_popup || fail "Escape left the pop-up menu"
# The layout editor from the Instruments menu, by its label. "Add" makes window [2] Instruments.
menu_choose Instruments "Instrument Layout"
ED=$(wait_window '^Instrument Layout$' 100) || fail "no layout editor"
xdotool windowmove --sync "$ED" 300 400 >/dev/null 2>&1
drawn "$ED" || fail "the layout editor is not drawn"
ER=($(rect "$ED"))
xdotool mousemove --window "$ED" 50 $((ER[3] - 28)) click 1   # "Add", at the bottom left
NEW=$(wait_window '^\[2\] Instruments$' 100) || fail "Add made no window [2] Instruments"
xdotool windowmove --sync "$NEW" 20 120 >/dev/null 2>&1  # clear of the editor
xdotool windowactivate --sync "$ED" >/dev/null 2>&1
drawn "$NEW" || fail "the new window is not drawn"
drawn "$ED" || fail "the layout editor is not drawn after Add"
shot added
# SOG put into its first cell with "Change": the window shows the dial. The editor lists the new
# window third and edits the first: its row (the third), the grid's first cell, the choice ("<empty>" seven
# steps down to SOG).
EC="${ER[2]}x${ER[3]}+0+0"
changes "$ED" "$EC" xdotool mousemove --window "$ED" 55 68 click 1 || fail "the new window's row was not chosen"
changes "$ED" "$EC" xdotool mousemove --window "$ED" 262 94 click 1 || fail "the grid's first cell was not chosen"
changes "$ED" "$EC" xdotool mousemove --window "$ED" 399 285 click --repeat 7 --delay 80 5 || fail "the choice did not move"
shot choice
NR=($(rect "$NEW"))
grab "$NEW" "${NR[2]}x${NR[3]}+0+0" empty-window
xdotool mousemove --window "$ED" 626 285 click 1  # "Change"
dial_put() { grab "$NEW" "${NR[2]}x${NR[3]}+0+0" window && ! alike empty-window window; }
poll 5 dial_put
alike empty-window window && fail "Change put no dial into [2] Instruments"
drawn "$NEW" || fail "the new window is not drawn with its dial"
shot changed
kill -USR1 "$PID"
wait "$PID" || fail "Quit failed"
PID=
grep -q '<CDialFrame name="Ship Info"' "$XML" || fail "the windows were not saved"
[ "$(tr -d '\n' <"$XML" | grep -o '<CDialFrame ' | wc -l)" = 3 ] || fail "not three windows saved"
tr -d '\n' <"$XML" | grep -oP '<CDialFrame name="Instruments".*?</CDialFrame>' | grep -q '<Dial name="SOG"' ||
  fail "the added window lost its SOG cell"
for d in TDAY POS SOG COGA VMG BTN DTN ETEN; do
  grep -q "<Dial name=\"$d\"" "$XML" || fail "the cell $d was not saved"
done
GEOM=$(sed -n 's/.*<CDialFrame name="Ship Info" geometry="\([-0-9:]*\)".*/\1/p' "$XML")
[ -n "$GEOM" ] && [ "${GEOM%%:*}" -lt 1280 ] || fail "the saved geometry is off the screen: $GEOM"

# Night palette at the next start: the windows and their cells come back, Ship Info at a saved
# place of its own (the window manager would put a new window elsewhere).
sed -i 's|<PA value="[0-9]*"|<PA value="1"|' "$XML"
sed -i 's|\(<CDialFrame name="Ship Info" geometry="\)[-0-9]*:[-0-9]*:|\1420:310:|' "$XML"
grep -q '<CDialFrame name="Ship Info" geometry="420:310:' "$XML" || fail "no geometry to set in $XML"
launch night
SHIP=$(wait_window '^\[0\] Ship Info$' 300) || fail "no Ship Info window after the restart"
# The client area lies inside the frame placed at 420, 310: below its title bar, within its border.
# The window manager may map it elsewhere first and the program moves it back: read until it is
# there, for about 10 s.
at_saved_place() {
  AT=$(xwininfo -id "$SHIP" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF } END { print x, y }')
  echo "$AT" | awk '{ exit !($1 >= 420 && $1 <= 430 && $2 >= 310 && $2 <= 345) }'
}
poll_every 0.2 10 at_saved_place
echo "$AT" | awk '{ exit !($1 >= 420 && $1 <= 430 && $2 >= 310 && $2 <= 345) }' ||
  fail "Ship Info came up at $AT, not at its saved place 420, 310"
wait_window '^\[1\] Route Info$' 300 >/dev/null || fail "no Route Info window after the restart"
NEW=$(wait_window '^\[2\] Instruments$' 300) || fail "the added window did not come back"
drawn "$SHIP" || fail "Ship Info is not drawn in the night palette"
drawn "$NEW" || fail "the added window is not drawn in the night palette"
shot night
M=$(convert "$SHOTS/night.png" -crop "$(crop_of "$SHIP")" +repage -format '%[fx:mean]' info:)
awk -v m="$M" 'BEGIN { exit !(m < 0.35) }' || fail "the night palette is not dark (mean $M)"
kill -USR1 "$PID"
wait "$PID" || fail "second Quit failed"
PID=
grep -q '<Dial name="COGA"' "$XML" || fail "the cells were lost at the second quit"
kill "$WM" 2>/dev/null
echo "$GUI_NAME: ok"
