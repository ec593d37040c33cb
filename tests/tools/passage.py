#!/usr/bin/python3
"""A replayable passage: the own ship's RMC and HDT once a second along a route, AIS type 1
position reports of targets around it every ten seconds, and the route as GPX.

  passage.py OUT.nmea OUT.gpx [SECONDS] [TARGETS]

The own ship sails at 7 knots from waypoint to waypoint; target 0 heads straight for it
(a CPA alarm for a plotter with the default limits)."""
import math
import random
import sys
import time

sys.path.insert(0, __import__("os").path.dirname(__file__))
from ais_peer import armour, u  # noqa: E402

ROUTE = [("Start", 48.350, -4.560), ("Buoy 1", 48.330, -4.500), ("Point 2", 48.300, -4.470),
         ("Harbour", 48.285, -4.420)]


def cs(body):
    c = 0
    for ch in body:
        c ^= ord(ch)
    return "%s*%02X" % (body, c)


def pos(lat, lon):
    a, o = abs(lat), abs(lon)
    return "%02d%07.4f,%s,%03d%07.4f,%s" % (int(a), (a - int(a)) * 60, "N" if lat >= 0 else "S", int(o),
                                              (o - int(o)) * 60, "E" if lon >= 0 else "W")


def rhumb(lat1, lon1, lat2, lon2):
    dy = (lat2 - lat1) * 60.0
    dx = (lon2 - lon1) * 60.0 * math.cos(math.radians((lat1 + lat2) / 2))
    return math.degrees(math.atan2(dx, dy)) % 360, math.hypot(dx, dy)


def vdm(mmsi, lat, lon, sog, cog, hdg):
    bits = (u(1, 6) + u(0, 2) + u(mmsi, 30) + u(0, 4) + u(0, 8) + u(int(round(sog * 10)), 10) + u(0, 1) +
            u(int(round(lon * 600000)), 28) + u(int(round(lat * 600000)), 27) + u(int(round(cog * 10)) % 3600, 12) +
            u(int(hdg) % 360, 9) + u(0, 6) + u(0, 2) + u(0, 3) + u(0, 1) + u(0, 19))
    payload, fill = armour(bits)
    return "!" + cs("AIVDM,1,1,,A,%s,%d" % (payload, fill))


def main():
    out, gpx = sys.argv[1], sys.argv[2]
    seconds = int(sys.argv[3]) if len(sys.argv) > 3 else 900
    ntargets = int(sys.argv[4]) if len(sys.argv) > 4 else 20
    rnd = random.Random(7)
    t0 = 1781000000
    lat, lon = ROUTE[0][1], ROUTE[0][2]
    leg = 1
    targets = []
    for i in range(ntargets):
        a = rnd.uniform(0, 360)
        d = rnd.uniform(0.5, 4.0) / 60.0
        targets.append([lat + d * math.cos(math.radians(a)), lon + d * math.sin(math.radians(a)) / 0.66,
                        rnd.uniform(2, 15), rnd.uniform(0, 360)])
    lines = []
    for s in range(seconds):
        if leg < len(ROUTE):
            brg, dist = rhumb(lat, lon, ROUTE[leg][1], ROUTE[leg][2])
            if dist < 0.05:
                leg += 1
        step = 7.0 / 3600.0
        lat += step / 60.0 * math.cos(math.radians(brg))
        lon += step / 60.0 * math.sin(math.radians(brg)) / math.cos(math.radians(lat))
        tm = time.gmtime(t0 + s)
        lines.append("$" + cs("GPRMC,%s,A,%s,7.0,%.1f,%s,,," % (time.strftime("%H%M%S", tm), pos(lat, lon), brg,
                                                                 time.strftime("%d%m%y", tm))))
        lines.append("$" + cs("HEHDT,%.1f,T" % ((brg + 4) % 360)))
        if s % 10 == 0:
            for i, tg in enumerate(targets):
                if i == 0:
                    tg[3], _ = rhumb(tg[0], tg[1], lat, lon)
                    tg[2] = 12.0
                tg[0] += tg[2] * 10 / 3600 / 60 * math.cos(math.radians(tg[3]))
                tg[1] += tg[2] * 10 / 3600 / 60 * math.sin(math.radians(tg[3])) / math.cos(math.radians(tg[0]))
                lines.append(vdm(227000000 + i, tg[0], tg[1], tg[2], tg[3], tg[3]))
    with open(out, "w", encoding="ascii") as f:
        f.write("\n".join(lines) + "\n")
    with open(gpx, "w", encoding="utf-8") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<gpx version="1.1" creator="passage" '
                'xmlns="http://www.topografix.com/GPX/1/1">\n<rte><name>Passage</name>\n')
        for n, la, lo in ROUTE:
            f.write('<rtept lat="%.6f" lon="%.6f"><name>%s</name></rtept>\n' % (la, lo, n))
        f.write("</rte>\n</gpx>\n")


if __name__ == "__main__":
    main()
