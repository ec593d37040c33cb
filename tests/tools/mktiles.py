#!/usr/bin/python3
"""Writes map tiles for fileserver.py with GDAL.

Usage: mktiles.py ROOT < LINES
Each line: TARGET FORMAT R G B [SIZE]
  TARGET  the request target the tile answers (as the program will ask for it)
  FORMAT  jpeg, png (RGB), pnga (RGBA with alpha 255), pngh (RGBA with alpha 128) or junk
          (bytes that are no picture)
  R G B   the tile's colour; SIZE the side in pixels (default 256)
"""
import os
import sys

import numpy as np
from osgeo import gdal

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fileserver import fileserver_name  # noqa: E402

gdal.UseExceptions()


def write_tile(path, fmt, rgb, size):
    if fmt == "junk":
        with open(path, "wb") as f:
            f.write(b"<html>no tile here</html>")
        return
    bands = 4 if fmt in ("pnga", "pngh") else 3
    mem = gdal.GetDriverByName("MEM").Create("", size, size, bands, gdal.GDT_Byte)
    for b in range(3):
        # A little texture so the JPEG encoder has something to do.
        ramp = (np.arange(size, dtype=np.int32)[None, :] + np.arange(size, dtype=np.int32)[:, None]) % 8
        band = np.clip(rgb[b] + ramp - 4, 0, 255).astype(np.uint8)
        mem.GetRasterBand(b + 1).WriteArray(band)
    if bands == 4:
        alpha = 128 if fmt == "pngh" else 255
        mem.GetRasterBand(4).WriteArray(np.full((size, size), alpha, dtype=np.uint8))
    driver = "JPEG" if fmt == "jpeg" else "PNG"
    opts = ["QUALITY=90"] if fmt == "jpeg" else []
    gdal.GetDriverByName(driver).CreateCopy(path, mem, options=opts)
    aux = path + ".aux.xml"
    if os.path.exists(aux):
        os.remove(aux)


def main():
    root = sys.argv[1]
    for line in sys.stdin:
        parts = line.split()
        if not parts:
            continue
        target, fmt = parts[0], parts[1]
        rgb = [int(v) for v in parts[2:5]]
        size = int(parts[5]) if len(parts) > 5 else 256
        path = os.path.join(root, fileserver_name(target))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        write_tile(path, fmt, rgb, size)


if __name__ == "__main__":
    main()
