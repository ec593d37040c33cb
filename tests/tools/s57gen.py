#!/usr/bin/python3
"""S-57 test cells written with GDAL's S57 writer, GDAL's reading of a cell as JSON lines, and a
comparison of two such dumps.

  s57gen.py cell OUT.000 [SEED]         small cell: points, soundings, lines, areas with holes (edges shuffled)
  s57gen.py updates DIR                 DIR/U.000 with U.001 (inserts) and U.002 (modify and delete)
  s57gen.py latin1 OUT.000              cell with lexical level 1 text (Latin-1 bytes)
  s57gen.py edits DIR                   DIR/E.000 with E.001: pointer and coordinate edits written by hand
  s57gen.py hostile-edits DIR           DIR/H.000 with H.001: edits whose counts overrun their fields
  s57gen.py reinsert DIR                DIR/R.000 with R.001 inserting records whose ids exist
  s57gen.py national OUT.000            lexical level 2 (UCS-2) national text in a hand-written record
  s57gen.py aliases OUT.000             inland alias class and attribute codes, an unknown class, empty values
  s57gen.py manyrefs OUT.000            a line that uses one long edge 12,000 times
  s57gen.py big DIR SOUNDINGS EDGES AREAS UPDATES   large cell B.000 with B.001 ... for the benchmark
  s57gen.py harbour OUT.000 [SOUNDINGS]  harbour cell: depth areas and contours, soundings, land, coastline,
                                        lights with sectors, buoys, beacons, a wreck, rocks, names
  s57gen.py navaids OUT.000            harbour cell: depth areas, land, an admin area, buoys with lights,
                                        a sector light, a beacon, wrecks with hostile texts, a publication
  s57gen.py points OUT.000 JSON         point objects from a JSON list of attribute maps ("_cls" class, "_at" position)
  s57gen.py intersects CELL LON LAT ... GDAL (SQLite dialect ST_Intersects): "POINT LAYER count" per layer hit
  s57gen.py gdaldump CELL [--no-updates]  GDAL's reading, one JSON line per feature in reader order
  s57gen.py compare OURS GDAL           exit 0 when both dumps agree (coordinates within 1e-9)
  s57gen.py batch                       one of the commands above per line of standard input, in one start;
                                        "> FILE" at a line's end sends its output there; exit 1 when any failed
"""
import json
import math
import os
import random
import struct
import sys

import batchrun

from osgeo import gdal, ogr

gdal.UseExceptions()


class Writer:
    def __init__(self, path, **opts):
        o = {'S57_EXPP': 1, 'S57_UPDN': 0, 'S57_EDTN': 2, 'S57_COMF': 10000000, 'S57_SOMF': 10, 'S57_AGEN': 540}
        o.update(opts)
        if os.path.exists(path):
            os.unlink(path)
        self.ds = ogr.GetDriverByName('S57').CreateDataSource(path, options=['%s=%s' % kv for kv in o.items()])
        self.layers = {}

    def add(self, layer, fields, wkt=None):
        lyr = self.layers.get(layer)
        if lyr is None:
            lyr = self.layers[layer] = self.ds.GetLayerByName(layer)
        f = ogr.Feature(lyr.GetLayerDefn())
        for k, v in fields.items():
            i = f.GetFieldIndex(k)
            if i < 0:
                raise KeyError('%s has no field %s' % (layer, k))
            t = f.GetFieldDefnRef(i).GetType()
            if t == ogr.OFTIntegerList:
                f.SetFieldIntegerList(i, v)
            elif t == ogr.OFTStringList:
                f.SetFieldStringList(i, str(v).split(','))
            else:
                f.SetField(i, v)
        if wkt is not None:
            f.SetGeometry(ogr.CreateGeometryFromWkt(wkt))
        lyr.CreateFeature(f)

    def inode(self, rcid, wkt):
        self.add('IsolatedNode', {'RCNM': 110, 'RCID': rcid, 'RVER': 1, 'RUIN': 1}, wkt)

    def cnode(self, rcid, x, y):
        self.add('ConnectedNode', {'RCNM': 120, 'RCID': rcid, 'RVER': 1, 'RUIN': 1}, 'POINT (%.7f %.7f)' % (x, y))

    def edge(self, rcid, a, b, interior):
        f = {'RCNM': 130, 'RCID': rcid, 'RVER': 1, 'RUIN': 1}
        for k, node in ((0, a), (1, b)):
            f.update({'NAME_RCNM_%d' % k: 120, 'NAME_RCID_%d' % k: node, 'ORNT_%d' % k: 255,
                      'USAG_%d' % k: 255, 'TOPI_%d' % k: k + 1, 'MASK_%d' % k: 255})
        wkt = 'LINESTRING (%s)' % ', '.join('%.7f %.7f' % p for p in interior) if interior else None
        self.add('Edge', f, wkt)

    def feature(self, cls, objl, rcid, prim, refs=(), attrs=None, rcnm=130, ornt=None, fidn=None):
        f = {'RCID': rcid, 'PRIM': prim, 'GRUP': 1 if prim == 3 else 2, 'OBJL': objl, 'RVER': 1, 'AGEN': 540,
             'FIDN': fidn if fidn is not None else 1000 + rcid, 'FIDS': 1}
        if refs:
            n = len(refs)
            f.update({'NAME_RCNM': [rcnm] * n, 'NAME_RCID': list(refs),
                      'ORNT': list(ornt) if ornt else [1] * n, 'USAG': [1] * n, 'MASK': [255] * n})
        f.update(attrs or {})
        self.add(cls, f)

    def close(self):
        self.ds = None


def square_area(w, node0, edge0, x0, y0, size, vertices, rng):
    """Four connected nodes and four edges around a square with interior vertices; returns edge ids."""
    corners = [(x0, y0), (x0 + size, y0), (x0 + size, y0 + size), (x0, y0 + size)]
    for i, (x, y) in enumerate(corners):
        w.cnode(node0 + i, x, y)
    ids = []
    for i in range(4):
        (ax, ay), (bx, by) = corners[i], corners[(i + 1) % 4]
        interior = []
        for k in range(1, vertices + 1):
            t = k / (vertices + 1.0)
            jig = rng.uniform(-0.1, 0.1) * size * 0.1
            interior.append((ax + (bx - ax) * t + (jig if ay == by else 0), ay + (by - ay) * t + (jig if ax == bx else 0)))
        w.edge(edge0 + i, node0 + i, node0 + (i + 1) % 4, interior)
        ids.append(edge0 + i)
    return ids


def make_cell(path, seed=1, **opts):
    rng = random.Random(seed)
    w = Writer(path, **opts)
    # Isolated nodes: a buoy, a light and the soundings.
    w.inode(1, 'POINT (10.5000000 54.2500000)')
    w.inode(2, 'MULTIPOINT Z ((10.1 54.1 5.5),(10.2 54.2 12.3),(10.3 54.15 0.7),(10.35 54.3 33),(10.12 54.33 8.1))')
    w.inode(3, 'POINT (10.7000000 54.6000000)')
    # Area with a hole: outer square edges 1-4, hole ring from two edges 5 and 6 between nodes 5 and 6.
    outer = square_area(w, 1, 1, 10.0, 54.0, 1.0, 3, rng)
    w.cnode(5, 10.4, 54.4)
    w.cnode(6, 10.6, 54.6)
    w.edge(5, 5, 6, [(10.6, 54.4)])
    w.edge(6, 6, 5, [(10.4, 54.6)])
    # A second area beside it, sharing edge 2 (x = 11).
    w.cnode(7, 12.0, 54.0)
    w.cnode(8, 12.0, 55.0)
    w.edge(7, 2, 7, [(11.5, 53.95)])
    w.edge(8, 7, 8, [])
    w.edge(9, 8, 3, [(11.5, 55.05), (11.25, 55.0)])
    # Line edges: a chain 10 -> 11 and a separate edge 12 used reversed.
    w.cnode(9, 9.0, 53.0)
    w.cnode(10, 9.5, 53.2)
    w.cnode(11, 9.9, 53.1)
    w.cnode(12, 9.2, 52.5)
    w.cnode(13, 9.8, 52.6)
    w.edge(10, 9, 10, [(9.2, 53.15), (9.35, 53.1)])
    w.edge(11, 10, 11, [(9.7, 53.3)])
    w.edge(12, 12, 13, [(9.4, 52.4), (9.6, 52.45)])

    hole = [5, 6]
    refs = outer + hole
    rng.shuffle(refs)
    w.feature('DEPARE', 42, 3, 3, refs, {'DRVAL1': 5.5, 'DRVAL2': 10}, ornt=[rng.choice([1, 2]) for _ in refs])
    refs2 = [2, 7, 8, 9]
    rng.shuffle(refs2)
    w.feature('LNDARE', 71, 5, 3, refs2, {'OBJNAM': 'Test island'})
    w.feature('BOYLAT', 17, 1, 1, [1], {'COLOUR': '3,1', 'CATLAM': 1, 'OBJNAM': 'Buoy 1', 'BOYSHP': 2}, rcnm=110)
    w.feature('SOUNDG', 129, 2, 1, [2], {'TECSOU': '3,4'}, rcnm=110)
    w.feature('LIGHTS', 75, 6, 1, [3], {'COLOUR': '1', 'LITCHR': 2, 'SIGPER': 4.5, 'HEIGHT': 12.3, 'SIGGRP': '(2)'}, rcnm=110)
    w.feature('COALNE', 30, 4, 2, [10, 11, 12], {'CATCOA': 6}, ornt=[1, 1, 2])
    w.feature('DEPCNT', 43, 7, 2, [11, 10], {'VALDCO': 10}, ornt=[2, 2])
    w.feature('M_COVR', 302, 8, 3, [1, 7, 8, 9, 4, 3], {'CATCOV': 1})
    w.close()


def patch_frid(path, changes):
    """Sets RVER and RUIN of feature records: changes maps RCID to (RVER, RUIN)."""
    data = bytearray(open(path, 'rb').read())
    for rcid, (rver, ruin) in changes.items():
        key = bytes([100]) + struct.pack('<I', rcid)
        at = 0
        found = False
        while True:
            at = data.find(key, at)
            if at < 0:
                break
            # RCNM RCID PRIM GRUP OBJL(2) RVER(2) RUIN, then the field terminator.
            if at + 12 < len(data) and data[at + 12] == 0x1e:
                data[at + 9:at + 11] = struct.pack('<H', rver)
                data[at + 11] = ruin
                found = True
            at += 1
        if not found:
            raise RuntimeError('no FRID for %d in %s' % (rcid, path))
    open(path, 'wb').write(bytes(data))


def make_updates(folder):
    base = os.path.join(folder, 'U.000')
    make_cell(base, 7)
    # .001: a new buoy on a new isolated node.
    w = Writer(os.path.join(folder, 'U.001'), S57_EXPP=2, S57_UPDN=1)
    w.inode(40, 'POINT (10.8000000 54.1000000)')
    w.feature('BOYLAT', 17, 100, 1, [40], {'COLOUR': '4', 'OBJNAM': 'New buoy'}, rcnm=110)
    w.close()
    # .002: DEPARE 3 gets a new DRVAL1, COALNE 4 is deleted, the light's period changes.
    p2 = os.path.join(folder, 'U.002')
    w = Writer(p2, S57_EXPP=2, S57_UPDN=2)
    w.feature('DEPARE', 42, 3, 3, (), {'DRVAL1': 7.25})
    w.feature('COALNE', 30, 4, 2, ())
    w.feature('LIGHTS', 75, 6, 1, (), {'SIGPER': 6})
    w.close()
    patch_frid(p2, {3: (2, 3), 4: (2, 2), 6: (2, 3)})


def make_latin1(path):
    w = Writer(path, S57_AALL=1, S57_NALL=1)
    w.inode(1, 'POINT (10.5 54.25)')
    w.inode(2, 'POINT (10.6 54.35)')
    w.feature('BOYLAT', 17, 1, 1, [1], {'OBJNAM': 'K#re #st'}, rcnm=110)
    w.feature('BOYLAT', 17, 2, 1, [2], {'OBJNAM': '#r# havn'}, rcnm=110)
    w.close()
    data = open(path, 'rb').read()
    data = data.replace(b'K#re #st', b'K\xe5re \xd8st').replace(b'#r# havn', b'\xc6r\xf8 havn')
    open(path, 'wb').write(data)


def make_big(folder, soundings, edges, areas, updates):
    rng = random.Random(11)
    base = os.path.join(folder, 'B.000')
    w = Writer(base)
    per = 100
    nsnd = max(1, soundings // per)
    for s in range(nsnd):
        x0, y0 = 5 + (s % 50) * 0.1, 50 + (s // 50) * 0.1
        pts = ','.join('(%.7f %.7f %.1f)' % (x0 + rng.random() * 0.1, y0 + rng.random() * 0.1, rng.random() * 50)
                       for _ in range(per))
        w.inode(s + 1, 'MULTIPOINT Z (%s)' % pts)
    per_area = max(1, edges // max(1, areas))
    node = 1
    eid = 1
    rcid = 1
    area_ids = []
    for a in range(areas):
        x0, y0 = 20 + (a % 100) * 0.01, 40 + (a // 100) * 0.01
        if per_area >= 4:
            ids = square_area(w, node, eid, x0, y0, 0.008, 8, rng)
            node += 4
            eid += 4
        else:
            ids = []
        rng.shuffle(ids)
        w.feature('DEPARE', 42, rcid, 3, ids, {'DRVAL1': float(a % 30), 'DRVAL2': float(a % 30 + 5)})
        area_ids.append(rcid)
        rcid += 1
    for s in range(nsnd):
        w.feature('SOUNDG', 129, rcid, 1, [s + 1], {}, rcnm=110)
        rcid += 1
    w.close()
    for u in range(1, updates + 1):
        p = os.path.join(folder, 'B.%03d' % u)
        w = Writer(p, S57_EXPP=2, S57_UPDN=u)
        mods = area_ids[(u - 1) * 20:(u - 1) * 20 + 20]
        for r in mods:
            w.feature('DEPARE', 42, r, 3, (), {'DRVAL1': 1.5 + u})
        nid = 900000 + u * 10
        for k in range(10):
            w.inode(nid + k, 'POINT (%.7f %.7f)' % (30 + rng.random(), 45 + rng.random()))
            w.feature('BOYLAT', 17, 800000 + u * 10 + k, 1, [nid + k], {'COLOUR': '3'}, rcnm=110)
        w.close()
        patch_frid(p, {r: (2, 3) for r in mods})


class Prims:
    """Node and edge ids for hand-laid areas and lines."""

    def __init__(self, w):
        self.w = w
        self.node = 1
        self.edge = 1
        self.inode_id = 1

    def ring(self, pts):
        """One closed edge from a node back to itself through the points; returns the edge id."""
        n, e = self.node, self.edge
        self.node += 1
        self.edge += 1
        self.w.cnode(n, *pts[0])
        self.w.edge(e, n, n, pts[1:])
        return e

    def line(self, pts):
        a, b, e = self.node, self.node + 1, self.edge
        self.node += 2
        self.edge += 1
        self.w.cnode(a, *pts[0])
        self.w.cnode(b, *pts[-1])
        self.w.edge(e, a, b, pts[1:-1])
        return e

    def point(self, wkt):
        i = self.inode_id
        self.inode_id += 1
        self.w.inode(i, wkt)
        return i


def box_pts(x0, y0, x1, y1):
    return [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]


# Depth bands of the harbour cell: west edge, east edge, DRVAL1, DRVAL2.
HARBOUR_BANDS = [(10.020, 10.040, 0.0, 2.0), (10.040, 10.060, 2.0, 5.0), (10.060, 10.080, 5.0, 10.0),
                 (10.080, 10.100, 10.0, 20.0)]
HARBOUR_BOX = (10.0, 54.30, 10.10, 54.36)


def make_harbour(path, soundings=400):
    rng = random.Random(57)
    w = Writer(path, S57_CSCL=20000)
    pr = Prims(w)
    x0, y0, x1, y1 = HARBOUR_BOX
    rcid = [1]

    def feat(cls, objl, prim, refs, attrs, rcnm=130):
        w.feature(cls, objl, rcid[0], prim, refs, attrs, rcnm=rcnm)
        rcid[0] += 1

    feat('M_COVR', 302, 3, [pr.ring(box_pts(x0, y0, x1, y1))], {'CATCOV': 1})
    feat('SEAARE', 119, 3, [pr.ring(box_pts(10.03, 54.30, 10.10, 54.36))], {'OBJNAM': 'Nordhavn Roads'})
    for wx, ex, d1, d2 in HARBOUR_BANDS:
        feat('DEPARE', 42, 3, [pr.ring(box_pts(wx, y0, ex, y1))], {'DRVAL1': d1, 'DRVAL2': d2})
    # A drying flat off the shore.
    feat('DEPARE', 42, 3, [pr.ring(box_pts(10.020, 54.300, 10.036, 54.312))], {'DRVAL1': -1.0, 'DRVAL2': 0.0})
    for wx, _, d1, _ in HARBOUR_BANDS[1:]:
        pts = [(wx + 0.0008 * math.sin(k), y0 + (y1 - y0) * k / 12.0) for k in range(13)]
        feat('DEPCNT', 43, 2, [pr.line(pts)], {'VALDCO': d1})
    shore = [(10.025, 54.300), (10.030, 54.318), (10.044, 54.329), (10.045, 54.331), (10.031, 54.334),
             (10.028, 54.360)]
    land = [(10.0, 54.30)] + shore + [(10.0, 54.36)]
    feat('LNDARE', 71, 3, [pr.ring(land)], {'OBJNAM': 'Holm Island'})
    feat('COALNE', 30, 2, [pr.line(shore)], {'CATCOA': 1})
    feat('BUAARE', 13, 3, [pr.ring(box_pts(10.004, 54.338, 10.018, 54.352))], {'OBJNAM': 'Nordby'})
    # Soundings: depths that fit the band they lie in.
    def ashore(x, y):
        inside = False
        for (ax, ay), (bx, by) in zip(land, land[1:] + land[:1]):
            if (ay > y) != (by > y) and x < ax + (bx - ax) * (y - ay) / (by - ay):
                inside = not inside
        return inside

    pts = []
    while len(pts) < soundings:
        x = rng.uniform(10.026, 10.099)
        y = rng.uniform(54.301, 54.359)
        if ashore(x, y):
            continue
        band = next((b for b in HARBOUR_BANDS if b[0] <= x < b[1]), HARBOUR_BANDS[-1])
        pts.append((x, y, round(rng.uniform(band[2], band[3]), 1)))
    pts.append((10.033, 54.303, -1.3))  # a drying height on the flat
    feat('SOUNDG', 129, 1, [pr.point('MULTIPOINT Z (%s)' % ','.join('(%.7f %.7f %.1f)' % p for p in pts))], {},
         rcnm=110)
    # The light on the jetty head with three sectors, and its beacon.
    jetty = 'POINT (10.0450000 54.3305000)'
    feat('BCNSPP', 9, 1, [pr.point(jetty)], {'BCNSHP': 1, 'COLOUR': '1', 'OBJNAM': 'Jetty head'}, rcnm=110)
    for s1, s2, col in ((200, 260, '3'), (260, 280, '1'), (280, 340, '4')):
        feat('LIGHTS', 75, 1, [pr.point(jetty)], {'COLOUR': col, 'LITCHR': 2, 'SIGGRP': '(2)', 'SIGPER': 10,
                                                  'HEIGHT': 12, 'VALNMR': 15, 'SECTR1': s1, 'SECTR2': s2},
             rcnm=110)
    # Lateral buoys of the entrance, a cardinal buoy and beacons.
    feat('BOYLAT', 17, 1, [pr.point('POINT (10.0520000 54.3260000)')],
         {'BOYSHP': 2, 'CATLAM': 1, 'COLOUR': '3', 'OBJNAM': '2'}, rcnm=110)
    feat('BOYLAT', 17, 1, [pr.point('POINT (10.0520000 54.3350000)')],
         {'BOYSHP': 1, 'CATLAM': 2, 'COLOUR': '4', 'OBJNAM': '1'}, rcnm=110)
    feat('LIGHTS', 75, 1, [pr.point('POINT (10.0520000 54.3350000)')], {'COLOUR': '4', 'LITCHR': 2, 'SIGPER': 4},
         rcnm=110)
    feat('BOYCAR', 14, 1, [pr.point('POINT (10.0720000 54.3450000)')],
         {'BOYSHP': 3, 'CATCAM': 1, 'COLOUR': '2,6', 'OBJNAM': 'North Shoal'}, rcnm=110)
    feat('BCNLAT', 7, 1, [pr.point('POINT (10.0360000 54.3150000)')], {'BCNSHP': 1, 'CATLAM': 1, 'COLOUR': '3'},
         rcnm=110)
    feat('BCNCAR', 5, 1, [pr.point('POINT (10.0580000 54.3080000)')], {'BCNSHP': 1, 'CATCAM': 3, 'COLOUR': '2,6'},
         rcnm=110)
    # Hazards.
    feat('WRECKS', 159, 1, [pr.point('POINT (10.0650000 54.3180000)')], {'CATWRK': 2, 'VALSOU': 3.5,
                                                                        'OBJNAM': 'Old wreck'}, rcnm=110)
    feat('OBSTRN', 86, 1, [pr.point('POINT (10.0550000 54.3450000)')], {'VALSOU': 1.2}, rcnm=110)
    feat('UWTROC', 153, 1, [pr.point('POINT (10.0420000 54.3060000)')], {'WATLEV': 3, 'VALSOU': 0.8}, rcnm=110)
    # Seabed: sand and mud, fine.
    feat('SBDARE', 121, 1, [pr.point('POINT (10.0750000 54.3250000)')], {'NATSUR': '4,1', 'NATQUA': '1'}, rcnm=110)
    w.close()


def iso_record(fields):
    """One ISO 8211 data record from (tag, field bytes) pairs; each field gets its terminator."""
    body = [data + b'\x1e' for _, data in fields]
    directory = b''
    pos = 0
    for (tag, _), data in zip(fields, body):
        directory += tag.encode() + b'%05d%05d' % (len(data), pos)
        pos += len(data)
    directory += b'\x1e'
    base = 24 + len(directory)
    length = base + pos
    leader = b'%05d D     %05d   5504' % (length, base)
    assert len(leader) == 24
    return leader + directory + b''.join(body)


def frid(rcid, prim, objl, rver, ruin):
    return ('FRID', struct.pack('<BIBBHHB', 100, rcid, prim, 2 if prim == 1 else 1, objl, rver, ruin))


def vrid(rcnm, rcid, rver, ruin):
    return ('VRID', struct.pack('<BIHB', rcnm, rcid, rver, ruin))


def ctl(tag, ui, ix, n):
    return (tag, struct.pack('<BHH', ui, ix, n))


def fspt(*ptrs):
    return ('FSPT', b''.join(struct.pack('<BIBBB', rcnm, rcid, ornt, 1, 255) for rcnm, rcid, ornt in ptrs))


def sg2d(*pts):
    return ('SG2D', b''.join(struct.pack('<ii', round(y * 1e7), round(x * 1e7)) for x, y in pts))


def append_records(path, records):
    with open(path, 'ab') as f:
        for i, fields in enumerate(records):
            f.write(iso_record([('0001', struct.pack('<H', 1000 + i))] + fields))


def make_edits(folder, hostile):
    stem = 'H' if hostile else 'E'
    make_cell(os.path.join(folder, stem + '.000'), 5)
    upd = os.path.join(folder, stem + '.001')
    Writer(upd, S57_EXPP=2, S57_UPDN=1).close()
    if not hostile:
        append_records(upd, [
            # COALNE 4 (edges 10, 11, 12r): edge 12 forward inserted before the second pointer.
            [frid(4, 2, 30, 2, 3), ctl('FSPC', 1, 2, 1), fspt((130, 12, 1))],
            # DEPCNT 7 (edges 11r, 10r): the first pointer deleted.
            [frid(7, 2, 43, 2, 3), ctl('FSPC', 2, 1, 1)],
            # Edge 12: its second interior vertex moved.
            [vrid(130, 12, 2, 3), ctl('SGCC', 3, 2, 1), sg2d((9.55, 52.3))],
            # Edge 10: a vertex inserted before its first one.
            [vrid(130, 10, 2, 3), ctl('SGCC', 1, 1, 1), sg2d((9.1, 53.2))],
        ])
    else:
        append_records(upd, [
            # Counts far beyond the pointers and coordinates the update record holds.
            [frid(4, 2, 30, 2, 3), ctl('FSPC', 1, 2, 60000), fspt((130, 12, 1))],
            [frid(7, 2, 43, 2, 3), ctl('FSPC', 2, 1, 60000)],
            [frid(5, 3, 71, 2, 3), ctl('FSPC', 3, 3, 40000), fspt((130, 2, 1))],
            [vrid(130, 12, 2, 3), ctl('SGCC', 3, 1, 50000), sg2d((9.55, 52.3))],
            [vrid(130, 10, 2, 3), ctl('SGCC', 1, 9000, 1), sg2d((9.1, 53.2))],
            [vrid(130, 11, 2, 3), ctl('VRPC', 2, 1, 700)],
        ])


def make_national(path):
    w = Writer(path, S57_NALL=2)
    w.inode(1, 'POINT (10.5 54.25)')
    w.feature('BOYLAT', 17, 1, 1, [1], {'OBJNAM': 'Plain'}, rcnm=110)
    w.close()
    text = '\u00c6r\u00f8 \u2693'.encode('utf-16-le')
    append_records(path, [[frid(2, 1, 17, 1, 1), ('FOID', struct.pack('<HIH', 540, 77, 1)),
                           ('ATTF', struct.pack('<H', 301) + b'x\x1f'),
                           ('NATF', struct.pack('<H', 301) + text + b'\x1f\x00'),
                           fspt((110, 1, 255))]])


def make_aliases(path):
    make_cell(path, 4)
    foid = lambda n: ('FOID', struct.pack('<HIH', 540, n, 1))
    append_records(path, [
        # Inland depth area code 17003 stands for DEPARE; an empty DRVAL1 stays unset.
        [frid(20, 3, 17003, 1, 1), foid(20), ('ATTF', struct.pack('<H', 87) + b'\x1f' + struct.pack('<H', 88) + b'12\x1f'),
         fspt((130, 1, 1), (130, 2, 1), (130, 3, 1), (130, 4, 1))],
        # No class 9999: the record gives no feature.
        [frid(21, 1, 9999, 1, 1), foid(21), fspt((110, 1, 255))],
        # Attribute code 17012 stands for CATSLC.
        [frid(22, 2, 122, 1, 1), foid(22), ('ATTF', struct.pack('<H', 17012) + b'4\x1f'), fspt((130, 10, 1))],
    ])


def make_manyrefs(path):
    w = Writer(path)
    w.cnode(1, 10.0, 54.0)
    w.cnode(2, 10.0, 54.0)
    w.edge(1, 1, 2, [(10 + 0.001 * k, 54 + 0.0005 * (k % 7)) for k in range(2000)])
    w.feature('COALNE', 30, 1, 2, [1] * 12000)
    w.close()


def make_reinsert(folder):
    make_cell(os.path.join(folder, 'R.000'), 2)
    w = Writer(os.path.join(folder, 'R.001'), S57_EXPP=2, S57_UPDN=1)
    w.inode(1, 'POINT (10.9000000 54.9000000)')
    w.feature('BOYLAT', 17, 1, 1, [1], {'COLOUR': '2', 'OBJNAM': 'Replaced'}, rcnm=110)
    w.close()



def make_navaids(path):
    """Harbour cell for the object query and the navigation-aid table (coordinates in degrees)."""
    rng = random.Random(3)
    w = Writer(path)
    # Coverage and publication share the outer square [10, 11] x [54, 55].
    cov = square_area(w, 1, 1, 10.0, 54.0, 1.0, 0, rng)
    deep = square_area(w, 11, 11, 10.0, 54.0, 0.5, 1, rng)      # DEPARE 5-10 m
    deeper = square_area(w, 21, 21, 10.5, 54.0, 0.5, 1, rng)    # DEPARE 10-20 m
    land = square_area(w, 31, 31, 10.0, 54.5, 0.5, 1, rng)      # LNDARE
    admin = square_area(w, 41, 41, 10.6, 54.1, 0.2, 0, rng)     # RESARE inside the deeper area
    w.cnode(51, 10.05, 54.3)
    w.cnode(52, 10.45, 54.3)
    w.edge(51, 51, 52, [(10.25, 54.32)])
    # Isolated nodes of the point objects.
    pts = {61: (10.25, 54.25), 62: (10.75, 54.25), 63: (10.30, 54.10), 64: (10.40, 54.40), 65: (10.80, 54.40)}
    for rcid, (x, y) in pts.items():
        w.inode(rcid, 'POINT (%.7f %.7f)' % (x, y))
    w.feature('M_COVR', 302, 1, 3, cov, {'CATCOV': 1})
    w.feature('M_NPUB', 305, 2, 3, cov, {'TXTDSC': 'NOTES.TXT'})
    w.feature('DEPARE', 42, 3, 3, deep, {'DRVAL1': 5.0, 'DRVAL2': 10.0})
    w.feature('DEPARE', 42, 4, 3, deeper, {'DRVAL1': 10.0, 'DRVAL2': 20.0, 'INFORM': 'Dredged <2019> & kept'})
    w.feature('LNDARE', 71, 5, 3, land, {'OBJNAM': 'Harbour island'})
    w.feature('RESARE', 112, 6, 3, admin, {'OBJNAM': 'Port zone', 'CATREA': 27})
    w.feature('DEPCNT', 43, 7, 2, [51], {'VALDCO': 5.0})
    w.feature('BOYLAT', 17, 10, 1, [61], {'COLOUR': '3', 'CATLAM': 1, 'BOYSHP': 2, 'OBJNAM': 'Buoy No 5', 'PICREP': 'PIC.JPG'}, rcnm=110)
    w.feature('LIGHTS', 75, 11, 1, [61], {'COLOUR': '3', 'LITCHR': 2, 'SIGPER': 4.0, 'VALNMR': 3.0}, rcnm=110)
    w.feature('LIGHTS', 75, 12, 1, [61], {'COLOUR': '1', 'LITCHR': 1, 'VALNMR': 2.0}, rcnm=110)
    w.feature('LIGHTS', 75, 13, 1, [62], {'COLOUR': '1', 'LITCHR': 2, 'SIGGRP': '(2)', 'SIGPER': 10.0, 'VALNMR': 15.0,
                                          'SECTR1': 45.0, 'SECTR2': 135.0, 'HEIGHT': 12.0}, rcnm=110)
    w.feature('BCNCAR', 5, 14, 1, [63], {'CATCAM': 1, 'BCNSHP': 1, 'OBJNAM': 'North 7'}, rcnm=110)
    for rcid in (15, 16):
        w.feature('WRECKS', 159, rcid, 1, [64], {'CATWRK': 2, 'OBJNAM': '<b>"Evil" & Co</b>', 'VALSOU': 3.0,
                                                  'TXTDSC': '../../etc/passwd'}, rcnm=110)
    w.feature('LNDMRK', 74, 17, 1, [65], {'CATLMK': 17, 'OBJNAM': 'Tower'}, rcnm=110)
    w.close()


POINT_CLASSES = {'LIGHTS': 75, 'BOYLAT': 17, 'BOYCAR': 14, 'BOYSPP': 19, 'BOYSAW': 18, 'BOYISD': 16, 'BOYINB': 15,
                 'BCNLAT': 7, 'BCNCAR': 5, 'BCNSPP': 9, 'BCNISD': 6, 'BCNSAW': 8, 'LNDMRK': 74, 'TOPMAR': 144,
                 'FOGSIG': 58, 'DAYMAR': 39, 'RTPBCN': 103, 'RADRFL': 101, 'M_NSYS': 306}


def make_points(path, spec):
    """One point object per entry of spec, in order: an attribute map with "_cls" (class, default LIGHTS)
    and "_at" (position number, default the entry's number); positions lie 0.01 degrees apart."""
    w = Writer(path)
    cov = square_area(w, 1, 1, 10.0, 54.0, 1.0, 0, random.Random(1))
    w.feature('M_COVR', 302, 1, 3, cov, {'CATCOV': 1})
    nodes = set()
    for i, entry in enumerate(spec):
        attrs = dict(entry)
        cls = attrs.pop('_cls', 'LIGHTS')
        at = attrs.pop('_at', i)
        if cls == 'M_NSYS':
            w.feature(cls, POINT_CLASSES[cls], 100 + i, 3, cov, attrs)
            continue
        if at not in nodes:
            w.inode(1000 + at, 'POINT (%.7f %.7f)' % (10.01 + 0.01 * (at % 90), 54.01 + 0.01 * (at // 90)))
            nodes.add(at)
        w.feature(cls, POINT_CLASSES[cls], 100 + i, 1, [1000 + at], attrs, rcnm=110)
    w.close()


def intersects(cell, coords):
    """For each point (lon, lat pairs): "POINT-NUMBER LAYER count" for each layer it intersects."""
    gdal.SetConfigOption('OGR_S57_OPTIONS', 'UPDATES=APPLY,SPLIT_MULTIPOINT=OFF,RETURN_PRIMITIVES=OFF,RETURN_LINKAGES=OFF')
    ds = ogr.Open(cell)
    names = [ds.GetLayer(i).GetName() for i in range(ds.GetLayerCount())]
    names = [n for n in names if n not in ('DSID', 'IsolatedNode', 'ConnectedNode', 'Edge', 'Face')]
    for k in range(0, len(coords) - 1, 2):
        lon, lat = coords[k], coords[k + 1]
        for name in names:
            sql = 'SELECT COUNT(*) FROM "%s" WHERE ST_Intersects(GEOMETRY, MakePoint(%.10f, %.10f))' % (name, lon, lat)
            res = ds.ExecuteSQL(sql, dialect='SQLite')
            n = res.GetNextFeature().GetField(0) if res is not None else 0
            ds.ReleaseResultSet(res)
            if n:
                print('%d %s %d' % (k // 2, name, n))

def text_of(fld, f, i):
    t = fld.GetType()
    if t == ogr.OFTInteger:
        return '%d' % f.GetFieldAsInteger(i)
    if t == ogr.OFTReal:
        return '%.15g' % f.GetFieldAsDouble(i)
    if t == ogr.OFTStringList:
        return ','.join(f.GetFieldAsStringList(i))
    if t == ogr.OFTIntegerList:
        return ','.join('%d' % v for v in f.GetFieldAsIntegerList(i))
    return f.GetFieldAsString(i)


def geom_json(g, soundings):
    if g is None:
        return None
    js = json.loads(g.ExportToJson())
    if soundings and js['type'] == 'MultiPoint':
        js['coordinates'] = [c + [0.0] if len(c) == 2 else c for c in js['coordinates']]
    return js


STANDARD = {'RCID', 'PRIM', 'GRUP', 'OBJL', 'RVER', 'AGEN', 'FIDN', 'FIDS', 'LNAM', 'LNAM_REFS', 'FFPT_RIND',
            'NAME_RCNM', 'NAME_RCID', 'ORNT', 'USAG', 'MASK'}


def gdal_dump(cell, updates=True):
    gdal.SetConfigOption('OGR_S57_OPTIONS', 'UPDATES=%s,SPLIT_MULTIPOINT=OFF,RETURN_PRIMITIVES=OFF,'
                         'RETURN_LINKAGES=OFF,LNAM_REFS=ON,RECODE_BY_DSSI=ON' % ('APPLY' if updates else 'IGNORE'))
    ds = ogr.Open(cell)
    rows = []
    for li in range(ds.GetLayerCount()):
        lyr = ds.GetLayer(li)
        name = lyr.GetName()
        if name in ('DSID', 'IsolatedNode', 'ConnectedNode', 'Edge', 'Face'):
            continue
        d = lyr.GetLayerDefn()
        for f in lyr:
            attrs = {}
            for i in range(d.GetFieldCount()):
                fld = d.GetFieldDefn(i)
                if fld.GetName() in STANDARD or not f.IsFieldSet(i) or f.IsFieldNull(i):
                    continue
                attrs[fld.GetName()] = text_of(fld, f, i)
            objl = f.GetFieldAsInteger('OBJL')
            rows.append((f.GetFID(), {'objl': objl, 'class': name, 'rcid': f.GetFieldAsInteger('RCID'),
                                      'prim': f.GetFieldAsInteger('PRIM'), 'attrs': attrs,
                                      'geom': geom_json(f.GetGeometryRef(), objl == 129)}))
    rows.sort(key=lambda r: r[0])
    for _, r in rows:
        print(json.dumps(r, ensure_ascii=False))


def ring_area(r):
    s = 0.0
    for i in range(len(r)):
        x1, y1 = r[i][:2]
        x2, y2 = r[(i + 1) % len(r)][:2]
        s += x1 * y2 - x2 * y1
    return abs(s) / 2


def close(a, b):
    return abs(a - b) <= 1e-9


def same_coords(a, b):
    if isinstance(a, (int, float)):
        return isinstance(b, (int, float)) and close(a, b)
    return isinstance(b, list) and len(a) == len(b) and all(same_coords(x, y) for x, y in zip(a, b))


def canon_ring(r):
    """Ring points without consecutive repeats and closing point, as a sorted list (start and direction free)."""
    pts = [tuple(round(c, 9) for c in p[:2]) for p in r]
    out = []
    for p in pts:
        if not out or out[-1] != p:
            out.append(p)
    if len(out) > 1 and out[0] == out[-1]:
        out.pop()
    return sorted(out)


def same_geom(a, b):
    if a is None or b is None:
        return a is None and b is None, 'null geometry on one side'
    if a['type'] != b['type']:
        return False, 'type %s vs %s' % (a['type'], b['type'])
    if same_coords(a['coordinates'], b['coordinates']):
        return True, ''
    if a['type'] != 'Polygon':
        return False, 'coordinates differ'
    ra, rb = a['coordinates'], b['coordinates']
    if len(ra) != len(rb):
        return False, '%d rings vs %d' % (len(ra), len(rb))
    if not close(ring_area(ra[0]), ring_area(rb[0])) or canon_ring(ra[0]) != canon_ring(rb[0]):
        return False, 'exterior rings differ'
    ha = sorted((round(ring_area(r), 9), canon_ring(r)) for r in ra[1:])
    hb = sorted((round(ring_area(r), 9), canon_ring(r)) for r in rb[1:])
    if ha != hb:
        return False, 'holes differ'
    return True, ''


def same_attr(a, b):
    if a == b:
        return True
    try:
        return close(float(a), float(b))
    except ValueError:
        return False


def compare(ours_path, gdal_path):
    ours = [json.loads(l) for l in open(ours_path, encoding='utf-8') if l.strip()]
    peer = [json.loads(l) for l in open(gdal_path, encoding='utf-8') if l.strip()]
    bad = 0
    if len(ours) != len(peer):
        print('feature count: ours %d, gdal %d' % (len(ours), len(peer)))
        bad += 1
    for i, (o, p) in enumerate(zip(ours, peer)):
        where = 'feature %d (rcid %s/%s)' % (i, o.get('rcid'), p.get('rcid'))
        for k in ('objl', 'class', 'rcid', 'prim'):
            if o[k] != p[k]:
                print('%s: %s ours %r, gdal %r' % (where, k, o[k], p[k]))
                bad += 1
        ka, kb = set(o['attrs']), set(p['attrs'])
        if ka != kb:
            print('%s: attributes ours %s, gdal %s' % (where, sorted(ka), sorted(kb)))
            bad += 1
        for k in ka & kb:
            if not same_attr(o['attrs'][k], p['attrs'][k]):
                print('%s: %s ours %r, gdal %r' % (where, k, o['attrs'][k], p['attrs'][k]))
                bad += 1
        ok, why = same_geom(o['geom'], p['geom'])
        if not ok:
            print('%s: geometry: %s\n  ours %s\n  gdal %s' % (where, why, json.dumps(o['geom']), json.dumps(p['geom'])))
            bad += 1
    return 1 if bad else 0


def main(argv):
    if len(argv) == 2 and argv[1] == 'batch':
        return batchrun.run(sys.stdin, main)
    if len(argv) < 3:
        print(__doc__)
        return 2
    cmd = argv[1]
    if cmd == 'cell':
        make_cell(argv[2], int(argv[3]) if len(argv) > 3 else 1)
    elif cmd == 'updates':
        make_updates(argv[2])
    elif cmd == 'latin1':
        make_latin1(argv[2])
    elif cmd in ('edits', 'hostile-edits'):
        make_edits(argv[2], cmd == 'hostile-edits')
    elif cmd == 'national':
        make_national(argv[2])
    elif cmd == 'aliases':
        make_aliases(argv[2])
    elif cmd == 'manyrefs':
        make_manyrefs(argv[2])
    elif cmd == 'reinsert':
        make_reinsert(argv[2])
    elif cmd == 'big':
        make_big(argv[2], int(argv[3]), int(argv[4]), int(argv[5]), int(argv[6]))
    elif cmd == 'navaids':
        make_navaids(argv[2])
    elif cmd == 'points':
        make_points(argv[2], json.loads(argv[3]))
    elif cmd == 'intersects':
        intersects(argv[2], [float(a) for a in argv[3:]])
    elif cmd == 'harbour':
        make_harbour(argv[2], int(argv[3]) if len(argv) > 3 else 400)
    elif cmd == 'gdaldump':
        gdal_dump(argv[2], '--no-updates' not in argv)
    elif cmd == 'compare':
        return compare(argv[2], argv[3])
    else:
        print(__doc__)
        return 2
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
