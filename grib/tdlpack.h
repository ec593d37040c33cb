// TDLPACK records: product definition, naming and the inventory entry.
#ifndef NAUTIVA_GRIB_TDLPACK_H
#define NAUTIVA_GRIB_TDLPACK_H

#include <stdint.h>
#include <stdio.h>

#include "grib/degrib2.h"
#include "grib/meta.h"

// Decodes section 1 at pds (*curLoc advanced by its length, checked against gribLen). 0 or
// GRIB_E_FAIL.
int ReadTDLPSect1(const uint8_t *pds, uint32_t gribLen, uint32_t *curLoc, tdlp_pds_st *pdsMeta, char *f_gds,
                  char *f_bms, int16_t *DSF, int16_t *BSF);
// Five new heap texts from the plain-language text (the caller frees and clears them first).
void TDLP_ElemSurfUnit(const tdlp_pds_st *pds, char **element, char **unitName, char **comment,
                       char **shortLevelName, char **longLevelName);
// Fills an entry from section 1 of the record whose header was just read. 0 or GRIB_E_FAIL.
int TDLP_Inventory(FILE *fp, uint32_t tdlpLen, grib_inventory_st *inv);
// Reference time of the TDLPACK record whose header was just read (the stream stands on its
// section 1); 0 or GRIB_E_FAIL with the error text.
int TDLP_RefTime(FILE *fp, uint32_t tdlpLen, double *refTime);
// Decodes the record whose 8-byte header was just read. 0, or GRIB_E_REC_READ, GRIB_E_REC_GDS,
// GRIB_E_REC_BDS, GRIB_E_REC_END with the error text.
int ReadTDLPRecord(FILE *fp, double **TDLP_Data, uint32_t *tdlp_DataLen, grib_meta_st *meta,
                   grib_sections_st *IS, const uint32_t sect0[4], uint32_t tdlpLen, double majEarth,
                   double minEarth);

// Appends the product definition to the meta data printer's text (Print) under "PDS-TDLP",
// with the texts of its code tables.
void PrintPDS_TDLP(const tdlp_pds_st *pds);

// One packing group: the minimum of its values, their bit width and count.
struct tdlp_group_st {
  int32_t min;
  uint32_t bit, num;
};
// Splits the n values (kind 0 a value, 1 primary, 2 secondary missing; f_miss 0, 1 or 2 as in
// the record) into groups of at least minLen values (the last may be shorter), each as wide as
// its values and missing codes need; at most 65535 groups. A group of missing points only takes
// the overall minimum. *groups is a new array (the caller frees it). 0, or GRIB_E_FAIL with the error
// text.
int GroupIt(const int32_t *vals, const uint8_t *kind, uint32_t n, uint8_t f_miss, uint32_t minLen,
            tdlp_group_st **groups, uint32_t *numGroups);
// Writes the Nx × Ny grid (scan mode 64, as ReadTDLPRecord gives it) as one TDLPACK record with
// second-order complex packing: values scaled by 10^DSF × 2^BSF; f_miss 0 none, 1 primary, 2
// primary and secondary missing values. Lambert (30), polar stereographic (20) and Mercator (10)
// grids. 0, or GRIB_E_FAIL with the error text and nothing written.
int WriteTDLPRecord(FILE *fp, const double *Data, uint32_t DataLen, const grib_gds_st *gds, const tdlp_pds_st *pds,
                    int16_t DSF, int16_t BSF, uint8_t f_miss, double missPri, double missSec);

#endif
