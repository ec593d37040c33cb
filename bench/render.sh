#!/bin/bash
# The headless picture as whole processes: nv-render drawing a 1920 x 1080 window of a 10,000 x 8,000
# raster chart at the chart's own scale into a PNG, beside gdal_translate -expand rgb writing the
# same true-colour window as PNG. Rounds alternate the two; each side's min, median and max wall
# time and the ratio of the medians are printed.
# usage: bench/render.sh [BUILD_DIR] [RUNS]
set -eu
BUILD=${1:-build}
RUNS=${2:-7}
HERE=$(cd "$(dirname "$0")/.." && pwd)
NV=$(cd "$BUILD" && pwd)/tools/render/nv-render
[ -x "$NV" ] || { echo "render: $NV is not built" >&2; exit 1; }
command -v gdal_translate >/dev/null || { echo "render: gdal_translate is not installed" >&2; exit 1; }
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir "$WORK/charts"
/usr/bin/python3 "$HERE/tests/tools/kapgen.py" make big "$WORK/charts/BIG.KAP"
# The chart is 0.3 degrees of longitude over 10,000 pixels at 41.5 N: 2.5014 m a pixel, which the
# view (110 dpi) shows one to one at 1:10,833; the window in the chart's middle.
ours=("$NV" --charts "$WORK/charts" --size 1920x1080 --scale 10833 "$WORK/ours.png")
peer=(gdal_translate -q -expand rgb -srcwin 4040 3460 1920 1080 -of PNG "$WORK/charts/BIG.KAP" "$WORK/peer.png")
wall() {  # command...: wall seconds
  /usr/bin/time -f "%e" -o "$WORK/t" "$@" >/dev/null 2>&1
  cat "$WORK/t"
}
wall "${ours[@]}" >/dev/null
wall "${peer[@]}" >/dev/null
: >"$WORK/a"
: >"$WORK/b"
for i in $(seq 1 "$RUNS"); do
  wall "${ours[@]}" >>"$WORK/a"
  wall "${peer[@]}" >>"$WORK/b"
done
stats() { sort -n "$1" | awk '{ v[NR] = $1 } END { printf "%.3f %.3f %.3f\n", v[1], v[int((NR + 1) / 2)], v[NR] }'; }
read -r amin amed amax < <(stats "$WORK/a")
read -r bmin bmed bmax < <(stats "$WORK/b")
echo "nv-render, 1920 x 1080 PNG of a 10,000 x 8,000 chart at its own scale: min $amin s, median $amed s, max $amax s"
echo "gdal_translate -expand rgb, the same window as PNG: min $bmin s, median $bmed s, max $bmax s"
awk -v a="$amed" -v b="$bmed" 'BEGIN { printf "ours / peer (medians) %.2f (target at most 1)\n", a / b }'
