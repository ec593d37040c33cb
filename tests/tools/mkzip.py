#!/usr/bin/env python3
"""Builds a ZIP archive for the chart download tests from a JSON member list on standard input.

Each member: {"name": ..., and one of "text" (UTF-8 contents), "file" (a file's bytes),
"link" (a symbolic-link member pointing there), "zeros_mib" (that many MiB of zero bytes, deflated
quickly by repeating one fully flushed deflate block: a 2 GiB bomb in about a second; with
"declared" the headers claim that many bytes instead of the true size)}.
"""
import json
import struct
import sys
import zipfile
import zlib


def zeros_member(name, mib, declared=None):
    chunk = bytes(1 << 20)
    co = zlib.compressobj(9, zlib.DEFLATED, -15)
    block = co.compress(chunk) + co.flush(zlib.Z_FULL_FLUSH)
    again = co.compress(chunk) + co.flush(zlib.Z_FULL_FLUSH)
    assert block == again, "deflate blocks of zeros differ"
    data = block * mib + co.flush()
    crc = 0
    for _ in range(mib):
        crc = zlib.crc32(chunk, crc)
    return name.encode(), data, crc & 0xFFFFFFFF, (mib << 20) if declared is None else declared


def write_raw(out, members):
    """members: (name bytes, deflated data, crc, size); stored as method 8 without zip64."""
    with open(out, "wb") as f:
        central = b""
        for name, data, crc, size in members:
            off = f.tell()
            f.write(struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 8, 0, 0x21, crc, len(data), size,
                                len(name), 0) + name)
            f.write(data)
            central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 8, 0, 0x21, crc, len(data),
                                   size, len(name), 0, 0, 0, 0, 0, off) + name
        cd = f.tell()
        f.write(central)
        f.write(struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(members), len(members), len(central), cd, 0))


def main():
    out = sys.argv[1]
    members = json.load(sys.stdin)
    if any("zeros_mib" in m for m in members):
        if len(members) != 1:
            sys.exit("a zero-filled member stands alone")
        m = members[0]
        write_raw(out, [zeros_member(m["name"], int(m["zeros_mib"]), m.get("declared"))])
        return
    with zipfile.ZipFile(out, "w") as z:
        for m in members:
            info = zipfile.ZipInfo(m["name"])
            if "link" in m:
                info.create_system = 3
                info.external_attr = 0o120777 << 16
                z.writestr(info, m["link"])
            elif "file" in m:
                with open(m["file"], "rb") as src:
                    z.writestr(info, src.read(), compress_type=zipfile.ZIP_DEFLATED)
            else:
                z.writestr(info, m.get("text", "").encode(), compress_type=zipfile.ZIP_DEFLATED)


if __name__ == "__main__":
    main()
