#!/bin/bash
# Starts the program under Xvfb with openbox over three raster charts it finds at start-up, opens
# the chart manager (Ctrl+O) and places it: the cells are listed; Ctrl+F and typing select the
# matching row; Ctrl+click adds a row and the two are grouped into a package; "Off" takes a chart
# off the chart view and "On" brings it back. The download page lists a loopback catalogue, a
# selected chart installs; too little free space (a test hook on the figure) gives its message; a
# broken chart beside a good one is told above the progress window, the good one installs, a
# summary follows. Closing (Ctrl+W) saves the chart index: nv-chartdl lists what the window did.
# Screenshots of each step. The window's own decisions (rows by package, search, sort, packages,
# switching, adding and removing charts, the save on closing) are tested in process
# (test_ui_chartwindow).
# usage: gui_chartmgr.sh NAUTIVA [SHOT_DIR]
set -u
NV=$1
SHOTS=${2:-$(mktemp -d)}
GUI_NAME=gui_chartmgr
. "$(dirname "$0")/guirig.sh"
. "$(dirname "$0")/guisteps.sh"
TOOLS=$(cd "$(dirname "$0")/../tools" && pwd)
CHARTDL=$(dirname "$NV")/tools/chartdl/nv-chartdl
[ -x "$CHARTDL" ] || fail "no nv-chartdl beside the program"

first_start
# Three charts where the view starts (one in the middle of the view), and two to download.
CC=$HOME/.Meridel/cc
SRV=$HOME/srv
EDD=$HOME/downloads
mkdir -p "$CC" "$SRV/data" "$SRV/lists" "$SRV/get" "$EDD" "$HOME/kap"
{
  echo "make basic $CC/NVCHART1.kap west=10.1 south=54.1 east=10.4 north=54.4 name=NVCHART1 scale=100000"
  echo "make basic $CC/NVHARB2.kap west=10.5 south=54.5 east=10.6 north=54.6 name=NVHARB2 scale=20000"
  echo "make basic $CC/NVCOAST3.kap west=9.5 south=53.5 east=10.0 north=54.0 name=NVCOAST3 scale=250000"
  echo "make basic $HOME/kap/NVDL6_1.kap west=10.7 south=54.7 east=10.8 north=54.8 name=NVDL6_1 scale=30000"
  echo "make basic $HOME/kap/NVDL7_1.kap west=10.8 south=54.8 east=10.9 north=54.9 name=NVDL7_1 scale=40000"
} | /usr/bin/python3 "$TOOLS/kapgen.py" batch || fail "cannot make the charts"

# The loopback update service: its source list, one catalogue of two charts, their archives.
PORT=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
URL=http://127.0.0.1:$PORT
zipit() {  # archive member file
  echo "[{\"name\": \"$2\", \"file\": \"$3\"}]" | /usr/bin/python3 "$TOOLS/mkzip.py" "$1" || fail "cannot zip $1"
}
CAT=$HOME/rnc.xml
echo '<?xml version="1.0"?>' >"$CAT"
echo '<enc_list>' >>"$CAT"
for c in NVDL6:10.7:10.8:54.7:54.8:30000 NVDL7:10.8:10.9:54.8:54.9:40000; do
  IFS=: read -r n w e s nn sc <<<"$c"
  zipit "$SRV/get/$n.zip" "BSB_ROOT/$n/${n}_1.kap" "$HOME/kap/${n}_1.kap"
  size=$(stat -c %s "$SRV/get/$n.zip")
  echo " <enc name=\"$n\" type=\"BSB\"><url>$URL/get/$n.zip</url><box minx=\"$w\" maxx=\"$e\" miny=\"$s\" maxy=\"$nn\"/><lname>Download $n</lname><date>2024-03-01T00:00:00Z</date><scale>$sc</scale><size>$size</size><status cancel=\"0\"/></enc>" >>"$CAT"
done
# A third chart whose "archive" is a web page of the listed size: not a chart archive.
echo '<html><body>Please sign in</body></html>' >"$SRV/get/NVXB8.zip"
size=$(stat -c %s "$SRV/get/NVXB8.zip")
echo " <enc name=\"NVXB8\" type=\"BSB\"><url>$URL/get/NVXB8.zip</url><box minx=\"10.9\" maxx=\"11.0\" miny=\"54.9\" maxy=\"55.0\"/><lname>Download NVXB8</lname><date>2024-03-01T00:00:00Z</date><scale>40000</scale><size>$size</size><status cancel=\"0\"/></enc>" >>"$CAT"
echo '</enc_list>' >>"$CAT"
zipit "$SRV/lists/rnc.zip" rnc.xml "$CAT"
cat >"$SRV/data/sources.xml" <<EOF
<?xml version="1.0"?>
<enc_sources>
 <esdesc><update_url>$URL/lists/rnc.zip</update_url><name>Test RNC</name><short_name>rnc</short_name></esdesc>
</enc_sources>
EOF
/usr/bin/python3 -m http.server "$PORT" --bind 127.0.0.1 --directory "$SRV" >"$SHOTS/server.log" 2>&1 &
SERVER=$!
trap 'kill "$SERVER" 2>/dev/null; rm -rf "$HOME" "$SUPP"' EXIT
serving() { (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null; }
poll 10 serving

# The view starts in the middle of the first chart; the download folder and the update service
# come from the settings; the free space is the hook file's figure once it exists.
sed -i 's|<LL [^>]*/>|<LL x="10.250000" y="54.250000"/>|; s|<SC value="[0-9]*"|<SC value="6"|' "$XML"
sed -i 's|<EDD>[^<]*</EDD>||; s|<EDD/>||' "$XML"
sed -i "s|<CNautiva>|<CNautiva><EDD>$EDD</EDD><UPD url=\"$URL/data/\"/>|" "$XML"
grep -q "<UPD url=" "$XML" || fail "cannot set the update service"
export NAUTIVA_FREE_KB_FILE=$HOME/free-kb

quit() {
  kill -USR1 "$PID"
  wait "$PID" || fail "Quit failed"
  PID=
}
# A click at window "X Y" of the chart manager (client points).
at() { xdotool mousemove --window "$CM" $1 click 1; }
# Waits up to 5 s for a shot's crop to differ from (ne) or match (eq) another's.
wait_crop() {  # name other crop ne|eq
  poll_every 0.2 5 crop_is "$@"
}
crop_is() {  # name other crop ne|eq: takes the shot, then compares
  local d
  shot "$1"
  d=$(differ "$2" "$1" "$3")
  if [ "$4" = ne ]; then awk -v d="$d" 'BEGIN { exit !(d > 0.01) }'
  else awk -v d="$d" 'BEGIN { exit !(d < 0.005) }'; fi
}
# The list's selection colour (blue) at screen x, y of a shot.
selected() {  # shot x y
  convert "$SHOTS/$1.png" -crop "1x1+$2+$3" +repage -depth 8 txt:- |
    sed -n 's/^0,0: *( *\([0-9]*\), *\([0-9]*\), *\([0-9]*\).*/\1 \2 \3/p' |
    awk '{ exit !($3 > 150 && $1 < 120) }'
}

launch first
shot chart
xdotool windowactivate --sync "$MAIN" >/dev/null 2>&1
xdotool key --clearmodifiers ctrl+o
CM=$(wait_window '^Chart Manager$' 100) || fail "Ctrl+O opened no chart manager"
xdotool windowmove --sync "$CM" 0 300 >/dev/null 2>&1
drawn "$CM" || fail "the chart manager is not drawn"
eval "$(client_place "$CM")"
# The rows 23 pixels apart from 125 below the client's top; the selection colour is looked for at
# 188 across. In window points: the controls along the foot, the tabs, the rows.
ROW1=$((Y + 125)) ROW2=$((Y + 148)) ROW3=$((Y + 171)) SELX=$((X + 188))
PKGNAME="99 417" PKGADD="21 417" ON="530 458" OFF="574 458" DOWNLOAD="225 458" FILTER="118 414"
TAB_DOWNLOADS="155 23"
row() { echo "299 $((125 + 23 * ($1 - 1)))"; }
echo "chart manager ${WIDTH}x$HEIGHT+$X+$Y" >"$SHOTS/places.txt"
shot listed
for y in $ROW1 $ROW2 $ROW3; do
  selected listed $SELX $y && fail "a row is selected at the start"
done

# Ctrl+F, then the search selects the harbour chart (third row in the database order).
xdotool windowactivate --sync "$CM" >/dev/null 2>&1
xdotool key --clearmodifiers ctrl+f
xdotool type --delay 50 "harb"
# While the typing arrives, "ha" still matches NVCHART1 too.
harb_only() { selected searched $SELX $ROW3 && ! selected searched $SELX $ROW1; }
shot searched
recheck searched harb_only || fail "the search did not select NVHARB2 alone"

# NVCHART1 joins the selection with Ctrl and a click; both go into the package "Harbour".
xdotool mousemove --window "$CM" $(row 1) keydown ctrl click 1 keyup ctrl
both() { selected joined $SELX $ROW1 && selected joined $SELX $ROW3; }
shot joined
recheck joined both || fail "Ctrl+click did not add NVCHART1 to the selection"
at "$PKGNAME"
xdotool type --delay 30 "Harbour"
at "$PKGADD"
shot package
recheck package both || fail "the package took the selection away"

# "Off" on NVCHART1 alone greys it off the chart view; "On" brings it back.
CROP=500x200+50+60
at "$(row 1)"
only1() { selected alone $SELX $ROW1 && ! selected alone $SELX $ROW3; }
shot alone
recheck alone only1 || fail "a click did not select NVCHART1 alone"
at "$OFF"
wait_crop off chart "$CROP" ne || fail "Off left the chart in the view"
at "$ON"
wait_crop on chart "$CROP" eq || fail "On did not bring the chart back"

# The download page: the loopback catalogue; the filter's first entry ("All") lists its charts.
changes "$CM" "700x300+10+40" at "$TAB_DOWNLOADS" || fail "the download page did not show"
shot downloads
at "$FILTER"
wait_popup "" >/dev/null || fail "the filter's list did not open"
xdotool key --clearmodifiers Home Return
no_popup || fail "the filter's list stayed"
at "$(row 1)"
listed() {
  awk -v d="$(differ downloads dl-selected 200x40+$((X + 9))+$((Y + 120)))" 'BEGIN { exit !(d > 0.01) }' &&
    awk -v d="$(differ downloads dl-selected 90x20+$((X + 79))+$((Y + 448)))" 'BEGIN { exit !(d > 0.005) }'
}
shot dl-selected
recheck dl-selected listed || fail "the catalogue is not listed with the selection's total size"
# The first chart downloads and installs.
at "$DOWNLOAD"
installed() { [ -e "$EDD/BSB_ROOT/NVDL6/NVDL6_1.kap" ] && ! xdotool search --onlyvisible --name '^Chart Download$' >/dev/null 2>&1; }
poll_every 0.2 20 installed
[ -e "$EDD/BSB_ROOT/NVDL6/NVDL6_1.kap" ] || fail "the chart was not unpacked into the download folder"
drawn "$CM" || fail "the chart manager is not drawn after the download"
shot installed
# Too little free space for the second one: the folder check's message, nothing fetched.
echo 1 >"$NAUTIVA_FREE_KB_FILE"
at "$(row 2)"
at "$DOWNLOAD"
MSG=$(wait_window '^Chart Download Error$' 100) || fail "no message for too little free space"
drawn "$MSG" || fail "the message for too little free space is not drawn"
shot nospace
xdotool windowactivate --sync "$MSG" >/dev/null 2>&1
xdotool key Return
gone '^Chart Download Error$' || fail "the message for too little free space stayed"
[ -e "$EDD/BSB_ROOT/NVDL7" ] && fail "the second chart was fetched despite the full disk"
grep -q "/get/NVDL7.zip" "$SHOTS/server.log" && fail "the second chart was requested despite the full disk"

# The second chart with the broken third: the failure is told above the "Chart Download" progress
# window (later in openbox's stacking order) with its reason, the second chart still installs, and
# a summary follows.
rm -f "$NAUTIVA_FREE_KB_FILE"
at "$(row 2)"
xdotool mousemove --window "$CM" $(row 3) keydown ctrl click 1 keyup ctrl
two() { selected two $SELX $ROW2 && selected two $SELX $ROW3; }
shot two
recheck two two || fail "Ctrl+click did not add NVXB8 to the selection"
at "$DOWNLOAD"
MSG=$(wait_window '^Chart Download Error$' 100) || fail "no message for the broken chart"
PROG=$(xdotool search --onlyvisible --name '^Chart Download$' 2>/dev/null | head -1)
[ -n "$PROG" ] || fail "the progress window is not up while the failure is told"
drawn "$MSG" || fail "the message for the broken chart is not drawn"
shot dl-error
stack=$(xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# //; s/,/ /g')
pos() { local i=0 w; for w in $stack; do [ "$((w))" -eq "$1" ] && echo $i && return; i=$((i + 1)); done; echo -1; }
[ "$(pos "$MSG")" -gt "$(pos "$PROG")" ] || fail "the message is below the progress window (stacking: $stack)"
xdotool windowactivate --sync "$MSG" >/dev/null 2>&1
xdotool key Return
SUM=
summary_shown() {
  SUM=$(xdotool search --onlyvisible --name '^Chart Download Error$' 2>/dev/null | grep -vx "$MSG" | head -1)
  [ -n "$SUM" ]
}
poll 10 summary_shown
[ -n "$SUM" ] || fail "no summary after the failure"
drawn "$SUM" || fail "the summary is not drawn"
shot dl-summary
xdotool windowactivate --sync "$SUM" >/dev/null 2>&1
xdotool key Return
gone '^Chart Download' || fail "the summary or the progress window stayed"
[ -e "$EDD/BSB_ROOT/NVDL7/NVDL7_1.kap" ] || fail "the second chart was not installed beside the broken one"

# Closing the window (Ctrl+W) saves the chart index: what the window did is in it.
xdotool windowactivate --sync "$CM" >/dev/null 2>&1
xdotool key --clearmodifiers ctrl+w
gone '^Chart Manager$' || fail "Ctrl+W left the chart manager open"
"$CHARTDL" "$HOME/.Meridel" cells >"$SHOTS/cells.json" 2>"$SHOTS/cells.err" || fail "nv-chartdl cells failed"
quit
cell() { grep "\"name\": \"$1\"" "$SHOTS/cells.json"; }
for n in NVCHART1 NVHARB2 NVCOAST3 NVDL6_1 NVDL7_1; do
  cell "$n" >/dev/null || fail "$n is not in the saved chart index"
done
cell NVHARB2 | grep -q '"package": "Harbour"' || fail "NVHARB2 is not in the package"
cell NVCHART1 | grep -q '"package": "Harbour"' || fail "NVCHART1 is not in the package"
cell NVCOAST3 | grep -q '"package": "Harbour"' && fail "NVCOAST3 went into the package"
echo "$GUI_NAME: ok"
