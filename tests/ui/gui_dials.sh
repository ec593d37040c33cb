#!/bin/bash
# Starts the program under Xvfb with openbox: the default instrument windows open over the chart and
# follow an NMEA file replayed through a file port; a right click offers the window's menu; the
# layout editor adds windows, puts SOG into a cell with "Change", deletes a window (the next one is
# renumbered) and renames one (title and menu follow); after Quit and a new start in the night
# palette the windows come back with their cells, at their saved places. Screenshots of the windows
# in the day and night palettes and of the editor's steps.
# usage: gui_dials.sh NAUTIVA [SHOT_DIR]
set -u
NV=$1
SHOTS=${2:-$(mktemp -d)}
GUI_NAME=gui_dials
. "$(dirname "$0")/guirig.sh"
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
changed=
for i in $(seq 1 30); do
  sleep 0.5
  shot day-b
  d=$(differ day-a day-b "$CROP")
  awk -v d="$d" 'BEGIN { exit !(d > 0.001) }' && { changed=1; break; }
done
[ -n "$changed" ] || fail "the instrument window does not follow the replay"
# Its background is the day palette's light blue (0.45, 0.80, 1.00) somewhere in the window.
M=$(convert "$SHOTS/day-b.png" -crop "$CROP" +repage -format '%[fx:mean.b]' info:)
awk -v m="$M" 'BEGIN { exit !(m > 0.6) }' || fail "the day palette is not shown (blue mean $M)"
# A right click on a dial opens the window's menu.
xdotool mousemove --window "$SHIP" 60 60 click 3
sleep 1
shot menu
MENU=$(differ day-b menu "$(($(echo "${R[2]}") / 2))x100+$((R[0] + 60))+$((R[1] + 60))")
awk -v d="$MENU" 'BEGIN { exit !(d > 0.01) }' || fail "no pop-up menu on a right click ($MENU)"
xdotool key Escape
sleep 0.5
# The layout editor from the Instruments menu (its last item): "Add" makes window [2] Instruments.
xdotool windowactivate --sync "$MAIN" >/dev/null 2>&1
xdotool mousemove 239 32 click 1
sleep 1
xdotool key Up Return
ED=$(wait_window '^Instrument Layout$' 100) || fail "no layout editor"
xdotool windowmove --sync "$ED" 300 400 >/dev/null 2>&1
sleep 0.5
ER=($(rect "$ED"))
xdotool mousemove --window "$ED" 50 $((ER[3] - 28)) click 1   # "Add", at the bottom left
wait_window '^\[2\] Instruments$' 100 >/dev/null || fail "Add made no window [2] Instruments"
sleep 0.5
shot editor
# A second "Add"; SOG put into its first cell with "Change": the window shows the dial.
xdotool mousemove --window "$ED" 50 $((ER[3] - 28)) click 1
NEW=$(wait_window '^\[3\] Instruments$' 100) || fail "a second Add made no window [3] Instruments"
xdotool windowmove --sync "$NEW" 20 120 >/dev/null 2>&1  # clear of the editor
xdotool windowactivate --sync "$ED" >/dev/null 2>&1
sleep 0.5
shot added
xdotool mousemove --window "$ED" 55 91 click 1   # its row in the list
sleep 0.3
xdotool mousemove --window "$ED" 262 94 click 1  # the grid's first cell
sleep 0.3
xdotool mousemove --window "$ED" 399 285 click --repeat 7 --delay 80 5  # the choice: "<empty>" down to SOG
sleep 0.3
shot choice
xdotool mousemove --window "$ED" 626 285 click 1  # "Change"
shot changed
NC=$(crop_of "$NEW")
shows_dial() { awk -v d="$(differ added changed "$NC")" 'BEGIN { exit !(d > 0.02) }'; }
recheck changed shows_dial || fail "Change put no dial into [3] Instruments"
# "Delete" on window [2]: the one after it becomes [2].
xdotool mousemove --window "$ED" 55 68 click 1
sleep 0.3
xdotool mousemove --window "$ED" 147 $((ER[3] - 28)) click 1
for i in $(seq 1 50); do xdotool search --name '^\[3\] ' >/dev/null 2>&1 || break; sleep 0.1; done
xdotool search --name '^\[3\] ' >/dev/null 2>&1 && fail "Delete left a window [3]"
[ "$(xdotool search --onlyvisible --name '^\[2\] Instruments$' | head -1)" = "$NEW" ] || fail "the window after the deleted one is not [2]"
# Renamed in the list (a second, slow click on the selected row edits it): the title and the
# Instruments menu follow.
xdotool mousemove --window "$ED" 55 68 click 1
sleep 1
xdotool click 1
sleep 1
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 40 Depth
xdotool key Return
wait_window '^\[2\] Depth$' 100 >/dev/null || { shot no-rename; fail "the rename did not reach the window's title"; }
shot renamed
xdotool windowactivate --sync "$MAIN" >/dev/null 2>&1
xdotool mousemove 239 32 click 1
sleep 1
shot menu-renamed
xdotool key Escape
sleep 0.3
kill -USR1 "$PID"
wait "$PID" || fail "Quit failed"
PID=
grep -q '<CDialFrame name="Ship Info"' "$XML" || fail "the windows were not saved"
grep -q '<CDialFrame name="Depth"' "$XML" || fail "the renamed window was not saved"
[ "$(tr -d '\n' <"$XML" | grep -o '<CDialFrame ' | wc -l)" = 3 ] || fail "not three windows saved after the delete"
tr -d '\n' <"$XML" | grep -oP '<CDialFrame name="Depth".*?</CDialFrame>' | grep -q '<Dial name="SOG"' ||
  fail "the renamed window lost its SOG cell"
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
for i in $(seq 1 50); do
  AT=$(xwininfo -id "$SHIP" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF } END { print x, y }')
  echo "$AT" | awk '{ exit !($1 >= 420 && $1 <= 430 && $2 >= 310 && $2 <= 345) }' && break
  sleep 0.2
done
echo "$AT" | awk '{ exit !($1 >= 420 && $1 <= 430 && $2 >= 310 && $2 <= 345) }' ||
  fail "Ship Info came up at $AT, not at its saved place 420, 310"
wait_window '^\[1\] Route Info$' 300 >/dev/null || fail "no Route Info window after the restart"
wait_window '^\[2\] Depth$' 300 >/dev/null || fail "the added and renamed window did not come back"
sleep 3
shot night
M=$(convert "$SHOTS/night.png" -crop "$(crop_of "$SHIP")" +repage -format '%[fx:mean]' info:)
awk -v m="$M" 'BEGIN { exit !(m < 0.35) }' || fail "the night palette is not dark (mean $M)"
kill -USR1 "$PID"
wait "$PID" || fail "second Quit failed"
PID=
grep -q '<Dial name="COGA"' "$XML" || fail "the cells were lost at the second quit"
kill "$WM" 2>/dev/null
echo "$GUI_NAME: ok"
