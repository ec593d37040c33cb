#!/bin/bash
# Writes a small GRIB edition 1 forecast with ecCodes' grib_filter: 10 m wind and mean sea level
# pressure on a 1-degree grid of 9 x 7 points (8 W to 0, 40 N to 46 N) at three steps, 0, 6 and
# 12 hours after 2024-03-15 12:00 UTC.
# usage: mkgrib.sh OUT.grb
set -eu
out=$1
rules=$(mktemp)
trap 'rm -f "$rules"' EXIT
vals() {  # base step
  awk -v b="$1" -v s="$2" 'BEGIN { printf "{"; for (i = 0; i < 63; i++) printf "%s%.2f", i ? "," : "", b + s * (i % 9) + s * 0.5 * int(i / 9); printf "}" }'
}
{
  echo 'set centre=7; set table2Version=2; set dataDate=20240315; set dataTime=1200; set unitOfTimeRange=1;'
  echo 'set Ni=9; set Nj=7; set iDirectionIncrementInDegrees=1; set jDirectionIncrementInDegrees=1;'
  echo 'set latitudeOfFirstGridPointInDegrees=46; set longitudeOfFirstGridPointInDegrees=-8;'
  echo 'set latitudeOfLastGridPointInDegrees=40; set longitudeOfLastGridPointInDegrees=0;'
  echo 'set decimalScaleFactor=1; set bitsPerValue=16;'
  for p1 in 0 6 12; do
    echo "set P1=$p1;"
    echo "set indicatorOfTypeOfLevel=105; set level=10;"
    echo "set indicatorOfParameter=33; set values=$(vals $((3 + p1 / 3)) 0.4); write \"$out\";"
    echo "set indicatorOfParameter=34; set values=$(vals -2 0.3); write \"$out\";"
    echo "set indicatorOfTypeOfLevel=102; set level=0;"
    echo "set indicatorOfParameter=2; set values=$(vals $((100200 + p1 * 20)) 60); write \"$out\";"
  done
} >"$rules"
rm -f "$out"
grib_filter "$rules" /usr/share/eccodes/samples/GRIB1.tmpl
