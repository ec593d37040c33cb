#!/bin/bash
# Starts the program under Xvfb with openbox and an empty HOME: splash, agreement, Accept, main window,
# Quit through the test hook (SIGUSR1), the settings file, a second start without the agreement, Decline.
# usage: gui_start.sh NAUTIVA [SHOT_DIR]
set -u
NV=$1
SHOTS=${2:-$(mktemp -d)}
GUI_NAME=gui_start
. "$(dirname "$0")/guirig.sh"
. "$(dirname "$0")/guisteps.sh"

# First start: splash, then the agreement.
"$NV" >"$SHOTS/run1.log" 2>&1 &
PID=$!
wait_window '^Nautiva starting$' 900 >/dev/null || fail "no splash"
shot splash
DLG=$(wait_window '^Software License Agreement$' 900) || fail "no agreement dialog"
drawn "$DLG" || fail "the agreement dialog is not drawn"
shot agreement
# Escape and the window manager's close (Alt+F4) end nothing: only Accept and Decline do. Tab after
# them moves the focus to the next button: once that shows, both came through.
xdotool windowactivate --sync "$DLG" >/dev/null 2>&1
xdotool key Escape
xdotool key alt+F4
eval "$(xdotool getwindowgeometry --shell "$DLG")"
changes "$DLG" "${WIDTH}x$HEIGHT+0+0" xdotool key Tab || fail "the agreement closed or took no key after Escape and Alt+F4"
xdotool search --onlyvisible --name '^Software License Agreement$' >/dev/null 2>&1 || fail "the agreement closed without an answer"
kill -0 "$PID" 2>/dev/null || fail "the program ended without an answer"
eval "$(xdotool getwindowgeometry --shell "$DLG")"
xdotool mousemove --window "$DLG" 40 $((HEIGHT - 28)) click 1   # Accept, at the left edge
MAIN=$(wait_window '^Nautiva KT$' 900) || fail "no main window after Accept"
# The chart view paints the canvas: not the black of an empty screen (a sanitizer build on a busy
# machine takes seconds for the first frame).
painted() {
  shot main
  MEAN=$(convert "$SHOTS/main.png" -crop 600x300+200+200 -format '%[fx:mean]' info:)
  awk -v m="$MEAN" 'BEGIN { exit !(m > 0.1) }'
}
poll 30 painted
awk -v m="$MEAN" 'BEGIN { exit !(m > 0.1) }' || fail "the canvas is not painted (mean $MEAN)"
kill -USR1 "$PID"
wait "$PID"; RC=$?
[ "$RC" -eq 0 ] || fail "Quit ended with status $RC"
[ -s "$XML" ] || fail "no $XML"
for want in '<CMeridel>' '<VER value="2"' '<CNautiva>' '<CDialora>' '<ELC v="3000006"' '<SC value="19"' '<WP '; do
  grep -q "$want" "$XML" || fail "$XML lacks $want"
done

# A chart copied into the chart folder while the program is not running.
mkdir -p "$HOME/.Meridel/cc"
/usr/bin/python3 "$(dirname "$0")/../tools/kapgen.py" make basic "$HOME/.Meridel/cc/NVSTART1.kap" ||
  fail "cannot make the test chart"
# Second start, in a decimal-comma locale: no agreement, numbers still written with a point.
LC_ALL=de_DE.UTF-8 "$NV" >"$SHOTS/run2.log" 2>&1 &
PID=$!
wait_window '^Nautiva KT$' 900 >/dev/null || fail "no main window on the second start"
if xdotool search --onlyvisible --name '^Software License Agreement$' >/dev/null 2>&1; then fail "agreement shown again"; fi
shot second
kill -USR1 "$PID"
wait "$PID"; RC=$?
[ "$RC" -eq 0 ] || fail "second Quit ended with status $RC"
grep -aq NVSTART1 "$HOME/.Meridel/zqindex.dat" 2>/dev/null || fail "the chart in the chart folder was not added at start-up"
grep -q '<DC value="1.800000"' "$XML" || fail "numbers not written locale-free: $(grep '<DC' "$XML")"
GOOD=$(mktemp)
cp "$XML" "$GOOD"

# Files that cannot be written at Quit (their temporary names taken by folders): the user is told
# which ones before the program ends, and the old files stay.
mkdir "$XML.tmp" "$HOME/.Meridel/zqroutes.dat.tmp"
NAUTIVA_LOG=1 "$NV" >"$SHOTS/run6.log" 2>&1 &
PID=$!
wait_window '^Nautiva KT$' 900 >/dev/null || fail "no main window for the failing saves"
kill -USR1 "$PID"
BOX=$(wait_window '^Save Error$' 900) || fail "no message for the files not saved at Quit"
drawn "$BOX" || fail "Save Error is not drawn"
shot saveerror
kill -0 "$PID" 2>/dev/null || fail "the program ended before the user was told"
eval "$(xdotool getwindowgeometry --shell "$BOX")"
xdotool mousemove --window "$BOX" $((WIDTH / 2)) $((HEIGHT - 15)) click 1   # OK
xdotool windowactivate --sync "$BOX" key Return >/dev/null 2>&1
wait "$PID"; RC=$?
[ "$RC" -eq 0 ] || fail "Quit with failing saves ended with status $RC"
cmp -s "$XML" "$GOOD" || fail "the settings file changed although its save failed"
for want in 'Settings could not be saved to .*nautiva.xml' 'Route And Waypoint Data could not be saved to .*zqroutes.dat'; do
  grep -q "$want" "$SHOTS/run6.log" || fail "the save error does not name: $want"
done
rmdir "$XML.tmp" "$HOME/.Meridel/zqroutes.dat.tmp"

# A settings file of a newer version: the program stops with the version message, the file
# left byte for byte as it was.
sed 's/<VER value="2"/<VER value="3"/' "$GOOD" >"$XML"
BEFORE=$(md5sum <"$XML")
"$NV" >"$SHOTS/run7.log" 2>&1 &
PID=$!
BOX=$(wait_window '^Version Error$' 900) || fail "no message for the newer settings file"
drawn "$BOX" || fail "Version Error is not drawn"
eval "$(xdotool getwindowgeometry --shell "$BOX")"
xdotool mousemove --window "$BOX" $((WIDTH / 2)) $((HEIGHT - 15)) click 1   # OK
xdotool windowactivate --sync "$BOX" key Return >/dev/null 2>&1
wait "$PID"; RC=$?
[ "$RC" -eq 1 ] || fail "the newer settings file ended with status $RC, not 1"
[ "$(md5sum <"$XML")" = "$BEFORE" ] || fail "the newer settings file was changed"
# A chosen tide database that is damaged: the user is told, and the program goes on with the
# built-in one.
printf '[garbage, not a tide database]' >"$HOME/bad.tcd"
sed "s|<CNautiva>|<CNautiva><TDBF>$HOME/bad.tcd</TDBF>|" "$GOOD" >"$XML"
"$NV" >"$SHOTS/run8.log" 2>&1 &
PID=$!
BOX=$(wait_window '^Tide Database Error$' 900) || fail "no message for the damaged tide database"
drawn "$BOX" || fail "Tide Database Error is not drawn"
shot tidebox
eval "$(xdotool getwindowgeometry --shell "$BOX")"
xdotool mousemove --window "$BOX" $((WIDTH / 2)) $((HEIGHT - 15)) click 1   # OK
xdotool windowactivate --sync "$BOX" key Return >/dev/null 2>&1
wait_window '^Nautiva KT$' 900 >/dev/null || fail "no main window after the tide database message"
kill -USR1 "$PID"
wait "$PID"; RC=$?
[ "$RC" -eq 0 ] || fail "Quit after the tide database message ended with status $RC"
cp "$GOOD" "$XML"
rm -f "$GOOD"

# Third start with the agreement version forgotten: Decline ends with status 0 and saves nothing.
sed -i 's/<ELC v="3000006"/<ELC v="0"/' "$XML"
BEFORE=$(md5sum <"$XML")
"$NV" >"$SHOTS/run3.log" 2>&1 &
PID=$!
DLG=$(wait_window '^Software License Agreement$' 900) || fail "no agreement dialog on the third start"
drawn "$DLG" || fail "Software License Agreement is not drawn"
eval "$(xdotool getwindowgeometry --shell "$DLG")"
xdotool mousemove --window "$DLG" $((WIDTH - 40)) $((HEIGHT - 28)) click 1   # Decline, at the right edge
wait "$PID"; RC=$?
[ "$RC" -eq 0 ] || fail "Decline ended with status $RC"
[ "$(md5sum <"$XML")" = "$BEFORE" ] || fail "Decline changed the settings file"
# A settings file that does not parse: kept as .bad, the user told, the agreement asked again.
printf '<CMeridel><CNautiva><SC value="3">' >"$XML"
"$NV" >"$SHOTS/run5.log" 2>&1 &
PID=$!
BOX=$(wait_window '^Settings Error$' 900) || fail "no message for the damaged settings file"
drawn "$BOX" || fail "Settings Error is not drawn"
shot settingsbox
eval "$(xdotool getwindowgeometry --shell "$BOX")"
xdotool mousemove --window "$BOX" $((WIDTH / 2)) $((HEIGHT - 15)) click 1   # OK
DLG=$(wait_window '^Software License Agreement$' 900) || fail "no agreement after the damaged settings file"
drawn "$DLG" || fail "Software License Agreement is not drawn"
eval "$(xdotool getwindowgeometry --shell "$DLG")"
xdotool mousemove --window "$DLG" $((WIDTH - 40)) $((HEIGHT - 28)) click 1   # Decline
wait "$PID"; RC=$?
[ "$RC" -eq 0 ] || fail "Decline after the damaged settings file ended with status $RC"
[ "$(cat "$XML.bad" 2>/dev/null)" = '<CMeridel><CNautiva><SC value="3">' ] || fail "the damaged settings file was not kept"

# A missing font: a message box names it before the program ends.
APP=$(mktemp -d)
mkdir -p "$APP/resources/fonts"
cp "$NV" "$APP/nautiva"
cp "$(dirname "$NV")"/resources/fonts/* "$APP/resources/fonts/"
rm -f "$APP/resources/fonts/Arial.ttf"
"$APP/nautiva" >"$SHOTS/run4.log" 2>&1 &
PID=$!
BOX=$(wait_window '^Chart Set-up Error$' 900) || fail "no message box for the missing font"
drawn "$BOX" || fail "Chart Set-up Error is not drawn"
shot fontbox
eval "$(xdotool getwindowgeometry --shell "$BOX")"
xdotool mousemove --window "$BOX" $((WIDTH / 2)) $((HEIGHT - 15)) click 1   # OK
wait "$PID"; RC=$?
rm -rf "$APP"
[ "$RC" -ne 0 ] || fail "the program went on without its fonts"

kill "$WM" 2>/dev/null
echo "gui_start: all steps passed; screenshots in $SHOTS"
exit 0
