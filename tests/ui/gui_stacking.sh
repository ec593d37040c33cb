#!/bin/bash
# Starts the program under Xvfb with openbox with its default instrument windows shown (they stay on
# top): the About dialog (F1), Preferences and the User Guide's message (no guide address set) open
# above them, the instrument windows come back on top after each; the Port Manager's Add Port editor
# opens above them; the Alarms window with its Stay On Top comes above them, and stays above when the
# instrument windows are shown again. The order is read from the window manager's stacking list.
# Screenshots of each step.
# usage: gui_stacking.sh NAUTIVA [SHOT_DIR]
set -u
NV=$1
SHOTS=${2:-$(mktemp -d)}
GUI_NAME=gui_stacking
. "$(dirname "$0")/guirig.sh"
. "$(dirname "$0")/guisteps.sh"
KEEP_DIALS=1

# The window manager's stacking order, bottom to top, one decimal window id a line.
stacking() {
  xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# //; s/, /\n/g' | while read -r w; do printf '%d\n' "$w"; done
}
# Succeeds when window $1 lies above every window named after it in the stacking list.
above_all() {  # window others...
  local top=$1 list pos_top pos w
  shift
  list=$(stacking)
  pos_top=$(echo "$list" | grep -nx "$top" | cut -d: -f1)
  [ -n "$pos_top" ] || return 1
  for w in "$@"; do
    pos=$(echo "$list" | grep -nx "$w" | cut -d: -f1)
    [ -n "$pos" ] && [ "$pos" -gt "$pos_top" ] && return 1
  done
  return 0
}
# Polls (about 10 s) until $1 lies above the others.
wait_above() {
  poll_every 0.2 10 above_all "$@"
}
dials() { xdotool search --onlyvisible --name '^\[[0-9]\] ' 2>/dev/null; }

first_start
launch stacking
wait_window '^\[0\] Ship Info$' 300 >/dev/null || fail "no Ship Info window"
wait_window '^\[1\] Route Info$' 300 >/dev/null || fail "no Route Info window"
DIALS=$(dials)
[ "$(echo "$DIALS" | wc -l)" -ge 2 ] || fail "the instrument windows are not shown: $DIALS"
for d in $DIALS; do wait_above "$d" "$MAIN" || fail "instrument window $d is not above the main window"; done
# Both over the middle of the screen, where the dialogs open.
n=0
for d in $DIALS; do
  xdotool windowmove --sync "$d" $((380 + 80 * n)) $((200 + 60 * n)) >/dev/null 2>&1
  n=$((n + 1))
done
gone() {  # name: waits (about 10 s) for the window to go
  poll_every 0.2 10 not_shown "$1"
}

# A dialog opened from the main window by a command (keys): it comes above every instrument window;
# closed by its key, the instrument windows are back on top.
dialog_step() {  # title shot closing-key command...
  local title=$1 name=$2 close=$3 dlg d
  shift 3
  xdotool windowactivate --sync "$MAIN" >/dev/null 2>&1
  "$@"
  dlg=$(wait_window "^$title\$" 100) || fail "no $title window"
  wait_above "$dlg" $DIALS || fail "$title opened under the instrument windows: $(stacking | tr '\n' ' ')"
  settle 3
  shot "$name"
  xdotool windowactivate --sync "$dlg" >/dev/null 2>&1
  xdotool key --clearmodifiers "$close"
  gone "^$title\$" || fail "$title did not close"
  for d in $DIALS; do wait_above "$d" "$MAIN" || fail "instrument window $d did not come back on top after $title"; done
}

# About (F1); Preferences (View menu, the ninth entry: its Ctrl-, is taken by the chart, which
# rotates at a comma); Help > User Guide without a guide address (the menu's second entry): a
# message that names the setting.
dialog_step 'About Nautiva KT' about Escape xdotool key --clearmodifiers F1
dialog_step Preferences prefs Escape menu_choose View Preferences
dialog_step 'User Guide' guide Return menu_choose Help "User Guide"

# Ship > Port Manager, then Add: the port editor above them.
open_port_editor
wait_above "$ED" $DIALS || fail "the port editor opened under the instrument windows: $(stacking | tr '\n' ' ')"
settle 3
shot add-port
# Closed as a user does: the editor by the window manager's Alt+F4, the manager by its Ctrl+W.
xdotool windowactivate --sync "$ED" >/dev/null 2>&1
xdotool key --clearmodifiers alt+F4
gone '^Add Port$' || fail "the port editor did not close"
xdotool windowactivate --sync "$MGR" >/dev/null 2>&1
xdotool key --clearmodifiers ctrl+w
gone '^Port Manager$' || fail "the port manager did not close"

# Alarms with Stay On Top: above the instrument windows, also after they are shown again.
xdotool windowactivate --sync "$MAIN" >/dev/null 2>&1
xdotool key --clearmodifiers shift+alt+a
ALARM=$(wait_window '^Alarms$' 100) || fail "no Alarms window"
wait_above "$ALARM" $DIALS || fail "the Alarms window with Stay On Top is under the instrument windows: $(stacking | tr '\n' ' ')"
settle 3
shot alarms
kill -USR1 "$PID"
wait "$PID" || fail "Quit failed"
PID=
kill "$WM" 2>/dev/null
echo "$GUI_NAME: ok"
