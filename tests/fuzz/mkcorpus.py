#!/usr/bin/python3
"""Writes the committed corpus of the fuzz targets: small seeds of every input kind and the inputs
that once broke a reader (files named crash-*), so each stays a regression case.

Usage: mkcorpus.py [CORPUS_DIR]   (default: the corpus folder beside this script)
Seeds that the program's own writers make (route, track, GPX and CSV files) are made by the
targets themselves at test time.
"""
import os
import random
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "data")
rng = random.Random(20261217)


def put(root, target, name, data):
    d = os.path.join(root, target)
    os.makedirs(d, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("utf-8")
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


def read(*parts):
    with open(os.path.join(DATA, *parts), "rb") as f:
        return f.read()


def sentence(body, start="$"):
    s = 0
    for c in body.encode():
        s ^= c
    return "%s%s*%02X\r\n" % (start, body, s)


def iso8211(root):
    mark = b"\nNVUPD\n"
    base, u1, u2 = read("s57", "upd", "U.000"), read("s57", "upd", "U.001"), read("s57", "upd", "U.002")
    put(root, "iso8211", "seed-cell", read("s57", "C.000"))
    put(root, "iso8211", "seed-lines", read("s57", "L.000"))
    put(root, "iso8211", "seed-updates", base + mark + u1 + mark + u2)
    # DDR leaders whose sizes of field length, position and tag are letters ('F' reads as 22).
    for at in (20, 21, 23):
        bad = bytearray(u1)
        bad[at] = ord("F")
        put(root, "iso8211", "crash-update-size-letter-%d" % at, base + mark + bytes(bad))
        bad = bytearray(base)
        bad[at] = ord("F")
        put(root, "iso8211", "crash-cell-size-letter-%d" % at, bytes(bad))
    # Sizes of field length and position read as 22, and a directory entry whose length and position
    # read as 5.7e18 each: the entry check's sum went past the largest long.
    d, area = b"0001" + b"5764607523034234879999" * 2 + b"\x1e", b"0000;&   x\x1e"
    ddr = b"%05d3LE1 09%05d ! FF04" % (24 + len(d) + len(area), 24 + len(d)) + d + area
    put(root, "iso8211", "crash-directory-sum-overflow", ddr)
    put(root, "iso8211", "crash-update-directory-sum-overflow", base + mark + ddr)


def nmea0183(root):
    lines = [
        "GPRMC,120000,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W",
        "GPGGA,120001,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,",
        "GPVTG,054.7,T,034.4,M,005.5,N,010.2,K",
        "HCHDG,101.1,,,7.1,W",
        "IIMWV,214.8,R,0.1,K,A",
        "SDDBT,8.1,f,2.4,M,1.3,F",
        "GPZDA,160012.71,11,03,2004,-1,00",
        "GPGSV,3,1,11,03,03,111,00,04,15,270,00,06,01,010,00,13,06,292,00",
        "GPRMB,A,0.66,L,003,004,4917.24,N,12309.57,W,001.3,052.5,000.5,V",
        "GPXTE,A,A,0.67,L,N",
        "IIVHW,,T,,M,06.12,N,11.33,K",
        "IIMTW,18.5,C",
        "IIRSA,10.5,A,,",
        "IIROT,-5.0,A",
        "GPGLL,4916.45,N,12311.12,W,225444,A",
    ]
    put(root, "nmea0183", "seed-sentences", "".join(sentence(l) for l in lines))
    # A fix at exactly 90 degrees south: the speed from two fixes was NaN.
    pole = ["GPGGA,1200%02d,9000.000,S,00000.000,E,1,08,0.9,5.0,M,46.9,M,," % i for i in range(3)]
    put(root, "nmea0183", "crash-gga-south-pole", "".join(sentence(l) for l in pole))
    north = ["GPRMC,1200%02d,A,9000.000,N,%s,,,230394,," % (i, lon)
             for i, lon in enumerate(["17959.990,E", "17959.990,W", "00000.000,E"])]
    put(root, "nmea0183", "crash-rmc-north-pole-date-line", "".join(sentence(l) for l in north))


def le(v, n):
    return bytes((v >> (8 * i)) & 0xFF for i in range(n))


def frame93(pgn, src, data):
    m = bytearray([0x93, 0, 2, pgn & 0xFF, (pgn >> 8) & 0xFF, (pgn >> 16) & 0xFF, 255, src, 1, 2, 3, 4, len(data)])
    m += data
    m[1] = (len(m) + 1 - 3) & 0xFF
    m.append((256 - (sum(m) & 0xFF)) & 0xFF)
    return bytes(m)


def n2k_messages():
    rnd = lambda n: bytes(rng.randrange(256) for _ in range(n))
    msgs = [
        (127250, rnd(8)), (129025, le(475000000, 4) + le(115000000, 4)), (129026, rnd(8)), (130306, rnd(6)),
        (128267, rnd(8)), (128259, rnd(6)), (129029, rnd(43)), (126992, rnd(8)), (127257, rnd(7)),
        (130310, rnd(7)), (129038, rnd(28)), (129039, rnd(26)), (129794, rnd(75)), (129809, rnd(27)),
        (129810, rnd(34)), (129540, rnd(40)), (127245, rnd(8)), (129283, rnd(6)), (129284, rnd(34)),
    ]
    # Positions at the poles and on the date line.
    pole = [(129025, le((-900000000) & 0xFFFFFFFF, 4) + le(1800000000, 4)),
            (129025, le(900000000, 4) + le((-1800000000) & 0xFFFFFFFF, 4))]
    return msgs, pole


def n2k(root):
    msgs, pole = n2k_messages()
    frames = [frame93(p, 5, d) for p, d in msgs]
    pframes = [frame93(p, 5, d) for p, d in pole] * 2
    put(root, "n2k_actisense", "seed-frames", b"".join(bytes([len(f)]) + f for f in frames))
    put(root, "n2k_actisense", "crash-positions-at-the-poles", b"".join(bytes([len(f)]) + f for f in pframes))
    put(root, "n2k_ascii", "seed-frames", "".join("AS[%s]\r\n" % f.hex().upper() for f in frames))
    put(root, "n2k_ascii", "crash-positions-at-the-poles", "".join("AS[%s]\r\n" % f.hex().upper() for f in pframes))
    put(root, "seasmart", "seed-pcdin",
        "".join(sentence("PCDIN,%06X,00000000,05,%s" % (p, d.hex().upper())) for p, d in msgs))
    put(root, "seasmart", "crash-positions-at-the-poles",
        "".join(sentence("PCDIN,%06X,00000000,05,%s" % (p, d.hex().upper())) for p, d in pole * 2))


class Bits:
    def __init__(self):
        self.bits = []

    def u(self, v, n):
        self.bits += [(v >> (n - 1 - i)) & 1 for i in range(n)]
        return self

    def s(self, v, n):
        return self.u(v & ((1 << n) - 1), n)

    def rand(self, n):
        return self.u(rng.getrandbits(n), n)

    def armour(self):
        b = list(self.bits)
        fill = (6 - len(b) % 6) % 6
        b += [0] * fill
        out = ""
        for i in range(0, len(b), 6):
            v = int("".join(map(str, b[i:i + 6])), 2)
            out += chr(v + 48 if v < 40 else v + 56)
        return out, fill


def vdm(payload, fill, total=1, num=1, seq="", chan="A", fmt="AIVDM"):
    return sentence("%s,%d,%d,%s,%s,%s,%d" % (fmt, total, num, seq, chan, payload, fill), "!")


def ais(root):
    out = []
    for mmsi, lon, lat in [(211000001, 1000 * 600000 // 1000, 48 * 600000), (211000002, 181 * 600000, 91 * 600000),
                           (211000003, 180 * 600000, -90 * 600000), (211000004, -180 * 600000, 90 * 600000)]:
        b = Bits().u(1, 6).u(0, 2).u(mmsi, 30).u(0, 4).s(-128, 8).u(123, 10).u(1, 1).s(lon, 28).s(lat, 27)
        b.u(1234, 12).u(511, 9).u(30, 6).u(0, 2).u(0, 3).u(0, 1).rand(19)
        p, f = b.armour()
        out.append(vdm(p, f))
        b = Bits().u(18, 6).u(0, 2).u(mmsi + 10, 30).u(0, 8).u(55, 10).u(0, 1).s(lon, 28).s(lat, 27).rand(58)
        p, f = b.armour()
        out.append("2" + vdm(p, f, chan="B"))
    # Type 5 in two parts, on both ports, the second port's fragments interleaved with the first's.
    b = Bits().u(5, 6).u(0, 2).u(211000001, 30).rand(424 - 38)
    p, f = b.armour()
    first, second = vdm(p[:60], 0, 2, 1, "3"), vdm(p[60:], f, 2, 2, "3")
    out += [first, "2" + first, second, "2" + second]
    for kind, n in [(19, 312), (21, 272), (27, 96)]:
        b = Bits().u(kind, 6).u(0, 2).u(211000005, 30).rand(n - 38)
        p, f = b.armour()
        out.append(vdm(p, f))
    b = Bits().u(24, 6).u(0, 2).u(211000006, 30).u(0, 2).rand(120)
    p, f = b.armour()
    out.append(vdm(p, f))
    b = Bits().u(24, 6).u(0, 2).u(211000006, 30).u(1, 2).rand(128)
    p, f = b.armour()
    out.append(vdm(p, f, fmt="AIVDO"))
    put(root, "ais", "seed-two-ports", "".join(out))
    # A new first fragment with the same key abandons the open message; a fragment count of 9.
    put(root, "ais", "seed-abandoned-fragments", first + first + second + second + vdm(p[:10], 0, 9, 9, "7"))


def gpx(root):
    put(root, "gpx", "seed-waypoints", '<?xml version="1.0"?>\n<gpx version="1.1" creator="x">'
        '<wpt lat="10.5" lon="179.9999999"><name>A &amp; B</name><desc>d</desc><sym>Anchor</sym></wpt>'
        '<wpt lat="-90" lon="-180"><name><![CDATA[Pole <south>]]></name></wpt></gpx>\n')
    put(root, "gpx", "seed-route", '<gpx><rte><name>R</name><rtept lat="1" lon="2"><name>A</name></rtept>'
        '<rtept lat="1.5" lon="3"><type>GC</type></rtept><rtept lat="2" lon="180"/></rte></gpx>')
    put(root, "gpx", "seed-track", '\xef\xbb\xbf<gpx><trk><name>T</name><trkseg><trkpt lat="1" lon="1">'
        '<time>2021-01-01T00:00:00Z</time></trkpt><trkpt lat="1.1" lon="1"/></trkseg><trkseg>'
        '<trkpt lat="1.2" lon="1.2"><desc>x</desc></trkpt></trkseg></trk></gpx>')
    # A close tag for the loader's own top node freed it twice; text that is no XML imported as success.
    put(root, "gpx", "crash-close-top", "</top>")
    put(root, "gpx", "crash-close-top-after-gpx", "<gpx></gpx></top><gpx><wpt lat=\"1\" lon=\"1\"/></gpx>")
    put(root, "gpx", "crash-not-xml", "this is not a GPX file\n")
    # After such a close tag the loader lost the elements it opened next (found by libFuzzer).
    put(root, "gpx", "crash-leak-after-close-top", b'<gpx></gpx></top><gpx>Jwptlon la\xfft="1" lon="1"/><+gpx>')
    put(root, "gpx", "crash-positions-not-numbers",
        '<gpx><wpt lat="nan" lon="1"/><wpt lat="1" lon="inf"/><wpt lat="95" lon="1"/>'
        '<trk><trkseg><trkpt lat="nan" lon="nan"/></trkseg></trk></gpx>')


def csv(root):
    put(root, "csv", "seed-waypoints", "1# marks\r\n12.5, -70.25, Harbour entrance\nlat,lon,name\n3,4,\n")
    put(root, "csv", "seed-route", "0# Out and back\n1,1\n2,2,ignored\n")
    put(root, "csv", "seed-track", "2# Track\n1,1,2021-01-01 00:00:00\n1.1,1.1\n\n1.2,1.2\n")
    put(root, "csv", "crash-positions-not-numbers", "1nan,1,a\n1,inf,b\n95,1,c\n-90,-180,d\n")


def txtcell(root):
    obj = "[object 1]\ntype=polygon\ncoordinates=4\n1=-10,-10\n2=10,-10\n3=10,10\n4=-10,-10\n\n"
    cplx = ("[object 2]\ntype=complex polygon\nloops=2\n\n[object 2-loop 1]\ncoordinates=4\n1=20,20\n2=30,20\n"
            "3=30,30\n4=20,20\n\n[object 2-loop 2]\ncoordinates=3\n1=22,22\n2=24,22\n3=24,24\n\n")
    put(root, "txtcell", "seed-map", "[header]\nname=WORLD01\nscale=200000000\nmin x=-180\nmax x=180\n"
        "min y=-90\nmax y=90\nobjects=2\n\n" + obj + cplx)
    # Coordinates "nan" and "inf" were taken, and a scale of 1e10 was cast to int.
    put(root, "txtcell", "crash-scale-1e10", "scale=1e10\n\n" + obj)
    put(root, "txtcell", "crash-coordinates-nan-inf",
        "\n[object 1]\ntype=polygon\ncoordinates=3\n1=nan,0\n2=inf,-inf\n3=1e400,1\n\n")


def settings(root):
    put(root, "settings", "seed-layout", read("xml", "settings-layout.xml"))
    put(root, "settings", "seed-values", '<?xml version="1.0"?><CMeridel><VER value="2"/><CNautiva>'
        '<SC value="7"/><STL value="3"/><DC value="1.8"/><LL x="-70.5" y="41.25"/>'
        '<WP x="20" y="20" w="1100" h="700" max="0" fs="0"/><UNITS DU="1" LU="2" HU="3"/>'
        '<GRIB minx="170" maxx="190" miny="-10" maxy="10" f="1" keep="3"/><HTTP f="1" proxy_host="p" proxy_port="8080"/>'
        '<ELC v="3000006" t="1797000000"/><BCNT wp="3" rt="3" trk="3"/><TDBF>/t.tcd</TDBF></CNautiva>'
        '<CDialora><CF value="1"/><PA value="1"/></CDialora></CMeridel>')
    # A second root element after a damaged first one: the library lost its nodes (found by the
    # mutation loop).
    put(root, "settings", "crash-leak-second-root", '<99999?xml version="1VER value="2"/><CNautiva>'
        '<LL x="nan" y="-inf"/><GRIB minx="nan" maxx="inf" miny="1" maxy="2"/></CNautiva></CMeridel>')
    # A start position "nan" was taken as it stood.
    put(root, "settings", "crash-start-position-nan", '<?xml version="1.0"?><CMeridel><VER value="2"/><CNautiva>'
        '<LL x="nan" y="-inf"/><GRIB minx="nan" maxx="inf" miny="1" maxy="2"/></CNautiva></CMeridel>')


def grib2_message(ni, nj, values, bits=8, scan=0, bitmap=None):
    """One GRIB2 message of simple packing on a latitude/longitude grid (written by hand)."""
    import struct
    npts = ni * nj
    s1 = struct.pack(">IBHHBBBHBBBBBBB", 21, 1, 7, 0, 2, 1, 1, 2024, 3, 15, 12, 0, 0, 0, 1)
    s3 = struct.pack(">IBBIBBHBBIBIBIIIIIiIBiIIIB", 72, 3, 0, npts, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, ni, nj, 0, 0,
                     10000000, 20000000, 48, 9000000, 22000000, 1000000, 1000000, scan)
    s4 = struct.pack(">IBHHBBBBBHBBIBBIBBI", 34, 4, 0, 0, 0, 0, 2, 0, 96, 0, 0, 1, 6, 1, 0, 0, 255, 0, 0)
    ndata = len(values)
    s5 = struct.pack(">IBIHfhhBB", 21, 5, ndata, 0, 270.0, 0, 0, bits, 0)
    if bitmap is None:
        s6 = struct.pack(">IBB", 6, 6, 255)
    else:
        raw = bytes(int("".join(str(b) for b in bitmap[i:i + 8]).ljust(8, "0"), 2) for i in range(0, npts, 8))
        s6 = struct.pack(">IBB", 6 + len(raw), 6, 0) + raw
    packed = 0
    for v in values:
        packed = (packed << bits) | v
    nbytes = (ndata * bits + 7) // 8
    packed <<= nbytes * 8 - ndata * bits
    data = packed.to_bytes(nbytes, "big") if nbytes else b""
    s7 = struct.pack(">IB", 5 + len(data), 7) + data
    body = s1 + s3 + s4 + s5 + s6 + s7 + b"7777"
    return b"GRIB\0\0\0\2" + struct.pack(">Q", 16 + len(body)) + body


def grib2(root):
    put(root, "grib2", "seed-simple", grib2_message(3, 2, [0, 10, 20, 30, 40, 50]))
    put(root, "grib2", "seed-bitmap-south-north", grib2_message(4, 2, [1, 2, 3, 4, 5], bits=4, scan=64,
                                                                  bitmap=[1, 0, 1, 1, 0, 1, 0, 1]))
    # a forecast time in a unit that puts the valid time thousands of years ahead
    put(root, "grib2", "crash-forecast-beyond-int-range", bytes.fromhex(
        "475249420000000200000000000000b900000015010007000002010107e8030f0c000000010000004803000000000600"
        "00000006000000000000000000000000000000000000030000000200000000000000000098968001312d003000895440"
        "014fb180000f4240000f42400000000022040000000000000200600000000100000006010000000000ff000000000000"
        "00001505000000060000438700000000000008000000000606ff0000000b070001020304053737373747524942000000"
        "0200000000000000b900000015010007000002010107e8030f0c00000001000000480300000000040000000006000000"
        "000000000000000000000000000000020000000200000000000000000098968001312d003000895440014fb180000f42"
        "40000f4240000000002204000000000000020060000000012e000006010000000000ff00000000000000001505000000"
        "04000043870000000000000c000000000606ff0000000b0700900800700637373737"))
    # a forecast time in decades whose count of years overflowed int (found by libFuzzer)
    put(root, "grib2", "crash-forecast-decades-overflow", bytes.fromhex(
        "37475249420000000200000000000000b900000015010007000002010107e8030f0c0000000100000048030000000004000000"
        "0006000000000000000000000000000000000000020000000200000000000000000098968001312d003000895440014fb18000"
        "0f4240000f424000000000220400000000000002006000000007ae000006010000000000ff0000000000000000150500000004"
        "000043870000000000000c000000000606ff0000000b0700900800700637373737"))
    put(root, "grib2", "seed-two", grib2_message(3, 2, [0, 1, 2, 3, 4, 5]) + grib2_message(2, 2, [9, 8, 7, 6], bits=12))


def holders(root):
    # A close tag naming the node a reader loads under ended that node early: the rest of the text
    # hung nowhere and was lost (found by hand after the fuzz runs).
    put(root, "poisource", "crash-close-holder", '</top><poi_source id="40" name="t"/>')
    put(root, "acreply", "crash-close-holder", "</reply><validate><result>OK</result>")
    put(root, "gribcatalog", "crash-close-holder", "</catalogue><a>")
    # A root whose attribute breaks off, loaded without a parent: the library lost the root it had made.
    for target, name in (("enccatalog", "enc_sources"), ("imgref", "ref"), ("diallayout", "CFrameSet")):
        put(root, target, "crash-leak-cut-root-attribute", '<%s version=\x01\x00 x="1"><a/>' % name)


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "corpus")
    for make in (iso8211, nmea0183, n2k, ais, gpx, csv, txtcell, settings, grib2, holders):
        make(root)


if __name__ == "__main__":
    main()
