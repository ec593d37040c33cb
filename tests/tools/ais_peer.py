#!/usr/bin/env python3
"""AIS sentence corpora and their check against gpsdecode -u.

  ais_peer.py gen SEED COUNT OUT          corpus of two ports ("p1 !AIVDM,...") with every
                                          supported type and every not-available code
  ais_peer.py check CORPUS OURS           decodes CORPUS per port with gpsdecode -u, builds the
                                          expected target after each message and compares it
                                          with the JSON lines of nv-aisdump in OURS; exit 1 on
                                          a mismatch.
"""
import json
import random
import subprocess
import sys

SIX = "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^- !\"#$%&'()*+,-./0123456789:;<=>?"


def armour(bits):
    fill = (-len(bits)) % 6
    bits += "0" * fill
    out = []
    for i in range(0, len(bits), 6):
        v = int(bits[i:i + 6], 2)
        out.append(chr(v + 48 if v < 40 else v + 56))
    return "".join(out), fill


def u(v, w):
    return format(v & ((1 << w) - 1), "0%db" % w)


def text(s, n):
    s = (s + "@" * n)[:n]
    return "".join(u(SIX.index(c), 6) for c in s)


def sentence(body):
    cs = 0
    for c in body:
        cs ^= ord(c)
    return "!%s*%02X" % (body, cs)


def sentences(bits, seq, chan, per=60):
    pay, fill = armour(bits)
    parts = [pay[i:i + per] for i in range(0, len(pay), per)] or [""]
    n = len(parts)
    out = []
    for i, p in enumerate(parts):
        f = fill if i == n - 1 else 0
        out.append(sentence("AIVDM,%d,%d,%s,%s,%s,%d" % (n, i + 1, seq if n > 1 else "", chan, p, f)))
    return out


R = random.Random(1)
NAMECH = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 -.,/()[]"


def name(n):
    k = R.randint(0, n)
    s = "".join(R.choice(NAMECH) for _ in range(k)).strip()
    return s


def na(v, codes, p=0.2):
    return R.choice(codes) if R.random() < p else v


def pos_fields():
    lon = na(R.randint(-108000000, 108000000), [108600000])
    lat = na(R.randint(-54000000, 54000000), [54600000])
    sog = na(R.randint(0, 1022), [1023])
    cog = na(R.randint(0, 3599), [3600, 3601, 4095])
    hdg = na(R.randint(0, 359), [511, 361, 400, 510])
    return lon, lat, sog, cog, hdg


def msg1(mmsi):
    lon, lat, sog, cog, hdg = pos_fields()
    rot = na(R.randint(-126, 126), [-128, 127, -127], 0.3)
    b = u(R.choice([1, 2, 3]), 6) + u(0, 2) + u(mmsi, 30) + u(R.randint(0, 15), 4) + u(rot, 8)
    b += u(sog, 10) + u(0, 1) + u(lon, 28) + u(lat, 27) + u(cog, 12) + u(hdg, 9)
    b += u(R.randint(0, 59), 6) + u(0, 2) + u(0, 3) + u(0, 1) + u(R.randint(0, 1 << 19), 19)
    return b


def msg18(mmsi, t19=False):
    lon, lat, sog, cog, hdg = pos_fields()
    b = u(19 if t19 else 18, 6) + u(0, 2) + u(mmsi, 30) + u(0, 8) + u(sog, 10) + u(0, 1)
    b += u(lon, 28) + u(lat, 27) + u(cog, 12) + u(hdg, 9) + u(R.randint(0, 59), 6)
    if t19:
        b += u(0, 4) + text(name(20), 20) + u(R.randint(0, 99), 8) + u(10, 9) + u(5, 9)
        b += u(2, 6) + u(2, 6) + u(1, 4) + u(0, 1) + u(0, 1) + u(0, 1) + u(0, 4)
    else:
        b += u(0, 2) + u(1, 1) + u(0, 1) + u(0, 1) + u(0, 1) + u(0, 1) + u(0, 1) + u(0, 1) + u(0, 20)
    return b


def msg5(mmsi):
    b = u(5, 6) + u(0, 2) + u(mmsi, 30) + u(0, 2) + u(R.randint(0, 999999999), 30)
    b += text(name(7), 7) + text(name(20), 20) + u(R.randint(0, 99), 8)
    b += u(R.randint(0, 511), 9) + u(R.randint(0, 511), 9) + u(R.randint(0, 63), 6) + u(R.randint(0, 63), 6)
    b += u(1, 4) + u(R.randint(1, 12), 4) + u(R.randint(1, 31), 5) + u(R.randint(0, 23), 5) + u(R.randint(0, 59), 6)
    b += u(R.randint(0, 255), 8) + text(name(20), 20) + u(0, 1) + u(0, 1)
    return b


def msg24(mmsi, part):
    b = u(24, 6) + u(0, 2) + u(mmsi, 30) + u(part, 2)
    if part == 0:
        b += text(name(20), 20) + u(0, 8)
    else:
        b += u(R.randint(0, 99), 8) + text("ABC", 3) + u(0, 4) + u(0, 20) + text(name(7), 7)
        b += u(R.randint(0, 511), 9) + u(R.randint(0, 511), 9) + u(R.randint(0, 63), 6) + u(R.randint(0, 63), 6)
        b += u(0, 4) + u(0, 2)
    return b


def gen(seed, count, out):
    R.seed(seed)
    mmsis = [R.randint(200000000, 775999999) for _ in range(40)] + [982123456, 985000001]
    lines = []
    seq = 0
    while len(lines) < count:
        m = R.choice(mmsis)
        k = R.random()
        port = R.choice(["p1", "p2"])
        chan = R.choice("AB")
        if k < 0.3:
            lines += ["%s %s" % (port, s) for s in sentences(msg1(m), 0, chan, 80)]
        elif k < 0.45:
            lines += ["%s %s" % (port, s) for s in sentences(msg18(m, R.random() < 0.4), 0, chan, 80)]
        elif k < 0.7:
            # The two parts of a class B static report, in either order.
            parts = [0, 1] if R.random() < 0.5 else [1, 0]
            for p in parts:
                lines += ["%s %s" % (port, s) for s in sentences(msg24(m, p), 0, chan, 80)]
        else:
            # Two type 5 messages on two ports with the same sequence id, fragments interleaved.
            m2 = R.choice(mmsis)
            a = sentences(msg5(m), seq, chan)
            b = sentences(msg5(m2), seq, chan)
            for x, y in zip(a, b):
                lines.append("p1 " + x)
                lines.append("p2 " + y)
            seq = (seq + 1) % 10
    with open(out, "w") as f:
        f.write("\n".join(lines) + "\n")


def clean(s):
    # gpsdecode prints codes 39 and 31 as an apostrophe and an underscore.
    return s.replace("'", "`").replace("_", "-").rstrip(" @")


def apply(t, g):
    ty = g["type"]
    if ty in (1, 2, 3, 18, 19):
        if ty in (18, 19):
            t["status"] = 15
            t["class_b"] = True
        else:
            t["status"] = g["status"]
        lon, lat = g["lon"], g["lat"]
        if lon == 108600000 or lat == 54600000 or abs(lon) > 108000000 or abs(lat) > 54000000:
            t["lon"] = t["lat"] = None
        else:
            t["lon"], t["lat"] = lon / 600000.0, lat / 600000.0
        t["sog"] = None if g["speed"] == 1023 else g["speed"] / 10.0 * 1.852
        t["cog"] = None if g["course"] >= 3600 else g["course"] / 10.0
        t["heading"] = None if g["heading"] > 360 else g["heading"]
        if ty < 4:
            r = g["turn"]
            if r in (-128, 127, -127):
                t["rot"] = None
            else:
                v = (r / 4.733) ** 2
                t["rot"] = -v if r < 0 else v
    elif ty == 5:
        t["static"] = True
        t.update(imo=g["imo"], callsign=clean(g["callsign"]), name=clean(g["shipname"]),
                 shiptype=g["shiptype"], to_bow=g["to_bow"], to_stern=g["to_stern"],
                 to_port=g["to_port"], to_starboard=g["to_starboard"], draught=g["draught"] / 10.0)
    elif ty == 24:
        t["class_b"] = True
        if g["part"] == 0:
            t["name"] = clean(g["shipname"])
            t["static"] = True
        else:
            t["shiptype"] = g["shiptype"]
            t["callsign"] = clean(g["callsign"])
            if "to_bow" in g and not (980000000 <= g["mmsi"] <= 989999999):
                t.update(to_bow=g["to_bow"], to_stern=g["to_stern"], to_port=g["to_port"],
                         to_starboard=g["to_starboard"])


STATIC = ("name", "callsign", "imo", "shiptype", "to_bow", "to_stern", "to_port", "to_starboard", "draught")


def expect(t):
    e = dict(t)
    if not e.pop("static", False):
        for k in STATIC:
            e[k] = None
    return e


def same(a, b):
    if isinstance(a, float) or isinstance(b, float):
        if a is None or b is None:
            return a is b
        return abs(a - b) <= 1e-6 * max(1.0, abs(b))
    return a == b


def part24(sentence):
    pay = sentence.split(",")[5]
    v = [(ord(c) - 48) if ord(c) < 88 else (ord(c) - 56) for c in pay[:7]]
    bits = "".join(format(x, "06b") for x in v)
    return int(bits[38:40], 2)


def check(corpus, ours):
    per = {}
    lines = []
    for line in open(corpus):
        port, s = line.rstrip("\n").split(" ", 1)
        per.setdefault(port, []).append(s)
        lines.append(s)
    decoded = {}
    for port, ls in per.items():
        # gpsdecode reports a part B only right after its part A: give it B-then-A pairs swapped.
        ls = list(ls)
        for i in range(len(ls) - 1):
            a, b = ls[i].split(","), ls[i + 1].split(",")
            if a[0] == b[0] == "!AIVDM" and a[1] == b[1] == "1" and a[5][:1] == b[5][:1] == "H" and \
                    a[5][:6] == b[5][:6] and part24(ls[i]) == 1 and part24(ls[i + 1]) == 0:
                ls[i], ls[i + 1] = ls[i + 1], ls[i]
        p = subprocess.run(["gpsdecode", "-u"], input="\n".join(ls) + "\n", capture_output=True, text=True)
        q = []
        for x in p.stdout.splitlines():
            g = json.loads(x)
            # gpsdecode joins a part A with the part B that follows it into one report.
            if g["type"] == 24 and "shipname" in g and "shiptype" in g:
                a = {"type": 24, "mmsi": g["mmsi"], "part": 0, "shipname": g["shipname"]}
                b = dict(g)
                del b["shipname"]
                b["part"] = 1
                q += [a, b]
            else:
                if g["type"] == 24:
                    g["part"] = 0 if "shipname" in g else 1
                q.append(g)
        decoded[port] = q
    model = {}
    bad = 0
    n = unverified = 0
    for line in open(ours):
        o = json.loads(line)
        q = decoded[o["port"]]
        n += 1
        part = part24(lines[o["line"] - 1]) if o["type"] == 24 else None
        hit = [i for i in range(min(2, len(q))) if q[i]["type"] == o["type"] and q[i]["mmsi"] == o["mmsi"]
               and q[i].get("part") == part]
        if hit and (hit[0] == 0 or part is not None):
            g = q.pop(hit[0])
        elif part == 0:
            # A part A that gpsdecode keeps back waiting for its part B: take our name.
            g = {"type": 24, "mmsi": o["mmsi"], "part": 0, "shipname": o["target"]["name"] or ""}
            unverified += 1
        else:
            print("line %d: type/mmsi %s/%s, gpsdecode %s" % (o["line"], o["type"], o["mmsi"],
                                                           q[0] if q else None))
            bad += 1
            break
        m = g["mmsi"]
        t = model.setdefault(m, {"mmsi": m, "name": "", "callsign": "", "imo": 0, "status": 0, "shiptype": 0,
                                 "lon": None, "lat": None, "sog": None, "cog": None, "heading": None,
                                 "rot": None, "to_bow": 0, "to_stern": 0, "to_port": 0, "to_starboard": 0,
                                 "draught": 0, "class_b": False})
        apply(t, g)
        e = expect(t)
        for k, v in e.items():
            if not same(o["target"].get(k), v):
                bad += 1
                print("line %d: %s is %r, expected %r" % (o["line"], k, o["target"].get(k), v))
    left = sum(len(v) for v in decoded.values())
    if left and not bad:
        print("%d messages gpsdecode decoded are missing" % left)
        bad += 1
    print("%d messages compared (%d part A names unverified), %d mismatches" % (n, unverified, bad))
    return 1 if bad or n == 0 else 0


if __name__ == "__main__":
    if sys.argv[1] == "gen":
        gen(int(sys.argv[2]), int(sys.argv[3]), sys.argv[4])
    else:
        sys.exit(check(sys.argv[2], sys.argv[3]))
