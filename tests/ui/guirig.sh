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
shot() { sleep "${SHOT_DELAY:-0}"; import -window root "$SHOTS/$1.png"; }
mean() { convert "$SHOTS/$1.png" -crop "$2" -format '%[fx:mean]' info:; }
# Mean pixel difference of one crop of two shots (0 alike, 1 opposite).
differ() { convert "$SHOTS/$1.png" "$SHOTS/$2.png" -crop "$3" +repage -compose difference -composite -colorspace gray -format '%[fx:mean]' info:; }

# The chart starts below the main window's menu bar: BAR is its height, measured once.
# Rows of the bar's light colour from the client area's top (screen y 20) down to the chart at x 600.
bar_height() {
  local y
  for y in $(seq 20 90); do
    if [ "$(convert "$1" -format "%[fx:int(255*p{600,$y}.r)]" info:)" -lt 200 ]; then echo $((y - 20)); return; fi
  done
  echo 0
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
openbox >/dev/null 2>&1 &
WM=$!
sleep 1
XML=$HOME/.Meridel/nautiva.xml

# First start: accept the agreement, then quit, so that the settings file exists; CF is the
# chart flag word it wrote.
first_start() {
  "$NV" >"$SHOTS/start.log" 2>&1 &
  PID=$!
  DLG=$(wait_window '^Software License Agreement$' 900) || fail "no agreement dialog"
  sleep 0.5
  eval "$(xdotool getwindowgeometry --shell "$DLG")"
  xdotool mousemove --window "$DLG" 40 $((HEIGHT - 28)) click 1
  wait_window '^Nautiva KT$' 900 >/dev/null || fail "no main window"
  sleep 1
  kill -USR1 "$PID"
  wait "$PID" || fail "first Quit failed"
  PID=
  CF=$(sed -n 's/.*<CNautiva>.*//; s/.*<CF value="\([0-9]*\)".*/\1/p' "$XML" | head -1)
  [ -n "$CF" ] || fail "no CF in $XML"
}

# Starts the program for a run called name in an 1100 x 700 window at 20, 20; MAIN is its main
# window once the start-up window has gone and settle seconds have passed.
launch() {  # name settle
  sed -i 's|<WP [^>]*/>|<WP x="20" y="20" w="1100" h="700" max="0" fs="0"/>|' "$XML"
  "$NV" >"$SHOTS/$1.log" 2>&1 &
  PID=$!
  MAIN=$(wait_window '^Nautiva KT$' 900) || fail "no main window for $1"
  for i in $(seq 1 100); do
    xdotool search --onlyvisible --name '^Nautiva starting$' >/dev/null 2>&1 || break
    sleep 0.1
  done
  sleep "$2"
}
