// TDLPACK records: product definition, naming and the inventory entry.
#ifndef NAUTIVA_GRIB_TDLPACK_H
#define NAUTIVA_GRIB_TDLPACK_H

#include <stdint.h>
#include <stdio.h>

#include "grib/degrib2.h"
#include "grib/meta.h"

// Decodes section 1 at pds (*curLoc advanced by its length, checked against gribLen). 0 or -1.
int ReadTDLPSect1(const uint8_t *pds, uint32_t gribLen, uint32_t *curLoc, tdlp_pds_st *pdsMeta, char *f_gds,
                  char *f_bms, int16_t *DSF, int16_t *BSF);
// Five new heap texts from the plain-language text (the caller frees and clears them first).
void TDLP_ElemSurfUnit(const tdlp_pds_st *pds, char **element, char **unitName, char **comment,
                       char **shortLevelName, char **longLevelName);
// Fills an entry from section 1 of the record whose header was just read. 0 or -1.
int TDLP_Inventory(FILE *fp, uint32_t tdlpLen, grib_inventory_st *inv);
// Reference time of the TDLPACK record whose header was just read (the stream stands on its
// section 1); 0 or -1 with the error text.
int TDLP_RefTime(FILE *fp, uint32_t tdlpLen, double *refTime);
// Decodes the record whose 8-byte header was just read. 0, or -1, -2, -4, -5 with the error text.
int ReadTDLPRecord(FILE *fp, double **TDLP_Data, uint32_t *tdlp_DataLen, grib_meta_st *meta,
                   grib_sections_st *IS, const uint32_t sect0[4], uint32_t tdlpLen, double majEarth,
                   double minEarth);

#endif
