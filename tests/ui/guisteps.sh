# Steps of the window scripts that wait for what a key or a click brings about (a menu shown, a
# window drawn, a control changed), each up to a deadline; sourced after guirig.sh.

# The id of a pop-up of the program shown (a menu of the bar or a choice's list); fails when none is.
popup_shown() {
  local w
  for w in $(xdotool search --onlyvisible --name '^nautiva$' 2>/dev/null); do
    if xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -qE '_(POPUP_MENU|DROPDOWN_MENU|COMBO)$'; then
      echo "$w"
      return 0
    fi
  done
  return 1
}
# Waits up to 5 s for a pop-up other than $1 (empty: any) to be shown; prints its id.
wait_popup() {  # id-before
  local i w
  for i in $(seq 1 50); do
    w=$(popup_shown) && [ "$w" != "${1:-}" ] && { echo "$w"; return 0; }
    sleep 0.1
  done
  return 1
}
# Waits up to 5 s for no pop-up shown.
no_popup() {
  local i
  for i in $(seq 1 50); do
    popup_shown >/dev/null || return 0
    sleep 0.1
  done
  return 1
}
# Walks the menu bar of the active window: each of the menu keys (F10 the first menu, Right or Left
# the next one) is pressed once the menu before it is shown; the item keys go to the last menu
# once it is shown.
menu_walk() {  # "menu-keys" "item-keys"
  local k w=
  for k in $1; do
    xdotool key --clearmodifiers "$k"
    w=$(wait_popup "$w") || fail "no menu shown after $k of \"$1\""
  done
  [ -z "$2" ] || xdotool key --clearmodifiers $2
}
# The keys to a menu bar item by its labels, from the program's own menu table.
NV_MENUKEYS=${NV_MENUKEYS:-$(dirname "$NV")/tests/nv-menukeys}
# Opens the main window's menu $1 and chooses its item $2 (a submenu: opens it), both named by the
# labels they show.
menu_choose() {  # menu item
  menu_point "$1" "$2"
  xdotool key --clearmodifiers Return
}
# Opens the main window's menu $1 of the bar, named by its label.
menu_open() {  # menu
  local keys
  keys=$("$NV_MENUKEYS" "$1" "") || fail "no menu \"$1\""
  xdotool windowactivate --sync "$MAIN" >/dev/null 2>&1
  menu_walk "$(sed -n 1p <<<"$keys")" ""
}
# The number of the program's pop-ups shown (a menu and its submenu: 2).
popups_shown() {
  local w n=0
  for w in $(xdotool search --onlyvisible --name '^nautiva$' 2>/dev/null); do
    xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -qE '_(POPUP_MENU|DROPDOWN_MENU|COMBO)$' && n=$((n + 1))
  done
  echo "$n"
}
has_popups() { [ "$(popups_shown)" -ge "$1" ]; }
# The same up to the item shown chosen, without its Return (a submenu: opened).
menu_point() {  # menu item
  local keys
  keys=$("$NV_MENUKEYS" "$1" "$2") || fail "no menu item \"$1 > $2\""
  xdotool windowactivate --sync "$MAIN" >/dev/null 2>&1
  menu_walk "$(sed -n 1p <<<"$keys")" "$(sed -n 2p <<<"$keys" | sed 's/ Return$//')"
}

# The place of window $1's client area on the screen as "X=.. Y=.. WIDTH=.. HEIGHT=.." for eval
# (xdotool's geometry counts the window manager's frame twice).
client_place() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
    /Width:/ { w = $NF } /Height:/ { h = $NF } END { printf "X=%d Y=%d WIDTH=%d HEIGHT=%d\n", x, y, w, h }'
}

# Pixels that differ between one crop of two shots; more or fewer than n of them.
pixels() {  # shot-a shot-b crop
  convert "$SHOTS/$1.png" -crop "$3" +repage "$SHOTS/crop-a.png"
  convert "$SHOTS/$2.png" -crop "$3" +repage "$SHOTS/crop-b.png"
  compare -metric AE "$SHOTS/crop-a.png" "$SHOTS/crop-b.png" null: 2>&1 | cut -d' ' -f1
}
more_than() { awk -v n="$(pixels "$1" "$2" "$3")" -v m="$4" 'BEGIN { exit !(n + 0 > m) }'; }  # shot-a shot-b crop n
fewer_than() { awk -v n="$(pixels "$1" "$2" "$3")" -v m="$4" 'BEGIN { exit !(n + 0 < m) }'; }
# The newest shot comes to differ from an older one in more than that many pixels (100) of a crop.
shot_differs() {  # shot-a shot-b crop what [pixels]
  recheck "$1" more_than "$1" "$2" "$3" "${5:-100}" || fail "$4 ($(pixels "$1" "$2" "$3") pixels differ)"
}
# Starts a run called name with the main window active and the pointer over the chart, clear of
# the menus; DROP is the area under the bar where its menus open.
launch_active() {  # name
  launch "$1"
  xdotool windowactivate --sync "$MAIN" >/dev/null 2>&1
  xdotool mousemove --window "$MAIN" 600 400
}
DROP="700x320+0+45"
# Waits until window $1 is drawn through.
drawn() {  # window
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$1")"
  steady "$1" "${WIDTH}x$HEIGHT+0+0"
}
# Runs a command, then waits up to about 5 s until the crop of window $1 looks other than before it,
# then until it holds still.
changes() {  # window crop command...
  local w=$1 crop=$2 i
  shift 2
  grab "$w" "$crop" before
  "$@"
  for i in $(seq 1 50); do
    sleep 0.1
    grab "$w" "$crop" now || continue
    alike before now || { steady "$w" "$crop"; return; }
  done
  return 1
}

# Types a path into the file dialog $1 once it is drawn and has the keyboard: Ctrl+L shows or
# focuses its location entry (the dialog's picture changes), then the path, shown, and Return.
file_dialog_type() {  # window path
  local X Y WIDTH HEIGHT SCREEN WINDOW
  poll 5 is_active "$1" || fail "the file dialog has not the keyboard"
  drawn "$1" || fail "the file dialog is not drawn"
  eval "$(xdotool getwindowgeometry --shell "$1")"
  changes "$1" "${WIDTH}x$HEIGHT+0+0" xdotool key --clearmodifiers ctrl+l || fail "no location entry in the file dialog"
  changes "$1" "${WIDTH}x$HEIGHT+0+0" xdotool type --delay 20 -- "$2" || fail "the typed path is not shown"
  xdotool key Return
}
is_active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]; }
not_active() { ! is_active "$1"; }
# No window shown whose name matches $1.
not_shown() { ! xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; }

# Ship > Port Manager, then its Add button (the first of the bottom row): MGR is the manager, ED
# the port editor.
open_port_editor() {
  local X Y WIDTH HEIGHT SCREEN WINDOW
  menu_choose Ship "Port Manager"
  MGR=$(wait_window '^Port Manager$' 100) || fail "no port manager"
  drawn "$MGR" || fail "the port manager is not drawn"
  eval "$(xdotool getwindowgeometry --shell "$MGR")"
  xdotool mousemove --window "$MGR" 48 $((HEIGHT - 22)) click 1
  ED=$(wait_window '^Add Port$' 100) || fail "Add opened no port editor"
}
