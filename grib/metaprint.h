// Meta data as "label | sub-label | value" text lines, value frequencies of a
// grid, centre names.
#ifndef NAUTIVA_GRIB_METAPRINT_H
#define NAUTIVA_GRIB_METAPRINT_H
#include <stdint.h>

#include "grib/meta.h"

// Ascending order of two doubles: -1, 0 or 1.
int freqCompare(const void *a, const void *b);

// Appends to *ans (a heap text, grown) the title line "TITLE | count" and one
// line per distinct value of the first Nx × Ny grid values rounded to decimal
// places, ascending, with its count. 0; the product Nx × Ny when it is negative
// or more than gridLen (nothing written), GRIB_E_NO_MEMORY.
int64_t FreqPrint(char **ans, const double *grid, uint32_t gridLen, int32_t Nx, int32_t Ny, int decimal,
                  const char *title);

// Appends one line to the process-wide text by kind: 0 (long), 1 (long, text),
// 2 (long, text, text), 3 (text), 4 / 5 (double %f[, text]), 6 / 7 (%e), 8 / 9
// (%g), 10 (text, text). Kind 11 hands over the collected text (the caller
// frees it; null when empty) and empties it; every other kind returns null. An
// unknown kind appends "ERROR: Invalid Print option '%d'".
char *Print(const char *label, const char *subLabel, int kind, ...);

// The grid definition as Print lines; 0, or GRIB_E_FAIL with "Un-supported Map
// Projection" in the error text.
int PrintGDS(const grib_gds_st *gds, int version);
// The grid definition's lines handed over in *ans (caller frees); 0 or GRIB_E_FAIL
// ("Print error Section 3").
int MetaPrintGDS(const grib_gds_st *gds, int version, char **ans);
// The whole record as Print lines by edition, handed over in *ans (caller
// frees); 0 or GRIB_E_FAIL.
int MetaPrint(const grib_meta_st *meta, char **ans);

// Name of an originating centre (WMO table), or null.
const char *centerLookup(uint16_t center);

#endif
