#!/bin/bash
# The port windows under Xvfb with openbox, over loopback socat peers that send RMC lines: a TCP
# client added in the port manager shows "Net Client" and "Running", a serial port on a pty pair
# "Serial" and "Running"; the console shows the lines in green; a server address 300.1.1.1 is
# refused under "Port Setttings Error" and adds nothing; "Configure" on the running client with a
# new server port restarts it ("Restarting Port") onto the new server; "Delete" of a running port
# warns; with 10,000 lines a second from the new server the console holds 49 lines and the windows
# still answer. Hot keys with another client in front: Shift+Alt+0 shows and hides instrument window 0,
# Shift+Alt+A brings up "Alarms"; Shift+Alt+3, held by another client before the start, is logged
# and the other keys work. Screenshots of the manager, the editor's pages and the console.
# usage: gui_ports.sh NAUTIVA [SHOT_DIR]
set -u
NV=$1
SHOTS=${2:-$(mktemp -d)}
GUI_NAME=gui_ports
. "$(dirname "$0")/guirig.sh"
. "$(dirname "$0")/guisteps.sh"
PEERS=()
cleanup_peers() { for p in "${PEERS[@]}"; do kill "$p" 2>/dev/null; done; }
trap 'cleanup_peers; rm -rf "$HOME" "$SUPP"' EXIT

first_start

# A free loopback port.
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
# A TCP server on loopback that sends RMC lines to each client, five a second.
FEED=$HOME/rmc.sh
cat >"$FEED" <<'SH'
while :; do
  printf '$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n'
  sleep 0.2
done
SH
P1=$(free_port)
socat TCP4-LISTEN:$P1,bind=127.0.0.1,reuseaddr,fork SYSTEM:"sh $FEED" >/dev/null 2>&1 &
PEERS+=($!)

# Another client holds Shift+Alt+3 before the program starts.
python3 - "$HOME/grab.ready" <<'PY' &
import ctypes, sys, time
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XStringToKeysym.restype = ctypes.c_ulong
x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x.XGrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_int]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
d = x.XOpenDisplay(None)
code = x.XKeysymToKeycode(d, x.XStringToKeysym(b"3"))
x.XGrabKey(d, code, 1 | 8, x.XDefaultRootWindow(d), 1, 1, 1)  # ShiftMask | Mod1Mask, async
x.XSync(d, 0)
open(sys.argv[1], "w").close()
while True:
    time.sleep(1)
PY
PEERS+=($!)
poll 30 test -e "$HOME/grab.ready" || fail "the key grabber did not start"

export NAUTIVA_PORTS_LOG=$HOME/ports.rows NAUTIVA_LOG=3
launch ports
menu_choose Ship "Port Manager"
MGR=$(wait_window '^Port Manager$' 100) || fail "no port manager"
drawn "$MGR" || fail "the port manager is not drawn"
eval "$(xdotool getwindowgeometry --shell "$MGR")"
MGR_H=$HEIGHT
echo "manager ${WIDTH}x$HEIGHT" >"$SHOTS/mgr.txt"
shot manager-empty
# A point of a window: its client area's corner plus x, y.
click_in() {  # window x y
  xdotool mousemove --window "$1" "$2" "$3" click 1
}
# The manager's buttons along its bottom row, 24 points above its lower edge.
mgr_button() {  # x
  click_in "$MGR" "$1" $((MGR_H - 24))
}
mgr_button 48
ED=$(wait_window '^Add Port$' 100) || fail "Add opened no editor"
drawn "$ED" || fail "the editor is not drawn"
shot editor-serial
xwininfo -id "$ED" >"$SHOTS/ed.txt"
eval "$(xdotool getwindowgeometry --shell "$ED")"
ED_W=$WIDTH ED_H=$HEIGHT
# The editor's whole window, for the waits on what a step changes in it.
ed_all() { echo "${ED_W}x$ED_H+0+0"; }
# The page choice turned by the wheel, one page a step, each step waited for.
next_page() {
  changes "$ED" "$(ed_all)" xdotool mousemove --window "$ED" $((ED_W / 2)) 68 click 5 || fail "the wheel did not turn the page"
}
next_page
next_page
shot editor-client
# Types into a text field of the editor: clicked, emptied, typed.
type_in() {  # x y text
  xdotool mousemove --window "$ED" "$1" "$2" click --repeat 3 1
  xdotool key ctrl+a BackSpace
  xdotool type --delay 30 "$3"
}
# The last list the manager drew: its rows, "ID|Type|Name|State" a line.
rows() { awk '/^list /{n = 0; delete r; next} /^row /{r[++n] = substr($0, 5)} END {for (i = 1; i <= n; i++) print r[i]}' "$NAUTIVA_PORTS_LOG" 2>/dev/null; }
# Waits up to $2 seconds for a row matching $1.
has_row() { rows | grep -qE "$1"; }
wait_row() {  # regex seconds
  poll "$2" has_row "$1" && return 0
  rows >&2
  return 1
}
# Clicks the client's row (the list's first) until it shows selected: its band darker than the
# list's white ground.
row_lit() {
  grab "$MGR" "300x8+20+55" row
  awk -v m="$(convert "$SHOTS/.row.png" -colorspace gray -format '%[fx:mean]' info:)" 'BEGIN { exit !(m < 0.8) }'
}
select_client() {
  xdotool windowactivate --sync "$MGR" >/dev/null 2>&1
  click_in "$MGR" 150 59
  poll 5 row_lit || fail "the client's row is not selected"
}
type_in 270 110 "127.0.0.1"
type_in 465 110 "$P1"
type_in 300 13 "Gateway"
# "Activation" (54 points above the buttons' row): on start-up, the next entry.
activation_next() {
  changes "$ED" "$(ed_all)" xdotool mousemove --window "$ED" 179 $((ED_H - 82)) click 5 || fail "the wheel did not change the activation"
}
# The editor's Add or Apply button (its last), and Cancel beside it.
ed_ok() { click_in "$ED" $((ED_W - 53)) $((ED_H - 28)); }
ed_cancel() { click_in "$ED" $((ED_W - 150)) $((ED_H - 28)); }
activation_next
shot editor-client-filled
ed_ok
gone '^Add Port$' || fail "Add did not close the editor"
wait_row '^2\|Net Client\|Gateway\|Running$' 15 || fail "the added client is not running"
drawn "$MGR" || fail "the port manager is not drawn"
shot manager-running
# Opens a new editor from the manager and turns its page choice $1 steps down.
new_editor() {  # steps
  mgr_button 48
  ED=$(wait_window '^Add Port$' 100) || fail "Add opened no editor"
  drawn "$ED" || fail "the editor is not drawn"
  local i
  for i in $(seq 1 "$1"); do next_page; done
}

# ---- a bad address on the server page: refused, nothing added ----
new_editor 1
changes "$ED" "$(ed_all)" type_in 270 110 "300.1.1.1" || fail "the typed address is not shown"
shot editor-server
ed_ok
BAD=$(wait_window '^Port Setttings Error$' 100) || fail "no refusal of 300.1.1.1"
drawn "$BAD" || fail "the refusal is not drawn"
shot refused
xdotool windowactivate --sync "$BAD" >/dev/null 2>&1
xdotool key Return
gone '^Port Setttings Error$' || fail "the refusal did not close"
ed_cancel
gone '^Add Port$' || fail "Cancel did not close the editor"
[ "$(rows | wc -l)" = 2 ] || { rows >&2; fail "the refused port was added"; }

# ---- a serial port on a pty whose other end sends the lines ----
socat PTY,link=$HOME/ttyNV,raw,echo=0 SYSTEM:"sh $FEED" >/dev/null 2>&1 &
PEERS+=($!)
poll 5 test -e "$HOME/ttyNV" || fail "no pty from socat"
new_editor 0
type_in 300 13 "Pty"
xdotool mousemove --window "$ED" 200 113 click 1
xdotool key ctrl+a BackSpace
xdotool type --delay 30 "$HOME/ttyNV"
activation_next
shot editor-serial-filled
ed_ok
gone '^Add Port$' || fail "Add did not close the serial editor"
wait_row '^3\|Serial\|Pty\|Running$' 15 || fail "the pty port is not running"

# ---- the console: the traffic in green ----
menu_choose Ship "NMEA Console"
TERM_W=$(wait_window '^NMEA Terminal$' 100) || fail "no console"
# Whether a shot holds green text in the console's window (a few thousand green pixels).
green() {  # shot
  local n X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$TERM_W")"
  n=$(convert "$SHOTS/$1.png" -crop "${WIDTH}x${HEIGHT}+$X+$Y" +repage -fx 'g > 0.55 && r < 0.45 && b < 0.45' \
      -format '%[fx:mean*w*h]' info: 2>/dev/null)
  awk -v n="$n" 'BEGIN { exit !(n > 2000) }'
}
shot console
recheck console green console || fail "no green lines in the console"
# It stays on top: closed (hidden) by Ctrl+W, so that the manager can be reached.
xdotool windowactivate --sync "$TERM_W" >/dev/null 2>&1
xdotool key ctrl+w
gone '^NMEA Terminal$' || fail "Ctrl+W did not close the console"

# ---- Configure the running client: a new server port, Apply restarts it ----
# The new server floods: 10,000 lines a second, a hundred every hundredth of a second.
FLOOD=$HOME/flood.py
cat >"$FLOOD" <<'PY'
import sys, time
line = b"$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n" * 100
next_at = time.monotonic()
while True:
    sys.stdout.buffer.write(line)
    sys.stdout.buffer.flush()
    next_at += 0.01
    time.sleep(max(0, next_at - time.monotonic()))
PY
P2=$(free_port)
socat TCP4-LISTEN:$P2,bind=127.0.0.1,reuseaddr,fork SYSTEM:"touch $HOME/p2.hit; exec python3 $FLOOD" >/dev/null 2>&1 &
PEERS+=($!)
select_client
shot row-selected
mgr_button 243
ED=$(wait_window '^Add Port$' 100) || fail "Configure opened no editor"
drawn "$ED" || fail "the editor is not drawn"
shot editor-configure
type_in 465 110 "$P2"
click_in "$ED" 454 481
# The progress window may come and go between two looks: the program notes it.
poll 30 grep -q '^restart \(done\|failed\)$' "$NAUTIVA_PORTS_LOG"
grep -q '^restart shown$' "$NAUTIVA_PORTS_LOG" || fail "no Restarting Port"
grep -q '^restart done$' "$NAUTIVA_PORTS_LOG" || fail "the restart did not end well"
gone '^Add Port$' || fail "the restart did not close the editor"
wait_row '^2\|Net Client\|Gateway\|Running$' 15 || fail "the edited client is not running again"
poll 10 test -e "$HOME/p2.hit" || fail "the edited client did not connect to the new server"

# ---- Delete of a running port warns and keeps it ----
select_client
mgr_button 143
NOTE=$(wait_window '^Port Manager Notice$' 100) || fail "Delete of a running port did not warn"
drawn "$NOTE" || fail "the warning is not drawn"
shot delete-running
xdotool windowactivate --sync "$NOTE" >/dev/null 2>&1
xdotool key Return
gone '^Port Manager Notice$' || fail "the warning did not close"
rows | grep -q '^2|' || fail "the running port was deleted"

# ---- the flood with the console open: it keeps 49 lines, and the windows still answer ----
menu_choose Ship "NMEA Console"
TERM_W=$(wait_window '^NMEA Terminal$' 100) || fail "no console during the flood"
console_full() { [ "$(grep '^console ' "$NAUTIVA_PORTS_LOG" | tail -1)" = "console 49" ]; }
poll 10 console_full ||
  fail "the console holds $(grep '^console ' "$NAUTIVA_PORTS_LOG" | tail -1), not 49 lines"
shot console-flood
xdotool windowactivate --sync "$TERM_W" >/dev/null 2>&1
xdotool key ctrl+w
gone '^NMEA Terminal$' || fail "the console did not close during the flood"

# ---- hot keys, with another client in front ----
grep -q 'Shift+Alt+3 is held by another program' "$SHOTS/ports.log" || fail "the held key was not logged"
xdotool windowactivate --sync "$MGR" >/dev/null 2>&1
xdotool key ctrl+w
gone '^Port Manager$' || fail "Ctrl+W did not close the manager"
xmessage -geometry +700+500 "another client" &
PEERS+=($!)
OTHER=$(wait_window '^xmessage$' 100) || fail "no xmessage window"
xdotool windowactivate --sync "$OTHER" >/dev/null 2>&1
hot() {  # key: pressed with Shift+Alt while the other client has the focus
  xdotool windowactivate --sync "$OTHER" >/dev/null 2>&1
  xdotool key "shift+alt+$1"
}
viewable() {  # name regex: whether a window of that name is mapped (xwininfo)
  local id
  for id in $(xdotool search --name "$1" 2>/dev/null); do
    xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' && return 0
  done
  return 1
}
hot 0
DIAL0=$(wait_window '^\[0\] Ship Info$' 100) || fail "Shift+Alt+0 did not show instrument window 0"
drawn "$DIAL0" || fail "instrument window 0 is not drawn"
shot hotkey-0
hot 0
hidden() { ! viewable "$1"; }
poll 5 hidden '^\[0\] Ship Info$' || fail "Shift+Alt+0 again did not hide instrument window 0"
hot a
wait_window '^Alarms$' 100 >/dev/null || fail "Shift+Alt+A did not bring up the alarm window"
hot 1
DIAL1=$(wait_window '^\[1\] Route Info$' 100) || fail "Shift+Alt+1 did not show instrument window 1"
drawn "$DIAL1" || fail "instrument window 1 is not drawn"
shot hotkeys
kill -0 "$PID" 2>/dev/null || fail "the program ended"
kill -USR1 "$PID"
wait "$PID" || fail "Quit failed"
PID=
kill "$WM" 2>/dev/null
echo "$GUI_NAME: ok"
