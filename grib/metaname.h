// Element, level and unit names of GRIB2 fields, and the unit conversions a caller may ask for.
#ifndef NAUTIVA_GRIB_METANAME_H
#define NAUTIVA_GRIB_METANAME_H

#include <stdint.h>

// One row of a parameter table (the name is null for a row the table leaves undefined).
struct grib_parm_row_st {
  const char *name;
  const char *comment;
  const char *unit;
  int convert;
};

struct grib_surface_row_st {
  const char *name;
  const char *comment;
  const char *unit;
};

// Writes new heap texts *name, *comment ("... [unit]"), *unit ("[unit]") and *convert for a GRIB2
// product. Unknown parameters get the "unknown"/"ProbUnknown" forms; cannot fail.
void ParseElemName(uint16_t center, uint16_t subcenter, int prodType, int templat, int cat, int subcat,
                   int32_t lenTime, uint8_t timeRangeUnit, uint8_t timeIncrType, uint8_t genID,
                   uint8_t probType, double lowerProb, double upperProb, char **name, char **comment,
                   char **unit, int *convert, int8_t percentile, uint8_t genProcess, uint8_t f_fstValue,
                   double fstSurfValue, uint8_t f_sndValue, double sndSurfValue);
// Multiplier, offset and unit text for a conversion code and unit choice (0 stored, 1 English,
// 2 metric). 0 when a conversion applies; 1 with 1, 0 and "[GRIB2 unit]" otherwise. *unitName
// is a new heap text the caller frees.
int ComputeUnit(int convert, char *origName, int8_t f_unit, double *unitM, double *unitB, char **unitName);
// The surface row of a GRIB2 surface type; *f_reserved 1 for a reserved type.
const grib_surface_row_st *Table45Index(int i, int *f_reserved, uint16_t center, uint16_t subcenter);
// Frees *shortLevelName and *longLevelName and writes new texts.
void ParseLevelName(uint16_t center, uint16_t subcenter, uint8_t surfType, double value, int8_t f_sndValue,
                    double sndValue, char **shortLevelName, char **longLevelName);
int IsData_NDFD(uint16_t center, uint16_t subcenter);
int IsData_MOS(uint16_t center, uint16_t subcenter);
// The GRIB2 parameter-table row of discipline/category/number, or null.
const grib_parm_row_st *Choose_GRIB2ParmTable(int prodType, int cat, int subcat);

#endif
