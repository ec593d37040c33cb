#!/bin/bash
# Starts the program under Xvfb with openbox: the main window's menu bar opened menu by menu with F10
# and the arrow keys (a screenshot of each, checked to differ from the closed bar), first check states
# from the settings file (raster charts, north up), and Alt+X quitting through the File menu's Exit.
# usage: gui_menubar.sh NAUTIVA [SHOT_DIR]
set -u
NV=$1
SHOTS=${2:-$(mktemp -d)}
GUI_NAME=gui_menubar
. "$(dirname "$0")/guirig.sh"
. "$(dirname "$0")/guisteps.sh"

first_start


# ---- every menu of the bar, left to right ----
launch_active menus
shot bar-closed
xdotool key F10
shot menu-file
shot_differs menu-file bar-closed "$DROP" "F10 opened no File menu" 2000
prev=menu-file
for name in view routes ship instruments help; do
  xdotool key Right
  shot "menu-$name"
  shot_differs "menu-$name" "$prev" "$DROP" "Right did not move from $prev to the $name menu" 2000
  prev="menu-$name"
done
# View's zoom submenu, its first entry.
xdotool key Escape
no_popup || fail "Escape left a menu open"
menu_point View "[Z] Zoom"
poll 5 has_popups 2 || fail "no zoom submenu beside the View menu"
shot menu-view-zoom
xdotool key Escape Escape Escape
no_popup || fail "Escape left a menu open"
steady root "$DROP" || fail "the chart under the closed menus is not drawn"
shot bar-closed-again
kill -0 "$PID" 2>/dev/null || fail "the program ended while the menus were open"
# Alt+X is Exit's accelerator: an orderly quit that writes the settings file.
rm -f "$XML"
xdotool key alt+x
ended() { ! kill -0 "$PID" 2>/dev/null; }
poll 10 ended || fail "Alt+X did not quit"
wait "$PID" || fail "Quit by Alt+X failed"
PID=
[ -s "$XML" ] || fail "no settings file after Alt+X"

# ---- first check states from the settings: raster charts only, north up ----
sed -i 's/<CTF value="[0-9-]*"/<CTF value="4"/' "$XML"
SF=$(sed -n 's/.*<SF value="\([0-9]*\)".*/\1/p' "$XML" | head -1)
[ -n "$SF" ] || fail "no SF in $XML"
sed -i "s/<SF value=\"[0-9]*\"/<SF value=\"$((SF | 0x400))\"/" "$XML"
launch_active checks
menu_open Ship
SHIP=$(popup_shown) && drawn "$SHIP" || fail "the Ship menu is not drawn"
shot menu-ship-northup
xdotool key Escape
no_popup || fail "Escape left the Ship menu open"
menu_point View "Chart Types"
poll 5 has_popups 2 || fail "no chart types submenu beside the View menu"
shot menu-view-chart-types-raster
shot_differs menu-view-chart-types-raster menu-ship-northup "$DROP" "no View menu with its chart types" 2000
xdotool key Escape Escape
no_popup || fail "Escape left a menu open"
kill -USR1 "$PID"
wait "$PID" || fail "Quit through the test hook failed after the checks"
PID=
kill "$WM" 2>/dev/null
echo "gui_menubar: ok"
