#!/usr/bin/python3
"""Vector cells for the cell loading tests, written with GDAL's S57 writer, and GDAL's answers about them.

  s57cellgen.py coverage OUT.000        two overlapping CATCOV 1 squares with a CATCOV 2 square cut out,
                                        depth and land areas inside, lateral marks, a publication record
  s57cellgen.py beyond OUT.000          land and depth areas reaching outside the M_COVR coverage
  s57cellgen.py polar OUT.000           coverage reaching 89.5 degrees north
  s57cellgen.py order OUT.000 [MARSYS]  objects of many priority buckets in scrambled order, buoys as points
                                        and as a line, lateral marks voting one IALA A and one IALA B
  s57cellgen.py covarea CELL            GDAL's area of the coverage union (CATCOV 1 added, CATCOV 2
                                        taken away, in reading order) in Mercator radians
  s57cellgen.py order-list CELL         GDAL's reading: one line "OBJL primitive" per feature
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from s57gen import Writer  # noqa: E402
from osgeo import ogr  # noqa: E402


class Cell:
    """Builds areas from boxes and points on isolated nodes, numbering records itself."""

    def __init__(self, path, **opts):
        self.w = Writer(path, **opts)
        self.node = 1
        self.edge = 1
        self.inode = 1
        self.rcid = 1

    def ring(self, pts):
        """Closed ring of connected nodes and one edge per side; returns the edge ids."""
        n0 = self.node
        for i, (x, y) in enumerate(pts):
            self.w.cnode(n0 + i, x, y)
        self.node += len(pts)
        ids = []
        for i in range(len(pts)):
            self.w.edge(self.edge, n0 + i, n0 + (i + 1) % len(pts), [])
            ids.append(self.edge)
            self.edge += 1
        return ids

    def area(self, cls, objl, pts, attrs=None, holes=()):
        refs = self.ring(pts)
        ornt = [1] * len(refs)
        for h in holes:
            hr = self.ring(h)
            refs += hr
            ornt += [1] * len(hr)
        self.w.feature(cls, objl, self.rcid, 3, refs, attrs or {}, ornt=ornt)
        self.rcid += 1

    def line(self, cls, objl, pts, attrs=None):
        n0 = self.node
        self.w.cnode(n0, *pts[0])
        self.w.cnode(n0 + 1, *pts[-1])
        self.node += 2
        self.w.edge(self.edge, n0, n0 + 1, pts[1:-1])
        self.w.feature(cls, objl, self.rcid, 2, [self.edge], attrs or {})
        self.edge += 1
        self.rcid += 1

    def point(self, cls, objl, x, y, attrs=None):
        self.w.inode(self.inode, 'POINT (%.7f %.7f)' % (x, y))
        self.w.feature(cls, objl, self.rcid, 1, [self.inode], attrs or {}, rcnm=110)
        self.inode += 1
        self.rcid += 1

    def nothing(self, cls, objl, attrs=None):
        self.w.feature(cls, objl, self.rcid, 255, [], attrs or {})
        self.rcid += 1

    def close(self):
        self.w.close()


def box(x0, y0, x1, y1):
    return [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]


def make_coverage(path):
    c = Cell(path, S57_CSCL=22000)
    c.area('M_COVR', 302, box(10.0, 54.0, 10.6, 54.4), {'CATCOV': 1})
    c.area('M_COVR', 302, box(10.4, 54.2, 11.0, 54.6), {'CATCOV': 1})
    c.area('M_COVR', 302, box(10.1, 54.1, 10.2, 54.2), {'CATCOV': 2})
    c.area('DEPARE', 42, box(10.05, 54.05, 10.5, 54.35), {'DRVAL1': 5, 'DRVAL2': 10})
    c.area('DEPARE', 42, box(10.45, 54.25, 10.9, 54.55), {'DRVAL1': 10, 'DRVAL2': 20})
    c.area('LNDARE', 71, box(10.3, 54.1, 10.35, 54.15), {'OBJNAM': 'Island'})
    c.point('BOYLAT', 17, 10.2, 54.3, {'CATLAM': 1, 'COLOUR': '3', 'BOYSHP': 2})
    c.point('BOYLAT', 17, 10.25, 54.3, {'CATLAM': 2, 'COLOUR': '4', 'BOYSHP': 1})
    c.point('BCNLAT', 7, 10.3, 54.3, {'CATLAM': 2, 'COLOUR': '4'})
    c.nothing('M_NPUB', 305, {'TXTDSC': 'PUBS.TXT'})
    c.close()


def make_beyond(path):
    c = Cell(path)
    c.area('M_COVR', 302, box(20.0, 40.0, 20.5, 40.5), {'CATCOV': 1})
    c.area('LNDARE', 71, box(20.4, 40.1, 20.8, 40.3))
    c.area('DEPARE', 42, box(19.9, 40.2, 20.3, 40.45), {'DRVAL1': 0, 'DRVAL2': 5})
    c.close()


def make_polar(path):
    c = Cell(path)
    c.area('M_COVR', 302, box(0.0, 89.0, 1.0, 89.5), {'CATCOV': 1})
    c.area('DEPARE', 42, box(0.1, 89.1, 0.9, 89.4), {'DRVAL1': 0, 'DRVAL2': 5})
    c.close()


def make_order(path, marsys=None):
    c = Cell(path)
    c.line('BRIDGE', 11, [(5.1, 50.1), (5.2, 50.2)])                     # bucket 10
    c.point('BOYLAT', 17, 5.15, 50.12, {'CATLAM': 1, 'COLOUR': '4'})      # navaid bucket; IALA B
    c.area('LNDARE', 71, box(5.3, 50.3, 5.4, 50.4))                       # bucket 2
    c.line('SLCONS', 122, [(5.0, 50.0), (5.05, 50.05)])                   # bucket 7
    c.area('DEPARE', 42, box(5.0, 50.0, 5.5, 50.5), {'DRVAL1': 0, 'DRVAL2': 5})  # bucket 1
    c.line('BOYLAT', 17, [(5.2, 50.2), (5.25, 50.22)], {'CATLAM': 1, 'COLOUR': '3'})  # bucket 6; IALA A
    c.line('COALNE', 30, [(5.3, 50.3), (5.4, 50.3)])                      # bucket 6
    c.point('LIGHTS', 75, 5.15, 50.12, {'COLOUR': '3', 'LITCHR': 2})      # navaid bucket
    c.point('LNDMRK', 74, 5.35, 50.35, {'CATLMK': 3})                     # landmark: bucket 6
    c.area('RESARE', 112, box(5.1, 50.1, 5.2, 50.2))                      # bucket 9
    c.area('BUAARE', 13, box(5.31, 50.31, 5.33, 50.33))                   # bucket 4
    c.area('DRGARE', 46, box(5.05, 50.05, 5.1, 50.1))                     # bucket 1
    c.area('M_COVR', 302, box(5.0, 50.0, 5.5, 50.5), {'CATCOV': 1})       # bucket 6
    if marsys is not None:
        c.nothing('M_NSYS', 306, {'MARSYS': marsys})                      # bucket 6
    c.close()


def mercator(geom):
    """A copy of the polygon with every vertex taken to Mercator radians."""
    out = ogr.Geometry(ogr.wkbPolygon)
    for i in range(geom.GetGeometryCount()):
        ring = geom.GetGeometryRef(i)
        r = ogr.Geometry(ogr.wkbLinearRing)
        for k in range(ring.GetPointCount()):
            x, y = ring.GetX(k), ring.GetY(k)
            r.AddPoint_2D(math.radians(x), math.atanh(math.sin(math.radians(y))))
        out.AddGeometry(r)
    return out


def coverage_area(cell):
    ds = ogr.Open(cell)
    lyr = ds.GetLayerByName('M_COVR')
    cover = None
    for f in lyr:
        g = f.GetGeometryRef()
        if g is None:
            continue
        m = mercator(g)
        cat = f.GetField('CATCOV')
        if cat == 1:
            cover = m if cover is None else cover.Union(m)
        elif cat == 2 and cover is not None:
            cover = cover.Difference(m)
    print('%.12g' % (cover.GetArea() if cover is not None else 0.0))


def order_list(cell):
    ds = ogr.Open(cell)
    for i in range(ds.GetLayerCount()):
        lyr = ds.GetLayer(i)
        for f in lyr:
            if f.GetFieldIndex('OBJL') < 0:
                continue
            print(f.GetField('OBJL'), f.GetField('PRIM'))


def main(argv):
    if len(argv) < 3:
        print(__doc__)
        return 2
    cmd, arg = argv[1], argv[2]
    if cmd == 'coverage':
        make_coverage(arg)
    elif cmd == 'beyond':
        make_beyond(arg)
    elif cmd == 'polar':
        make_polar(arg)
    elif cmd == 'order':
        make_order(arg, int(argv[3]) if len(argv) > 3 else None)
    elif cmd == 'covarea':
        coverage_area(arg)
    elif cmd == 'order-list':
        order_list(arg)
    else:
        print(__doc__)
        return 2
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
