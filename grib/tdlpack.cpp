// TDLPACK gridded records: section 1 decoding, names and the inventory entry.
#include "grib/tdlpack.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "grib/clock.h"
#include "grib/myerror.h"
#include "grib/myutil.h"
#include "grib/tendian.h"

static int16_t tdlpScale(uint8_t b) { return b > 128 ? (int16_t)-(b - 128) : (int16_t)b; }

int ReadTDLPSect1(const uint8_t *pds, uint32_t gribLen, uint32_t *curLoc, tdlp_pds_st *pdsMeta, char *f_gds,
                  char *f_bms, int16_t *DSF, int16_t *BSF) {
  int8_t sectLen = (int8_t)pds[0];
  if ((uint64_t)*curLoc + (uint8_t)pds[0] > gribLen) {
    errSprintf("Ran out of data in PDS (TDLP Section 1)\n");
    return -1;
  }
  *curLoc += (uint8_t)pds[0];
  if (sectLen <= 38) {
    errSprintf("TDLP Section 1 is too small.\n");
    return -1;
  }
  *f_gds = pds[1] & 1;
  *f_bms = (pds[1] & 2) ? 1 : 0;
  int year = (int)GRIB_U16(pds + 2);
  uint8_t mon = pds[4], day = pds[5], hour = pds[6], min = pds[7];
  uint32_t dateNum = GRIB_U32(pds + 8);
  if ((int64_t)dateNum != (((int64_t)year * 100 + mon) * 100 + day) * 100 + hour) {
    errSprintf("Error Inconsistant Times in ReadTDLPSect1.\n");
    return -1;
  }
  if (ParseTime(&pdsMeta->ref_time, year, mon, day, hour, min, 0) != 0) {
    preErrSprintf("Error In call to ParseTime in ReadTDLPSect1.\n");
    return -1;
  }
  int32_t id1 = (int32_t)GRIB_U32(pds + 12), id2 = (int32_t)GRIB_U32(pds + 16);
  int32_t id3 = (int32_t)GRIB_U32(pds + 20), id4 = (int32_t)GRIB_U32(pds + 24);
  pdsMeta->ID1 = id1;
  pdsMeta->CCC = id1 / 1000000;
  pdsMeta->FFF = (id1 % 1000000) / 1000;
  pdsMeta->B = (id1 % 1000) / 100;
  pdsMeta->DD = id1 % 100;
  pdsMeta->ID2 = id2;
  pdsMeta->V = id2 / 100000000;
  pdsMeta->LLLL = (id2 % 100000000) / 10000;
  pdsMeta->UUUU = id2 % 10000;
  pdsMeta->ID3 = id3;
  pdsMeta->T = id3 / 100000000;
  pdsMeta->RR = (id3 % 100000000) / 1000000;
  pdsMeta->Oper = (id3 % 1000000) / 100000;
  pdsMeta->HH = (id3 % 100000) / 1000;
  pdsMeta->ttt = id3 % 1000;
  pdsMeta->ID4 = id4;
  int sign = id4 / 1000000000;
  int mant = (id4 % 1000000000) / 100000;
  int e = (id4 % 100000) / 1000;
  int x = e <= 49 ? e : 50 - e;
  pdsMeta->thresh = (sign ? -1 : 1) * (mant / 10000.0) * pow(10.0, x);
  pdsMeta->I = (id4 % 1000) / 100;
  pdsMeta->S = (id4 % 100) / 10;
  pdsMeta->G = id4 % 10;
  int projHr = (int)GRIB_U16(pds + 28);
  if (projHr != pdsMeta->ttt) {
    printf("Warning: Inconsistant Projections in hours in ReadTDLPSect1 (%ld vs %d)\n", (long)pdsMeta->ttt, projHr);
    projHr = pdsMeta->ttt;
  }
  pdsMeta->project = projHr * 3600 + pds[30] * 60;
  pdsMeta->procNum = pds[31];
  pdsMeta->seqNum = pds[32];
  *DSF = tdlpScale(pds[33]);
  *BSF = tdlpScale(pds[34]);
  if (pds[35] || pds[36] || pds[37]) {
    errSprintf("Error Reserved was not set to 0 in ReadTDLPSect1.\n");
    return -1;
  }
  int lenPL = pds[38];
  if (sectLen - lenPL != 39) {
    errSprintf("Error sectLen(%d) - lenPL(%d) != 39 in ReadTDLPSect1.\n", (int)sectLen, lenPL);
    return -1;
  }
  int n = lenPL < 32 ? lenPL : 32;
  memcpy(pdsMeta->Descriptor, pds + 39, (size_t)n);
  pdsMeta->Descriptor[n] = '\0';
  strTrim(pdsMeta->Descriptor);
  return 0;
}

void TDLP_ElemSurfUnit(const tdlp_pds_st *pds, char **element, char **unitName, char **comment,
                       char **shortLevelName, char **longLevelName) {
  mallocSprintf(element, "%s", pds->Descriptor);
  char *open = *element ? strchr(*element, '(') : nullptr;
  if (open) {
    char *close = strchr(open + 1, ')');
    size_t n = close ? (size_t)(close - open - 1) : strlen(open + 1);
    char u[40];
    if (n >= sizeof u) n = sizeof u - 1;
    memcpy(u, open + 1, n);
    u[n] = '\0';
    if (!strcmp(u, "unofficial id"))
      reallocSprintf(unitName, "[-]");
    else
      reallocSprintf(unitName, "[%s]", u);
    *open = '\0';
    strTrimRight(*element, ' ');
  } else {
    reallocSprintf(unitName, "[-]");
  }
  strReplace(*element, ' ', '-');
  strCompact(*element, '-');
  char num[64];
  snprintf(num, sizeof num, "%09ld-%09ld-%09ld-%ld ", (long)pds->ID1, (long)pds->ID2, (long)pds->ID3, (long)pds->ID4);
  reallocSprintf(comment, "%s%s", num, *unitName);
  snprintf(num, sizeof num, "%09ld", (long)pds->ID2);
  reallocSprintf(shortLevelName, "%s", num);
  reallocSprintf(longLevelName, "%s", num);
}

int TDLP_Inventory(FILE *fp, uint32_t tdlpLen, grib_inventory_st *inv) {
  int c = fgetc(fp);
  if (c == EOF) {
    errSprintf("Ran out of file in PDS (TDLP_Inventory).\n");
    return -1;
  }
  uint8_t sectLen = (uint8_t)c;
  if (tdlpLen < (uint32_t)sectLen + 8) {
    errSprintf("Ran out of data in PDS (TDLP_Inventory)\n");
    return -1;
  }
  uint8_t pds[256];
  pds[0] = sectLen;
  if (sectLen > 0 && fread(pds + 1, 1, (size_t)sectLen - 1, fp) != (size_t)sectLen - 1) {
    errSprintf("Ran out of file.\n");
    return -1;
  }
  if (sectLen < 39) {
    errSprintf("TDLP Section 1 is too small.\n");
    preErrSprintf("Inside TDLP_Inventory\n");
    return -1;
  }
  tdlp_pds_st p;
  memset(&p, 0, sizeof p);
  uint32_t curLoc = 8;
  char f_gds, f_bms;
  int16_t dsf, bsf;
  if (ReadTDLPSect1(pds, tdlpLen, &curLoc, &p, &f_gds, &f_bms, &dsf, &bsf) != 0) {
    preErrSprintf("Inside TDLP_Inventory\n");
    return -1;
  }
  GRIB2InventoryFree(inv);
  TDLP_ElemSurfUnit(&p, &inv->element, &inv->unit_name, &inv->comment, &inv->level_short, &inv->level_long);
  inv->ref_time = p.ref_time;
  inv->valid_time = p.ref_time + p.project;
  inv->fore_sec = p.project;
  return 0;
}

int TDLP_RefTime(FILE *fp, uint32_t tdlpLen, double *refTime) {
  int c = fgetc(fp);
  if (c == EOF) {
    errSprintf("Ran out of file in PDS (TDLP_RefTime).\n");
    return -1;
  }
  uint8_t sectLen = (uint8_t)c;
  if (tdlpLen < (uint32_t)sectLen + 8) {
    errSprintf("Ran out of data in PDS (TDLP_RefTime)\n");
    return -1;
  }
  if (sectLen < 39) {
    errSprintf("TDLP Section 1 is too small.\n");
    return -1;
  }
  uint8_t pds[11];
  if (fread(pds, 1, sizeof pds, fp) != sizeof pds) {
    errSprintf("Ran out of file in PDS (TDLP_RefTime).\n");
    return -1;
  }
  int year = (int)GRIB_U16(pds + 1);
  uint8_t mon = pds[3], day = pds[4], hour = pds[5], min = pds[6];
  uint32_t dateNum = GRIB_U32(pds + 7);
  if ((int64_t)dateNum != (((int64_t)year * 100 + mon) * 100 + day) * 100 + hour) {
    errSprintf("Error Inconsistant Times in TDLP_RefTime.\n");
    return -1;
  }
  if (ParseTime(refTime, year, mon, day, hour, min, 0) != 0) {
    preErrSprintf("Error In call to ParseTime in TDLP_RefTime.\n");
    return -1;
  }
  return 0;
}

// Sign-and-magnitude 3-byte angle in ten-thousandths of a degree.
static double tdlpAngle(const uint8_t *p) {
  int32_t v = (int32_t)(GRIB_U24(p) & 0x7FFFFF);
  return ((p[0] & 0x80) ? -v : v) / 10000.0;
}

// Bit reader bounded by the end of the section.
struct tdlp_bits_st {
  const uint8_t *p, *end;
  uint8_t bit;
  bool over;
};

static uint32_t tdlpRead(tdlp_bits_st *b, int n) {
  if (n == 0) return 0;
  // bytes touched from the current one
  size_t need = (size_t)((8 - b->bit) + n + 7) / 8;
  if (b->over || b->p + need > b->end) {
    b->over = true;
    return 0;
  }
  uint32_t v = 0;
  size_t used;
  memBitRead(&v, sizeof v, b->p, (size_t)n, &b->bit, &used);
  b->p += used;
  return v;
}

int ReadTDLPRecord(FILE *fp, double **TDLP_Data, uint32_t *tdlp_DataLen, grib_meta_st *meta,
                   grib_sections_st *IS, const uint32_t sect0[4], uint32_t tdlpLen, double majEarth,
                   double minEarth) {
  size_t words = ((size_t)tdlpLen + 3) / 4;
  if (IS_GrowPacked(IS, words)) {
    errSprintf("Out of memory for a record of %ld bytes\n", (long)tdlpLen);
    return -1;
  }
  uint8_t *c = (uint8_t *)IS->packed;
  memset(c + words * 4 - 4, 0, 4);
  memcpy(c, sect0, 8);
  if (fread(c + 8, 1, tdlpLen - 8, fp) != tdlpLen - 8) {
    errSprintf("Ran out of file\n");
    return -1;
  }
  uint32_t curLoc = 8;
  char f_gds, f_bms;
  int16_t DSF, BSF;
  meta->grib_version = -1;
  if (ReadTDLPSect1(c + 8, tdlpLen, &curLoc, &meta->pds_tdlp, &f_gds, &f_bms, &DSF, &BSF) != 0) {
    preErrSprintf("Inside ReadTDLPRecord\n");
    return -1;
  }
  free(meta->element);
  free(meta->unit_name);
  free(meta->comment);
  free(meta->level_short);
  free(meta->level_long);
  meta->element = meta->unit_name = meta->comment = meta->level_short = meta->level_long = nullptr;
  TDLP_ElemSurfUnit(&meta->pds_tdlp, &meta->element, &meta->unit_name, &meta->comment, &meta->level_short,
                    &meta->level_long);
  meta->center = 7;
  meta->subcenter = 14;
  Clock_Print(meta->ref_time_text, 20, "%Y%m%d%H%M", meta->pds_tdlp.ref_time, 0);
  Clock_Print(meta->valid_time_text, 20, "%Y%m%d%H%M", meta->pds_tdlp.ref_time + meta->pds_tdlp.project, 0);
  meta->delta_sec = meta->pds_tdlp.project;
  if (!f_gds) {
    errSprintf("Don't know how to handle vector data yet.\n");
    return -2;
  }
  if ((uint64_t)curLoc + 28 > tdlpLen || (uint64_t)curLoc + c[curLoc] > tdlpLen || c[curLoc] < 28) {
    errSprintf("Ran out of data in GDS (TDLP Section 2)\n");
    preErrSprintf("Inside ReadTDLPRecord\n");
    return -2;
  }
  const uint8_t *g = c + curLoc;
  curLoc += g[0];
  grib_gds_st *gds = &meta->gds;
  memset(gds, 0, sizeof *gds);
  gds->nx = GRIB_U16(g + 2);
  gds->ny = GRIB_U16(g + 4);
  uint64_t numPts = (uint64_t)gds->nx * gds->ny;
  gds->num_pts = (uint32_t)numPts;
  gds->lat1 = tdlpAngle(g + 6);
  gds->lon1 = 360 - tdlpAngle(g + 9);
  if (gds->lon1 < 0) gds->lon1 += 360;
  if (gds->lon1 >= 360) gds->lon1 -= 360;
  gds->orient_lon = 360 - tdlpAngle(g + 12);
  if (gds->orient_lon < 0) gds->orient_lon += 360;
  if (gds->orient_lon >= 360) gds->orient_lon -= 360;
  gds->dx = gds->dy = (int32_t)GRIB_U32(g + 15) / 1000.0;
  gds->mesh_lat = tdlpAngle(g + 19);
  gds->scan = 64;
  gds->is_sphere = 1;
  gds->maj_earth = gds->min_earth = 6371.2;
  for (int i = 22; i < 28; i++) {
    if (g[i]) {
      errSprintf("Error Reserved was not set to 0 in ReadTDLPSect2.\n");
      preErrSprintf("Inside ReadTDLPRecord\n");
      return -2;
    }
  }
  switch (g[1]) {
    case 3:
      gds->proj_type = 30;
      gds->scale_lat1 = gds->scale_lat2 = gds->mesh_lat;
      break;
    case 7: gds->proj_type = 10; break;
    case 5:
      gds->proj_type = 20;
      gds->scale_lat1 = gds->scale_lat2 = 90;
      break;
    default:
      errSprintf("Grid projection number is %d\n", g[1]);
      preErrSprintf("Inside ReadTDLPRecord\n");
      return -2;
  }
  if (majEarth > 6300 && majEarth < 6400) {
    if (minEarth > 6300 && minEarth < 6400) {
      gds->maj_earth = majEarth;
      gds->min_earth = minEarth;
      gds->is_sphere = majEarth == minEarth;
    } else {
      gds->maj_earth = gds->min_earth = majEarth;
    }
  }
  if (numPts == 0 || numPts > GRIB_MAX_POINTS) {
    errSprintf("Grid of %ld x %ld points is empty or too large\n", (long)gds->nx, (long)gds->ny);
    preErrSprintf("Inside ReadTDLPRecord\n");
    return -2;
  }
  if (*tdlp_DataLen < numPts) {
    double *d = (double *)realloc(*TDLP_Data, (size_t)numPts * sizeof(double));
    if (!d) {
      errSprintf("Out of memory for a grid of %ld points\n", (long)numPts);
      return -2;
    }
    *TDLP_Data = d;
    *tdlp_DataLen = (uint32_t)numPts;
  }
  if (f_bms) return -1;
  auto fail4 = [&](void) {
    preErrSprintf("Inside ReadTDLPRecord\n");
    return -4;
  };
  if ((uint64_t)curLoc + 8 > tdlpLen || (uint64_t)curLoc + GRIB_U24(c + curLoc) > tdlpLen) {
    errSprintf("Ran out of data in BDS (TDLP Section 4)\n");
    return fail4();
  }
  const uint8_t *s4 = c + curLoc;
  uint32_t secLen = GRIB_U24(s4);
  uint8_t flag = s4[3];
  if ((flag & 1) && !(flag & 2)) {
    errSprintf("Secondary missing value without a primary!\n");
    return fail4();
  }
  if (!(flag & 8)) {
    errSprintf("Simple pack is not supported at this time.\n");
    return fail4();
  }
  bool second = (flag & 4) != 0;
  meta->grid_attrib.pack_type = second ? 3 : 2;
  uint32_t numPacked = GRIB_U32(s4 + 4);
  if (!(flag & 16) && numPacked != numPts) {
    errSprintf("Number packed %d != number of points %d\n", (int)numPacked, (int)numPts);
    return fail4();
  }
  uint32_t at = 8;
  double missPri = 0, missSec = 0;
  if (flag & 2) {
    if (secLen < at + 4) {
      errSprintf("Ran out of data in BDS (TDLP Section 4)\n");
      return fail4();
    }
    missPri = (int32_t)GRIB_U32(s4 + at) / 10000.0;
    at += 4;
  }
  if (flag & 1) {
    if (secLen < at + 4) {
      errSprintf("Ran out of data in BDS (TDLP Section 4)\n");
      return fail4();
    }
    missSec = (int32_t)GRIB_U32(s4 + at) / 10000.0;
    at += 4;
  }
  if (secLen < at) {
    errSprintf("Ran out of data in BDS (TDLP Section 4)\n");
    return fail4();
  }
  tdlp_bits_st b = {s4 + at, s4 + secLen, 8, false};
  int32_t firstVal = 0, firstDiff = 0;
  if (second) {
    uint32_t sg = tdlpRead(&b, 1);
    firstVal = (int32_t)tdlpRead(&b, 31);
    if (sg) firstVal = -firstVal;
    int w = (int)tdlpRead(&b, 5);
    sg = tdlpRead(&b, 1);
    firstDiff = (int32_t)tdlpRead(&b, w);
    if (sg) firstDiff = -firstDiff;
  }
  int w = (int)tdlpRead(&b, 5);
  uint32_t sg = tdlpRead(&b, 1);
  int32_t overallMin = (int32_t)tdlpRead(&b, w);
  if (sg) overallMin = -overallMin;
  uint32_t numGroup = tdlpRead(&b, 16);
  int wMin = (int)tdlpRead(&b, 5), wBit = (int)tdlpRead(&b, 5), wNum = (int)tdlpRead(&b, 5);
  if (b.over || wBit > 8) {
    errSprintf("Group descriptions of %ld groups run past the data section\n", (long)numGroup);
    return fail4();
  }
  // group descriptions must fit in the section before anything is allocated for them
  uint64_t descBits = (uint64_t)numGroup * (uint64_t)(wMin + wBit + wNum);
  if (descBits / 8 > (uint64_t)(b.end - b.p)) {
    errSprintf("Group descriptions of %ld groups run past the data section\n", (long)numGroup);
    return fail4();
  }
  struct grp_st {
    uint32_t min, bits, num;
  };
  grp_st *grp = (grp_st *)calloc(numGroup ? numGroup : 1, sizeof *grp);
  if (!grp) {
    errSprintf("Out of memory for %ld groups\n", (long)numGroup);
    return fail4();
  }
  for (uint32_t i = 0; i < numGroup; i++) grp[i].min = tdlpRead(&b, wMin);
  for (uint32_t i = 0; i < numGroup; i++) grp[i].bits = tdlpRead(&b, wBit);
  for (uint32_t i = 0; i < numGroup; i++) grp[i].num = tdlpRead(&b, wNum);
  uint64_t total = 0, valBits = 0;
  bool bad = false;
  for (uint32_t i = 0; i < numGroup; i++) {
    total += grp[i].num;
    if (grp[i].bits > 31) bad = true;
    valBits += (uint64_t)grp[i].num * grp[i].bits;
  }
  if (b.over || bad) {
    free(grp);
    errSprintf("Group widths above 31 bits or descriptions past the data section\n");
    return fail4();
  }
  if (total != numPacked) {
    free(grp);
    errSprintf("Number packed %d != number of values in groups %d\n", (int)numPacked, (int)total);
    return fail4();
  }
  uint64_t offBytes = (uint64_t)(b.p - s4) + (b.bit != 8 ? 1 : 0);
  uint64_t needBytes = (uint64_t)(b.p - s4) + ((8 - b.bit) + valBits + 7) / 8;
  if (needBytes > secLen) {
    free(grp);
    errSprintf("# bytes in groups %ld (%ld + %ld / 8) > sectLen %ld\n", (long)needBytes, (long)offBytes,
               (long)valBits, (long)secLen);
    return fail4();
  }
  meta->grid_attrib.f_miss = (flag & 1) ? 2 : (flag & 2) ? 1 : 0;
  meta->grid_attrib.miss_pri = missPri;
  meta->grid_attrib.miss_sec = missSec;
  meta->grid_attrib.dsf = DSF;
  meta->grid_attrib.esf = BSF;
  meta->grid_attrib.field_type = 0;
  meta->grid_attrib.has_min_max = 0;
  double scale = pow(10.0, -DSF) * pow(2.0, -BSF);
  double *grid = *TDLP_Data;
  uint32_t nx = gds->nx;
  uint64_t k = 0, good = 0;
  double prev = 0, d = firstDiff;
  for (uint32_t gi = 0; gi < numGroup; gi++) {
    uint32_t bw = grp[gi].bits;
    uint32_t allOnes = bw ? (uint32_t)((1ull << bw) - 1) : 0;
    for (uint32_t j = 0; j < grp[gi].num; j++, k++) {
      uint32_t r = tdlpRead(&b, (int)bw);
      int miss = 0;
      if (flag & 1) {
        if (bw > 0 && r == allOnes) miss = 1;
        else if (bw > 0 && r == allOnes - 1) miss = 2;
        else if (bw == 0) miss = 1;
      } else if (flag & 2) {
        if (bw == 0 ? grp[gi].min == 0 : r == allOnes) miss = 1;
      }
      double v;
      if (miss) {
        v = miss == 1 ? missPri : missSec;
      } else if (!second) {
        v = ((double)r + overallMin + grp[gi].min) * scale;
      } else {
        if (good == 0) {
          v = firstVal * scale;
        } else if (good == 1) {
          v = ((double)firstVal + firstDiff) * scale;
        } else {
          d = d + (double)r + overallMin + grp[gi].min;
          v = prev + d * scale;
        }
        prev = v;
      }
      if (!miss) {
        if (!meta->grid_attrib.has_min_max) {
          meta->grid_attrib.min_val = meta->grid_attrib.max_val = v;
          meta->grid_attrib.has_min_max = 1;
        } else {
          if (v < meta->grid_attrib.min_val) meta->grid_attrib.min_val = v;
          if (v > meta->grid_attrib.max_val) meta->grid_attrib.max_val = v;
        }
        good++;
      }
      if (k >= numPts) continue;  // values past the grid are not stored
      uint64_t row = k / nx, col = k - row * nx;
      if (row % 2 == 1) col = nx - 1 - col;
      grid[row * nx + col] = v;
    }
  }
  free(grp);
  // a record of fewer values than points leaves the rest missing, not as the buffer held them
  for (; k < numPts; k++) {
    uint64_t row = k / nx, col = k - row * nx;
    if (row % 2 == 1) col = nx - 1 - col;
    grid[row * nx + col] = (flag & 3) ? missPri : 9999;
  }
  meta->grid_attrib.num_miss = (int32_t)(k - good);
  meta->grid_attrib.ref_val = (float)(overallMin * scale);
  curLoc += secLen;
  if ((uint64_t)curLoc + 4 > tdlpLen || memcmp(c + curLoc, "7777", 4) != 0) {
    errSprintf("Did not find the end of the message.\n");
    return -5;
  }
  long skip = (long)(8 * (((uint64_t)tdlpLen + 7) / 8) - tdlpLen + 4);
  uint8_t junk[16];
  if (fread(junk, 1, (size_t)skip, fp) != (size_t)skip) {
    errSprintf("Ran out of file\n");
    return -1;
  }
  return 0;
}
