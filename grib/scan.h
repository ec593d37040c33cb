// Scanning order of GRIB values and the stored grid order (south-west first, rows west to east).
#ifndef NAUTIVA_GRIB_SCAN_H
#define NAUTIVA_GRIB_SCAN_H

#include <stdint.h>

// 1-based grid position of the row-th value of the message under the scanning mode.
void ScanIndex2XY(int32_t row, int32_t *X, int32_t *Y, uint8_t scan, int32_t Nx, int32_t Ny);
// Index in scanning order of grid position (x, y); with mode 64 the stored index.
void XY2ScanIndex(int32_t *Row, int32_t x, int32_t y, uint8_t scan, int32_t Nx, int32_t Ny);

// Folds the least and greatest of n consecutive values into *lo and *hi (four lanes that
// vectorise; the order of equal values can show only in the sign of a zero).
void GridExtremes(const double *w, uint64_t n, double *lo, double *hi);

#endif
