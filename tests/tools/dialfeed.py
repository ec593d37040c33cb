#!/usr/bin/python3
# Generates an NMEA file, replays it through nv-dials and checks every digital read-out, needle and
# two-value dial against the values pynmea2 reads from the same file, formatted by the read-out
# rules here. Usage: dialfeed.py NV_DIALS WORKDIR
import json
import math
import os
import random
import subprocess
import sys

import pynmea2


def nmea(body):
    c = 0
    for ch in body:
        c ^= ord(ch)
    return "$%s*%02X" % (body, c)


def dm(value, width, pos, neg):
    a = abs(value)
    d = int(a)
    m = (a - d) * 60
    return "%0*d%06.3f" % (width, d, m), pos if value >= 0 else neg


def step(rnd, value, low, high, least, spread, decimals):
    """The next sample: at least `least` away from value (past every dial's threshold), kept in
    [low, high], with no 5 in the last decimal (no read-out rounds on a tie)."""
    while True:
        d = rnd.uniform(least, least + spread) * rnd.choice((-1, 1))
        v = round(value + d, decimals)
        if low <= v <= high and abs(v - value) >= least and round(v * 10 ** decimals) % 10 != 5:
            return v


def generate(path, seconds):
    rnd = random.Random(31)
    lat, lon = 48.1, 11.5
    sog, cog, hdg, stw = 6.0, 80.0, 75.0, 5.5
    depth, temp, rot = 12.0, 18.0, 0.0
    lines = []
    for t in range(seconds):
        sog = step(rnd, sog, 1.0, 30.0, 0.1, 0.5, 2)      # knots: 0.18 km/h and more
        cog = step(rnd, cog, 10.0, 350.0, 1.0, 3.0, 1)
        hdg = step(rnd, hdg, 10.0, 350.0, 1.0, 3.0, 1)
        stw = step(rnd, stw, 0.5, 30.0, 0.1, 0.4, 2)
        depth = step(rnd, depth, 0.5, 60.0, 0.6, 1.0, 2)  # DBS, DBT and DBK all move by 0.2 m or more
        temp = step(rnd, temp, 5.0, 30.0, 0.3, 0.3, 1)
        rot = step(rnd, rot, -90.0, 90.0, 3.0, 5.0, 1)
        lat += 0.0002 * math.cos(math.radians(cog))
        lon += 0.0002 * math.sin(math.radians(cog))
        hh, mm, ss = 10 + t // 3600, t // 60 % 60, t % 60
        la, ns = dm(lat, 2, "N", "S")
        lo, ew = dm(lon, 3, "E", "W")
        lines.append(nmea("GPRMC,%02d%02d%02d,A,%s,%s,%s,%s,%.2f,%.1f,180326,," % (hh, mm, ss, la, ns, lo, ew, sog, cog)))
        lines.append(nmea("HEHDT,%.1f,T" % hdg))
        lines.append(nmea("VWVHW,,T,,M,%.2f,N,%.4f,K" % (stw, stw * 1.852)))
        lines.append(nmea("SDDBT,%.1f,f,%.2f,M,%.1f,F" % (depth * 3.2808, depth, depth * 0.5468)))
        lines.append(nmea("SDDBS,%.1f,f,%.2f,M,%.1f,F" % ((depth + 0.5) * 3.2808, depth + 0.5, (depth + 0.5) * 0.5468)))
        lines.append(nmea("SDDBK,%.1f,f,%.2f,M,%.1f,F" % ((depth - 0.4) * 3.2808, depth - 0.4, (depth - 0.4) * 0.5468)))
        lines.append(nmea("YXMTW,%.1f,C" % temp))
        lines.append(nmea("TIROT,%.1f,A" % rot))
    with open(path, "w") as f:
        f.write("\r\n".join(lines) + "\r\n")
    return lines


def aux_round(value, limit):
    v = math.floor(value * 10 + 0.5) / 10
    ins = False
    if v >= 100:
        t = "%d" % int(v)
        ins = True
    else:
        m = min(99, max(10, limit))
        if v >= m:
            t = " %d" % math.floor(v + 0.5)
            ins = True
        elif v >= 10:
            t = "%.1f" % v
        elif v >= 0:
            t = " %.1f" % v
        elif v >= -10:
            t = "%.1f" % v
        else:
            t = "%d" % int(v)
            ins = True
    if ins:
        t = t[:-1] + "x" + t[-1]
    return t


SPEED = {1: (1.0, "KMH"), 2: (1 / 1.609344, "MPH"), 3: (1 / 1.852, "KTS"), 4: (1000 / 3600.0, "MSec")}


def expect(name, state, units):
    su, du, lu, cu, cmu, tu, pu = units
    f, sunit = SPEED[su]
    if name in ("SOG", "STW"):
        kmh = state["sog" if name == "SOG" else "stw"]
        return [(aux_round(kmh * f, 99), sunit)], kmh * f
    if name in ("DBS", "DBT", "DBK"):
        m = state[name.lower()]
        if du == 2:
            return [(aux_round(m * 3.2808, 10), "Ft")], m * 3.2808
        return [(aux_round(m, 30), "M")], m
    if name in ("COG", "HDG"):
        d = int(math.floor(state[name.lower()] + 0.5)) % 360
        return [("%03dd" % d, "True")], d
    if name == "WTEMP":
        c = state["wtemp"]
        v = c * 9 / 5 + 32 if tu == 2 else c
        n = int(math.floor(v + 0.5))
        pad = "" if n < -9 else " " if n < 0 else "  " if n <= 9 else " " if n <= 99 else ""
        return [("%s%dd" % (pad, n), "F" if tu == 2 else "C")], v
    if name == "ROT":
        r = state["rot"]
        n = int(math.copysign(math.floor(abs(r) + 0.5), r))
        return [("%s%03d" % ("R" if n > 0 else "L" if n < 0 else "*", abs(n)), "Deg/Min")], n
    if name == "TDAY":
        s = state["tday"]
        h, m = s // 3600, s // 60 % 60
        unit = "24H"
        if cu == 1:
            unit = "AM" if s < 43200 else "PM"
            if s > 46799:
                h -= 12
        return [("%02d%s%02d" % (h, ":" if s % 2 else "|", m), unit)], s
    if name == "POS":
        la, lo = state["lat"], state["lon"]
        if pu == 2:
            def part(v):
                a = abs(v)
                d = math.floor(a)
                mi = (a - d) * 60
                if abs(mi - 60) < 0.0005:
                    mi, d = 0, d + 1
                return d, mi
            d1, m1 = part(la)
            d2, m2 = part(lo)
            return [("%s %02dd%s%.3fm" % ("N" if la >= 0 else "S", d1, "0" if m1 < 10 else "", m1), "Lat"),
                    ("%s%03dd%s%.3fm" % ("E" if lo >= 0 else "W", d2, "0" if m2 < 10 else "", m2), "Lon")], None
        a, b = abs(la), abs(lo)
        return [("%s %s%.5fd" % ("N" if la > 0 else "S", "0" if a < 10 else "", a), "Lat"),
                ("%s%s%.5fd" % ("E" if lo > 0 else "W", "00" if b < 10 else "0" if b < 100 else "", b), "Lon")], None
    if name == "COGA":
        return [(aux_round(state["sog"] * f, 99), sunit)], None
    if name == "HDGA":
        return [(aux_round(state["stw"] * f, 99), sunit)], None
    raise KeyError(name)


def tie(name, st, units, got):
    """A conversion that lands on a rounding tie may go either way."""
    for eps in (1e-9, -1e-9):
        nudged = {k: (v * (1 + eps) if isinstance(v, float) else v) for k, v in st.items()}
        if [tuple(x) for x in expect(name, nudged, units)[0]] == got:
            return True
    return False


def read_states(lines):
    """The own-ship values after each line, as pynmea2 reads them."""
    state, states = {}, []
    for line in lines:
        if line.startswith("$SDDBK,"):  # pynmea2 has no DBK type: read by hand
            state["dbk"] = float(line.split(",")[3])
            states.append(dict(state))
            continue
        msg = pynmea2.parse(line)
        t = msg.sentence_type
        if t == "RMC":
            state["lat"], state["lon"] = msg.latitude, msg.longitude
            state["sog"] = float(msg.spd_over_grnd) * 1.852
            state["cog"] = float(msg.true_course)
            ts = msg.timestamp
            state["tday"] = ts.hour * 3600 + ts.minute * 60 + ts.second
        elif t == "HDT":
            state["hdg"] = float(msg.heading)
        elif t == "VHW":
            state["stw"] = float(msg.water_speed_km)
        elif t == "DBT":
            state["dbt"] = float(msg.depth_meters)
        elif t == "DBS":
            state["dbs"] = float(msg.depth_meter)
        elif t == "MTW":
            state["wtemp"] = float(msg.temperature)
        elif t == "ROT":
            state["rot"] = float(msg.rate_of_turn)
        states.append(dict(state))
    return states


KEYS = {"SOG": "sog", "STW": "stw", "COG": "cog", "HDG": "hdg", "DBS": "dbs", "DBT": "dbt", "DBK": "dbk",
        "WTEMP": "wtemp", "ROT": "rot", "POS": "lat", "TDAY": "tday", "COGA": "sog", "HDGA": "stw"}


def run(tool, layout, feed, states, units, codes):
    out = subprocess.run([tool, "values", "--units", codes, layout, feed], capture_output=True, text=True,
                         env=dict(os.environ, TZ="UTC"))
    if out.returncode != 0:
        print(out.stderr)
        return 1, 0
    errors, checks, drawn = 0, 0, set()
    for row in out.stdout.splitlines():
        r = json.loads(row)
        name, line = r["dial"], r["line"]
        if line == 0 or r.get("final"):
            continue
        st = states[line - 1]
        if KEYS[name] not in st:
            continue
        want, value = expect(name, st, units)
        got = [(l["text"], l["unit"]) for l in r["lines"]]
        checks += 1
        drawn.add(name)
        if got != want and not tie(name, st, units, got):
            errors += 1
            print("line %d %s: got %s, want %s" % (line, name, got, want))
        if name == "COGA" and abs(r["angle"] - st["cog"]) > 1e-6:
            errors += 1
            print("line %d COGA needle %s, want %s" % (line, r["angle"], st["cog"]))
        if name == "HDGA" and "hdg" in st and abs(r["angle"] - st["hdg"]) > 1e-6:
            errors += 1
            print("line %d HDGA needle %s, want %s" % (line, r["angle"], st["hdg"]))
        if value is not None and r["value"] is not None and not isinstance(r["value"], list):
            if abs(r["value"] - value) > 1e-6:
                errors += 1
                print("line %d %s value %s, want %s" % (line, name, r["value"], value))
    missing = set(KEYS) - drawn
    if missing:
        errors += 1
        print("never drawn with data:", sorted(missing))
    return errors, checks


def main():
    tool, work = sys.argv[1], sys.argv[2]
    feed = os.path.join(work, "feed.nmea")
    layout = os.path.join(work, "layout.xml")
    lines = generate(feed, 120)
    with open(layout, "w") as f:
        f.write('<CFrameSet><CDialFrame name="A">'
                '<DialRow><Dial name="SOG"/><Dial name="STW"/><Dial name="COG"/><Dial name="HDG"/></DialRow>'
                '<DialRow><Dial name="DBS"/><Dial name="DBT"/><Dial name="DBK"/><Dial name="WTEMP"/></DialRow>'
                '<DialRow><Dial name="ROT"/><Dial name="POS"/><Dial name="TDAY"/></DialRow>'
                '</CDialFrame><CDialFrame name="B"><DialRow><Dial name="COGA"/><Dial name="HDGA"/></DialRow>'
                '</CDialFrame></CFrameSet>')
    states = read_states(lines)
    total = 0
    for units in ((3, 1, 1, 2, 1, 1, 2), (1, 2, 3, 1, 1, 2, 1), (4, 1, 1, 1, 1, 1, 4), (2, 2, 1, 2, 1, 2, 2)):
        errors, checks = run(tool, layout, feed, states, units, ",".join(map(str, units)))
        if errors:
            print("units %s: %d errors in %d checks" % (units, errors, checks))
            return 1
        total += checks
    print("ok %d checks" % total)
    return 0


if __name__ == "__main__":
    sys.exit(main())
