#!/usr/bin/python3
"""Makes BSB/KAP raster chart files from the format's rules, for the reader's tests and benchmarks.

  kapgen.py make KIND OUT [key=value ...]   write one chart (kinds: KINDS below; "big" for benchmarks)
  kapgen.py pixels KIND OUT.raw [key=value ...]  the colour indices the chart of KIND holds (1-based, row by row)
  kapgen.py gdal FILE OUT.raw OUT.txt       GDAL's reading: indices + 1 as bytes; "w h" then "r g b" per entry
  kapgen.py check KIND [key=value ...]      write KIND to a temporary file and compare GDAL's reading with it
  kapgen.py hostile DIR                     write every damaged or hostile chart as DIR/KIND.kap
  kapgen.py batch                           one of the commands above per line of standard input, in one
                                            start; exit 1 when any of them failed

The file layout: text records ended by CR LF, then 0x1A 0x00 depth, the rows (row number in 7-bit groups,
most significant first, then the runs, then a 0 byte), the row index (big-endian 32-bit offsets) and the
big-endian 32-bit offset of the index as the last 4 bytes. A run's first byte holds bit 7 (more bytes
follow), the colour index in bits 6 .. 7 - depth and the high bits of (length - 1) below; every following
byte adds 7 low bits and says in bit 7 whether another follows.
"""
import math
import os
import struct
import sys
import tempfile

import numpy as np

import batchrun


# ---- Encoding ----

def encode_run(index, length, depth):
    """Bytes of one run of length pixels of the colour index."""
    shift = 7 - depth
    v = length - 1
    k = 0
    while v >> (shift + 7 * k):
        k += 1
    first = (index << shift) | (v >> (7 * k))
    out = bytearray([first | (0x80 if k else 0)])
    for j in range(k - 1, -1, -1):
        out.append(((v >> (7 * j)) & 0x7F) | (0x80 if j else 0))
    return bytes(out)


def encode_number(n):
    """A row number in 7-bit groups, most significant first, bit 7 set on all but the last."""
    groups = [n & 0x7F]
    n >>= 7
    while n:
        groups.append(n & 0x7F)
        n >>= 7
    groups.reverse()
    return bytes([g | 0x80 for g in groups[:-1]] + [groups[-1]])


def runs_of_row(row):
    """(index, length) pairs of a row of colour indices."""
    row = np.asarray(row)
    edges = np.flatnonzero(np.diff(row)) + 1
    starts = np.concatenate(([0], edges))
    lengths = np.diff(np.concatenate((starts, [row.size])))
    return list(zip(row[starts].tolist(), lengths.tolist()))


def encode_row(number, row, depth):
    parts = [encode_number(number)]
    parts += [encode_run(i, n, depth) for i, n in runs_of_row(row)]
    parts.append(b"\x00")
    return b"".join(parts)


def encode_rows_fast(pixels, depth):
    """Encoded rows of a whole chart, vectorised over runs (for the large benchmark charts)."""
    h, w = pixels.shape
    shift = 7 - depth
    out = []
    for y in range(h):
        row = pixels[y]
        edges = np.flatnonzero(row[1:] != row[:-1]) + 1
        starts = np.concatenate(([0], edges))
        v = np.diff(np.concatenate((starts, [w]))) - 1
        idx = row[starts].astype(np.int64)
        # Continuation bytes needed by each run.
        k = np.zeros_like(v)
        for j in range(1, 5):
            k += (v >> (shift + 7 * (j - 1))) > 0
        total = (1 + k).sum()
        buf = np.zeros(total, dtype=np.uint8)
        pos = np.concatenate(([0], np.cumsum(1 + k)[:-1]))
        buf[pos] = ((idx << shift) | (v >> (7 * k))) & 0x7F | np.where(k > 0, 0x80, 0)
        for j in range(1, 5):
            sel = k >= j
            # Byte j of a run with k continuation bytes carries bits 7*(k-j) .. 7*(k-j)+6.
            b = ((v[sel] >> (7 * (k[sel] - j))) & 0x7F) | np.where(k[sel] > j, 0x80, 0)
            buf[pos[sel] + j] = b
        out.append(encode_number(y + 1) + buf.tobytes() + b"\x00")
    return out


def assemble(records, depth, rows, index_fix=None):
    """The whole file from header records, depth and encoded rows."""
    header = "".join(r + "\r\n" for r in records).encode("latin-1")
    body = bytearray(header)
    body += bytes([0x1A, 0x00, depth])
    offsets = []
    for r in rows:
        offsets.append(len(body))
        body += r
    index_at = len(body)
    if index_fix:
        offsets = index_fix(offsets, len(body))
    for o in offsets:
        body += struct.pack(">I", o & 0xFFFFFFFF)
    body += struct.pack(">I", index_at)
    return bytes(body)


# ---- Georeference ----

def merc_y(lat):
    s = math.sin(math.radians(lat))
    return 0.5 * math.log((1 + s) / (1 - s))


def merc_lat(y):
    return math.degrees(math.asin(math.tanh(y)))


class Mercator:
    """A north-up (or skewed) Mercator chart of the box, pixel (0, 0) at the top-left corner."""

    def __init__(self, w, h, west, south, east, north, skew=0.0):
        self.w, self.h = w, h
        self.x0, self.x1 = math.radians(west), math.radians(east)
        self.y0, self.y1 = merc_y(south), merc_y(north)
        self.skew = math.radians(skew)

    def world(self, px, py):
        """Longitude, latitude of a pixel; a skewed chart turns about its centre."""
        cx, cy = self.w / 2, self.h / 2
        kx = (self.x1 - self.x0) / self.w
        ky = (self.y1 - self.y0) / self.h
        dx, dy = px - cx, py - cy
        t = self.skew
        # The chart's up direction points at bearing t.
        ex = dx * math.cos(t) + (-dy) * math.sin(t)
        ny = -dx * math.sin(t) + (-dy) * math.cos(t)
        X = (self.x0 + self.x1) / 2 + ex * kx
        Y = (self.y0 + self.y1) / 2 + ny * ky
        return math.degrees(X), merc_lat(Y)


def wrap(lon):
    """Longitude into -180 .. 180, as charts write them."""
    return lon - 360 if lon > 180 else (lon + 360 if lon < -180 else lon)


def ref_records(proj, points):
    out = []
    for i, (px, py) in enumerate(points, 1):
        lon, lat = proj.world(px, py)
        out.append("REF/%d,%d,%d,%.10f,%.10f" % (i, px, py, lat, wrap(lon)))
    return out


def ply_records(points):
    return ["PLY/%d,%.10f,%.10f" % (i, lat, wrap(lon)) for i, (lon, lat) in enumerate(points, 1)]


def ref_grid(w, h, n=3):
    pts = []
    for j in range(n):
        for i in range(n):
            pts.append((round(i * (w - 1) / (n - 1)), round(j * (h - 1) / (n - 1))))
    return pts


# ---- Charts ----

def palette_records(tag, count, seed):
    rng = np.random.default_rng(seed)
    cols = rng.integers(0, 256, size=(count, 3))
    return ["%s/%d,%d,%d,%d" % (tag, i, c[0], c[1], c[2]) for i, c in enumerate(cols, 1)], cols


def block_pixels(w, h, colours, seed, mean_run=20):
    """Rows of runs with lengths from 1 up to the width, vertically coherent bands."""
    rng = np.random.default_rng(seed)
    px = np.zeros((h, w), dtype=np.uint8)
    y = 0
    while y < h:
        band = int(rng.integers(1, 6))
        row = np.empty(w, dtype=np.uint8)
        x = 0
        while x < w:
            r = rng.random()
            if r < 0.3:
                n = 1
            elif r < 0.9:
                n = int(rng.integers(2, 2 * mean_run))
            elif r < 0.97:
                n = int(rng.integers(100, 300))
            else:
                n = int(rng.integers(1000, 20000))
            row[x:x + n] = rng.integers(1, colours + 1)
            x += n
        for yy in range(y, min(h, y + band)):
            px[yy] = row
            if rng.random() < 0.5:  # a little change between rows of a band
                a = int(rng.integers(0, w))
                px[yy, a:a + int(rng.integers(1, 30))] = rng.integers(1, colours + 1)
        y += band
    return px


def base_records(name, w, h, scale=20000, proj="MERCATOR", skew=0.0, units="METERS", datum="MLLW",
                 version="3.0", extra_knp=""):
    return [
        "! generated test chart",
        "CRR/TEST CHART, NOT FOR NAVIGATION",
        "    SECOND LINE OF THE NOTICE",
        "VER/%s" % version,
        "BSB/NA=%s,NU=T%s,RA=%d,%d,DU=254" % (name, name[-3:], w, h),
        "KNP/SC=%d,GD=WGS84,PR=%s,PP=41.5,PI=UNKNOWN,SP=UNKNOWN" % (scale, proj),
        "    SK=%.7f,TA=90.0000000,UN=%s,SD=%s%s" % (skew, units, datum, extra_knp),
    ]


QUAD_PALETTE = [(255, 255, 255), (255, 0, 0), (0, 255, 0), (0, 0, 255), (0, 0, 0), (255, 255, 0), (0, 255, 255)]


def quad_pixels(w, h):
    """A frame of colour 1 (10 pixels), quadrants 2 (top left), 3, 4 and 5 (bottom right)."""
    px = np.empty((h, w), dtype=np.uint8)
    px[:h // 2, :w // 2] = 2
    px[:h // 2, w // 2:] = 3
    px[h // 2:, :w // 2] = 4
    px[h // 2:, w // 2:] = 5
    px[:10, :] = 1
    px[-10:, :] = 1
    px[:, :10] = 1
    px[:, -10:] = 1
    return px


def chart(kind, **opt):
    """(records, depth, pixels, palette rows) of a chart kind; pixels are 1-based indices.

    Options: width, height, depth, seed, colours, name, scale, skew, west, south, east, north,
    square=1 (north chosen so that pixels are square in the Mercator plane), pattern=quads (with
    the fixed palette QUAD_PALETTE), ply=inset (polygon 1/4 inside the chart), night=0 (no NGT/).
    """
    w = int(opt.get("width", 300))
    h = int(opt.get("height", 200))
    depth = int(opt.get("depth", 7))
    seed = int(opt.get("seed", 1))
    colours = min(int(opt.get("colours", (1 << depth) - 1)), (1 << depth) - 1)
    name = opt.get("name", "TESTKAP")
    west, south, east, north = -70.60, 41.40, -70.30, 41.60
    if kind == "twopart":
        west, east = 179.7, 180.2
    west = float(opt.get("west", west))
    east = float(opt.get("east", east))
    south = float(opt.get("south", south))
    north = float(opt.get("north", north))
    if kind == "longruns":
        w, h, depth = int(opt.get("width", 70000)), 4, 7
    if opt.get("square") == "1":
        y1 = merc_y(south) + h * math.radians(east - west) / w
        north = merc_lat(y1)
    skew = float(opt.get("skew", 0))
    proj_name = opt.get("proj", "POLYCONIC" if kind == "poly" else "MERCATOR")
    proj = Mercator(w, h, west, south, east, north, skew)
    records = base_records(name, w, h, scale=int(opt.get("scale", 20000)), proj=proj_name, skew=skew)
    refs = ref_grid(w, h, int(opt.get("refgrid", 3)))
    if kind == "poly":
        # Reference points off a plain Mercator fit: a bow of some pixels across the chart.
        records += ref_records_bent(proj, refs, float(opt.get("bend", 40)))
        records += ["WPX/2,863264.4957,11420.23114,-83.00444066,-0.6985327,0.000115471",
                    "    -0.000325,0.0000011,0.0000001,0.00000002,0.00000003",
                    "WPY/2,390.1,-0.5,12000.25,0.001,0.002,0.003,0.004,0.005,0.006,0.007"]
    else:
        records += ref_records(proj, refs)
    if opt.get("ply") == "inset":
        corners = [(w / 4, h * 3 / 4), (w / 4, h / 4), (w * 3 / 4, h / 4), (w * 3 / 4, h * 3 / 4)]
    else:
        corners = [(0, h), (0, 0), (w, 0), (w, h)]
    records += ply_records([proj.world(x, y) for x, y in corners])
    if kind == "cph180":
        records.append("CPH/180")
    if kind == "dtm":
        records.append("DTM/3.6,-7.2")
    if opt.get("pattern") == "quads":
        cols = np.array(QUAD_PALETTE)
        records += ["RGB/%d,%d,%d,%d" % (i, c[0], c[1], c[2]) for i, c in enumerate(cols, 1)]
        if opt.get("night", "1") == "1":
            records += ["NGT/%d,%d,%d,%d" % (i, c[2] // 2, c[1] // 2, c[0] // 2) for i, c in enumerate(cols, 1)]
    else:
        pal, cols = palette_records("RGB", colours, seed)
        records += pal
        day, _ = palette_records("DAY", colours, seed + 1)
        records += day
        if opt.get("night", "1") == "1":
            ngt, _ = palette_records("NGT", colours, seed + 2)
            records += ngt
    records.append("IFM/%d" % depth)
    if kind == "longruns":
        pix = np.ones((h, w), dtype=np.uint8)
        pix[0, :] = 5
        pix[1, :40000] = 3
        pix[1, 40000:] = 9
        pix[2, :32767] = 7
        pix[2, 32767:32768 + 32767] = 8
        pix[2, 32768 + 32767:] = 2
        pix[3, ::2] = 4
        pix[3, :200] = 6
    elif opt.get("pattern") == "quads":
        pix = quad_pixels(w, h)
    else:
        pix = block_pixels(w, h, colours, seed)
    return records, depth, pix, cols


def ref_records_bent(proj, points, bend):
    out = []
    for i, (px, py) in enumerate(points, 1):
        # The world position of a pixel moved sideways by a bow that is zero on the edges.
        t = px / max(1, proj.w - 1)
        lon, lat = proj.world(px, py + bend * 4 * t * (1 - t))
        out.append("REF/%d,%d,%d,%.10f,%.10f" % (i, px, py, lat, wrap(lon)))
    return out


def make(kind, path, **opt):
    records, depth, pix, _ = chart(kind, **opt)
    rows = [encode_row(y + 1, pix[y], depth) for y in range(pix.shape[0])]
    data = assemble(records, depth, rows)
    with open(path, "wb") as f:
        f.write(data)
    return pix


# ---- Hostile files: a sound chart with one thing broken ----

def hostile(kind, path, **opt):
    opt.setdefault("width", 64)
    opt.setdefault("height", 16)
    records, depth, pix, _ = chart("basic", **opt)
    rows = [encode_row(y + 1, pix[y], depth) for y in range(pix.shape[0])]
    fix = None

    def replace(prefix, new):
        for i, r in enumerate(records):
            if r.startswith(prefix):
                records[i] = new
                return
        records.append(new)

    def drop(prefix):
        records[:] = [r for r in records if not r.startswith(prefix)]

    if kind == "hugepal":
        records.insert(10, "RGB/2000000000,1,2,3")
        records.insert(10, "NGT/99999999,1,2,3")
    elif kind == "hugeply":
        records.insert(10, "PLY/2000000000,41.5,-70.5")
    elif kind == "hugesize":
        replace("BSB/", "BSB/NA=HUGE,RA=2000000000,2000000000")
    elif kind == "widesize":
        replace("BSB/", "BSB/NA=WIDE,RA=100001,16")
    elif kind == "manypixels":
        replace("BSB/", "BSB/NA=MANY,RA=0,0,60000,60000")
    elif kind == "negsize":
        replace("BSB/", "BSB/NA=NEG,RA=-5,16")
    elif kind == "badra":
        replace("BSB/", "BSB/NA=BAD,RA=x")
    elif kind == "norefs":
        drop("REF/")
    elif kind == "tworefs":
        drop("REF/")
        records.insert(8, "REF/1,0,0,41.6,-70.6")
        records.insert(8, "REF/2,63,15,41.4,-70.3")
    elif kind == "collinear":
        drop("REF/")
        for i in range(5):
            records.insert(8, "REF/%d,%d,%d,%.6f,%.6f" % (i + 1, i * 10, i * 3, 41.6 - i * 0.01, -70.6 + i * 0.02))
    elif kind == "samepoint":
        drop("REF/")
        for i in range(4):
            records.insert(8, "REF/%d,10,10,41.5,-70.5" % (i + 1))
    elif kind == "nanrefs":
        drop("REF/")
        records.insert(8, "REF/1,0,0,nan,-70.6")
        records.insert(8, "REF/2,63,0,41.6,inf")
        records.insert(8, "REF/3,0,15,90,-70.6")
        records.insert(8, "REF/4,63,15,41.4,-70.3")
    elif kind == "somebadrefs":
        # Three sound points and three that cannot be used: still a chart.
        records.insert(8, "REF/10,5,5,nan,-70.6")
        records.insert(8, "REF/11,6,6,-90,-70.6")
        records.insert(8, "REF/12,7,7,41.5,-inf")
    elif kind == "pixline":
        # Reference points on one line of pixels, spread over the world.
        drop("REF/")
        pts = [(0, 0, 41.6, -70.6), (10, 2, 41.4, -70.6), (20, 4, 41.6, -70.3), (30, 6, 41.4, -70.3)]
        for i, (x, y, lat, lon) in enumerate(pts):
            records.insert(8, "REF/%d,%d,%d,%.6f,%.6f" % (i + 1, x, y, lat, lon))
    elif kind == "noscale":
        replace("KNP/", "KNP/GD=WGS84,PR=MERCATOR")
    elif kind == "nopal":
        drop("RGB/")
    elif kind == "baddepth":
        replace("IFM/", "IFM/9")
    elif kind == "badver":
        replace("VER/", "VER/7.0")
    elif kind == "badpoly":
        records.insert(10, "WPX/2")
    elif kind == "no1a":
        pass
    elif kind == "badindex":
        pass
    elif kind == "indexwrap":
        pass
    elif kind == "shortindex":
        # Half the rows the header promises; the index ends before the rows do.
        rows = rows[:len(rows) // 2]
    elif kind == "badoffset":
        fix = lambda offs, end: offs[:5] + [end + 100] + offs[6:]
    elif kind == "offsetwrap":
        fix = lambda offs, end: offs[:3] + [0xFFFFFFFF] + offs[4:]
    elif kind == "longcont":
        # A run whose length goes on for 40 continuation bytes.
        rows[2] = encode_number(3) + bytes([0x81]) + b"\xff" * 40 + b"\x01\x00"
    elif kind == "overrun":
        # The run that passes the width by a lot is cut to the width.
        rows[1] = encode_number(2) + encode_run(3, 10, depth) + encode_run(4, 10000, depth) + b"\x00"
    elif kind == "zerorun":
        # A row of nothing but 0 bytes: runs of colour 0, one pixel each.
        rows[1] = encode_number(2) + b"\x00" * (pix.shape[1] + 1)
    elif kind in ("rowend", "truncated", "truncheader", "short1a"):
        pass
    elif kind == "numberonly":
        rows[-1] = b"\x81\x82\x83"
    else:
        raise SystemExit("unknown hostile kind " + kind)
    data = assemble(records, depth, rows, fix)
    if kind == "no1a":
        data = data.replace(b"\x1a", b"\x1b")
    elif kind == "short1a":
        data = data[:data.index(b"\x1a") + 9]
    elif kind == "badindex":
        data = data[:-4] + struct.pack(">I", len(data) + 16)
    elif kind == "indexwrap":
        data = data[:-4] + struct.pack(">I", 0xFFFFFFFE)
    elif kind == "truncated":
        # Rows and index cut off: the last 4 bytes are row data.
        cut = int(opt.get("cut", len(data) - 4 * len(rows) - 30))
        data = data[:cut]
    elif kind == "truncheader":
        data = data[:len(data) // 3]
    elif kind == "rowend":
        # The last row stops before its pixels are complete and the file ends with its index.
        last = rows[-1]
        index_len = 4 * len(rows) + 4
        body = data[:-index_len]
        body = body[:len(body) - len(last)] + last[:2]
        offs = struct.unpack(">%dI" % len(rows), data[-index_len:-4])
        data = body + struct.pack(">%dI" % len(rows), *offs) + struct.pack(">I", len(body))
    with open(path, "wb") as f:
        f.write(data)


HOSTILE = ["hugepal", "hugeply", "hugesize", "widesize", "manypixels", "negsize", "badra", "norefs",
           "tworefs", "collinear", "samepoint", "nanrefs", "somebadrefs", "pixline", "shortindex", "noscale", "nopal", "baddepth", "badver", "badpoly",
           "no1a", "badindex", "indexwrap", "badoffset", "offsetwrap", "longcont", "overrun", "zerorun",
           "rowend", "truncated", "truncheader", "short1a", "numberonly"]
KINDS = ["basic", "longruns", "twopart", "cph180", "dtm", "poly", "big"] + HOSTILE


def big(path, w=10000, h=8000, seed=7):
    """A large depth-7 chart with chart-like content: wide areas, coastlines, text-like detail."""
    rng = np.random.default_rng(seed)
    # Smooth areas from a coarse random field, quantised into depth bands.
    coarse = rng.random((h // 200 + 2, w // 200 + 2))
    yy = np.linspace(0, coarse.shape[0] - 1.001, h)
    xx = np.linspace(0, coarse.shape[1] - 1.001, w)
    y0 = yy.astype(int)
    x0 = xx.astype(int)
    fy = (yy - y0)[:, None]
    fx = (xx - x0)[None, :]
    field = (coarse[y0][:, x0] * (1 - fy) * (1 - fx) + coarse[y0 + 1][:, x0] * fy * (1 - fx) +
             coarse[y0][:, x0 + 1] * (1 - fy) * fx + coarse[y0 + 1][:, x0 + 1] * fy * fx)
    pix = (1 + (field * 6).astype(np.uint8) * 3).astype(np.uint8)
    # Fine detail: short dashes of other colours scattered over the chart.
    n = w * h // 60
    ys = rng.integers(0, h, n)
    xs = rng.integers(0, w - 8, n)
    cs = rng.integers(20, 128, n).astype(np.uint8)
    for d in range(4):
        pix[ys, xs + d] = cs
    proj = Mercator(w, h, -70.60, 41.40, -70.30, 41.60)
    records = base_records("BIGKAP", w, h)
    records += ref_records(proj, ref_grid(w, h, 3))
    records += ply_records([(proj.world(0, h)), (proj.world(0, 0)), (proj.world(w, 0)), (proj.world(w, h))])
    pal, cols = palette_records("RGB", 127, seed)
    records += pal
    records.append("IFM/7")
    rows = encode_rows_fast(pix, 7)
    with open(path, "wb") as f:
        f.write(assemble(records, 7, rows))
    return pix, cols


# ---- GDAL's reading ----

def gdal_read(path):
    from osgeo import gdal
    gdal.UseExceptions()
    ds = gdal.Open(path)
    band = ds.GetRasterBand(1)
    arr = band.ReadAsArray().astype(np.int32) + 1
    ct = band.GetColorTable()
    pal = [ct.GetColorEntry(i)[:3] for i in range(ct.GetCount())] if ct else []
    return arr, pal


def parse_opts(args):
    opt = {}
    for a in args:
        k, _, v = a.partition("=")
        opt[k] = v
    return opt


def main(argv):
    if len(argv) == 2 and argv[1] == "batch":
        return batchrun.run(sys.stdin, main)
    if len(argv) < 3:
        raise SystemExit(__doc__)
    cmd = argv[1]
    if cmd == "make":
        kind, out = argv[2], argv[3]
        opt = parse_opts(argv[4:])
        if kind == "big":
            big(out, int(opt.get("width", 10000)), int(opt.get("height", 8000)))
        elif kind in HOSTILE:
            hostile(kind, out, **opt)
        else:
            make(kind, out, **opt)
    elif cmd == "hostile":
        for kind in HOSTILE:
            hostile(kind, os.path.join(argv[2], kind + ".kap"))
    elif cmd == "pixels":
        kind, out = argv[2], argv[3]
        _, _, pix, _ = chart(kind, **parse_opts(argv[4:]))
        with open(out, "wb") as f:
            f.write(pix.astype(np.uint8).tobytes())
    elif cmd == "gdal":
        arr, pal = gdal_read(argv[2])
        with open(argv[3], "wb") as f:
            f.write(arr.astype(np.uint8).tobytes())
        with open(argv[4], "w") as f:
            f.write("%d %d\n" % (arr.shape[1], arr.shape[0]))
            for c in pal:
                f.write("%d %d %d\n" % tuple(c))
    elif cmd == "check":
        kind = argv[2]
        opt = parse_opts(argv[3:])
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "check.kap")
            if kind == "big":
                pix, cols = big(path, int(opt.get("width", 10000)), int(opt.get("height", 8000)))
                depth = 7
            else:
                _, depth, pix, cols = chart(kind, **opt)
                make(kind, path, **opt)
            arr, pal = gdal_read(path)
            ok = arr.shape == pix.shape and bool((arr == pix).all())
            # GDAL's table entry i is the chart's entry i + 1.
            ok = ok and len(pal) >= len(cols) and all(tuple(pal[i]) == tuple(int(v) for v in cols[i])
                                                      for i in range(len(cols)))
            print("%s depth %d %dx%d: %s" % (kind, depth, pix.shape[1], pix.shape[0], "ok" if ok else "DIFFERENT"))
            return 0 if ok else 1
    else:
        raise SystemExit(__doc__)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
