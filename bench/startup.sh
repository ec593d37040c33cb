#!/bin/bash
# Start-up of the program under Xvfb: time from exec to the first painted frame, and resident memory
# once started, with COUNTS new 400 x 300 raster charts in the chart folder (default 0 10 100 1000).
# Beside each count, the like work of a peer: walking the same folder, opening each file and reading
# its first 4 KiB, timed inside its own process, added to the start with the empty folder. Rounds
# alternate the counts; each count's median, the ratio to its peer and the growth from the smallest
# count are printed at the end. A settings file skips the agreement.
# usage: bench/startup.sh [BUILD_DIR] [RUNS] [COUNTS]
set -eu
BUILD=${1:-build}
RUNS=${2:-5}
COUNTS=${3:-"0 10 100 1000"}
NV=$(cd "$BUILD" && pwd)/nautiva
[ -x "$NV" ] || { echo "startup: $NV is not built" >&2; exit 1; }
if [ -z "${NV_BENCH_INNER:-}" ]; then
  export NV_BENCH_INNER=1
  exec xvfb-run -a -s "-screen 0 1280x800x24" /bin/bash "$0" "$BUILD" "$RUNS" "$COUNTS"
fi
HERE=$(cd "$(dirname "$0")/.." && pwd)
WORK=$(mktemp -d)
openbox >/dev/null 2>&1 &
WM=$!
trap 'kill "$WM" 2>/dev/null || true; rm -rf "$WORK"' EXIT

# The charts of each count, made once: distinct names, places and pixels.
for n in $COUNTS; do
  mkdir -p "$WORK/charts-$n"
  [ "$n" -gt 0 ] || continue
  for i in $(seq 1 "$n"); do
    awk -v i="$i" -v d="$WORK/charts-$n" 'BEGIN {
      w = -75 + (i % 50) * 0.12; s = 38 + int(i / 50) * 0.1
      printf "make basic %s/N%04d.KAP name=N%04d seed=%d width=400 height=300 west=%.3f east=%.3f south=%.3f north=%.3f scale=%d\n",
        d, i, i, i, w, w + 0.1, s, s + 0.08, 20000 + i }'
  done | /usr/bin/python3 "$HERE/tests/tools/kapgen.py" batch
done

# The peer's work for a folder, in milliseconds measured inside its process.
peer_ms() {
  /usr/bin/python3 - "$1" <<'PY'
import os, sys, time
t = time.monotonic()
for root, dirs, files in os.walk(sys.argv[1]):
    for f in files:
        with open(os.path.join(root, f), 'rb') as fh:
            fh.read(4096)
print(int(round((time.monotonic() - t) * 1000)))
PY
}

# One start with the charts of count n: prints the milliseconds to the first frame (or "none").
start_ms() {
  local n=$1
  export HOME=$WORK/home
  rm -rf "$HOME"
  mkdir -p "$HOME/.Meridel"
  cp -r "$WORK/charts-$n" "$HOME/.Meridel/cc"
  printf '<?xml version="1.0"?>\n<CMeridel><VER value="2"/><CNautiva><ELC v="3000006" t="0"/></CNautiva></CMeridel>\n' \
    >"$HOME/.Meridel/nautiva.xml"
  local log=$HOME/frame.log start first="" rss=""
  start=$(date +%s%3N)
  NAUTIVA_FRAME_LOG=$log "$NV" >/dev/null 2>&1 &
  local pid=$!
  for i in $(seq 1 2400); do  # two minutes at most
    [ -s "$log" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  first=$(sed -n 's/^first_frame_epoch_ms=//p' "$log" 2>/dev/null | head -1)
  rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || true)
  kill -USR1 "$pid" 2>/dev/null || true
  wait "$pid" || true
  if [ -n "$first" ]; then
    echo "$((first - start)) ${rss:-0}"
  else
    echo "none ${rss:-0}"
  fi
}

median() { grep -v '^$' | sort -n | awk '{ v[NR] = $1 } END { if (NR) print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2); else print "none" }'; }

declare -A FRAMES PEERS
order=($COUNTS)
for run in $(seq 1 "$RUNS"); do
  # Alternate the order of the counts from round to round.
  if [ $((run % 2)) = 0 ]; then
    rev=()
    for ((k = ${#order[@]} - 1; k >= 0; k--)); do rev+=("${order[k]}"); done
    counts=("${rev[@]}")
  else
    counts=("${order[@]}")
  fi
  for n in "${counts[@]}"; do
    read -r ms rss < <(start_ms "$n")
    peer=$(peer_ms "$WORK/charts-$n")
    echo "run $run, $n new charts: first frame $ms ms, resident $rss kB; peer walk $peer ms"
    [ "$ms" = none ] || FRAMES[$n]+="$ms "
    PEERS[$n]+="$peer "
  done
done

base=$(echo ${FRAMES[0]:-} | tr ' ' '\n' | median)
small=""
for n in $COUNTS; do
  f=$(echo ${FRAMES[$n]:-} | tr ' ' '\n' | median)
  p=$(echo ${PEERS[$n]:-} | tr ' ' '\n' | median)
  if [ "$f" = none ]; then
    echo "$n new charts: no frame painted within two minutes"
    continue
  fi
  line="$n new charts: first frame median $f ms"
  if [ "$base" != none ]; then
    line+=", peer (empty-folder start $base ms + walk $p ms) ratio $(awk -v a="$f" -v b="$base" -v c="$p" 'BEGIN { printf "%.2f", a / (b + c) }') (target at most 3 at 1000)"
  fi
  if [ "$n" -gt 0 ]; then
    if [ -z "$small" ]; then
      small=$n smallf=$f
    else
      line+=", $(awk -v a="$f" -v b="$smallf" 'BEGIN { printf "%.1f", a / b }')x the time of $small charts"
    fi
  fi
  echo "$line"
done
