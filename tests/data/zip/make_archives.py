# Writes the ZIP test archives into the folder given as argument, with Python's zipfile where an
# honest archive is wanted and by hand where the archive lies or is hostile.
import os
import random
import struct
import sys
import zipfile
import zlib

out = sys.argv[1]
rng = random.Random(1109)
os.makedirs(os.path.join(out, "src"), exist_ok=True)


def path(name):
    return os.path.join(out, name)


def save_src(name, data):
    with open(path("src/" + name), "wb") as f:
        f.write(data)


text = ("<?xml version=\"1.0\"?>\n<charts>\n" + "".join(
    "  <chart name=\"US5MA%02dM\" edition=\"%d\"/>\n" % (i, i * 7) for i in range(400)) + "</charts>\n").encode()
big = bytes(rng.getrandbits(8) for _ in range(300000))
save_src("list.xml", text)
save_src("big.bin", big)

with zipfile.ZipFile(path("one.zip"), "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("list.xml", text)
with zipfile.ZipFile(path("stored.zip"), "w", zipfile.ZIP_STORED) as z:
    z.writestr("list.xml", text)
with zipfile.ZipFile(path("empty_member.zip"), "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("empty.txt", b"")
with zipfile.ZipFile(path("two.zip"), "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("a.txt", b"first")
    z.writestr("b.txt", b"second")
with zipfile.ZipFile(path("comment.zip"), "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("list.xml", text)
    z.comment = b"c" * 3000
with zipfile.ZipFile(path("zip64.zip"), "w", zipfile.ZIP_DEFLATED) as z:
    with z.open("list.xml", "w", force_zip64=True) as m:
        m.write(text)
with zipfile.ZipFile(path("lzma.zip"), "w", zipfile.ZIP_LZMA) as z:
    z.writestr("list.xml", text)
with zipfile.ZipFile(path("empty.zip"), "w") as z:
    pass

tree = [("a/", None), ("a/b/c.txt", b"c in b in a\n"), ("d.txt", b"top level\n"), ("a/b/big.bin", big),
        ("e/f/", None), ("g\\h.txt", b"backslash name\n")]
with zipfile.ZipFile(path("tree.zip"), "w", zipfile.ZIP_DEFLATED) as z:
    for name, data in tree:
        if data is None:
            z.writestr(zipfile.ZipInfo(name), b"")
        else:
            z.writestr(name, data)

# One stored member whose data no longer matches its CRC.
raw = bytearray(open(path("stored.zip"), "rb").read())
raw[30 + len("list.xml") + 100] ^= 0x20
open(path("bad_crc.zip"), "wb").write(bytes(raw))

# Hostile names: a good member first, then the refused one.
hostile = {
    "dotdot.zip": "../evil.txt",
    "dotdot_inner.zip": "a/../../evil.txt",
    "absolute.zip": "/tmp/nv-zip-absolute-%d.txt" % os.getpid(),
    "backslash_abs.zip": "\\evil.txt",
    "backslash_dotdot.zip": "..\\evil.txt",
    "backslash_inner.zip": "a\\..\\..\\evil.txt",
    "long_name.zip": "x/" + "n" * 200 + ".txt",
    "nul_name.zip": "a_evil.txt",
}
for fname, member in hostile.items():
    with zipfile.ZipFile(path(fname), "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("ok.txt", b"harmless")
        z.writestr(member, b"payload")
raw = open(path("nul_name.zip"), "rb").read().replace(b"a_evil.txt", b"a\x00evil.txt")
open(path("nul_name.zip"), "wb").write(raw)
open(path("absolute_name.txt"), "w").write(hostile["absolute.zip"])


def local_header(name, crc, csize, usize):
    return struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 8, 0, 0x21, crc, csize, usize, len(name), 0) + name


def central_header(name, crc, csize, usize, offset):
    return struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 8, 0, 0x21, crc, csize, usize, len(name),
                       0, 0, 0, 0, 0, offset) + name


def hand_zip(members):
    """members: (name, compressed bytes, crc, announced size)."""
    body, central = b"", b""
    for name, data, crc, usize in members:
        central += central_header(name, crc, len(data), usize, len(body))
        body += local_header(name, crc, len(data), usize) + data
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(members), len(members), len(central), len(body), 0)
    return body + central + end


# An honest bomb: deflate streams of 1 GiB of zeros each (about 1 MB compressed), built from one
# compressed 16 MiB piece repeated after full flushes.
c = zlib.compressobj(9, zlib.DEFLATED, -15)
zeros = bytes(16 << 20)
piece = c.compress(zeros) + c.flush(zlib.Z_FULL_FLUSH)
stream = piece * 64 + c.flush(zlib.Z_FINISH)
crc = 0
for _ in range(64):
    crc = zlib.crc32(zeros, crc)
gib = 1 << 30
open(path("bomb.zip"), "wb").write(hand_zip([(b"zeros%d.bin" % i, stream, crc, gib) for i in range(9)]))
open(path("bomb_one.zip"), "wb").write(hand_zip([(b"zeros.bin", stream, crc, gib)]))
# A member that announces 1000 bytes but inflates to a gigabyte.
open(path("liar.zip"), "wb").write(hand_zip([(b"small.bin", stream, crc, 1000)]))
