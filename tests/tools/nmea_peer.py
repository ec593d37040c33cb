#!/usr/bin/python3
"""NMEA 0183 corpus and its expected own-ship values, read with pynmea2 (python3-nmea2).

  nmea_peer.py gen OUT [SEED]   writes a corpus, one line per sentence (bytes, LF ends)
  nmea_peer.py check CORPUS OURS compares our results (one line per corpus line:
                                 "rc key=value ...") with what pynmea2 reads; prints mismatches
                                 and exits 1 when there are any.

The expectation applies the program's acceptance rules (strict numbers, void fixes, ranges) on
top of the fields and values pynmea2 parses.
"""
import calendar
import datetime
import math
import random
import re
import sys

import pynmea2
import pynmea2.nmea_utils as nu

TALKERS = ["GP", "GN", "GL", "GA", "II", "HC", "WI", "SD", "YX", "VW", "TI", "AP", "LC", "HE", "IN", "EC"]
GARBAGE = ["abc", "NaN", "nan", "inf", "-inf", "Infinity", "1e5", "12.3.4", "--1", "0x10", "1,5"[0:1] + "x"]
NUM_RE = re.compile(r"^[+-]?(\d+\.?\d*|\.\d+)$")
INT_RE = re.compile(r"^[+-]?\d+$")


def cs(body):
    c = 0
    for ch in body.encode("latin-1"):
        c ^= ch
    return "%02X" % c


def sentence(addr, fields, lower=False):
    body = addr + "," + ",".join(fields)
    c = cs(body)
    return "$" + body + "*" + (c.lower() if lower else c)


class Gen:
    def __init__(self, seed):
        self.r = random.Random(seed)

    def pick(self, good, bad=None):
        """A field: mostly good, sometimes empty, garbage or the given bad value."""
        x = self.r.random()
        if x < 0.72:
            return good
        if x < 0.84:
            return ""
        if x < 0.93 or bad is None:
            return self.r.choice(GARBAGE)
        return bad

    def f(self, lo, hi, dec=1):
        return "%.*f" % (dec, self.r.uniform(lo, hi))

    def lat(self):
        d = self.r.randint(0, 89)
        return self.pick("%02d%07.4f" % (d, self.r.uniform(0, 59.999)),
                         self.r.choice(["9130.0000", "4860.5000", "48.5", "4807", "4807.", "99999.9"]))

    def lon(self):
        d = self.r.randint(0, 179)
        return self.pick("%03d%07.4f" % (d, self.r.uniform(0, 59.999)),
                         self.r.choice(["18100.0000", "01160.0000", "11.5", "0113"]))

    def hemi(self, a, b):
        return self.pick(self.r.choice([a, b, a.lower()]), self.r.choice(["X", "NN", "E" if a == "N" else "N"]))

    def tod(self):
        t = "%02d%02d%02d" % (self.r.randint(0, 23), self.r.randint(0, 59), self.r.randint(0, 59))
        if self.r.random() < 0.4:
            t += "." + "".join(self.r.choice("0123456789") for _ in range(self.r.randint(1, 3)))
        return self.pick(t, self.r.choice(["256000", "12345", "1261xx", "120000.", "126000"]))

    def date(self):
        y = self.r.choice(list(range(0, 31)) + list(range(80, 100)))
        return self.pick("%02d%02d%02d" % (self.r.randint(1, 28), self.r.randint(1, 12), y),
                         self.r.choice(["320199", "011399", "0101"]))

    def talker(self):
        return self.r.choice(TALKERS)

    def line(self):
        t = self.talker()
        k = self.r.choice(["GLL", "VTG", "RMC", "GGA", "GSA", "GSV", "DBK", "DBS", "DBT", "DPT", "HDG", "HDT",
                           "HDM", "VHW", "VWR", "VWT", "MWV", "MWD", "ROT", "MTW", "RSA"])
        p, f = self.pick, self.f
        r = self.r
        if k == "GLL":
            fl = [self.lat(), self.hemi("N", "S"), self.lon(), self.hemi("E", "W"), self.tod(),
                  p(r.choice(["A", "A", "V"]), "V"), r.choice(["A", "D", "N", ""])]
        elif k == "VTG":
            fl = [p(f(0, 359.9)), "T", p(f(0, 359.9)), "M", p(f(0, 30)), "N", p(f(0, 55)), "K", r.choice(["A", "D", ""])]
        elif k == "RMC":
            fl = [self.tod(), p(r.choice(["A", "A", "A", "V", "a"]), "V"), self.lat(), self.hemi("N", "S"), self.lon(),
                  self.hemi("E", "W"), p(f(0, 30)), p(f(0, 359.9)), self.date(), p(f(0, 30)), self.hemi("E", "W")]
            if r.random() < 0.5:
                fl.append(r.choice(["A", "D", "N"]))
        elif k == "GGA":
            fl = [self.tod(), self.lat(), self.hemi("N", "S"), self.lon(), self.hemi("E", "W"),
                  p(r.choice(["1", "1", "2", "0"]), "0"), "%02d" % r.randint(0, 12), f(0.5, 3), p(f(-50, 3000)), "M",
                  f(-40, 60), "M", "", ""]
        elif k == "GSA":
            fl = [r.choice(["A", "M"]), p(r.choice(["1", "2", "3"]))] + ["%02d" % r.randint(1, 32) for _ in range(12)] + \
                 [p(f(0.5, 9)), p(f(0.5, 9)), p(f(0.5, 9))]
        elif k == "GSV":
            total = r.randint(1, 3)
            num = r.randint(1, total)
            n = r.randint(1, 4)
            fl = [p(str(total), "0"), p(str(num), str(total + 1)), "%02d" % (n + 4 * (total - 1))]
            for _ in range(n):
                fl += [p("%02d" % r.randint(1, 99), "101"), p("%02d" % r.randint(0, 90), "91"),
                       p("%03d" % r.randint(0, 359), "361"), p("%02d" % r.randint(0, 99), "101")]
        elif k in ("DBK", "DBS", "DBT"):
            m = r.uniform(0.5, 200)
            fl = [p("%.1f" % (m / 0.3048)), "f", p("%.1f" % m), "M", p("%.1f" % (m / 1.8288)), "F"]
        elif k == "DPT":
            fl = [p(f(0.5, 200)), p(f(-2, 2)), ""]
        elif k == "HDG":
            fl = [p(f(0, 359.9)), p(f(0, 5)), self.hemi("E", "W"), p(f(0, 20)), self.hemi("E", "W")]
        elif k in ("HDT", "HDM"):
            fl = [p(f(0, 359.9)), "T" if k == "HDT" else "M"]
        elif k == "VHW":
            fl = [p(f(0, 359.9)), "T", p(f(0, 359.9)), "M", p(f(0, 12)), "N", p(f(0, 22)), "K"]
        elif k in ("VWR", "VWT"):
            fl = [p(f(0, 180)), self.hemi("L", "R"), p(f(0, 40)), "N", p(f(0, 20)), "M", p(f(0, 70)), "K"]
        elif k == "MWV":
            fl = [p(f(0, 359.9)), p(r.choice(["R", "T", "r", "t"]), "X"), p(f(0, 40)),
                  p(r.choice(["K", "M", "N", "S"]), "Z"), "A"]
        elif k == "MWD":
            fl = [p(f(0, 359.9)), "T", p(f(0, 359.9)), "M", p(f(0, 40)), "N", p(f(0, 20)), "M"]
        elif k == "ROT":
            fl = [p(f(-300, 300)), "A"]
        elif k == "MTW":
            fl = [p(f(-2, 35)), "C"]
        else:
            fl = [p(f(-35, 35)), "A", p(f(-35, 35)), "A"]
        if r.random() < 0.03:
            fl = fl[:r.randint(0, max(0, len(fl) - 3))]
        return sentence(t + k, fl, lower=r.random() < 0.1).encode("latin-1")


def malformed(g):
    """Lines the input step refuses, each with a label."""
    base = sentence("GPHDT", ["274.07", "T"])
    body = base[1:-3]
    out = [
        ("wrong checksum", "$" + body + "*00"),
        ("bare star", "$" + body + "*"),
        ("one digit", "$" + body + "*6"),
        ("not hex", "$" + body + "*G5"),
        ("three digits", "$" + body + "*6AB"),
        ("star elsewhere", "$GPHDT,27*4.07,T*" + cs("GPHDT,27*4.07,T")),
        ("no checksum", "$" + body),
        ("short address", sentence("HDT", ["274.07", "T"])),
        ("no dollar", body + "*" + cs(body)),
        ("long address", sentence("GPHDTXXXXXX", ["274.07", "T"])),
        ("over 82", sentence("GPGSA", ["A", "3"] + ["%02d" % i for i in range(1, 13)] + ["1.5000000000", "0.9000000000", "1.2000000000"])),
        ("tab inside", "$GPHDT,27\t4.07,T*" + cs("GPHDT,27\t4.07,T")),
    ]
    res = [(k, v.encode("latin-1")) for k, v in out]
    for k, raw in (("latin-1 byte", "GPHDT,274.07,T\xe9"), ("DEL byte", "GPHDT,274.07,T\x7f")):
        res.append((k, ("$" + raw + "*" + cs(raw)).encode("latin-1")))
    res.append(("NUL byte", b"$GPHDT,274\x00.07,T*" + cs("GPHDT,274\x00.07,T").encode()))
    return res


def num(s, typed=None):
    """The number of raw field s when it is strictly numeric; the value pynmea2 converted when
    it gives one."""
    if not isinstance(s, str) or not NUM_RE.match(s):
        return None
    v = float(typed) if isinstance(typed, (int, float)) else float(s)
    return v if math.isfinite(v) else None


def integer(s):
    return int(s) if isinstance(s, str) and INT_RE.match(s) else None


def letter(s, allowed):
    return isinstance(s, str) and len(s) == 1 and s.upper() in allowed


def coord(raw, hemi, islat):
    if not isinstance(raw, str) or not re.match(r"^\d{3,5}\.\d+$", raw):
        return None
    if not letter(hemi, "NS" if islat else "EW"):
        return None
    nd = raw.index(".")
    if float(raw[nd - 2:]) >= 60:
        return None
    v = nu.dm_to_sd(raw)
    if v > (90 if islat else 180):
        return None
    return -v if hemi.upper() in "SW" else v


def tod(msg, raw):
    if not isinstance(raw, str) or not re.match(r"^\d{6}(\.\d+)?$", raw):
        return None
    t = msg.timestamp
    if not isinstance(t, datetime.time):
        return None
    frac = raw[7:] if len(raw) > 7 else ""
    ms = int((frac + "000")[:3]) if frac else 0
    return t.hour * 3600 + t.minute * 60 + t.second, ms


def expect(line):
    """(rc, dict) for a fresh own ship with NMEA time on; rc None means refused."""
    try:
        text = line.decode("ascii")
    except UnicodeDecodeError:
        return None, {}
    if len(text) > 80 or any(not (0x20 <= ord(c) < 0x7F) for c in text):
        return None, {}  # longer than the standard's 82 characters with CR LF, or not printable
    kind = text[3:6] if text.startswith("$") else ""
    parse_text = text
    if kind == "DBK":  # pynmea2 has no DBK; it shares the DBS layout
        body = "XXDBS" + text[6:text.rindex("*")]
        parse_text = "$" + body + "*" + cs(body)
    try:
        msg = pynmea2.parse(parse_text, check=True)
    except Exception:
        return None, {}
    d = msg.data
    nf = len(d) + 1
    F = lambda n: d[n - 1] if n - 1 < len(d) else ""
    e = {}
    mins = {"GLL": 5, "VTG": 9, "RMC": 10, "GGA": 13, "GSA": 18, "GSV": 8, "DBK": 5, "DBS": 5, "DBT": 5, "DPT": 2,
            "HDG": 6, "HDT": 3, "HDM": 3, "VHW": 9, "VWR": 9, "VWT": 9, "MWV": 5, "MWD": 9, "ROT": 2, "MTW": 3, "RSA": 3}
    if kind not in mins:
        return 0, {}
    if nf < mins[kind]:
        return -1, {}

    def A(name):
        i = type(msg).name_to_idx[name]
        return (d[i] if i < len(d) else "", getattr(msg, name))

    def pos(la, lah, lo, loh):
        a, b = coord(la, lah, True), coord(lo, loh, False)
        if a is not None and b is not None:
            e["lat"], e["lon"] = a, b

    def put(key, raw, scale=1.0):
        v = num(*raw) if isinstance(raw, tuple) else num(raw)
        if v is not None:
            e[key] = v * scale
            return True
        return False

    def first(key, *pairs):
        for raw, scale in pairs:
            if put(key, raw, scale):
                return

    def time_of(raw, date=None):
        t = tod(msg, raw)
        if t is None:
            return
        e["day_sec"], e["msec"] = t
        e["utc"] = "*"
        if date is not None and re.match(r"^\d{6}$", date) and isinstance(msg.datestamp, datetime.date):
            dt = datetime.datetime.combine(msg.datestamp, datetime.time(t[0] // 3600, t[0] // 60 % 60, t[0] % 60))
            e["utc"] = calendar.timegm(dt.timetuple())

    if kind == "GLL":
        if nf < 7 or letter(msg.status, "A"):
            pos(msg.lat, msg.lat_dir, msg.lon, msg.lon_dir)
        if nf >= 6:
            time_of(F(5))
    elif kind == "VTG":
        put("cog", A("true_track"))
        put("cog_mag", A("mag_track"))
        first("sog", (A("spd_over_grnd_kmph"), 1.0), (A("spd_over_grnd_kts"), 1.852))
    elif kind == "RMC":
        valid = letter(msg.status, "A")
        if valid:
            pos(msg.lat, msg.lat_dir, msg.lon, msg.lon_dir)
            put("cog", F(8))
            put("sog", F(7), 1.852)
        if F(1):
            time_of(F(1), F(9) if F(9) else None)
        if valid and nf >= 12 and num(F(10)) is not None and letter(msg.mag_var_dir, "EW"):
            v = num(F(10))
            e["var_rmc"] = -v if msg.mag_var_dir.upper() == "E" else v
    elif kind == "GGA":
        q = integer(A("gps_qual")[0])
        if q is not None and 0 < q <= 255:
            pos(msg.lat, msg.lat_dir, msg.lon, msg.lon_dir)
        time_of(F(1))
        put("altitude", F(9))
    elif kind == "GSA":
        pass
    elif kind == "GSV":
        total, number = integer(A("num_messages")[0]), integer(A("msg_num")[0])
        if total is None or number is None or not (1 <= total <= 9) or not (1 <= number <= total):
            return 0, {}
        sats = []
        for g in range(4):
            b = 4 + 4 * g
            if b + 3 >= nf:
                break
            sid, el, az = integer(F(b)), integer(F(b + 1)), integer(F(b + 2))
            snr = 0 if F(b + 3) == "" else integer(F(b + 3))
            if None in (sid, el, az, snr):
                continue
            if not (0 <= sid <= 100 and 0 <= el <= 90 and 0 <= az <= 360 and 0 <= snr <= 100):
                continue
            for s in sats:
                if s[0] == sid:
                    s[1:] = [az, el, snr]
                    break
            else:
                sats.append([sid, az, el, snr])
        e["sats"] = "/".join("%d:%d:%d:%d" % tuple(s) for s in sats)
    elif kind in ("DBK", "DBS", "DBT"):
        first({"DBK": "dbk", "DBS": "dbs", "DBT": "dbt"}[kind], (A("depth_meter") if kind != "DBT" else A("depth_meters"), 1.0),
              (A("depth_feet"), 0.3048))
    elif kind == "DPT":
        put("dbt", A("depth"))
    elif kind == "HDG":
        h = num(*A("heading"))
        if h is None:
            return -12, {}
        e["hdg_mag"] = h
        dev_e = var_e = 0.0
        dv, vv = num(*A("deviation")), num(*A("variation"))
        if dv is not None and letter(msg.dev_dir, "EW"):
            east = msg.dev_dir.upper() == "E"
            e["dev_hdg"] = -dv if east else dv
            dev_e = dv if east else -dv
        if vv is not None and letter(msg.var_dir, "EW"):
            east = msg.var_dir.upper() == "E"
            e["var_hdg"] = -vv if east else vv
            var_e = vv if east else -vv
        e["hdg"] = (h + dev_e + var_e) % 360.0
    elif kind == "HDT":
        put("hdg", A("heading"))
    elif kind == "HDM":
        put("hdg_mag", A("heading"))
    elif kind == "VHW":
        put("hdg", A("heading_true"))
        put("hdg_mag", A("heading_magnetic"))
        first("stw", (A("water_speed_km"), 1.0), (A("water_speed_knots"), 1.852))
    elif kind in ("VWR", "VWT"):
        a, s = ("awa", "aws") if kind == "VWR" else ("twa", "tws")
        ang, side = (A("deg_r"), msg.l_r) if kind == "VWR" else (A("wind_angle_vessel"), msg.direction)
        v = num(*ang)
        if v is not None and letter(side, "LR"):
            e[a] = -v if side.upper() == "L" else v
        if kind == "VWR":
            first(s, (A("wind_speed_km"), 1.0), (A("wind_speed_ms"), 3.6), (A("wind_speed_kn"), 1.852))
        else:
            first(s, (A("wind_speed_km"), 1.0), (A("wind_speed_meters"), 3.6), (A("wind_speed_knots"), 1.852))
    elif kind == "MWV":
        ref = msg.reference
        if not letter(ref, "RT"):
            return -12, {}
        rel = ref.upper() == "R"
        a, s = ("awa", "aws") if rel else ("twa", "tws")
        v = num(*A("wind_angle"))
        if v is not None:
            e[a] = v - 360 if v > 180 else v
        sp = num(*A("wind_speed"))
        units = {"K": 1.0, "M": 3.6, "N": 1.852}
        if rel:
            units["S"] = 1.609344
        u = msg.wind_speed_units
        if sp is not None and isinstance(u, str) and len(u) == 1 and u.upper() in units:
            e[s] = sp * units[u.upper()]
    elif kind == "MWD":
        put("twd", A("direction_true"))
        put("twd_mag", A("direction_magnetic"))
        first("tws", (A("wind_speed_meters"), 3.6), (A("wind_speed_knots"), 1.852))
    elif kind == "ROT":
        put("rot", A("rate_of_turn"))
    elif kind == "MTW":
        put("water_temp", A("temperature"))
    elif kind == "RSA":
        put("rudder", A("rsa_starboard"))
        if nf >= 5:
            put("rudder_port", A("rsa_port"))
    return 0, e


def main():
    if sys.argv[1] == "gen":
        g = Gen(int(sys.argv[3]) if len(sys.argv) > 3 else 17)
        with open(sys.argv[2], "wb") as f:
            for _, raw in malformed(g):
                f.write(raw + b"\n")
            for i in range(int(sys.argv[4]) if len(sys.argv) > 4 else 6000):
                f.write(g.line() + (b"\r\n" if i % 3 == 0 else b"\n"))
        return 0
    corpus = open(sys.argv[2], "rb").read().split(b"\n")
    if corpus and corpus[-1] == b"":
        corpus.pop()
    ours = open(sys.argv[3]).read().splitlines()
    if len(ours) != len(corpus):
        print("line count %d != %d" % (len(ours), len(corpus)))
        return 1
    bad = 0
    counted = {}
    n_malformed = len(malformed(Gen(0)))
    for i, (raw, mine) in enumerate(zip(corpus, ours)):
        line = raw.rstrip(b"\r")
        parts = mine.split(" ")
        rc = int(parts[0])
        got = dict(p.split("=", 1) for p in parts[1:] if p)
        erc, exp = (None, {}) if i < n_malformed else expect(line)
        kind = line[3:6].decode("latin-1", "replace")
        counted[kind] = counted.get(kind, 0) + 1
        ok = True
        if erc is None:
            ok = rc == -17 and not got
        elif rc != erc or set(got) != set(exp):
            ok = False
        else:
            for k, v in exp.items():
                if v == "*":
                    continue
                if k == "sats":
                    ok = ok and got[k] == v
                    continue
                g = float(got[k])
                if abs(g - v) > 1e-6 * max(1.0, abs(v)):
                    ok = False
        if not ok:
            bad += 1
            if bad <= 20:
                print("MISMATCH %r\n   ours rc=%d %s\n   peer rc=%s %s" % (line, rc, got, erc, exp))
    print("lines %d, mismatches %d, kinds %s" % (len(corpus), bad, " ".join("%s:%d" % kv for kv in sorted(counted.items()))))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
