#!/usr/bin/python3
"""Writes the chart index and image index fixtures of every version from the record format's rules.

  mkfixtures.py [OUTDIR]

Record file: a 16-byte little-endian header (magic 0xBDFA2010, kind, 0, record count, file size),
then records of a 32-bit length and fields; a field is a 16-bit tag and its value (int32 0x0004,
uint32 0x0014, uint64 0x0018, double 0x0020, string 0x1001 with a 16-bit length that counts the
terminating zero, 0 for a null string).

Chart index "index_vN.dat" (N = 1 .. 11): version 1 has no header record; versions 2 .. 9 carry
extra header fields a reader ignores. Two cells, each field present from the version that added it:
  A  vector "US5CA01M", two envelopes, cover of an outer ring and a hole (version 7 on)
  B  raster "12345_1", one envelope, converted copy, cover of one ring
Image index "images_vN.dat" (N = 0 .. 3): versions 0 and 1 hold a uint64, a uint64 and a uint32
between the version and the count. Two images.
"""
import os
import struct
import sys

I32, U32, U64, DBL, STR = 0x0004, 0x0014, 0x0018, 0x0020, 0x1001


def field(tag, value):
    if tag == I32:
        return struct.pack('<Hi', tag, value)
    if tag == U32:
        return struct.pack('<HI', tag, value)
    if tag == U64:
        return struct.pack('<HQ', tag, value)
    if tag == DBL:
        return struct.pack('<Hd', tag, value)
    if value is None:
        return struct.pack('<HH', tag, 0)
    b = value.encode() + b'\0'
    return struct.pack('<HH', tag, len(b)) + b


def record(fields):
    body = b''.join(field(t, v) for t, v in fields)
    return struct.pack('<I', len(body)) + body


def record_file(records):
    data = b''.join(records)
    return struct.pack('<IHHII', 0xBDFA2010, 0, 0, len(records), 16 + len(data)) + data


CELLS = [
    dict(name='US5CA01M', package='Pack A', path='/charts/US5CA01M.000', title='Title A', updates=3,
         alt='ALT_A', conv=None, ftime=1234567890, issue=987654321, flags_old=0x400, flags_new=0x410,
         scale=20000, label=(1.5, 2.5),
         envs=[(-122.5, 37.0, -122.0, 37.5), (-121.5, 36.0, -121.0, 36.5)],
         rings=[(0, [(-2.1, 0.6), (-2.1, 0.7), (-2.0, 0.7), (-2.0, 0.6)]),
                (1, [(-2.08, 0.62), (-2.08, 0.65), (-2.05, 0.65)])]),
    dict(name='12345_1', package=None, path='/charts/12345_1.kap', title='Title B', updates=0,
         alt='', conv='/cc/12/12345_1.kap', ftime=1500000000, issue=0, flags_old=0x204, flags_new=0x204,
         scale=80000, label=(0.0, 0.0),
         envs=[(10.0, 50.0, 11.0, 51.0)],
         rings=[(0, [(0.17, 1.01), (0.17, 1.03), (0.19, 1.03), (0.19, 1.01)])]),
]


def cell_record(c, v):
    f = [(STR, c['name'])]
    if v >= 8:
        f.append((STR, c['package']))
    f += [(STR, c['path']), (STR, c['title']), (I32, c['updates'])]
    if v >= 5:
        f.append((STR, c['alt']))
    if v >= 6:
        f.append((STR, c['conv']))
    f.append((U64, c['ftime']))
    if v >= 4:
        f.append((U64, c['issue']))
    if v >= 2:
        f.append((U32, c['flags_new'] if v >= 9 else c['flags_old']))
    f.append((I32, c['scale']))
    if v >= 3:
        f += [(DBL, c['label'][0]), (DBL, c['label'][1])]
    f.append((I32, len(c['envs'])))
    for e in c['envs']:
        f += [(DBL, x) for x in e]
    if v >= 7:
        f.append((I32, len(c['rings'])))
        for hole, pts in c['rings']:
            f += [(I32, hole), (I32, len(pts))]
            for x, y in pts:
                f += [(DBL, x), (DBL, y)]
    return record(f)


def index_file(v):
    recs = []
    if v >= 2:
        header = [(I32, v)]
        if v <= 9:
            header += [(I32, len(CELLS)), (U64, 42)]  # older headers held more
        recs.append(record(header))
    recs += [cell_record(c, v) for c in CELLS]
    return record_file(recs)


IMAGES = [
    dict(path='/images/harbour.png', note='Harbour', scale=12000, flags=0xa,
         box=(-5.0, 48.0, -4.9, 48.1),
         refs=[(0, 0, -5.0, 48.1), (100, 0, -4.9, 48.1), (100, 100, -4.9, 48.0)],
         outline=[(-5.0, 48.0), (-4.9, 48.0), (-4.95, 48.1)]),
    dict(path='/images/bay.jpg', note=None, scale=50000, flags=0x0,
         box=(1.0, 2.0, 3.0, 4.0), refs=[(1, 2, 1.0, 4.0), (3, 4, 3.0, 4.0), (5, 6, 3.0, 2.0)], outline=[]),
]


def image_record(im):
    f = [(STR, im['path']), (STR, im['note']), (I32, im['scale']), (U32, im['flags'])]
    f += [(DBL, x) for x in im['box']]
    f.append((I32, len(im['refs'])))
    for r in im['refs']:
        f += [(DBL, float(x)) for x in r]
    f.append((I32, len(im['outline'])))
    for x, y in im['outline']:
        f += [(DBL, x), (DBL, y)]
    return record(f)


def images_file(v):
    header = [(I32, v)]
    if v < 2:
        header += [(U64, 7), (U64, 8), (U32, 9)]
    header.append((I32, len(IMAGES)))
    return record_file([record(header)] + [image_record(im) for im in IMAGES])


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    for v in range(1, 12):
        with open(os.path.join(out, 'index_v%d.dat' % v), 'wb') as f:
            f.write(index_file(v))
    for v in range(0, 4):
        with open(os.path.join(out, 'images_v%d.dat' % v), 'wb') as f:
            f.write(images_file(v))


if __name__ == '__main__':
    main()
