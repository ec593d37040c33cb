#!/bin/bash
# The alarm window under Xvfb with openbox: an NMEA file replayed through a file port takes the
# depth below the limit, the window comes to the front on "Alarms", the depth light blinks (two
# screenshots of its two pictures) and "Dismiss" clears it; on "Settings" a typed arrival distance
# and a unit change show as typed and converted, and survive Quit and a new start.
# usage: gui_alarms.sh NAUTIVA [SHOT_DIR]
set -u
NV=$1
SHOTS=${2:-$(mktemp -d)}
GUI_NAME=gui_alarms
. "$(dirname "$0")/guirig.sh"
. "$(dirname "$0")/guisteps.sh"

first_start

# The feed: depth 2 m below the transducer, over and over, five sentences a second; the depth
# alarm on at 3 m, no draft; a file port reading the feed in a loop.
FEED=$HOME/shallow.nmea
depth_alarm_feed "$FEED"

cp "$XML" "$SHOTS/settings.xml"
launch alarms
ALARM=$(wait_window '^Alarms$' 300) || fail "the depth alarm did not bring up the alarm window"
drawn "$ALARM" || fail "the alarm window is not drawn"
recheck alarm-a has_red alarm-a || fail "no red depth light"
# Its right and bottom edges are the light's (the symbol's red frame lies left of it).
read -r RW RH RX RY <<<"$(red_box alarm-a)"
RX=$((RX + RW - 200)) RY=$((RY + RH - 50)) RW=200 RH=50
# The light's caption alternates between the two blink pictures, one second each.
LIGHT="${RW}x${RH}+$RX+$RY"
blinked() {
  shot alarm-b
  awk -v d="$(differ alarm-a alarm-b "$LIGHT")" 'BEGIN { exit !(d > 0.01) }'
}
poll 6 blinked || fail "the depth light does not blink"
# The settings page's arrival distance field, its unit choice and both (screen crops).
FX=$((RX + 76)) FY=$((RY - 35)) UX=$((RX + 174))
FIELD="260x26+$((FX - 30))+$((FY - 13))"
UNIT="120x24+$((UX - 60))+$((FY - 12))" DIGITS="30x16+$((FX - 12))+$((FY - 8))"
PAGE="300x60+$((FX - 40))+$((FY - 30))"
# "Dismiss" sits below the light's right end.
xdotool mousemove $((RX + RW - 40)) $((RY + RH + 30)) click 1
shot dismissed
recheck dismissed no_red dismissed || fail "Dismiss did not clear the depth light"
# "Settings": the second tab, above the "Arrival" box.
changes root "$PAGE" xdotool mousemove $((RX + 46)) $((RY - 183)) click 1 || fail "the Settings tab did not show its page"
shot settings
# "Arrival Distance:" 0.5 in nautical miles, then the units three entries down to "Meters", each
# wheel step waited for.
xdotool mousemove $FX $FY click --repeat 3 1
changes root "$FIELD" xdotool key ctrl+a type --delay 80 "0.5" || fail "the typed distance is not shown"
shot typed
xdotool mousemove $UX $FY
for i in 1 2 3; do changes root "$UNIT" xdotool click 5 || fail "wheel step $i did not turn the unit"; done
# Off the choice, where the new start's click leaves it: its hover look gone.
changes root "$UNIT" xdotool mousemove $((RX + 46)) $((RY - 183)) || steady root "$UNIT"
shot settings-meters
awk -v d="$(differ typed settings-meters "$FIELD")" 'BEGIN { exit !(d > 0.005) }' || fail "the unit change did not rewrite the field"
kill -USR1 "$PID"
wait "$PID" || fail "Quit failed"
PID=
val() { sed -n "s/.*<$1 value=\"\\([^\"]*\\)\".*/\\1/p" "$XML" | head -1; }
[ "$(val LARU)" = 4 ] || fail "LARU $(val LARU), not 4 (metres)"
awk -v v="$(val LARD)" 'BEGIN { exit !(v > 925.99 && v < 926.01) }' || fail "LARD $(val LARD), not 926 m"
# A new start keeps them: the alarm comes again and the settings page shows the same.
launch again
ALARM=$(wait_window '^Alarms$' 300) || fail "no alarm window after the new start"
drawn "$ALARM" || fail "the alarm window is not drawn after the new start"
shot again-alarms
recheck again-alarms has_red again-alarms || fail "no red depth light after the new start"
changes root "$PAGE" xdotool mousemove $((RX + 46)) $((RY - 183)) click 1 || fail "the Settings tab did not show its page after the new start"
shot settings-again
# The unit choice alike (the field itself differs by its focus ring), the field's digits too.
awk -v d="$(differ settings-meters settings-again "$UNIT")" -v e="$(differ settings-meters settings-again "$DIGITS")" \
  'BEGIN { exit !(d < 0.01 && e < 0.03) }' ||
  fail "the arrival distance and its unit differ after the new start"
kill -USR1 "$PID"
wait "$PID" || fail "second Quit failed"
PID=
kill "$WM" 2>/dev/null
echo "$GUI_NAME: ok"
