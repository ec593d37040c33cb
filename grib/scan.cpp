// Conversion between a message's scanning order and grid positions.
#include "grib/scan.h"

// Inverse of XY2ScanIndex; Nx and Ny must not be 0. The reversal of odd lines is undone before the
// direction bits apply, because its parity counts lines in stream order. With Nx 3 and scan 0x50,
// row 3 gives y 1 and x 0, turned to 2, hence position (3, 2).
void ScanIndex2XY(int32_t row, int32_t *X, int32_t *Y, uint8_t scan, int32_t Nx, int32_t Ny) {
  int32_t x, y;
  if (scan & 0x20) {
    x = row / Ny;
    y = row % Ny;
    if ((scan & 0x10) && (x % 2 == 1)) y = Ny - 1 - y;
  } else {
    y = row / Nx;
    x = row % Nx;
    if ((scan & 0x10) && (y % 2 == 1)) x = Nx - 1 - x;
  }
  *X = (scan & 0x80) ? Nx - x : x + 1;
  *Y = (scan & 0x40) ? y + 1 : Ny - y;
}

void XY2ScanIndex(int32_t *Row, int32_t x, int32_t y, uint8_t scan, int32_t Nx, int32_t Ny) {
  int32_t c = (scan & 0x80) ? Nx - x : x - 1;
  int32_t r = (scan & 0x40) ? y - 1 : Ny - y;
  if (scan & 0x20) {
    *Row = ((scan & 0x10) && (c % 2 == 1)) ? c * Ny + Ny - 1 - r : c * Ny + r;
  } else {
    *Row = ((scan & 0x10) && (r % 2 == 1)) ? r * Nx + Nx - 1 - c : r * Nx + c;
  }
}

// The caller seeds *lo and *hi, and n of 0 leaves them unchanged. A NaN in w fails both
// comparisons, so it does not move a lane.
void GridExtremes(const double *w, uint64_t n, double *lo, double *hi) {
  double l0 = *lo, l1 = *lo, l2 = *lo, l3 = *lo, h0 = *hi, h1 = *hi, h2 = *hi, h3 = *hi;
  uint64_t k = 0;
  for (; k + 4 <= n; k += 4) {
    const double c0 = w[k], c1 = w[k + 1], c2 = w[k + 2], c3 = w[k + 3];
    l0 = c0 < l0 ? c0 : l0;
    l1 = c1 < l1 ? c1 : l1;
    l2 = c2 < l2 ? c2 : l2;
    l3 = c3 < l3 ? c3 : l3;
    h0 = c0 > h0 ? c0 : h0;
    h1 = c1 > h1 ? c1 : h1;
    h2 = c2 > h2 ? c2 : h2;
    h3 = c3 > h3 ? c3 : h3;
  }
  for (; k < n; k++) {
    l0 = w[k] < l0 ? w[k] : l0;
    h0 = w[k] > h0 ? w[k] : h0;
  }
  l0 = l1 < l0 ? l1 : l0;
  l2 = l3 < l2 ? l3 : l2;
  h0 = h1 > h0 ? h1 : h0;
  h2 = h3 > h2 ? h3 : h2;
  *lo = l2 < l0 ? l2 : l0;
  *hi = h2 > h0 ? h2 : h0;
}
