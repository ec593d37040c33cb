# Shared set-up of the window tests, sourced by each script after it sets NV, SHOTS and GUI_NAME:
# runs the script again under its own Xvfb, gives it an empty HOME, leak suppressions for the
# toolkit's libraries and openbox, and the helpers below.
if [ -z "${NV_GUI_INNER:-}" ]; then
  export NV_GUI_INNER=1
  exec xvfb-run -a -s "-screen 0 1280x800x24" /bin/bash "$0" "$NV" "$SHOTS"
fi
mkdir -p "$SHOTS"

fail() { echo "$GUI_NAME: $*" >&2; [ -n "${PID:-}" ] && kill -9 "$PID" 2>/dev/null; kill "$WM" 2>/dev/null; exit 1; }
# Waits up to $2 tenths of a second for a window whose name matches $1; prints its id. The first
# start with an empty home folder builds the font caches, which takes long on a busy machine.
wait_window() {
  local i id
  for i in $(seq 1 "$2"); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1)
    if [ -n "$id" ]; then echo "$id"; return 0; fi
    sleep 0.1
  done
  return 1
}
# Runs a command until it holds, $1 seconds between tries, for up to $2 seconds, then once more
# and returns its status. The names are odd: the command sees the caller's variables.
poll_every() {  # pause seconds command...
  local _poll_pause=$1 _poll_i _poll_n
  _poll_n=$(awk -v p="$1" -v s="$2" 'BEGIN { printf "%d", s / p + 0.5 }')
  shift 2
  for _poll_i in $(seq 1 "$_poll_n"); do
    "$@" && return 0
    sleep "$_poll_pause"
  done
  "$@"
}
# The same, a tenth of a second between tries.
poll() {  # seconds command...
  local _poll_s=$1
  shift
  poll_every 0.1 "$_poll_s" "$@"
}
# Whether the output of a command read twice a tenth of a second apart is the same.
holds_still() {  # command...
  local _still_a
  _still_a=$("$@")
  sleep 0.1
  [ "$("$@")" = "$_still_a" ]
}
shot() { import -window root "$SHOTS/$1.png"; }
# Runs a check of the newest shot until it holds, taking that shot again between tries (for about
# 8 s at most): the program may still be drawing.
recheck() {  # shot command...
  local name=$1 i
  shift
  for i in $(seq 1 40); do
    "$@" && return 0
    sleep 0.2
    import -window root "$SHOTS/$name.png"
  done
  return 1
}
mean() { convert "$SHOTS/$1.png" -crop "$2" -format '%[fx:mean]' info:; }
# Mean pixel difference of one crop of two shots (0 alike, 1 opposite).
differ() { convert "$SHOTS/$1.png" "$SHOTS/$2.png" -crop "$3" +repage -compose difference -composite -colorspace gray -format '%[fx:mean]' info:; }

# Red, green and blue (0 to 255) of a column of h pixels from (x, y) down, one row a line.
column() {  # shot x y h
  convert "$1" -crop "1x$4+$2+$3" +repage -depth 8 txt:- |
    sed -n 's/^0,[0-9]*: *( *\([0-9]*\), *\([0-9]*\), *\([0-9]*\).*/\1 \2 \3/p'
}
# The chart starts below the main window's menu bar: BAR is its height, measured once.
# Rows of the bar's light colour from the client area's top (screen y 20) down to the chart at x 600.
bar_height() {
  column "$1" 600 20 71 | awk '$1 < 200 { print NR - 1; found = 1; exit } END { if (!found) print 0 }'
}
measure_bar() { [ -n "${BAR:-}" ] && return; import -window root "$SHOTS/menubar.png"; BAR=$(bar_height "$SHOTS/menubar.png"); }

export HOME=$(mktemp -d)
# No accessibility bus under Xvfb: without this GTK may wait for one at every start.
export NO_AT_BRIDGE=1
# Sanitizer builds: the toolkit's own libraries keep caches until exit; only our leaks count.
SUPP=$(mktemp)
printf 'leak:libfontconfig.so\nleak:libdbus-1.so\nleak:libglib-2.0.so\n' >"$SUPP"
export LSAN_OPTIONS="suppressions=$SUPP${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
trap 'rm -rf "$HOME" "$SUPP"' EXIT
# The window manager runs its start-up command once it manages windows.
openbox --startup "touch $HOME/.wm-up" >/dev/null 2>&1 &
WM=$!
poll 10 test -e "$HOME/.wm-up"
XML=$HOME/.Meridel/nautiva.xml

# First start: accept the agreement, then quit, so that the settings file exists; CF is the
# chart flag word it wrote.
first_start() {
  "$NV" >"$SHOTS/start.log" 2>&1 &
  PID=$!
  DLG=$(wait_window '^Software License Agreement$' 900) || fail "no agreement dialog"
  eval "$(xdotool getwindowgeometry --shell "$DLG")"
  steady "$DLG" "${WIDTH}x$HEIGHT+0+0" || fail "the agreement dialog is not drawn"
  xdotool mousemove --window "$DLG" 40 $((HEIGHT - 28)) click 1
  wait_window '^Nautiva KT$' 900 >/dev/null || fail "no main window"
  wait_started
  kill -USR1 "$PID"
  wait "$PID" || fail "first Quit failed"
  PID=
  CF=$(sed -n 's/.*<CNautiva>.*//; s/.*<CF value="\([0-9]*\)".*/\1/p' "$XML" | head -1)
  [ -n "$CF" ] || fail "no CF in $XML"
  # The default instrument windows stay hidden, so that they cover nothing the scripts click on;
  # the instrument window script (KEEP_DIALS=1) keeps them.
  if [ -z "${KEEP_DIALS:-}" ]; then
    sed -i 's|\(<CDialFrame [^>]*geometry="[-0-9]*:[-0-9]*:[-0-9]*:[-0-9]*:[-0-9]*:\)0"|\11"|g' "$XML"
  fi
}

# Grabs the crop W x H + X + Y of window $1 (window points) to $SHOTS/.$3.png.
grab() {  # window crop name
  import -window "$1" -crop "$2" +repage "$SHOTS/.$3.png" 2>/dev/null
}
alike() { [ "$(compare -metric AE "$SHOTS/.$1.png" "$SHOTS/.$2.png" null: 2>&1 | cut -d' ' -f1)" = 0 ]; }
# Waits up to about 5 s until the crop of window $1 holds still (two grabs a moment apart alike)
# and is not of one colour: drawn.
steady() {  # window crop
  local i
  grab "$1" "$2" steady-a
  for i in $(seq 1 50); do
    sleep 0.1
    grab "$1" "$2" steady-b || continue
    if alike steady-a steady-b &&
      awk -v s="$(convert "$SHOTS/.steady-b.png" -format '%[fx:standard_deviation]' info:)" 'BEGIN { exit !(s > 0.01) }'; then
      return 0
    fi
    mv "$SHOTS/.steady-b.png" "$SHOTS/.steady-a.png"
  done
  return 1
}
# Waits up to 5 s for no window shown whose name matches $1.
gone() {  # window name
  local i
  for i in $(seq 1 50); do
    xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  return 1
}
# Sets <name value=.../> in the settings file's CNmea.
nmea_key() {  # name value
  if grep -q "<$1 value=" "$XML"; then
    sed -i "s|<$1 value=\"[^\"]*\"|<$1 value=\"$2\"|" "$XML"
  else
    sed -i "s|<CNmea>|<CNmea><$1 value=\"$2\"/>|" "$XML"
  fi
}
# Adds port 9 "Feed" to the settings file: a file port reading file in a loop, msg_sec lines a second.
add_file_port() {  # file msg_sec
  local port="<CPort id=\"9\" type=\"file\" dir=\"in\" start=\"on\"><name>Feed</name><path>$1</path><parameters msg_sec=\"$2\" loop=\"yes\"/></CPort>"
  if grep -q "<CPortManager[^>]*/>" "$XML"; then
    sed -i "s|<CPortManager\([^>]*\)/>|<CPortManager\1>$port</CPortManager>|" "$XML"
  else
    sed -i "s|</CPortManager>|$port</CPortManager>|" "$XML"
  fi
  grep -q 'type="file"' "$XML" || fail "no file port in $XML"
}
# The depth alarm's feed: depth 2 m below the transducer, twenty times, for a file port; the limit
# at 3 m, no draft.
depth_alarm_feed() {  # file
  python3 - "$1" <<'PY'
import sys
body = "SDDBT,6.6,f,2.0,M,1.1,F"
c = 0
for ch in body:
    c ^= ord(ch)
open(sys.argv[1], "w").write(("$%s*%02X\n" % (body, c)) * 20)
PY
  grep -q "<CNmea>" "$XML" || fail "no CNmea in $XML"
  nmea_key LAF 8
  nmea_key LDPAL 3
  nmea_key LDPDR 0
  nmea_key LDPU 1
  add_file_port "$1" 5
}
# The box W H X Y of a shot's pure red pixels (the alarm window's lit depth light); nothing when
# there are none.
red_box() {  # shot
  convert "$SHOTS/$1.png" -fill black +opaque "rgb(255,0,0)" -trim -format '%w %h %X %Y' info: 2>/dev/null |
    awk '$1 > 100 { print $1, $2, $3 + 0, $4 + 0 }'
}
has_red() { test -n "$(red_box "$1")"; }
no_red() { test -z "$(red_box "$1")"; }

# Waits up to 10 s for the start-up window to go.
wait_started() {
  local i
  for i in $(seq 1 100); do
    xdotool search --onlyvisible --name '^Nautiva starting$' >/dev/null 2>&1 || break
    sleep 0.1
  done
}
# Waits until the chart in the window's middle is painted (not the black of an empty screen) and
# the screen stops changing: two shots a moment apart alike; at most about $1 seconds (a
# sanitizer build on a busy machine draws its first frames late).
settle() {  # seconds
  local i n prev="$SHOTS/.settle-a.png" cur="$SHOTS/.settle-b.png"
  import -window root "$prev"
  for i in $(seq 1 $(($1 * 4))); do
    sleep 0.2
    import -window root "$cur"
    n=$(compare -metric AE "$prev" "$cur" null: 2>&1 | cut -d' ' -f1)
    if [ "$n" = 0 ] && awk -v m="$(convert "$cur" -crop 400x200+350+250 -format '%[fx:mean]' info:)" 'BEGIN { exit !(m > 0.1) }'; then
      break
    fi
    mv "$cur" "$prev"
  done
  rm -f "$SHOTS/.settle-a.png" "$SHOTS/.settle-b.png"
}
# Starts the program for a run called name in an 1100 x 700 window at 0, 0 (openbox's frame there
# puts the client area at screen (1, 20)); MAIN is its main window once the start-up window has
# gone and the chart is drawn.
launch() {  # name
  sed -i 's|<WP [^>]*/>|<WP x="0" y="0" w="1100" h="700" max="0" fs="0"/>|' "$XML"
  "$NV" >"$SHOTS/$1.log" 2>&1 &
  PID=$!
  MAIN=$(wait_window '^Nautiva KT$' 900) || fail "no main window for $1"
  wait_started
  settle 15
}
