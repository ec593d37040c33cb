#!/bin/bash
# Starts the program under Xvfb with openbox over the equator at 1:2,000,000. The image manager
# adds a picture whose XML file beside it holds its reference points, and it shows on the chart
# as the current image; a picture without one opens the reference point editor, which refuses two
# points. The online imagery window downloads a typed area of 2 x 2 tiles from a loopback tile
# server, and the mosaic becomes the current image; an area dragged on the chart then fills the
# window's fields, and its mosaic replaces the first. Screenshots of each step.
# usage: gui_imgmgr.sh NAUTIVA [SHOT_DIR]
set -u
NV=$1
SHOTS=${2:-$(mktemp -d)}
GUI_NAME=gui_imgmgr
. "$(dirname "$0")/guirig.sh"
. "$(dirname "$0")/guisteps.sh"
TOOLS=$(cd "$(dirname "$0")/../tools" && pwd)

first_start
quit() {
  kill -USR1 "$PID"
  wait "$PID" || fail "Quit failed after $1"
  PID=
}
changed() { awk -v d="$(differ "$1" "$2" "$3")" -v t="${4:-0.02}" 'BEGIN { exit !(d > t) }'; }
# Red, green and blue of one screen pixel of a shot.
pixel() { convert "$SHOTS/$1.png" -crop "1x1+$2+$3" +repage -depth 8 txt:- | sed -n 's/^0,0: *( *\([0-9]*\), *\([0-9]*\), *\([0-9]*\).*/\1 \2 \3/p'; }

# The pictures: a magenta one placed by its XML file, a green one without any.
PICS=$(mktemp -d)
trap 'rm -rf "$HOME" "$SUPP" "$PICS"; [ -n "${SRV:-}" ] && kill "$SRV" 2>/dev/null' EXIT
convert -size 300x300 xc:'#ff00ff' "$PICS/harbour.png"
cat >"$PICS/harbour.xml" <<XML
<ref>
  <refp x="0" y="0" lon="1.0" lat="1.6"/>
  <refp x="300" y="0" lon="2.0" lat="1.6"/>
  <refp x="300" y="300" lon="2.0" lat="0.6"/>
</ref>
XML
convert -size 200x100 xc:'#00c000' "$PICS/bare.png"

# The tile server: every tile orange.
convert -size 256x256 xc:'#ff8000' "PNG24:$PICS/tile.png"
python3 "$TOOLS/tileserver.py" "$PICS/tile.png" "$PICS/port" "$PICS/tiles.log" &
SRV=$!
poll 10 test -s "$PICS/port"
PORT=$(cat "$PICS/port") || fail "no tile server"

# The chart over (0, 0) at 1:2,000,000, the tiles from the loopback server, service "GMaps".
sed -i "s|<LL [^>]*/>|<LL x=\"0.0\" y=\"0.0\"/>|; s|<SC value=\"[0-9]*\"|<SC value=\"14\"|" "$XML"
sed -i "s|<IDS value=\"[0-9]*\"|<IDS value=\"1\"|" "$XML"
sed -i "s|</CNautiva>|<ITU gm=\"http://127.0.0.1:$PORT/s%d/vt/x=%d\&amp;y=%d\&amp;z=%d\"/></CNautiva>|" "$XML"
grep -q 'ITU gm=' "$XML" || fail "tile address not in $XML"
launch chart
measure_bar
shot chart

# 1. The image manager adds the picture with its reference points.
# The File menu's "Image Manager" (Ctrl+B is taken by the chart's own key handling).
menu_choose File "Image Manager"
IM=$(wait_window '^Image Manager$' 100) || fail "no image manager"
drawn "$IM" || fail "the image manager is not drawn"
xdotool windowmove --sync "$IM" 20 400 >/dev/null 2>&1
settle 5
shot manager
eval "$(xdotool getwindowgeometry --shell "$IM")"
IM_W=$WIDTH IM_H=$HEIGHT
# The manager's buttons along its bottom row, 26 points above its lower edge.
im_button() { xdotool mousemove --window "$IM" "$1" $((IM_H - 26)) click 1; }
# The file dialog takes a typed path.
add_picture() {  # path
  im_button 240  # Add
  FD=$(wait_window '^Add Image$' 100) || fail "no file dialog for $1"
  file_dialog_type "$FD" "$1"
}
add_picture "$PICS/harbour.png"
gone '^Add Image$' || fail "the file dialog stayed"
settle 10
shot added
# The picture covers 1..2 E, 0.6..1.6 N: about 208 pixels a degree right of and above the chart's
# middle at (0, 0).
CX=$(( 1 + 1098 / 2 ))
CY=$(( 20 + BAR + (675 - BAR) / 2 ))
colour_near() {  # shot x y: the mean colour of 20 x 20 pixels there as "R G B" (0-255)
  convert "$SHOTS/$1.png" -crop "20x20+$(( $2 - 10 ))+$(( $3 - 10 ))" +repage -scale 1x1\! -depth 8 txt:- |
    sed -n 's/^0,0: *( *\([0-9]*\), *\([0-9]*\), *\([0-9]*\).*/\1 \2 \3/p'
}
is_colour() {  # shot x y r g b: within 40 of each
  read -r r g b <<<"$(colour_near "$1" "$2" "$3")"
  awk -v r="$r" -v g="$g" -v b="$b" -v R="$4" -v G="$5" -v B="$6" \
    'function d(a, c) { return a > c ? a - c : c - a } BEGIN { exit !(d(r, R) < 40 && d(g, G) < 40 && d(b, B) < 40) }'
}
PX=$(( CX + 312 )); PY=$(( CY - 229 ))
recheck added is_colour added "$PX" "$PY" 255 0 255 ||
  fail "the added picture is not on the chart at $PX,$PY ($(colour_near added "$PX" "$PY"))"

# 2. A picture without reference points opens the editor; two points are refused.
add_picture "$PICS/bare.png"
RE=$(wait_window '^Reference Points$' 100) || fail "no reference point editor"
drawn "$RE" || fail "the reference point editor is not drawn"
shot editor
eval "$(xdotool getwindowgeometry --shell "$RE")"
RE_ALL=${WIDTH}x$HEIGHT+0+0 RE_W=$WIDTH RE_H=$HEIGHT
# Types a point into the four fields and adds it: the list takes its row.
point() {  # x lon y lat
  xdotool type --delay 20 -- "$1"; xdotool key Tab
  xdotool type --delay 20 -- "$2"; xdotool key Tab
  xdotool type --delay 20 -- "$3"; xdotool key Tab
  xdotool type --delay 20 -- "$4"; xdotool key Tab
  changes "$RE" "$RE_ALL" xdotool key space || fail "the point $* was not added"
}
point 0 -1.5 0 -0.5
xdotool key shift+Tab shift+Tab shift+Tab shift+Tab
point 200 -0.5 100 -1.0
shot twopoints
xdotool key Tab Tab Tab Tab space
ER=$(wait_window '^Image Manager Error$' 100) || fail "two points accepted"
drawn "$ER" || fail "the refusal is not drawn"
shot refused
xdotool key Return
gone '^Image Manager Error$' || fail "the refusal did not close"
xdotool mousemove --window "$RE" $((RE_W - 149)) $((RE_H - 32)) click 1  # Cancel
gone '^Reference Points$' || fail "Cancel did not close the reference point editor"
settle 5
shot cancelled
changed cancelled added "700x160+26+450" 0.002 && fail "the refused picture changed the image list"
# Closed: the image index is saved.
im_button $((IM_W - 51))  # Close
gone '^Image Manager$' || fail "Close did not close the image manager"
grep -q harbour.png "$HOME/.Meridel/zqimages.dat" || fail "the image index was not saved on closing"
grep -q bare.png "$HOME/.Meridel/zqimages.dat" && fail "the refused picture is in the image index"

# 3. The online imagery window: a typed area of 2 x 2 tiles downloaded; the mosaic is current.
menu_choose File "Chart Download"
DL=$(wait_window '^Download$' 100) || fail "no online imagery window"
drawn "$DL" || fail "the online imagery window is not drawn"
shot imagery
eval "$(xdotool getwindowgeometry --shell "$DL")"
DL_ALL=${WIDTH}x$HEIGHT+0+0
# Offsets inside the window from its client area's top left corner.
at() { xdotool mousemove --window "$DL" "$1" "$2" click 1; }
changes "$DL" "$DL_ALL" at 115 20 || fail "the imagery page is not shown"
field() {  # x y text
  xdotool mousemove --window "$DL" "$1" "$2" click 1 key ctrl+a
  xdotool type --delay 20 -- "$3"
}
# 0.1 to 0.9 degrees both ways: about 167 pixels on the chart, so zoom 9 and tiles 256-257 x 254-255.
field 99 104 0.1
field 205 104 0.9
field 99 137 0.1
field 205 137 0.9
shot typed
: >"$PICS/tiles.log"
at 150 186
# The mosaic (orange) in the middle of the area, the harbour picture no longer current.
MX=$(( CX + 104 )); MY=$(( CY - 104 ))
# Done when the fourth tile has been asked for and the progress window has gone.
fetched() { [ "$(wc -l <"$PICS/tiles.log")" -ge 4 ] && ! xdotool search --onlyvisible --name '^Image Download$' >/dev/null 2>&1; }
poll 30 fetched
settle 10
shot mosaic
recheck mosaic is_colour mosaic "$MX" "$MY" 255 128 0 ||
  fail "the mosaic is not on the chart at $MX,$MY ($(colour_near mosaic "$MX" "$MY"))"
is_colour mosaic "$PX" "$PY" 255 0 255 && fail "the earlier image is still drawn beside the mosaic"
TILES=$(wc -l <"$PICS/tiles.log")
[ "$TILES" = 4 ] || fail "$TILES tile requests, not 4: $(tr '\n' ' ' <"$PICS/tiles.log")"
ls "$HOME/.Meridel/images/"gm_9_256_254_257_255.png >/dev/null 2>&1 ||
  fail "no mosaic file: $(ls "$HOME/.Meridel/images" 2>&1)"

# 4. An area dragged on the chart while the window is shown fills its fields; "Download" then
# fetches it: 1.9 to 1.1 W, 0.3 to 1.1 N (tiles 253-254 x 254-255), and it replaces the first
# mosaic as the current image.
: >"$PICS/tiles.log"
at 51 186
# The chart under the area, for the waits on the rubber band following the pointer.
AREA=400x400+$(( CX - 420 ))+$(( CY - 250 ))
xdotool mousemove $(( CX - 397 )) $(( CY - 63 )) click 1
changes root "$AREA" xdotool mousemove $(( CX - 300 )) $(( CY - 150 )) || fail "no area follows the pointer"
changes root "$AREA" xdotool mousemove $(( CX - 230 )) $(( CY - 230 )) || fail "the area does not follow the pointer"
xdotool click 1
settle 5
shot selected
[ -s "$PICS/tiles.log" ] && fail "a selection made with the window shown downloaded at once"
at 150 186
poll 30 fetched
settle 10
shot second
SX=$(( CX - 313 )); SY=$(( CY - 146 ))
recheck second is_colour second "$SX" "$SY" 255 128 0 ||
  fail "the selected area's mosaic is not on the chart at $SX,$SY ($(colour_near second "$SX" "$SY"))"
is_colour second "$MX" "$MY" 255 128 0 && fail "the first mosaic is still drawn beside the second"
ls "$HOME/.Meridel/images/"gm_9_253_254_254_255.png >/dev/null 2>&1 ||
  fail "no mosaic file of the selection: $(ls "$HOME/.Meridel/images" 2>&1)"
quit selection
