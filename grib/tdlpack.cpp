// TDLPACK gridded records: section 1 decoding, names and the inventory entry.
#include "grib/tdlpack.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "grib/clock.h"
#include "grib/metaprint.h"
#include "grib/myerror.h"
#include "grib/myutil.h"
#include "grib/tendian.h"

// Sign and magnitude, not two's complement: byte 131 gives -3. tdlpScaleByte is the inverse used
// when writing.
static int16_t tdlpScale(uint8_t b) { return b > 128 ? (int16_t)-(b - 128) : (int16_t)b; }

// Decodes section 1 starting at its length byte pds[0]. *curLoc moves past the section before the
// contents are checked, and pdsMeta is filled field by field, so after a failure both may already
// have changed and must not be used.
int ReadTDLPSect1(const uint8_t *pds, uint32_t gribLen, uint32_t *curLoc, tdlp_pds_st *pdsMeta, char *f_gds,
                  char *f_bms, int16_t *DSF, int16_t *BSF) {
  int8_t sectLen = (int8_t)pds[0];
  // The sum is formed in 64 bits so that a *curLoc near the 32-bit limit can not wrap and pass the
  // test.
  if ((uint64_t)*curLoc + (uint8_t)pds[0] > gribLen) {
    errSprintf("Ran out of data in PDS (TDLP Section 1)\n");
    return GRIB_E_FAIL;
  }
  *curLoc += (uint8_t)pds[0];
  // sectLen is signed, so a length byte of 128 or more turns negative and is rejected here as
  // well. What passes is 39 to 127, which covers the fixed bytes read below.
  if (sectLen <= 38) {
    errSprintf("TDLP Section 1 is too small.\n");
    return GRIB_E_FAIL;
  }
  *f_gds = pds[1] & 1;
  *f_bms = (pds[1] & 2) ? 1 : 0;
  int year = (int)GRIB_U16(pds + 2);
  uint8_t mon = pds[4], day = pds[5], hour = pds[6], min = pds[7];
  uint32_t dateNum = GRIB_U32(pds + 8);
  // The date is stored twice, as separate fields and as one YYYYMMDDHH number, and the two must
  // agree: 2024, 3, 5, 12 must match 2024030512. The 64-bit product leaves room for any 16-bit
  // year.
  if ((int64_t)dateNum != (((int64_t)year * 100 + mon) * 100 + day) * 100 + hour) {
    errSprintf("Error Inconsistant Times in ReadTDLPSect1.\n");
    return GRIB_E_FAIL;
  }
  if (ParseTime(&pdsMeta->ref_time, year, mon, day, hour, min, 0) != 0) {
    preErrSprintf("Error In call to ParseTime in ReadTDLPSect1.\n");
    return GRIB_E_FAIL;
  }
  // The four ID words are decimal numbers whose digit groups are the fields, so they are taken
  // apart by division and remainder and not by bit masks.
  int32_t id1 = (int32_t)GRIB_U32(pds + 12), id2 = (int32_t)GRIB_U32(pds + 16);
  int32_t id3 = (int32_t)GRIB_U32(pds + 20), id4 = (int32_t)GRIB_U32(pds + 24);
  pdsMeta->ID1 = id1;
  // An ID1 of 2201079 splits into CCC 2, FFF 201, B 0 and DD 79.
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
  // ID4 holds, from the left, one sign digit, four mantissa digits, two exponent digits and then
  // I, S and G. 250002000 has sign 0, mantissa 2500 and exponent 2, so the threshold is 0.25 * 100
  // = 25.
  int sign = id4 / 1000000000;
  int mant = (id4 % 1000000000) / 100000;
  int e = (id4 % 100000) / 1000;
  // Exponents 0 to 49 stand for themselves and larger ones are negative: 51 means -1.
  int x = e <= 49 ? e : 50 - e;
  pdsMeta->thresh = (sign ? -1 : 1) * (mant / 10000.0) * pow(10.0, x);
  pdsMeta->I = (id4 % 1000) / 100;
  pdsMeta->S = (id4 % 100) / 10;
  pdsMeta->G = id4 % 10;
  // The hours are stored a second time outside ID3. A disagreement is not an error: a warning is
  // printed and the value from ID3 wins.
  int projHr = (int)GRIB_U16(pds + 28);
  if (projHr != pdsMeta->ttt) {
    printf("Warning: Inconsistant Projections in hours in ReadTDLPSect1 (%ld vs %d)\n", (long)pdsMeta->ttt, projHr);
    projHr = pdsMeta->ttt;
  }
  // Hours and the separate minutes byte are joined into seconds, the unit in which callers add the
  // projection to ref_time.
  pdsMeta->project = projHr * 3600 + pds[30] * 60;
  pdsMeta->procNum = pds[31];
  pdsMeta->seqNum = pds[32];
  *DSF = tdlpScale(pds[33]);
  *BSF = tdlpScale(pds[34]);
  if (pds[35] || pds[36] || pds[37]) {
    errSprintf("Error Reserved was not set to 0 in ReadTDLPSect1.\n");
    return GRIB_E_FAIL;
  }
  int lenPL = pds[38];
  // 39 fixed bytes plus the text must make up the whole section. This also keeps the copy below
  // inside the section, since its length is lenPL or less.
  if (sectLen - lenPL != 39) {
    errSprintf("Error sectLen(%d) - lenPL(%d) != 39 in ReadTDLPSect1.\n", (int)sectLen, lenPL);
    return GRIB_E_FAIL;
  }
  // A text longer than 32 bytes is cut, not refused.
  int n = lenPL < 32 ? lenPL : 32;
  memcpy(pdsMeta->Descriptor, pds + 39, (size_t)n);
  pdsMeta->Descriptor[n] = '\0';
  strTrim(pdsMeta->Descriptor);
  return 0;
}

// Splits the plain text into a name and a unit: "MAX TEMP (F)" gives element "MAX-TEMP" and unit
// "[F]". The comment gets the four ID words and the unit, and both level names get ID2. *element
// is overwritten without being freed, so callers release old strings first.
void TDLP_ElemSurfUnit(const tdlp_pds_st *pds, char **element, char **unitName, char **comment,
                       char **shortLevelName, char **longLevelName) {
  mallocSprintf(element, "%s", pds->Descriptor);
  char *open = *element ? strchr(*element, '(') : nullptr;
  if (open) {
    char *close = strchr(open + 1, ')');
    // Without a closing parenthesis everything after the opening one counts as the unit.
    size_t n = close ? (size_t)(close - open - 1) : strlen(open + 1);
    char u[40];
    if (n >= sizeof u) n = sizeof u - 1;
    memcpy(u, open + 1, n);
    u[n] = '\0';
    // This text in parentheses is a remark and not a unit, so it gives the same "[-]" as a text
    // without parentheses.
    if (!strcmp(u, "unofficial id"))
      reallocSprintf(unitName, "[-]");
    else
      reallocSprintf(unitName, "[%s]", u);
    *open = '\0';
    // Cutting at the parenthesis leaves the blank before it, which the replacement below would
    // turn into a trailing '-'.
    strTrimRight(*element, ' ');
  } else {
    reallocSprintf(unitName, "[-]");
  }
  strReplace(*element, ' ', '-');
  // Several blanks in a row have become several '-' by now; this makes them one, so "A  B" ends as
  // "A-B".
  strCompact(*element, '-');
  char num[64];
  snprintf(num, sizeof num, "%09ld-%09ld-%09ld-%ld ", (long)pds->ID1, (long)pds->ID2, (long)pds->ID3, (long)pds->ID4);
  reallocSprintf(comment, "%s%s", num, *unitName);
  // ID2 serves as the level name because it is the word that holds V, LLLL and UUUU.
  snprintf(num, sizeof num, "%09ld", (long)pds->ID2);
  reallocSprintf(shortLevelName, "%s", num);
  reallocSprintf(longLevelName, "%s", num);
}

// Builds an inventory entry from section 1 alone. The stream must stand just after the 8 bytes of
// section 0, and on success it is left at the end of section 1, so reaching the next record is up
// to the caller.
int TDLP_Inventory(FILE *fp, uint32_t tdlpLen, grib_inventory_st *inv) {
  int c = fgetc(fp);
  if (c == EOF) {
    errSprintf("Ran out of file in PDS (TDLP_Inventory).\n");
    return GRIB_E_FAIL;
  }
  uint8_t sectLen = (uint8_t)c;
  // tdlpLen counts the whole record, including the 8 bytes of section 0 that were read before the
  // call.
  if (tdlpLen < (uint32_t)sectLen + 8) {
    errSprintf("Ran out of data in PDS (TDLP_Inventory)\n");
    return GRIB_E_FAIL;
  }
  // The length is a single byte, so 256 bytes hold any section 1.
  uint8_t pds[256];
  pds[0] = sectLen;
  // The length byte is already consumed, hence one byte less. The test for 0 keeps the unsigned
  // subtraction from wrapping to a huge count.
  if (sectLen > 0 && fread(pds + 1, 1, (size_t)sectLen - 1, fp) != (size_t)sectLen - 1) {
    errSprintf("Ran out of file.\n");
    return GRIB_E_FAIL;
  }
  // ReadTDLPSect1 looks at bytes up to pds[38], so a shorter section must be stopped before the
  // call.
  if (sectLen < 39) {
    errSprintf("TDLP Section 1 is too small.\n");
    preErrSprintf("Inside TDLP_Inventory\n");
    return GRIB_E_FAIL;
  }
  tdlp_pds_st p;
  memset(&p, 0, sizeof p);
  uint32_t curLoc = 8;
  char f_gds, f_bms;
  int16_t dsf, bsf;
  if (ReadTDLPSect1(pds, tdlpLen, &curLoc, &p, &f_gds, &f_bms, &dsf, &bsf) != 0) {
    preErrSprintf("Inside TDLP_Inventory\n");
    return GRIB_E_FAIL;
  }
  // The old entry is released only once decoding has succeeded, so the failures above leave inv as
  // it was.
  GRIB2InventoryFree(inv);
  TDLP_ElemSurfUnit(&p, &inv->element, &inv->unit_name, &inv->comment, &inv->level_short, &inv->level_long);
  inv->ref_time = p.ref_time;
  inv->valid_time = p.ref_time + p.project;
  inv->fore_sec = p.project;
  return 0;
}

// Reads just the first 12 bytes of section 1, enough for the reference time, and leaves the stream
// there. Like TDLP_Inventory it expects the stream right after section 0.
int TDLP_RefTime(FILE *fp, uint32_t tdlpLen, double *refTime) {
  int c = fgetc(fp);
  if (c == EOF) {
    errSprintf("Ran out of file in PDS (TDLP_RefTime).\n");
    return GRIB_E_FAIL;
  }
  uint8_t sectLen = (uint8_t)c;
  if (tdlpLen < (uint32_t)sectLen + 8) {
    errSprintf("Ran out of data in PDS (TDLP_RefTime)\n");
    return GRIB_E_FAIL;
  }
  if (sectLen < 39) {
    errSprintf("TDLP Section 1 is too small.\n");
    return GRIB_E_FAIL;
  }
  uint8_t pds[11];
  if (fread(pds, 1, sizeof pds, fp) != sizeof pds) {
    errSprintf("Ran out of file in PDS (TDLP_RefTime).\n");
    return GRIB_E_FAIL;
  }
  // The length byte is not in this buffer, so each offset is one less than the offset of the same
  // field in ReadTDLPSect1.
  int year = (int)GRIB_U16(pds + 1);
  uint8_t mon = pds[3], day = pds[4], hour = pds[5], min = pds[6];
  uint32_t dateNum = GRIB_U32(pds + 7);
  // The same cross-check of the two stored dates as in ReadTDLPSect1.
  if ((int64_t)dateNum != (((int64_t)year * 100 + mon) * 100 + day) * 100 + hour) {
    errSprintf("Error Inconsistant Times in TDLP_RefTime.\n");
    return GRIB_E_FAIL;
  }
  if (ParseTime(refTime, year, mon, day, hour, min, 0) != 0) {
    preErrSprintf("Error In call to ParseTime in TDLP_RefTime.\n");
    return GRIB_E_FAIL;
  }
  return 0;
}

// Sign-and-magnitude 3-byte angle in ten-thousandths of a degree.
static double tdlpAngle(const uint8_t *p) {
  // Bytes 81 86 A0 hold the sign bit and magnitude 100000, which is -10 degrees.
  int32_t v = (int32_t)(GRIB_U24(p) & 0x7FFFFF);
  return ((p[0] & 0x80) ? -v : v) / 10000.0;
}

// Bit reader bounded by the end of the section.
struct tdlp_bits_st {
  // p is the current byte and end is one past the last readable one. bit counts the bits still
  // unread in *p, 8 for a fresh byte. over stays set once a read has asked for too much.
  const uint8_t *p, *end;
  uint8_t bit;
  bool over;
};

// Returns the next n bits as an unsigned number. A read past the end gives 0, and so does every
// later read that asks for bits, so callers can do a batch of reads and test over once. The
// callers here keep n at 31 or less.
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

// Loads a whole record and unpacks it into *TDLP_Data as rows from west to east, with section 0
// already read by the caller and handed over in sect0. The sections are decoded in stored order,
// with curLoc moving from one to the next, and the return code tells which stage failed. meta and
// the data buffer may be partly updated on failure. On success the stream stands after the
// record's trailing padding.
int ReadTDLPRecord(FILE *fp, double **TDLP_Data, uint32_t *tdlp_DataLen, grib_meta_st *meta,
                   grib_sections_st *IS, const uint32_t sect0[4], uint32_t tdlpLen, double majEarth,
                   double minEarth) {
  size_t words = ((size_t)tdlpLen + 3) / 4;
  if (IS_GrowPacked(IS, words)) {
    errSprintf("Out of memory for a record of %ld bytes\n", (long)tdlpLen);
    return GRIB_E_REC_READ;
  }
  uint8_t *c = (uint8_t *)IS->packed;
  // Clears the last word before the record is copied in, so the up to 3 bytes between tdlpLen and
  // the word boundary are zero and not left from an earlier record.
  memset(c + words * 4 - 4, 0, 4);
  memcpy(c, sect0, 8);
  if (fread(c + 8, 1, tdlpLen - 8, fp) != tdlpLen - 8) {
    errSprintf("Ran out of file\n");
    return GRIB_E_REC_READ;
  }
  uint32_t curLoc = 8;
  char f_gds, f_bms;
  int16_t DSF, BSF;
  meta->grib_version = -1;
  if (ReadTDLPSect1(c + 8, tdlpLen, &curLoc, &meta->pds_tdlp, &f_gds, &f_bms, &DSF, &BSF) != 0) {
    preErrSprintf("Inside ReadTDLPRecord\n");
    return GRIB_E_REC_READ;
  }
  // TDLP_ElemSurfUnit stores new strings over these pointers, so the old ones are released first.
  // They are nulled because that function hands four of them to reallocSprintf.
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
  // Without a grid definition there is no shape to unpack into. The product metadata is already
  // filled at this point.
  if (!f_gds) {
    errSprintf("Don't know how to handle vector data yet.\n");
    return GRIB_E_REC_GDS;
  }
  // The order of the tests matters: the first one proves that 28 bytes are present before
  // c[curLoc] is read as the section length.
  if ((uint64_t)curLoc + 28 > tdlpLen || (uint64_t)curLoc + c[curLoc] > tdlpLen || c[curLoc] < 28) {
    errSprintf("Ran out of data in GDS (TDLP Section 2)\n");
    preErrSprintf("Inside ReadTDLPRecord\n");
    return GRIB_E_REC_GDS;
  }
  const uint8_t *g = c + curLoc;
  curLoc += g[0];
  grib_gds_st *gds = &meta->gds;
  memset(gds, 0, sizeof *gds);
  gds->nx = GRIB_U16(g + 2);
  gds->ny = GRIB_U16(g + 4);
  // Both sides are 16-bit numbers, so the product also fits the 32 bits of num_pts.
  uint64_t numPts = (uint64_t)gds->nx * gds->ny;
  gds->num_pts = (uint32_t)numPts;
  gds->lat1 = tdlpAngle(g + 6);
  // Longitudes are stored as degrees west and kept here as degrees east in [0, 360): 95 west
  // becomes 265, and 0 becomes 360 and then 0.
  gds->lon1 = 360 - tdlpAngle(g + 9);
  if (gds->lon1 < 0) gds->lon1 += 360;
  if (gds->lon1 >= 360) gds->lon1 -= 360;
  gds->orient_lon = 360 - tdlpAngle(g + 12);
  if (gds->orient_lon < 0) gds->orient_lon += 360;
  if (gds->orient_lon >= 360) gds->orient_lon -= 360;
  // The grid length is stored in thousandths, and one value serves both directions.
  gds->dx = gds->dy = (int32_t)GRIB_U32(g + 15) / 1000.0;
  gds->mesh_lat = tdlpAngle(g + 19);
  // The unpacking loop below turns every second row back, so the result is in plain stored order,
  // which is mode 64 without the bit for alternating rows.
  gds->scan = 64;
  gds->is_sphere = 1;
  gds->maj_earth = gds->min_earth = 6371.2;
  for (int i = 22; i < 28; i++) {
    if (g[i]) {
      errSprintf("Error Reserved was not set to 0 in ReadTDLPSect2.\n");
      preErrSprintf("Inside ReadTDLPRecord\n");
      return GRIB_E_REC_GDS;
    }
  }
  // Translates the record's projection number into proj_type. WriteTDLPRecord has the reverse
  // table, and a new projection needs an entry in both.
  switch (g[1]) {
    case 3:
      gds->proj_type = 30;
      // The record carries a single latitude, so it fills both scale latitudes.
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
      return GRIB_E_REC_GDS;
  }
  // The caller's radii replace the default when they lie between 6300 and 6400. A usable major
  // radius with an unusable minor one gives a sphere of the major radius.
  if (majEarth > 6300 && majEarth < 6400) {
    if (minEarth > 6300 && minEarth < 6400) {
      gds->maj_earth = majEarth;
      gds->min_earth = minEarth;
      gds->is_sphere = majEarth == minEarth;
    } else {
      gds->maj_earth = gds->min_earth = majEarth;
    }
  }
  // Rejecting an empty grid here also protects the divisions by nx further down, and the upper
  // limit bounds the allocation that follows.
  if (numPts == 0 || numPts > GRIB_MAX_POINTS) {
    errSprintf("Grid of %ld x %ld points is empty or too large\n", (long)gds->nx, (long)gds->ny);
    preErrSprintf("Inside ReadTDLPRecord\n");
    return GRIB_E_REC_GDS;
  }
  // The buffer grows but does not shrink, so it can be reused from record to record. The result
  // goes to d first, so a failed realloc leaves the caller's buffer and its size valid.
  if (*tdlp_DataLen < numPts) {
    double *d = (double *)realloc(*TDLP_Data, (size_t)numPts * sizeof(double));
    if (!d) {
      errSprintf("Out of memory for a grid of %ld points\n", (long)numPts);
      return GRIB_E_REC_GDS;
    }
    *TDLP_Data = d;
    *tdlp_DataLen = (uint32_t)numPts;
  }
  // A record with a bit map is not unpacked, so below this line curLoc points at section 4.
  if (f_bms) return GRIB_E_REC_READ;
  auto fail4 = [&](void) {
    preErrSprintf("Inside ReadTDLPRecord\n");
    return GRIB_E_REC_BDS;
  };
  // Eight bytes must be present before the 3-byte section length is read, and the declared length
  // must then fit the record too.
  if ((uint64_t)curLoc + 8 > tdlpLen || (uint64_t)curLoc + GRIB_U24(c + curLoc) > tdlpLen) {
    errSprintf("Ran out of data in BDS (TDLP Section 4)\n");
    return fail4();
  }
  const uint8_t *s4 = c + curLoc;
  uint32_t secLen = GRIB_U24(s4);
  uint8_t flag = s4[3];
  // In the flag byte, 1 means a secondary missing value, 2 a primary one, 4 second-order
  // differences, 8 packing in groups, and 16 that the count of values may differ from the grid.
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
  // The fixed head is 3 bytes of length, the flag byte and 4 bytes of count. Missing values follow
  // when flagged, each a signed number of ten-thousandths.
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
  // A section with no missing values skips both tests above, so a declared length under 8 is
  // caught here, before it becomes the end of the bit reader.
  if (secLen < at) {
    errSprintf("Ran out of data in BDS (TDLP Section 4)\n");
    return fail4();
  }
  tdlp_bits_st b = {s4 + at, s4 + secLen, 8, false};
  int32_t firstVal = 0, firstDiff = 0;
  if (second) {
    // The second-order header is a sign bit, 31 bits of first value, a 5-bit width, a sign bit and
    // the first difference in that width.
    uint32_t sg = tdlpRead(&b, 1);
    firstVal = (int32_t)tdlpRead(&b, 31);
    if (sg) firstVal = -firstVal;
    int w = (int)tdlpRead(&b, 5);
    sg = tdlpRead(&b, 1);
    firstDiff = (int32_t)tdlpRead(&b, w);
    if (sg) firstDiff = -firstDiff;
  }
  // Every packed value has the overall minimum taken out. After it come the group count and the
  // widths of the three group tables: minimum, bit width and number of values.
  int w = (int)tdlpRead(&b, 5);
  uint32_t sg = tdlpRead(&b, 1);
  int32_t overallMin = (int32_t)tdlpRead(&b, w);
  if (sg) overallMin = -overallMin;
  uint32_t numGroup = tdlpRead(&b, 16);
  int wMin = (int)tdlpRead(&b, 5), wBit = (int)tdlpRead(&b, 5), wNum = (int)tdlpRead(&b, 5);
  // One test covers the whole header, because over stays set after the first read past the end.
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
  // Asking for at least one element keeps a group count of 0 from looking like a failed
  // allocation, as calloc may return null for size 0.
  grp_st *grp = (grp_st *)calloc(numGroup ? numGroup : 1, sizeof *grp);
  if (!grp) {
    errSprintf("Out of memory for %ld groups\n", (long)numGroup);
    return fail4();
  }
  // The tables are stored one after the other, all minima, then all widths, then all counts, so
  // they need three passes.
  for (uint32_t i = 0; i < numGroup; i++) grp[i].min = tdlpRead(&b, wMin);
  for (uint32_t i = 0; i < numGroup; i++) grp[i].bits = tdlpRead(&b, wBit);
  for (uint32_t i = 0; i < numGroup; i++) grp[i].num = tdlpRead(&b, wNum);
  uint64_t total = 0, valBits = 0;
  bool bad = false;
  for (uint32_t i = 0; i < numGroup; i++) {
    total += grp[i].num;
    // Wider values would exceed what the bit reader is asked for elsewhere and what the writer
    // produces.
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
  // Counts the bytes up to the last value bit, including the part already used of the current
  // byte. Passing this test is why the value loop below need not look at b.over.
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
  // Undoes the scaling of WriteTDLPRecord: with DSF 1 and BSF 0, a stored 725 becomes 72.5.
  double scale = pow(10.0, -DSF) * pow(2.0, -BSF);
  double *grid = *TDLP_Data;
  uint32_t nx = gds->nx;
  // k counts the positions in the stream, missing ones included, while good counts real values and
  // so decides which step of the difference chain applies.
  uint64_t k = 0, good = 0;
  double prev = 0, d = firstDiff;
  for (uint32_t gi = 0; gi < numGroup; gi++) {
    uint32_t bw = grp[gi].bits;
    // For a width of 8 the primary code is 255 and the secondary code 254.
    uint32_t allOnes = bw ? (uint32_t)((1ull << bw) - 1) : 0;
    for (uint32_t j = 0; j < grp[gi].num; j++, k++) {
      uint32_t r = tdlpRead(&b, (int)bw);
      int miss = 0;
      if (flag & 1) {
        // A group of width 0 stores no bits. When a secondary value is in use, such a group
        // consists entirely of primary missing points.
        if (bw > 0 && r == allOnes) miss = 1;
        else if (bw > 0 && r == allOnes - 1) miss = 2;
        else if (bw == 0) miss = 1;
      } else if (flag & 2) {
        // With a primary value alone, a group of width 0 can be missing or constant. A group
        // minimum of 0 marks it as missing, and any other minimum is a constant value.
        if (bw == 0 ? grp[gi].min == 0 : r == allOnes) miss = 1;
      }
      double v;
      if (miss) {
        v = miss == 1 ? missPri : missSec;
      } else if (!second) {
        v = ((double)r + overallMin + grp[gi].min) * scale;
      } else {
        // The first two real values come from the header. Their slots in the stream have been read
        // to keep the position but are ignored.
        if (good == 0) {
          v = firstVal * scale;
        } else if (good == 1) {
          v = ((double)firstVal + firstDiff) * scale;
        } else {
          // d is the running first difference, unscaled, while prev is already scaled. With first
          // value 10, first difference 2 and second differences 1 and -1, at scale 1, the results
          // are 10, 12, 15 and 17.
          d = d + (double)r + overallMin + grp[gi].min;
          v = prev + d * scale;
        }
        // Missing points leave prev and d alone, so the chain continues from the last real value.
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
      // Odd rows are stored from east to west. With nx 4, k 5 is row 1, column 1, which turns to
      // column 2 and index 6.
      if (row % 2 == 1) col = nx - 1 - col;
      grid[row * nx + col] = v;
    }
  }
  free(grp);
  // a record of fewer values than points leaves the rest missing, not as the buffer held them
  for (; k < numPts; k++) {
    // k carries on from the unpacking loop, so the fill starts at the first point without a value
    // and folds rows the same way.
    uint64_t row = k / nx, col = k - row * nx;
    if (row % 2 == 1) col = nx - 1 - col;
    grid[row * nx + col] = (flag & 3) ? missPri : 9999;
  }
  // k has now passed every position, so the difference counts coded missing points and filled ones
  // together.
  meta->grid_attrib.num_miss = (int32_t)(k - good);
  meta->grid_attrib.ref_val = (float)(overallMin * scale);
  curLoc += secLen;
  // The end mark is tested after unpacking, so with this error the grid has already been stored.
  if ((uint64_t)curLoc + 4 > tdlpLen || memcmp(c + curLoc, "7777", 4) != 0) {
    errSprintf("Did not find the end of the message.\n");
    return GRIB_E_REC_END;
  }
  // Records are padded to a multiple of 8 bytes and followed by 4 more. A length of 101 gives 104
  // - 101 + 4 = 7 bytes to skip; the range is 4 to 11, which junk can hold.
  long skip = (long)(8 * (((uint64_t)tdlpLen + 7) / 8) - tdlpLen + 4);
  uint8_t junk[16];
  if (fread(junk, 1, (size_t)skip, fp) != (size_t)skip) {
    errSprintf("Ran out of file\n");
    return GRIB_E_REC_READ;
  }
  return 0;
}

// Code tables of the ID words, read only by the product printer.
struct tdlp_code_st {
  int code;
  const char *text;
};
static const tdlp_code_st TDLP_B_Table[] = {{0, "Continuous field"},
                                            {1, "Point Binary - cumulative from above"},
                                            {2, "Point Binary - cumulative from below"},
                                            {3, "Point Binary - discrete"},
                                            {5, "Grid Binary - "}};
static const tdlp_code_st TDLP_DD_Table[] = {{0, "Independent of model"}, {6, "NGM model"},
                                             {7, "Eta model"},            {8, "AVN model"},
                                             {9, "MRF model"},            {79, "NDFD forecast"},
                                             {80, "MOS AEV forecast"},    {81, "Local AEV Firecasts"},
                                             {82, "Obs matching AEV Forecasts"}};
static const tdlp_code_st TDLP_V_Table[] = {{0, "No vertical processing"},
                                            {1, "Difference Levels (UUUU - LLLL)"},
                                            {2, "Sum Levels (UUUU + LLLL)"},
                                            {3, "Mean Levels (UUUU + LLLL) / 2."}};
static const tdlp_code_st TDLP_T_Table[] = {
    {0, "No nolinear tranform"}, {1, "Square transform"}, {2, "Square root tranform"}};
static const tdlp_code_st TDLP_Oper_Table[] = {{0, "No time operator"},
                                               {1, "Mean (Var 1, Var 2)"},
                                               {2, "Difference (Var 1 - Var 2)"},
                                               {3, "Maximum (Var 1, Var 2)"},
                                               {4, "Minimum (Var 1, Var 2)"},
                                               {5, "Mean (Var 1, Var 2)"},
                                               {6, "Difference (Var 2 - Var 1)"},
                                               {7, "Maximum (Var 1, Var 2)"},
                                               {8, "Minimum (Var 1, Var 2)"}};
static const tdlp_code_st TDLP_I_Table[] = {{0, "No interpolation"},
                                            {1, "Bi-quadratic interpolation"},
                                            {2, "Bi-linear interpolation"},
                                            {3, "Special interpolation for QPF"}};
static const tdlp_code_st TDLP_S_Table[] = {{0, "No smoothing"},         {1, "5-point smoothing"},
                                            {2, "9-point smoothing"},    {3, "25-point smoothing"},
                                            {4, "81-point smoothing"},   {5, "168-point smoothing"}};

// The table size is deduced from the argument, so rows can be added without changing a count. A
// code with no row, such as 4 for B, gives "Unknown".
template <size_t N>
static const char *tdlpCode(const tdlp_code_st (&t)[N], int code) {
  for (const auto &r : t)
    if (r.code == code) return r.text;
  return "Unknown";
}

// Prints every decoded field of section 1, with the text of its code where a table exists. The
// number after each label must suit the arguments behind it: in these calls 0 goes with a long, 1
// with a long and its text, 3 with a string, 5 with a double and its unit, and 8 with a lone
// double.
void PrintPDS_TDLP(const tdlp_pds_st *pds) {
  char ref[25];
  Clock_Print(ref, sizeof ref, "%m/%d/%Y %H:%M:%S", pds->ref_time, 0);
  Print("PDS-TDLP", "Reference Time", 3, ref);
  Print("PDS-TDLP", "Plain Language", 3, pds->Descriptor);
  Print("PDS-TDLP", "ID1", 0, (long)pds->ID1);
  Print("PDS-TDLP", "ID1-CCC", 0, (long)pds->CCC);
  Print("PDS-TDLP", "ID1-FFF", 0, (long)pds->FFF);
  Print("PDS-TDLP", "ID1-B", 1, (long)pds->B, tdlpCode(TDLP_B_Table, pds->B));
  Print("PDS-TDLP", "ID1-DD", 1, (long)pds->DD, tdlpCode(TDLP_DD_Table, pds->DD));
  Print("PDS-TDLP", "ID2", 0, (long)pds->ID2);
  Print("PDS-TDLP", "ID2-V", 1, (long)pds->V, tdlpCode(TDLP_V_Table, pds->V));
  Print("PDS-TDLP", "ID2-LLLL", 0, (long)pds->LLLL);
  Print("PDS-TDLP", "ID2-UUUU", 0, (long)pds->UUUU);
  Print("PDS-TDLP", "ID3", 0, (long)pds->ID3);
  Print("PDS-TDLP", "ID3-T", 1, (long)pds->T, tdlpCode(TDLP_T_Table, pds->T));
  Print("PDS-TDLP", "ID3-RR", 0, (long)pds->RR);
  Print("PDS-TDLP", "ID3-Oper", 1, (long)pds->Oper, tdlpCode(TDLP_Oper_Table, pds->Oper));
  Print("PDS-TDLP", "ID3-HH", 0, (long)pds->HH);
  Print("PDS-TDLP", "ID3-ttt", 0, (long)pds->ttt);
  Print("PDS-TDLP", "ID4", 0, (long)pds->ID4);
  Print("PDS-TDLP", "ID4-thresh", 8, pds->thresh);
  Print("PDS-TDLP", "ID4-I", 1, (long)pds->I, tdlpCode(TDLP_I_Table, pds->I));
  Print("PDS-TDLP", "ID4-S", 1, (long)pds->S, tdlpCode(TDLP_S_Table, pds->S));
  Print("PDS-TDLP", "ID4-G", 0, (long)pds->G);
  Print("PDS-TDLP", "Projection", 5, pds->project / 3600.0, "hours");
  Print("PDS-TDLP", "Model or process number", 0, (long)pds->procNum);
  Print("PDS-TDLP", "Sequence number", 0, (long)pds->seqNum);
}

// Bits needed to hold v: 0 needs none, 5 needs 3 and 8 needs 4.
static uint32_t bitsOf(uint64_t v) {
  uint32_t w = 0;
  while (w < 64 && (v >> w)) w++;
  return w;
}

// Width a group of value range `range` needs (hasValues false: missing points only), with the
// missing codes all ones (primary) and all ones less one (secondary) kept free.
static uint32_t groupWidth(bool hasValues, uint64_t range, bool hasMiss, bool hasSec, uint8_t f_miss,
                           int64_t relMin) {
  // A group of missing points takes no bits unless it contains secondary ones. Then one bit tells
  // them apart, 1 for primary and 0 for secondary.
  if (!hasValues) return f_miss == 2 && hasSec ? 1 : 0;
  // A range of 5 needs bitsOf(7) = 3 bits: offsets 0 to 5, then 6 for secondary and 7 for primary.
  // So a group with values has a width of at least 2, and width 0 is left to mean all primary.
  if (f_miss == 2) return bitsOf(range + 2);
  if (f_miss == 1) {
    if (hasMiss) return bitsOf(range + 1);
    uint32_t w = bitsOf(range);
    return w == 0 && relMin == 0 ? 1 : w;  // width 0 and minimum 0 would read as missing
  }
  return bitsOf(range);
}

// Cuts the stream into groups greedily in one pass. kind is 0 for a value, 1 for a primary and 2
// for a secondary missing point, whose vals entry is not looked at. On success the caller frees
// *groups; on failure it stays null.
int GroupIt(const int32_t *vals, const uint8_t *kind, uint32_t n, uint8_t f_miss, uint32_t minLen,
            tdlp_group_st **groups, uint32_t *numGroups) {
  *groups = nullptr;
  *numGroups = 0;
  int64_t overall = 0;
  bool any = false;
  for (uint32_t i = 0; i < n; i++) {
    if (kind[i]) continue;
    if (!any || vals[i] < overall) overall = vals[i];
    any = true;
  }
  if (minLen < 1) minLen = 1;
  // For n of 1000000 this is 16, giving at most 62500 groups.
  uint32_t least = n / 65534 + 1;  // keeps the count within the 16 bits of the record
  if (minLen < least) minLen = least;
  // Each group except the last has at least minLen points, so n / minLen + 1 entries are enough.
  tdlp_group_st *g = (tdlp_group_st *)malloc(((size_t)n / minLen + 1) * sizeof *g);
  if (!g) {
    errSprintf("Out of memory for the groups of %ld values\n", (long)n);
    return GRIB_E_FAIL;
  }
  uint32_t count = 0;
  uint32_t i = 0;
  while (i < n) {
    int64_t lo = 0, hi = 0;
    bool vals_in = false, miss = false, sec = false;
    uint32_t width = 0, len = 0;
    for (; i < n; i++) {
      // The point is first tried on copies of the group's state, so that a refused point leaves
      // the group as it was.
      int64_t nlo = lo, nhi = hi;
      bool nv = vals_in, nm = miss, ns = sec;
      if (kind[i] == 0) {
        if (!nv || vals[i] < nlo) nlo = vals[i];
        if (!nv || vals[i] > nhi) nhi = vals[i];
        nv = true;
      } else {
        nm = true;
        if (kind[i] == 2) ns = true;
      }
      uint32_t w = groupWidth(nv, (uint64_t)(nhi - nlo), nm, ns, f_miss, nv ? nlo - overall : 0);
      // The first minLen points join whatever they cost. After that a point that would widen the
      // group ends it, and because i does not advance, that point opens the next group.
      if (len >= minLen && w > width) break;
      lo = nlo, hi = nhi, vals_in = nv, miss = nm, sec = ns, width = w;
      len++;
    }
    if (width > 31) {
      free(g);
      errSprintf("Values span more than 31 bits in a group\n");
      return GRIB_E_FAIL;
    }
    // A group without values takes the overall minimum, so its minimum relative to that is 0.
    // ReadTDLPRecord needs this to recognise a group of width 0 as missing.
    g[count].min = (int32_t)(vals_in ? lo : overall);
    g[count].bit = width;
    g[count].num = len;
    count++;
  }
  *groups = g;
  *numGroups = count;
  return 0;
}

namespace {

// Appends bit fields with the highest bit first. free counts the unused low bits of the last byte
// of out: putting 5 in 3 bits into an empty writer gives byte 0xA0 and leaves free at 5. Bits not
// yet used stay zero, so the output needs no final flush.
struct tdlp_writer_st {
  std::string out;
  int free = 0;
  void put(uint64_t v, uint32_t n) {
    for (int i = (int)n - 1; i >= 0; i--) {
      if (free == 0) {
        out.push_back('\0');
        free = 8;
      }
      free--;
      if ((v >> i) & 1) out.back() = (char)(out.back() | (1 << free));
    }
  }
  // The sign bit comes on top of n, so a value takes n + 1 bits in all. n must cover the
  // magnitude, since higher bits are dropped.
  void putSigned(int64_t v, uint32_t n) {
    put(v < 0, 1);
    put((uint64_t)(v < 0 ? -v : v), n);
  }
};

// Highest byte first: 300 in 3 bytes is 00 01 2C. Callers cast a negative number to 32 bits so
// that its two's complement is written.
void tdlpBe(std::string &s, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; i--) s.push_back((char)((v >> (8 * i)) & 0xFF));
}

uint8_t tdlpScaleByte(int v) { return v < 0 ? (uint8_t)(128 - v) : (uint8_t)v; }

// Rounds to the nearest ten-thousandth of a degree, the unit of tdlpAngle: -10 gives 0x8186A0.
uint32_t tdlpAngleBits(double deg) {
  uint32_t m = (uint32_t)llround(fabs(deg) * 10000);
  return (deg < 0 ? 0x800000u : 0) | (m & 0x7FFFFF);
}

}  // namespace

// Packs a grid in the layout ReadTDLPRecord returns, using second-order differences in groups and
// no bit map. The values are scaled to integers, differenced, grouped and written as bits, and the
// sections are then joined in memory. fp is written to in a single call at the end, so a failed
// check puts nothing in the file.
int WriteTDLPRecord(FILE *fp, const double *Data, uint32_t DataLen, const grib_gds_st *gds, const tdlp_pds_st *pds,
                    int16_t DSF, int16_t BSF, uint8_t f_miss, double missPri, double missSec) {
  // a text that fills the field has no terminator: over 32 bytes
  size_t lenPL = strnlen(pds->Descriptor, sizeof pds->Descriptor);
  if (lenPL > 32) {
    errSprintf("Plain language text of %ld bytes is longer than 32\n", (long)lenPL);
    return GRIB_E_FAIL;
  }
  // The hours are written both in ID3 and as a field of their own, and ReadTDLPSect1 would drop
  // the second one if they differed.
  if (pds->project / 3600 != pds->ttt) {
    errSprintf("Projection of %ld hours disagrees with ttt %ld\n", (long)(pds->project / 3600), (long)pds->ttt);
    return GRIB_E_FAIL;
  }
  if (f_miss == 2 && missSec == 0) {
    errSprintf("A secondary missing value of 0 can not be stored\n");
    return GRIB_E_FAIL;
  }
  // Each scale is stored in one byte with a sign bit, which leaves 7 bits for the size.
  if (f_miss > 2 || DSF < -127 || DSF > 127 || BSF < -127 || BSF > 127) {
    errSprintf("Missing value management %d or scales %d, %d out of range\n", f_miss, DSF, BSF);
    return GRIB_E_FAIL;
  }
  int proj;
  switch (gds->proj_type) {
    case 30: proj = 3; break;
    case 20: proj = 5; break;
    case 10: proj = 7; break;
    default:
      errSprintf("Grid projection number is %d\n", gds->proj_type);
      return GRIB_E_FAIL;
  }
  uint32_t nx = gds->nx, ny = gds->ny;
  uint64_t n = (uint64_t)nx * ny;
  // The record has 16 bits for each side, and Data must hold the whole grid.
  if (n == 0 || nx > 0xFFFF || ny > 0xFFFF || n > DataLen) {
    errSprintf("Grid of %ld x %ld points does not fit the data of %ld values\n", (long)nx, (long)ny, (long)DataLen);
    return GRIB_E_FAIL;
  }
  // integers in stream (boustrophedon) order
  std::vector<int32_t> v((size_t)n);
  std::vector<uint8_t> kind((size_t)n);
  // The reverse of the factor in ReadTDLPRecord: with DSF 1 and BSF 0, 72.5 is stored as 725.
  double scale = pow(10.0, DSF) * pow(2.0, BSF);
  for (uint64_t k = 0; k < n; k++) {
    uint64_t row = k / nx, col = k - row * nx;
    if (row % 2 == 1) col = nx - 1 - col;
    double x = Data[row * nx + col];
    // Missing points are found by exact comparison, so Data must hold the very numbers given as
    // missPri and missSec.
    if (f_miss >= 1 && x == missPri) {
      kind[k] = 1;
    } else if (f_miss == 2 && x == missSec) {
      kind[k] = 2;
    } else {
      double s = x * scale;
      // The negated form also refuses a NaN, which would pass a plain "too large" test. The limit
      // of 2^30 leaves the rounded value within the 31-bit field of the first value.
      if (!(fabs(s) < 1073741824.0)) {
        errSprintf("Value %f scaled is beyond 30 bits\n", x);
        return GRIB_E_FAIL;
      }
      v[k] = (int32_t)llround(s);
    }
  }
  // second-order differences of the values, missing points left out of the chain
  std::vector<int32_t> sd((size_t)n);
  int64_t first = 0, firstDiff = 0, prev = 0, prevDiff = 0;
  uint64_t good = 0;
  std::vector<uint64_t> firstTwo;
  bool haveSd = false;
  int64_t sdMin = 0;
  for (uint64_t k = 0; k < n; k++) {
    if (kind[k]) continue;
    if (good == 0) {
      first = v[k];
      firstTwo.push_back(k);
    } else if (good == 1) {
      firstDiff = prevDiff = v[k] - prev;
      firstTwo.push_back(k);
    } else {
      // Values 10, 12, 15, 17 have differences 2, 3, 2, so the stored second differences are 1 and
      // -1. The 64-bit arithmetic can not overflow before the range is tested.
      int64_t diff = v[k] - prev, s = diff - prevDiff;
      if (s < -1073741823 || s > 1073741823) {
        errSprintf("Second-order differences are beyond 30 bits\n");
        return GRIB_E_FAIL;
      }
      sd[k] = (int32_t)s;
      if (!haveSd || s < sdMin) sdMin = s;
      haveSd = true;
      prevDiff = diff;
    }
    prev = v[k];
    good++;
  }
  // the first two values travel in the header; their stream slots hold a harmless value
  for (uint64_t k : firstTwo) sd[k] = (int32_t)sdMin;
  // Keeps the magnitude within 30 bits, a width that the 5-bit width field can express.
  if (firstDiff < -1073741823 || firstDiff > 1073741823) {
    errSprintf("Second-order differences are beyond 30 bits\n");
    return GRIB_E_FAIL;
  }
  tdlp_group_st *grp;
  uint32_t numGroup;
  if (GroupIt(sd.data(), kind.data(), (uint32_t)n, f_miss, 8, &grp, &numGroup) != 0) return GRIB_E_FAIL;
  // Must be found in the same way as in GroupIt, which chose widths relative to this minimum. No
  // group minimum lies below it, so the unsigned differences that follow are valid.
  int64_t overall = 0;
  bool any = false;
  for (uint64_t k = 0; k < n; k++) {
    if (kind[k]) continue;
    if (!any || sd[k] < overall) overall = sd[k];
    any = true;
  }
  // Each of the three group tables uses one width for all its entries, taken from its largest
  // entry.
  uint64_t maxMin = 0, maxBit = 0, maxNum = 0;
  for (uint32_t i = 0; i < numGroup; i++) {
    maxMin = std::max<uint64_t>(maxMin, (uint64_t)(grp[i].min - overall));
    maxBit = std::max<uint64_t>(maxBit, grp[i].bit);
    maxNum = std::max<uint64_t>(maxNum, grp[i].num);
  }
  tdlp_writer_st b;
  // From here the order and widths of the fields must match the reads in ReadTDLPRecord exactly,
  // as nothing in the stream marks where a field begins.
  uint32_t wFirst = bitsOf((uint64_t)(firstDiff < 0 ? -firstDiff : firstDiff));
  b.putSigned(first, 31);
  b.put(wFirst, 5);
  b.putSigned(firstDiff, wFirst);
  uint32_t wOverall = bitsOf((uint64_t)(overall < 0 ? -overall : overall));
  b.put(wOverall, 5);
  b.putSigned(overall, wOverall);
  b.put(numGroup, 16);
  uint32_t wMin = bitsOf(maxMin), wBit = bitsOf(maxBit), wNum = bitsOf(maxNum);
  b.put(wMin, 5);
  b.put(wBit, 5);
  b.put(wNum, 5);
  for (uint32_t i = 0; i < numGroup; i++) b.put((uint64_t)(grp[i].min - overall), wMin);
  for (uint32_t i = 0; i < numGroup; i++) b.put(grp[i].bit, wBit);
  for (uint32_t i = 0; i < numGroup; i++) b.put(grp[i].num, wNum);
  uint64_t k = 0;
  for (uint32_t i = 0; i < numGroup; i++) {
    uint64_t ones = grp[i].bit ? (1ull << grp[i].bit) - 1 : 0;
    for (uint32_t j = 0; j < grp[i].num; j++, k++) {
      // Values are stored relative to their group minimum and missing points as the top codes. In
      // a group of width 0 the put writes nothing.
      uint64_t r = kind[k] == 1 ? ones : kind[k] == 2 ? ones - 1 : (uint64_t)(sd[k] - grp[i].min);
      b.put(r, grp[i].bit);
    }
  }
  free(grp);
  std::string s1;
  int year, mon, day, hour, min;
  double sec;
  Clock_PrintDate(pds->ref_time, &year, &mon, &day, &hour, &min, &sec);
  // At most 39 + 32 = 71, within the signed length that ReadTDLPSect1 accepts.
  s1.push_back((char)(39 + lenPL));
  // Flag bit 1 announces the grid section; bit 2, for a bit map, stays clear.
  s1.push_back(1);
  tdlpBe(s1, (uint64_t)year, 2);
  s1.push_back((char)mon);
  s1.push_back((char)day);
  s1.push_back((char)hour);
  s1.push_back((char)min);
  tdlpBe(s1, (uint64_t)(((year * 100 + mon) * 100 + day) * 100 + hour), 4);
  tdlpBe(s1, (uint32_t)pds->ID1, 4);
  tdlpBe(s1, (uint32_t)pds->ID2, 4);
  tdlpBe(s1, (uint32_t)pds->ID3, 4);
  tdlpBe(s1, (uint32_t)pds->ID4, 4);
  tdlpBe(s1, (uint64_t)(pds->project / 3600), 2);
  // Minutes left over after the whole hours; seconds are not stored.
  s1.push_back((char)((pds->project % 3600) / 60));
  s1.push_back((char)pds->procNum);
  s1.push_back((char)pds->seqNum);
  s1.push_back((char)tdlpScaleByte(DSF));
  s1.push_back((char)tdlpScaleByte(BSF));
  // The three reserved bytes, which the reader requires to be 0.
  s1 += std::string(3, '\0');
  s1.push_back((char)lenPL);
  s1 += pds->Descriptor;
  // Degrees east to degrees west in [0, 360), the reverse of the step in the reader: 265 becomes
  // 95.
  auto west = [](double lon) {
    double w = 360 - lon;
    if (w >= 360) w -= 360;
    if (w < 0) w += 360;
    return w;
  };
  std::string s2;
  // The fields below add up to exactly these 28 bytes, including the 6 reserved zeros at the end.
  s2.push_back(28);
  s2.push_back((char)proj);
  tdlpBe(s2, nx, 2);
  tdlpBe(s2, ny, 2);
  tdlpBe(s2, tdlpAngleBits(gds->lat1), 3);
  tdlpBe(s2, tdlpAngleBits(west(gds->lon1)), 3);
  tdlpBe(s2, tdlpAngleBits(west(gds->orient_lon)), 3);
  tdlpBe(s2, (uint32_t)(int32_t)llround(gds->dx * 1000), 4);
  tdlpBe(s2, tdlpAngleBits(gds->mesh_lat), 3);
  s2 += std::string(6, '\0');
  std::string head;
  // Grouped packing (8) and second-order differences (4) are set in every record. Bit 16 stays
  // clear, so the reader demands that the count equals the number of grid points.
  head.push_back((char)(8 | 4 | (f_miss >= 1 ? 2 : 0) | (f_miss == 2 ? 1 : 0)));
  tdlpBe(head, (uint32_t)n, 4);
  // Missing values are kept to four decimals, so one with more digits reads back rounded.
  if (f_miss >= 1) tdlpBe(head, (uint32_t)(int32_t)llround(missPri * 10000), 4);
  if (f_miss == 2) tdlpBe(head, (uint32_t)(int32_t)llround(missSec * 10000), 4);
  std::string s4;
  // len4 includes its own 3-byte length field. len covers section 0 (8 bytes) and the end mark (4
  // bytes), but not the padding added afterwards.
  size_t len4 = 3 + head.size() + b.out.size(), len = 8 + s1.size() + s2.size() + len4 + 4;
  if (len4 > 0xFFFFFF || len > 0xFFFFFF) {
    errSprintf("Record of %ld bytes is too long\n", (long)len);
    return GRIB_E_FAIL;
  }
  tdlpBe(s4, len4, 3);
  s4 += head + b.out;
  // These 8 bytes, the name, a 3-byte length and a zero, are the section 0 that ReadTDLPRecord
  // receives as sect0.
  std::string rec = "TDLP";
  tdlpBe(rec, len, 3);
  rec.push_back('\0');
  rec += s1 + s2 + s4 + "7777";
  // The same count that ReadTDLPRecord skips, so that records written one after another can be
  // read in turn.
  rec += std::string(8 * ((len + 7) / 8) - len + 4, '\0');
  if (fwrite(rec.data(), 1, rec.size(), fp) != rec.size()) {
    errSprintf("Unable to write the record\n");
    return GRIB_E_FAIL;
  }
  return 0;
}
