// Conversion between a message's scanning order and grid positions.
#include "grib/scan.h"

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
