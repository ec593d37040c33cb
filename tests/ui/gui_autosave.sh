#!/bin/bash
# Settings saved without Quit, under Xvfb with openbox: an alarm limit typed in the alarm window, a
# preference changed in the Preferences dialog and a port added in the port manager are in the
# settings file a few seconds later; after kill -9 the next start has all three. SIGTERM quits in
# order (status 0, the file saved). The close box asks "Quit Nautiva?": No keeps the window, Yes
# quits as Quit does. A clean start prints nothing.
# usage: gui_autosave.sh NAUTIVA [SHOT_DIR]
set -u
NV=$1
SHOTS=${2:-$(mktemp -d)}
GUI_NAME=gui_autosave
. "$(dirname "$0")/guirig.sh"
. "$(dirname "$0")/guisteps.sh"
# A sanitizer build's leak check keeps quiet about the toolkit's suppressed caches: only what the
# program says counts.
export LSAN_OPTIONS="$LSAN_OPTIONS:print_suppressions=0"

first_start

# The depth alarm brings up the alarm window: a file port with depth 2 m, the limit 3 m.
FEED=$HOME/shallow.nmea
depth_alarm_feed "$FEED"
val() { sed -n "s/.*<$1 value=\"\\([^\"]*\\)\".*/\\1/p" "$XML" | head -1; }
LU0=$(val LU)
LARD0=$(val LARD)

launch changes
ALARM=$(wait_window '^Alarms$' 300) || fail "the depth alarm did not bring up the alarm window"
shot alarm
recheck alarm has_red alarm || fail "no red depth light"
read -r RW RH RX RY <<<"$(red_box alarm)"
RX=$((RX + RW - 200)) RY=$((RY + RH - 50)) RW=200 RH=50
# Dismiss, then "Settings" and "Arrival Distance:" 0.7 (nautical miles).
xdotool mousemove $((RX + RW - 40)) $((RY + RH + 30)) click 1
shot dismissed
recheck dismissed no_red dismissed || fail "Dismiss did not clear the depth light"
xdotool mousemove $((RX + 46)) $((RY - 183)) click 1
# The "Settings" page drawn: the alarm window's middle changes.
PAGE="400x300+$((RX - 100))+$((RY - 200))"
settings_shown() { shot settings; awk -v d="$(differ dismissed settings "$PAGE")" 'BEGIN { exit !(d > 0.01) }'; }
poll 5 settings_shown
FX=$((RX + 76)) FY=$((RY - 35))
xdotool mousemove $FX $FY click --repeat 3 1
xdotool key ctrl+a type --delay 80 "0.7"
xdotool mousemove $((RX + 46)) $((RY - 183))
shot typed
# The alarm window out of the way of the dialogs.
xdotool windowactivate --sync "$ALARM" >/dev/null 2>&1
xdotool key --clearmodifiers alt+F4

# A preference: Units, the distance unit "Statute Miles"; OK. Preferences is the View menu's ninth
# entry (its Ctrl-, is taken by the chart, which rotates at a comma).
open_prefs() {
  local i
  xdotool windowactivate --sync "$MAIN" >/dev/null 2>&1
  menu_choose View Preferences
  DLG=$(wait_window '^Preferences$' 100) || fail "no Preferences dialog"
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$DLG")"
  X0=$X Y0=$Y W=$WIDTH H=$HEIGHT
  drawn "$DLG" || fail "the Preferences dialog is not drawn"
}
open_prefs
# The third page: each key moves the tab row's mark.
for i in 1 2; do
  changes "$DLG" "${W}x44+0+0" xdotool key ctrl+Next || fail "ctrl+Next did not turn the Preferences page"
done
steady "$DLG" "${W}x${H}+0+0" || fail "the Units page is not drawn"
# The distance choice (its text at 135, 142 in the dialog): its list opened by a click, the next
# entry taken, the pointer off it; the choice then shows that entry.
pick_next() {
  xdotool mousemove $((X0 + 190)) $((Y0 + 132)) click 1
  wait_popup "" >/dev/null || fail "the distance choice shows no list"
  xdotool key Down Return
  no_popup || fail "the distance choice's list stays"
  xdotool mousemove --window "$DLG" 450 300
}
xdotool mousemove --window "$DLG" 450 300
steady "$DLG" 100x20+135+142 || fail "the distance choice is not drawn"
changes "$DLG" 100x20+135+142 pick_next || fail "the distance choice shows the entry it had"
shot prefs-units
xdotool mousemove --window "$DLG" $((W - 40)) $((H - 22)) click 1   # OK
gone '^Preferences$' || fail "OK did not close the Preferences dialog"

# A port: Ship > Port Manager, Add, a network client "Gateway" at 127.0.0.1:9.
open_port_editor
drawn "$ED" || fail "the port editor is not drawn"
eval "$(xdotool getwindowgeometry --shell "$ED")"
# The wheel on the type choice, twice (Network Server, then Network Client): each turn shows another
# page below it.
PAGE="${WIDTH}x$((HEIGHT - 45))+0+45"
xdotool mousemove --window "$ED" $((WIDTH / 2)) 68
steady "$ED" "$PAGE" || fail "the port editor's page is not drawn"
for i in 1 2; do
  changes "$ED" "$PAGE" xdotool click 5 || fail "the wheel did not turn the port type ($i)"
done
type_in() {  # x y text
  xdotool mousemove --window "$ED" "$1" "$2" click --repeat 3 1
  xdotool key ctrl+a BackSpace
  xdotool type --delay 30 "$3"
}
type_in 270 110 "127.0.0.1"
type_in 465 110 "9"
type_in 300 13 "Gateway"
shot editor
xdotool mousemove --window "$ED" 454 481 click 1
gone '^Add Port$' || fail "Add did not close the editor"
shot manager

# Saved without Quit: all three in the file within a few seconds.
saved() {
  grep -q '<name>Gateway</name>' "$XML" && [ "$(val LU)" != "$LU0" ] && [ "$(val LARD)" != "$LARD0" ]
}
poll 30 saved
saved || fail "not saved within 30 s: port $(grep -c Gateway "$XML"), LU $(val LU) (was $LU0), LARD $(val LARD) (was $LARD0)"
LU1=$(val LU) LARD1=$(val LARD)
awk -v v="$LARD1" 'BEGIN { exit !(v > 1296.3 && v < 1296.5) }' || fail "LARD $LARD1, not 0.7 nautical miles in metres"
kill -9 "$PID"
wait "$PID" 2>/dev/null
PID=
cp "$XML" "$SHOTS/after-kill.xml"

# The next start has them: its own save (SIGTERM quits in order) writes them back.
launch again
kill -TERM "$PID"
wait "$PID"; RC=$?
PID=
[ "$RC" -eq 0 ] || fail "SIGTERM ended with status $RC"
grep -q '<name>Gateway</name>' "$XML" || fail "the port is gone after the new start"
[ "$(val LU)" = "$LU1" ] || fail "LU $(val LU) after the new start, not $LU1"
[ "$(val LARD)" = "$LARD1" ] || fail "LARD $(val LARD) after the new start, not $LARD1"

# The close box: "Quit Nautiva?"; No keeps the window, Yes quits. Without the feed, so that no
# alarm window covers the question.
python3 - "$XML" <<'PY' || fail "cannot take the feed port out of $XML"
import re, sys
x = open(sys.argv[1]).read()
y = re.sub(r'<CPort id="9".*?</CPort>', '', x, flags=re.S)
assert y != x
open(sys.argv[1], "w").write(y)
PY
launch closebox
sed -i 's|<DC value="[^"]*"|<DC value="9.000000"|' "$XML"   # undone by the Quit's save
xdotool windowactivate --sync "$MAIN" >/dev/null 2>&1
xdotool key --clearmodifiers alt+F4
ASK=$(wait_window '^Nautiva$' 100) || fail "the close box asked nothing"
settle 5
shot ask
xdotool windowactivate --sync "$ASK" >/dev/null 2>&1
xdotool key --clearmodifiers alt+n
gone '^Nautiva$' || fail "No did not close the question"
kill -0 "$PID" 2>/dev/null || fail "No ended the program"
xdotool search --onlyvisible --name '^Nautiva KT$' >/dev/null 2>&1 || fail "No hid the main window"
xdotool windowactivate --sync "$MAIN" >/dev/null 2>&1
xdotool key --clearmodifiers alt+F4
ASK=$(wait_window '^Nautiva$' 100) || fail "the close box asked nothing the second time"
xdotool windowactivate --sync "$ASK" >/dev/null 2>&1
xdotool key --clearmodifiers alt+y
wait "$PID"; RC=$?
PID=
[ "$RC" -eq 0 ] || fail "Yes ended with status $RC"
grep -q '<DC value="9.000000"' "$XML" && fail "Yes did not save the settings as Quit does"

# A clean start prints nothing: the first one (the agreement), one after a kill and one after
# SIGTERM, and the run that opened the alarm window, Preferences and the port windows (the
# toolkit's criticals about controls laid out in too little room among them).
for run in start changes again closebox; do
  [ ! -s "$SHOTS/$run.log" ] || fail "the start \"$run\" printed: $(head -3 "$SHOTS/$run.log")"
done

kill "$WM" 2>/dev/null
echo "$GUI_NAME: ok"
exit 0
