#!/usr/bin/python3
"""Magnetic declination from a WMM coefficient file, straight from the model's equations.

Reads "lat lon year" lines on standard input and prints one declination (degrees, east
positive) per line. The potential is summed with associated Legendre functions built from
their explicit polynomials, and the field is its gradient by central differences, so nothing
here shares the recursions of the program's own routine.

Usage: wmm_declination.py COEFFICIENT_FILE < points
"""
import math
import sys
from fractions import Fraction

A = 6378.137                  # WGS 84 semi-major axis, km
F = 1 / 298.257223563         # flattening
E2 = F * (2 - F)
RE = 6371.2                   # geomagnetic reference radius, km


def load(path):
    with open(path) as f:
        lines = f.read().splitlines()
    epoch = float(lines[0].split()[0])
    coef = {}
    for line in lines[1:]:
        if line.startswith("9999"):
            break
        n, m, g, h, dg, dh = line.split()
        coef[(int(n), int(m))] = (float(g), float(h), float(dg), float(dh))
    return epoch, coef


def legendre_poly(n):
    # Coefficients (by power) of the Legendre polynomial P_n(x), exact.
    c = [Fraction(0)] * (n + 1)
    for k in range(n // 2 + 1):
        c[n - 2 * k] = Fraction((-1) ** k * math.comb(n, k) * math.comb(2 * n - 2 * k, n), 2 ** n)
    return c


def derive(c, m):
    for _ in range(m):
        c = [c[i] * i for i in range(1, len(c))] or [Fraction(0)]
    return c


NMAX = 12
POLY = {}
for n in range(1, NMAX + 1):
    base = legendre_poly(n)
    for m in range(n + 1):
        schmidt = 1.0 if m == 0 else math.sqrt(2 * math.factorial(n - m) / math.factorial(n + m))
        POLY[(n, m)] = ([float(x) for x in derive(base, m)], schmidt)


def schmidt_p(n, m, x):
    c, s = POLY[(n, m)]
    v = 0.0
    for p in reversed(c):
        v = v * x + p
    return s * (1 - x * x) ** (m / 2) * v


def potential(coef, dt, r, lat_c, lon):
    # V / a as a function of geocentric radius, latitude and longitude (radians).
    x = math.sin(lat_c)   # cos of colatitude
    v = 0.0
    for (n, m), (g, h, dg, dh) in coef.items():
        gt = g + dt * dg
        ht = h + dt * dh
        v += (RE / r) ** (n + 1) * (gt * math.cos(m * lon) + ht * math.sin(m * lon)) * schmidt_p(n, m, x)
    return RE * v


def declination(epoch, coef, lat, lon, year):
    phi = math.radians(lat)
    lam = math.radians(lon)
    rc = A / math.sqrt(1 - E2 * math.sin(phi) ** 2)
    p = rc * math.cos(phi)
    z = rc * (1 - E2) * math.sin(phi)
    r = math.hypot(p, z)
    phic = math.asin(z / r)
    dt = year - epoch
    h = 1e-5
    dv_dphi = (potential(coef, dt, r, phic + h, lam) - potential(coef, dt, r, phic - h, lam)) / (2 * h)
    dv_dlam = (potential(coef, dt, r, phic, lam + h) - potential(coef, dt, r, phic, lam - h)) / (2 * h)
    dv_dr = (potential(coef, dt, r * (1 + h), phic, lam) - potential(coef, dt, r * (1 - h), phic, lam)) / (2 * r * h)
    xp = -dv_dphi / r
    yp = -dv_dlam / (r * math.cos(phic))
    zp = dv_dr
    psi = phic - phi
    x = xp * math.cos(psi) - zp * math.sin(psi)
    y = yp
    return math.degrees(math.atan2(y, x))


def main():
    epoch, coef = load(sys.argv[1])
    for line in sys.stdin:
        parts = line.split()
        if len(parts) != 3:
            continue
        lat, lon, year = map(float, parts)
        print("%.10f" % declination(epoch, coef, lat, lon, year))


if __name__ == "__main__":
    main()
