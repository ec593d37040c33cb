#!/usr/bin/python3
"""Replayable NMEA feeds that raise and clear the alarms, one scenario a feed.

  alarmfeed.py SCENARIO OUT.nmea [OUT.gpx]

depth   DBT 10 m, 2 m from second 20 to 39, then 10 m again; the ship lies still.
anchor  the ship drifts east of the anchor at 5 m/s from second 10 (2.5 m, 7.5 m, ...) and is
        back at the anchor from second 40.
data    RMC with a fix to second 19, without one (status V) to second 39, then with one again.
chime   DBT 2 m from second 10 to 44 (10 m otherwise); RMC without a fix from second 20 to 49.
route   a route south to north along 4.5 W (GPX "Leg": Start, Buoy, End); the ship sails north at
        10 m/s from 2005 m south of Buoy, 5 m, 15 m, ... east of the track from second 20 to 39,
        on it again afterwards; "#dismiss arrival" at second 190.
cpa     the ship lies still; an AIS target from 3000 m west, 100 m north of it, runs east at 20 m/s.
Positions along distances and bearings come from GeographicLib's RhumbSolve. Time starts at
1781000000 (second 0); sentences without a time come before the second's RMC."""
import math
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
from ais_peer import armour, u  # noqa: E402

T0 = 1781000000
HOME = (48.30, -4.50)


def cs(body):
    c = 0
    for ch in body:
        c ^= ord(ch)
    return "%s*%02X" % (body, c)


def pos(lat, lon):
    a, o = abs(lat), abs(lon)
    return "%02d%07.4f,%s,%03d%07.4f,%s" % (int(a), (a - int(a)) * 60, "N" if lat >= 0 else "S", int(o),
                                              (o - int(o)) * 60, "E" if lon >= 0 else "W")


def rmc(s, lat, lon, sog=0.0, cog=0.0, fix=True):
    tm = time.gmtime(T0 + s)
    where = pos(lat, lon) if fix else ",,,"
    return "$" + cs("GPRMC,%s,%s,%s,%.1f,%.1f,%s,,," % (time.strftime("%H%M%S", tm), "A" if fix else "V", where,
                                                         sog, cog, time.strftime("%d%m%y", tm)))


def dbt(m):
    return "$" + cs("SDDBT,%.1f,f,%.1f,M,%.1f,F" % (m * 3.2808, m, m / 1.8288))


def vdm(mmsi, lat, lon, sog, cog):
    bits = (u(1, 6) + u(0, 2) + u(mmsi, 30) + u(0, 4) + u(0, 8) + u(int(round(sog * 10)), 10) + u(1, 1) +
            u(int(round(lon * 600000)), 28) + u(int(round(lat * 600000)), 27) + u(int(round(cog * 10)) % 3600, 12) +
            u(int(cog) % 360, 9) + u(0, 6) + u(0, 2) + u(0, 3) + u(0, 1) + u(0, 19))
    payload, fill = armour(bits)
    return "!" + cs("AIVDM,1,1,,A,%s,%d" % (payload, fill))


def direct(points):
    """[(lat, lon, azimuth, metres)] -> [(lat, lon)] through RhumbSolve."""
    text = "".join("%.12f %.12f %.9f %.6f\n" % p for p in points)
    out = subprocess.run(["RhumbSolve", "-p", "9"], input=text, capture_output=True, text=True, check=True).stdout
    return [tuple(float(v) for v in line.split()[:2]) for line in out.splitlines()]


def main():
    scenario, out = sys.argv[1], sys.argv[2]
    lines = []
    lat, lon = HOME
    if scenario == "depth":
        for s in range(60):
            lines += [dbt(2.0 if 20 <= s < 40 else 10.0), rmc(s, lat, lon)]
    elif scenario == "anchor":
        east = direct([(lat, lon, 90, 2.5 + 5 * (s - 10)) for s in range(10, 40)])
        for s in range(60):
            p = east[s - 10] if 10 <= s < 40 else HOME
            lines.append(rmc(s, p[0], p[1]))
    elif scenario == "data":
        for s in range(60):
            lines.append(rmc(s, lat, lon, fix=not 20 <= s < 40))
    elif scenario == "chime":
        for s in range(70):
            lines += [dbt(2.0 if 10 <= s < 45 else 10.0), rmc(s, lat, lon, fix=not 20 <= s < 50)]
    elif scenario == "route":
        buoy = direct([(lat, lon, 0, 4000)])[0]
        end = direct([(lat, lon, 0, 8000)])[0]
        with open(sys.argv[3], "w") as g:
            g.write('<?xml version="1.0" encoding="UTF-8"?>\n<gpx version="1.1" creator="alarmfeed" '
                    'xmlns="http://www.topografix.com/GPX/1/1">\n<rte><name>Leg</name>\n')
            for name, p in (("Start", HOME), ("Buoy", buoy), ("End", end)):
                g.write('<rtept lat="%.9f" lon="%.9f"><name>%s</name></rtept>\n' % (p[0], p[1], name))
            g.write("</rte>\n</gpx>\n")
        seconds = 200
        track = direct([(buoy[0], buoy[1], 180, 2005 - 10 * s) for s in range(seconds)])
        offsets = [5 + 10 * (s - 20) if 20 <= s < 40 else 0 for s in range(seconds)]
        ship = direct([(p[0], p[1], 90, o) for p, o in zip(track, offsets)])
        for s in range(seconds):
            if s == 190:
                lines.append("#dismiss arrival")
            lines.append(rmc(s, ship[s][0], ship[s][1], sog=19.4, cog=0))
    elif scenario == "cpa":
        start = direct([(lat, lon, 0, 100)])[0]
        path = direct([(start[0], start[1], 270 if 3000 - 20 * s > 0 else 90, abs(3000 - 20 * s)) for s in range(240)])
        for s in range(240):
            lines += [vdm(227000001, path[s][0], path[s][1], 20 * 3600 / 1852.0, 90), rmc(s, lat, lon)]
    else:
        sys.exit("no scenario " + scenario)
    with open(out, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
