// GRIB edition 1 messages: product definition, tables, inventory entry and the full reader.
#ifndef NAUTIVA_GRIB_DEGRIB1_H
#define NAUTIVA_GRIB_DEGRIB1_H

#include <stdint.h>
#include <stdio.h>

#include "grib/degrib2.h"
#include "grib/meta.h"

struct grib1_parm_row_st {
  const char *name, *comment, *unit;
  int convert;
};

// Fills one inventory entry from the PDS of the message whose 8-byte header was just read.
// The stream is left inside the message. 0 or GRIB_E_FAIL with the error text.
int GRIB1_Inventory(FILE *fp, uint32_t gribLen, grib_inventory_st *inv);
// Reference time of a GRIB1 message from its PDS; 0 or GRIB_E_FAIL.
int GRIB1_RefTime(FILE *fp, uint32_t gribLen, double *refTime);
// Decodes the PDS at pds (message bytes from the start; *curLoc 8 on entry, advanced by the PDS
// length; gribLen bytes available from the message start). 0 or GRIB_E_FAIL.
int ReadGrib1Sect1(const uint8_t *pds, uint32_t gribLen, uint32_t *curLoc, grib_pds1_st *pdsMeta, char *f_gds,
                   uint8_t *gridID, char *f_bms, int16_t *DSF, uint16_t *center, uint16_t *subcenter);
// Element of a PDS: pointers into the constant tables.
void GRIB1_Table2LookUp(const grib_pds1_st *pdsMeta, const char **name, const char **comment, const char **unit,
                        int *convert, uint16_t center, uint16_t subcenter);
// Frees and rewrites the level texts.
void GRIB1_Table3LookUp(const grib_pds1_st *pdsMeta, char **shortLevelName, char **longLevelName);
// Reads the message whose 8-byte header was just read (sect0) into meta and *Grib_Data (grown
// to Nx*Ny, owned by the caller) in scan mode 64 order. 0, or GRIB_E_REC_READ (short, PDS), GRIB_E_REC_GDS,
// GRIB_E_REC_BMS, GRIB_E_REC_BDS, GRIB_E_REC_END (end marker), with the error text.
int ReadGrib1Record(FILE *fp, int8_t f_unit, double **Grib_Data, uint32_t *grib_DataLen, grib_meta_st *meta,
                    grib_sections_st *IS, const uint32_t sect0[4], uint32_t gribLen, double majEarth,
                    double minEarth);
// IBM System/360 single-precision number of 4 big-endian bytes.
double fval_360(const uint8_t *p);

#endif
