#!/bin/bash
# The preferences dialog under Xvfb with openbox, driven by xdotool: it opens on "Chart" (a shot of
# each of the six pages); the distance unit and OK change the status bar's unit; "Track: Off"
# disables both track panels; "Send autopilot" shows the disclaimer, Decline unticks it and leaves
# the choice disabled, Accept enables it; "Reset Odometer" asks, Yes zeroes it and Cancel does not
# bring it back; a bad contour text gives the message and keeps the dialog; Escape and the close box
# change nothing. Run a second time with LC_ALL=de_DE.UTF-8. The time from the command to the
# dialog shown is written to SHOT_DIR/open-times.txt.
# usage: gui_prefs.sh NAUTIVA [SHOT_DIR]
set -u
NV=$1
SHOTS=${2:-$(mktemp -d)}
GUI_NAME=gui_prefs
. "$(dirname "$0")/guirig.sh"
. "$(dirname "$0")/guisteps.sh"

ODO=$HOME/.Meridel/dialora.odo
TIMES=$SHOTS/open-times.txt
: >"$TIMES"

# The own ship from RMC sentences sent to a UDP input port, so that the status bar shows the
# distance from the ship to the pointer; the status bar stands in for the information overlay.
PORT=$(/usr/bin/python3 -c 'import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
feed() {
  /usr/bin/python3 - "$PORT" <<'EOF' &
import socket, sys, time
port = int(sys.argv[1])
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
def ck(b):
    c = 0
    for ch in b.encode():
        c ^= ch
    return "%02X" % c
while True:
    t = time.strftime("%H%M%S", time.gmtime())
    d = time.strftime("%d%m%y", time.gmtime())
    body = "GPRMC,%s.00,A,4115.000,N,07030.000,W,0.0,0.0,%s,14.0,W,A" % (t, d)
    try:
        s.sendto(("$%s*%s\r\n" % (body, ck(body))).encode(), ("127.0.0.1", port))
    except OSError:
        pass
    time.sleep(0.3)
EOF
  FEED=$!
}
stop_feed() { [ -n "${FEED:-}" ] && kill "$FEED" 2>/dev/null; FEED=; }
trap 'stop_feed; rm -rf "$HOME" "$SUPP"' EXIT

first_start
# CF 0x100: the status bar in place of the overlay; the one port listens for the feed.
/usr/bin/python3 - "$XML" "$PORT" <<'EOF' || fail "cannot prepare $XML"
import re, sys
path, port = sys.argv[1], sys.argv[2]
x = open(path).read()
def cf(m):
    return '<CF value="%d"' % (int(m.group(1)) | 0x100)
x = re.sub(r'<CF value="(\d+)"', cf, x, count=1)
x = re.sub(r'<CPortManager ver="(\d+)">.*?</CPortManager>',
           lambda m: '<CPortManager ver="%s"><CPort id="1" dir="in" type="udp"><name>Feed</name>'
                     '<parameters addr="127.0.0.1" port="%s"/></CPort></CPortManager>' % (m.group(1), port),
           x, flags=re.S)
open(path, "w").write(x)
EOF
printf 'ODO: 18520\n' >"$ODO"  # 1852 m, in tenths

# Opens the dialog from View > Preferences; DLG is its window, X0 Y0 W H its place. The time from
# the item's Return to the dialog shown goes into $TIMES.
open_prefs() {  # name
  local t0 t1
  menu_point View Preferences
  t0=$(date +%s%N)
  xdotool key Return
  DLG=
  poll_every 0.01 10 prefs_shown
  t1=$(date +%s%N)
  [ -n "$DLG" ] || { shot nodialog; fail "no Preferences dialog ($1)"; }
  echo "$1 $(((t1 - t0) / 1000000)) ms" >>"$TIMES"
  drawn "$DLG" || fail "the Preferences dialog is not drawn ($1)"
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$DLG")"
  X0=$X Y0=$Y W=$WIDTH H=$HEIGHT
  echo "geometry $X0 $Y0 $W $H" >>"$SHOTS/geometry.txt"
}
prefs_shown() { DLG=$(xdotool search --onlyvisible --name '^Preferences$' 2>/dev/null | head -1); [ -n "$DLG" ]; }
# A click at (x, y) of the dialog's client area.
at() { xdotool mousemove --window "$DLG" "$1" "$2" click 1; }
closed() { gone '^Preferences$'; }  # waits for the dialog to go
ok() { at $((W - 40)) $((H - 22)); closed || fail "OK did not close the dialog"; }
cancel() { at $((W - 120)) $((H - 22)); closed || fail "Cancel did not close the dialog"; }
quit() {
  kill -USR1 "$PID"
  wait "$PID" || fail "Quit failed"
  PID=
}
key() { xmllint --xpath "string($1)" "$XML"; }

# A click at (x, y) of the dialog as its shots show it from (X0, Y0).
click() { xdotool mousemove $((X0 + $1)) $((Y0 + $2)) click 1; }
crop() { convert "$SHOTS/$1.png" -crop "$2" +repage "$SHOTS/$1-crop.png"; }
# Pages counted from "Chart", reached with Ctrl+Page Down, each waited for (the tabs' row turns).
to_page() {
  local i
  for i in $(seq 1 "$1"); do
    changes "$DLG" "${W}x44+0+0" xdotool key ctrl+Next || fail "Ctrl+Page Down did not turn the page"
  done
}
# An entry of a choice at (x, y): the list opens on the current entry, Down moves n entries.
choose() {  # x y n
  local i
  click "$1" "$2"
  wait_popup >/dev/null || fail "the choice at $1,$2 showed no list"
  for i in $(seq 1 "$3"); do xdotool key Down; done
  xdotool key Return
  no_popup || fail "the choice's list stayed open"
  steady "$DLG" "${W}x$H+0+0" || fail "the dialog is not drawn after the choice"
}
# The status bar after the pointer moves over the chart: its texts changed with the position and
# the distance from the ship shown (the distance's place not blank).
DIST=110x14+205+678
distance_shown() {
  shot "$1"
  awk -v s="$(convert "$SHOTS/$1.png" -crop "$DIST" -colorspace gray -format '%[fx:standard_deviation]' info:)" 'BEGIN { exit !(s > 0.05) }'
}
status_after_move() {  # shot
  xdotool mousemove --window "$MAIN" 699 280
  changes root "$STATUS" xdotool mousemove --window "$MAIN" 704 285 || fail "the status bar did not follow the pointer"
  poll 10 distance_shown "$1" || fail "no distance from the ship in the status bar"
}
# A crop of the dialog as its shots show it from (X0, Y0).
area() { echo "$1x$2+$((X0 + $3))+$((Y0 + $4))"; }
big() { awk -v d="$1" -v t="$2" 'BEGIN { exit !(d > t) }'; }
STATUS=600x18+1+676   # the status bar's texts

feed
launch run1
# Ship > Live Ship Mode: the fed position becomes the own ship.
menu_choose Ship "Live Ship Mode"
DF0=$(key '/CMeridel/CNautiva/DF/@value')
DC0=$(key '/CMeridel/CNautiva/DC/@value')

# It opens on "Chart"; a shot of each page.
open_prefs pages
shot page-0
for i in 1 2 3 4 5; do
  to_page 1
  shot page-$i
done
xdotool key Escape
closed || fail "Escape did not close the dialog"

# The distance unit: the status bar's distance to the pointer follows it.
status_after_move status-nm
open_prefs units
to_page 2
choose 190 132 1   # "Statute Miles"
shot units-chosen
ok
status_after_move status-mi
D=$(differ status-nm status-mi "$STATUS")
big "$D" 0.0005 || fail "the status bar did not change with the distance unit ($D)"

# "Track: Off" disables both track panels (greyed: the panel's pixels change); Cancel.
open_prefs track
to_page 3
shot track-on
choose 125 222 2   # "Off"
shot track-off
D=$(differ track-on track-off "$(area 540 80 10 240)")
big "$D" 0.002 || fail "the track panels did not change with Track: Off ($D)"
cancel

# "Send autopilot": the disclaimer; Decline unticks it and leaves the choice disabled, Accept
# enables it.
open_prefs autopilot
to_page 5
shot ap-before
click 25 180
AGR=$(wait_window '^Software License Agreement$' 100) || fail "no disclaimer on ticking Send autopilot"
shot ap-disclaimer
eval "$(xdotool getwindowgeometry --shell "$AGR")"
xdotool mousemove --window "$AGR" $((WIDTH - 40)) $((HEIGHT - 28)) click 1   # Decline, at the right
gone '^Software License Agreement$' || fail "Decline did not close the disclaimer"
steady "$DLG" "${W}x$H+0+0" || fail "the dialog is not drawn after Decline"
shot ap-declined
BOXA=$(area 18 18 17 171) CHOICEA=$(area 140 24 148 168)
D=$(differ ap-before ap-declined "$BOXA") E=$(differ ap-before ap-declined "$CHOICEA")
big "$D" 0.02 && fail "Decline left the box ticked ($D)"
big "$E" 0.02 && fail "Decline enabled the choice ($E)"
click 25 180
AGR=$(wait_window '^Software License Agreement$' 100) || fail "no disclaimer on ticking Send autopilot again"
eval "$(xdotool getwindowgeometry --shell "$AGR")"
xdotool mousemove --window "$AGR" 40 $((HEIGHT - 28)) click 1   # Accept
gone '^Software License Agreement$' || fail "Accept did not close the disclaimer"
accepted() { big "$(differ ap-before ap-accepted "$BOXA")" 0.05 && big "$(differ ap-before ap-accepted "$CHOICEA")" 0.02; }
shot ap-accepted
recheck ap-accepted accepted ||
  fail "Accept did not tick the box and enable the choice ($(differ ap-before ap-accepted "$BOXA") $(differ ap-before ap-accepted "$CHOICEA"))"
ok

# "Reset Odometer" asks; No keeps it, Yes zeroes it at once, and Cancel does not bring it back.
open_prefs odometer
to_page 4
click 84 341
BOX=$(wait_window '^Odometer Reset$' 100) || fail "Reset Odometer did not ask"
shot odo-ask
xdotool key Escape
gone '^Odometer Reset$' || fail "Escape did not close the question"
click 84 341
BOX=$(wait_window '^Odometer Reset$' 100) || fail "Reset Odometer did not ask again"
xdotool key Return   # Yes
gone '^Odometer Reset$' || fail "the question stayed open"
cancel

# A contour text that is no number: the message, and the dialog stays open; then Cancel.
open_prefs contour
click 155 200
xdotool key ctrl+a BackSpace
xdotool type --delay 50 abc
at $((W - 40)) $((H - 22))  # OK
MSG=$(wait_window '^Depth Contour$' 100) || fail "no message for the contour text abc"
drawn "$MSG" || fail "the contour message is not drawn"
shot contour-refused
xdotool key Return
gone '^Depth Contour$' || fail "the contour message did not close"
xdotool search --onlyvisible --name '^Preferences$' >/dev/null 2>&1 || fail "the refused contour closed the dialog"
cancel

# Escape and the close box change nothing.
open_prefs escape
click 28 61   # "Navigation objects" unticked
xdotool key Escape
closed || fail "Escape did not close the dialog"
open_prefs closebox
click 28 61
xdotool key alt+F4
closed || fail "the close box did not close the dialog"
quit
stop_feed

[ "$(key '/CMeridel/CNautiva/UNITS/@LU')" = 2 ] || fail "the distance unit was not saved: LU $(key '/CMeridel/CNautiva/UNITS/@LU')"
[ "$(key '/CMeridel/CNautiva/DF/@value')" = "$DF0" ] || fail "Escape or the close box changed DF"
[ "$(key '/CMeridel/CNautiva/DC/@value')" = "$DC0" ] || fail "the refused contour changed DC"
CFQ=$(key '/CMeridel/CNautiva/CF/@value')
[ $((CFQ & 0x200)) = 0 ] || fail "the cancelled Track: Off was kept"
NFQ=$(key '/CMeridel/CDialora/CNmea/NF/@value')
[ $((NFQ & 0x40)) = 64 ] || fail "the accepted autopilot output was not saved (NF $NFQ)"
grep -q '^ODO: 0$' "$ODO" || fail "the odometer reset did not last: $(cat "$ODO")"

# In a decimal-comma locale: the contour is read and written with a point.
export LC_ALL=de_DE.UTF-8
launch run2
open_prefs de
shot de-chart
click 155 200
xdotool key ctrl+a BackSpace
xdotool type --delay 50 12.5
ok
quit
unset LC_ALL
[ "$(key '/CMeridel/CNautiva/DC/@value')" = 3.810046 ] || fail "12.5 ft not saved as 3.810046 m: $(key '/CMeridel/CNautiva/DC/@value')"
kill "$WM" 2>/dev/null
echo "$GUI_NAME: ok"
