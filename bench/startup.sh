#!/bin/bash
# Start-up of the program under Xvfb: time from exec to the first painted frame, and resident memory
# once started. Repeatable: N runs (default 5) with a settings file that skips the agreement.
# usage: bench/startup.sh [BUILD_DIR] [RUNS]
set -eu
BUILD=${1:-build}
RUNS=${2:-5}
NV=$(cd "$BUILD" && pwd)/nautiva
[ -x "$NV" ] || { echo "startup: $NV is not built" >&2; exit 1; }
if [ -z "${NV_BENCH_INNER:-}" ]; then
  export NV_BENCH_INNER=1
  exec xvfb-run -a -s "-screen 0 1280x800x24" /bin/bash "$0" "$BUILD" "$RUNS"
fi
openbox >/dev/null 2>&1 &
WM=$!
sleep 1
for run in $(seq 1 "$RUNS"); do
  export HOME=$(mktemp -d)
  mkdir -p "$HOME/.Meridel"
  printf '<?xml version="1.0"?>\n<CMeridel><VER value="2"/><CNautiva><ELC v="3000006" t="0"/></CNautiva></CMeridel>\n' \
    >"$HOME/.Meridel/nautiva.xml"
  LOG=$HOME/frame.log
  START=$(date +%s%3N)
  NAUTIVA_FRAME_LOG=$LOG "$NV" >/dev/null 2>&1 &
  PID=$!
  for i in $(seq 1 200); do
    [ -s "$LOG" ] && break
    sleep 0.05
  done
  sleep 2  # settle: the splash closes, the loader finishes its first tiles
  FIRST=$(sed -n 's/^first_frame_epoch_ms=//p' "$LOG" 2>/dev/null | head -1)
  RSS=$(awk '/^VmRSS:/ { print $2 }' "/proc/$PID/status")
  kill -USR1 "$PID"
  wait "$PID" || true
  if [ -n "$FIRST" ]; then
    echo "run $run: first frame $((FIRST - START)) ms, resident ${RSS} kB"
  else
    echo "run $run: no frame painted, resident ${RSS} kB"
  fi
  rm -rf "$HOME"
done
kill "$WM" 2>/dev/null || true
