// Sections record life cycle and the reader of the next message of a weather file.
#include "grib/degrib2.h"

#include <stdlib.h>
#include <string.h>

#include "base/rc.h"
#include "grib/degrib1.h"
#include "grib/myerror.h"
#include "grib/tdlpack.h"

int IS_Init(grib_sections_st *is) {
  static const int32_t sizes[8] = {16, 21, 7, 96, 130, 49, 6, 8};
  memset(is, 0, sizeof *is);
  for (int i = 0; i < 8; i++) {
    is->sect[i] = (int32_t *)calloc((size_t)sizes[i], sizeof(int32_t));
    if (!is->sect[i]) {
      IS_Free(is);
      return RC_NO_MEMORY;
    }
    is->sect_len[i] = sizes[i];
  }
  return RC_OK;
}

void IS_Free(grib_sections_st *is) {
  for (int i = 0; i < 8; i++) {
    free(is->sect[i]);
    is->sect[i] = nullptr;
    is->sect_len[i] = 0;
  }
  free(is->grid);
  free(is->bitmap);
  free(is->local_int);
  free(is->local_real);
  free(is->packed);
  is->grid = is->bitmap = is->local_int = is->packed = nullptr;
  is->local_real = nullptr;
  is->grid_cap = is->local_int_cap = is->local_real_cap = is->packed_cap = is->packed_words = 0;
}

int IS_GrowPacked(grib_sections_st *is, size_t words) {
  if (words == 0) words = 1;
  if ((size_t)is->packed_cap >= words) return RC_OK;
  if (words > 0x7FFFFFFF / 4) return RC_NO_MEMORY;
  int32_t *p = (int32_t *)realloc(is->packed, words * 4);
  if (!p) return RC_NO_MEMORY;
  is->packed = p;
  is->packed_cap = (int32_t)words;
  return RC_OK;
}

int ReadGrib2Record(FILE *fp, int8_t f_unit, double **Grib_Data, uint32_t *grib_DataLen, grib_meta_st *meta,
                    grib_sections_st *IS, int subgNum, double majEarth, double minEarth, int simpVer,
                    int simpWWA, int32_t *f_endMsg, const double lwlf[2], const double uprt[2]) {
  (void)subgNum;
  (void)simpVer;
  (void)simpWWA;
  (void)lwlf;
  (void)uprt;
  if (*f_endMsg != 1) {
    errSprintf("ERROR: GRIB2 field decoding is unsupported\n");
    return -3;
  }
  char *buff = nullptr;
  uint32_t buffLen = 0, sect0[4], gribLen;
  int version;
  int r = ReadSECT0(fp, &buff, &buffLen, -1, sect0, &gribLen, &version);
  free(buff);
  if (r < 0) {
    preErrSprintf("Inside ReadGrib2Record\n");
    return -1;
  }
  meta->grib_version = (int8_t)version;
  if (version == -1) {
    if (ReadTDLPRecord(fp, Grib_Data, grib_DataLen, meta, IS, sect0, gribLen, majEarth, minEarth) != 0) {
      preErrSprintf("Problems with ReadTDLPRecord called by ReadGrib2Record\n");
      return -1;
    }
    return 0;
  }
  if (version == 1) {
    if (ReadGrib1Record(fp, f_unit, Grib_Data, grib_DataLen, meta, IS, sect0, gribLen, majEarth, minEarth) != 0) {
      preErrSprintf("Problems with ReadGrib1Record called by ReadGrib2Record\n");
      return -1;
    }
    *f_endMsg = 1;
    return 0;
  }
  errSprintf("ERROR: GRIB2 field decoding is unsupported\n");
  return -3;
}
