// GRIB edition 1: PDS, GDS, BMS and BDS decoding into the meta data record and a grid of doubles.
#include "grib/degrib1.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "grib/clock.h"
#include "grib/metaname.h"
#include "grib/myerror.h"
#include "grib/scan.h"
#include "grib/tendian.h"

#include "grib/degrib1_tables.inc"

// Decodes GRIB edition 1 messages. ReadGrib1Record loads a message into the buffer of IS and walks
// its sections with one offset, curLoc: product, grid, optional bitmap, then packed data, which it
// unpacks into the caller's grid. GRIB1_Inventory and GRIB1_RefTime read just the product section
// from the file, through the same ReadGrib1Sect1. The table look-ups turn parameter and level
// numbers into text and rely on the fields that ReadGrib1Sect1 has stored. Failures return a code
// with text left through errSprintf, while doubtful but usable input is only reported with printf.
struct grib1_local_row_st {
  int num;
  grib1_parm_row_st row;
};
// A centre's own parameter table for one table version. Rows carry their parameter number and may
// have gaps, so they are searched rather than indexed.
struct grib1_local_table_st {
  uint16_t center;
  uint8_t version;
  const grib1_local_row_st *rows;
  size_t count;
};
#include "grib/degrib1_local.inc"

// Four-octet base-16 floating point: sign bit, 7-bit exponent offset by 64, 24-bit fraction.
// Octets 41 10 00 00 (hex) give exponent 1 and fraction 1/16, so 1.0.
double fval_360(const uint8_t *p) {
  int sign = p[0] & 0x80 ? -1 : 1;
  int expo = (p[0] & 0x7F) - 64;
  uint32_t frac = GRIB_U24(p + 1);
  return sign * (double)frac * pow(2.0, -24) * pow(16.0, expo);
}

// Sign-and-magnitude numbers of 2 and 3 octets.
static int32_t gribSigned2(const uint8_t *p) {
  // The top bit is a sign and not part of a two's complement number: octets 80 05 (hex) mean -5.
  int32_t v = (int32_t)(GRIB_U16(p) & 0x7FFF);
  return (p[0] & 0x80) ? -v : v;
}
static int32_t gribSigned3(const uint8_t *p) {
  int32_t v = (int32_t)(GRIB_U24(p) & 0x7FFFFF);
  return (p[0] & 0x80) ? -v : v;
}

// An unknown time unit is not fatal: the result falls back to the reference time, so the field is
// set either way.
static void timeOrWarn(double ref, int32_t count, int unit, double *out) {
  double sec;
  if (ParseSect4Time2secV1(count, unit, &sec) != 0) {
    printf("Warning! : Can't figure out time unit of %d\n", unit);
    *out = ref;
  } else {
    *out = ref + sec;
  }
}

// pds points at the section itself, while *curLoc is that section's offset in the message and
// serves the length check. *curLoc moves past the section before the date is parsed, so it has
// changed even when ParseTime fails.
int ReadGrib1Sect1(const uint8_t *pds, uint32_t gribLen, uint32_t *curLoc, grib_pds1_st *pdsMeta, char *f_gds,
                   uint8_t *gridID, char *f_bms, int16_t *DSF, uint16_t *center, uint16_t *subcenter) {
  if ((uint64_t)*curLoc + 3 > gribLen) {
    errSprintf("Ran out of data in PDS (GRIB 1 Section 1)\n");
    return GRIB_E_FAIL;
  }
  uint32_t sectLen = GRIB_U24(pds);
  // 28 octets hold the fixed fields, the last being the decimal scale factor at offsets 26 and 27.
  if (sectLen < 28 || (uint64_t)*curLoc + sectLen > gribLen) {
    errSprintf("Ran out of data in PDS (GRIB 1 Section 1)\n");
    return GRIB_E_FAIL;
  }
  *curLoc += sectLen;
  pdsMeta->table_version = pds[3];
  *center = pds[4];
  pdsMeta->process_id = pds[5];
  *gridID = pds[6];
  pdsMeta->grid_id = pds[6];
  *f_gds = (pds[7] & 0x80) ? 1 : 0;
  *f_bms = (pds[7] & 0x40) ? 1 : 0;
  pdsMeta->cat = pds[8];
  pdsMeta->level_type = pds[9];
  pdsMeta->level_val = (int32_t)GRIB_U16(pds + 10);
  // The century counts from 1 and its last year is stored as 100: century 20 with year 100 gives
  // 2000, century 21 with year 5 gives 2005. A stored year 0 is taken as the century's closing
  // year as well.
  int year = pds[12] == 0 ? pds[24] * 100 : (pds[24] - 1) * 100 + pds[12];
  if (ParseTime(&pdsMeta->ref_time, year, pds[13], pds[14], pds[15], pds[16], 0) != 0) {
    preErrSprintf("Error In call to ParseTime\n");
    errSprintf("(Probably a corrupt file)\n");
    return GRIB_E_FAIL;
  }
  int unit = pds[17];
  timeOrWarn(pdsMeta->ref_time, pds[18], unit, &pdsMeta->p1_time);
  timeOrWarn(pdsMeta->ref_time, pds[19], unit, &pdsMeta->p2_time);
  pdsMeta->time_range = pds[20];
  // Ranges 2 to 5 and 51 describe a period and are valid at its end, P2; the default is P1.
  switch (pds[20]) {
    case 2:
    case 3:
    case 4:
    case 5:
    case 51: pdsMeta->valid_time = pdsMeta->p2_time; break;
    case 10:
      // Here P1 fills both octets as one 16-bit count, so the values read above from single octets
      // are replaced. Octets 1 and 44 mean 300 units, not 1 and 44.
      timeOrWarn(pdsMeta->ref_time, (int32_t)GRIB_U16(pds + 18), unit, &pdsMeta->p1_time);
      pdsMeta->p2_time = pdsMeta->p1_time;
      pdsMeta->valid_time = pdsMeta->p1_time;
      break;
    default: pdsMeta->valid_time = pdsMeta->p1_time; break;
  }
  pdsMeta->num_avg = (int32_t)GRIB_U16(pds + 21);
  pdsMeta->num_missing = pds[23];
  *subcenter = pds[25];
  *DSF = (int16_t)gribSigned2(pds + 26);
  // Cleared so that a record reused for another message does not keep its flags; the ensemble,
  // probability and cluster fields hold data of this message only where their flag is set.
  pdsMeta->has_ens = pdsMeta->has_prob = pdsMeta->has_cluster = 0;
  if (sectLen > 40) {
    // This centre's extension is printed and not stored.
    if (*center == 98) {
      if (sectLen > 44) {
        printf("ID %d Class %d Type %d Stream %ld", pds[40], pds[41], pds[42], (long)gribSigned2(pds + 43));
        printf(" Ver %c%c%c%c, ", pds[45], pds[46], pds[47], pds[48]);
        printf("Octet-50 %d, Octet-51 %d SectLen %ld\n", sectLen > 49 ? pds[49] : 0, sectLen > 50 ? pds[50] : 0,
               (long)sectLen);
      } else {
        printf("Warning! Problems with ECMWF PDS extension\n");
      }
    } else if (*center == 7 && *subcenter == 2) {
      if (sectLen <= 44) {
        printf("Warning! Problems with Ensemble section\n");
      } else {
        pdsMeta->has_ens = 1;
        pdsMeta->ens_bit_flag = pds[28];
        pdsMeta->ens_application = pds[40];
        pdsMeta->ens_type = pds[41];
        pdsMeta->ens_number = pds[42];
        pdsMeta->ens_prod_id = pds[43];
        pdsMeta->ens_smooth = pds[44];
        // These numbers say that the field is a probability. The number moves to prob_cat and cat
        // takes the underlying parameter, so the later table look-up names the quantity itself.
        if (pdsMeta->cat == 191 || pdsMeta->cat == 192 || pdsMeta->cat == 193) {
          if (sectLen < 60) {
            printf("Warning! Problems with Ensemble Probability section\n");
            // The basic ensemble fields stay valid, so the call still succeeds, but a cluster part
            // is no longer looked for.
            return 0;
          }
          pdsMeta->has_prob = 1;
          pdsMeta->prob_cat = pdsMeta->cat;
          pdsMeta->cat = pds[45];
          pdsMeta->prob_type = pds[46];
          pdsMeta->prob_lower = fval_360(pds + 47);
          pdsMeta->prob_upper = fval_360(pds + 51);
        }
        if (pdsMeta->ens_type == 4 || pdsMeta->ens_type == 5) {
          // The cluster fields end at offset 85, which is why a section of exactly 86 octets is
          // accepted besides those of 100 or more.
          if (sectLen < 100 && sectLen != 86) {
            printf("Warning! Problems with Ensemble Clustering section\n");
            printf("Section length == %ld\n", (long)sectLen);
          } else {
            pdsMeta->has_cluster = 1;
            pdsMeta->clust_ens_size = pds[60];
            pdsMeta->clust_size = pds[61];
            pdsMeta->clust_num = pds[62];
            pdsMeta->clust_method = pds[63];
            // Limits of the cluster area are stored in thousandths of a degree.
            pdsMeta->clust_north = gribSigned3(pds + 64) / 1000.0;
            pdsMeta->clust_south = gribSigned3(pds + 67) / 1000.0;
            pdsMeta->clust_east = gribSigned3(pds + 70) / 1000.0;
            pdsMeta->clust_west = gribSigned3(pds + 73) / 1000.0;
            memcpy(pdsMeta->clust_member, pds + 76, 10);
            // The ten octets carry no terminator of their own, so clust_member needs room for
            // eleven.
            pdsMeta->clust_member[10] = '\0';
          }
        }
      }
    } else {
      printf("Un-handled possible ensemble section center %d subcenter %d\n", *center, *subcenter);
    }
  }
  return 0;
}

static const char kReport[] =
    "Please report the table in use so that it can be added; the international table is used for now.\n";

// The strings returned point to static storage: callers copy them and must not free them. Needs
// table_version, cat and time_range from ReadGrib1Sect1.
void GRIB1_Table2LookUp(const grib_pds1_st *pdsMeta, const char **name, const char **comment, const char **unit,
                        int *convert, uint16_t center, uint16_t subcenter) {
  int v = pdsMeta->table_version, p = pdsMeta->cat;
  bool ncep_opn = false;
  if (center == 7) {
    // The same parameter number means an average here because of the time range, which the tables
    // cannot express.
    if (v == 129 && p == 180 && pdsMeta->time_range == 3) {
      *name = "AVGOZCON";
      *comment = "Average Ozone Concentration";
      *unit = "PPB";
      *convert = 0;
      return;
    }
    // Versions up to 3 and 128 to 131 of this centre share ncep_opn_local for numbers outside
    // 1-127.
    if (v <= 3 || (v >= 128 && v <= 131)) ncep_opn = true;
    (void)subcenter;
  } else if (center == 9 && subcenter == 161) {
    ncep_opn = true;
  }
  const grib1_local_table_st *local = nullptr;
  for (const auto &t : grib1_local_tables)
    if (t.center == center && t.version == v) local = &t;
  // These messages are advice and do not stop the look-up, which goes on with the international
  // table or ends as undefined.
  if (!ncep_opn && !local) {
    if (v > 3) {
      printf("Don't understand the parameter table, since center %d-%d used\nparameter table version %d instead "
             "of 3 (international exchange).\n%s",
             center, subcenter, v, kReport);
    }
    if (p > 127) {
      printf("Parameter %d is > 127, so it falls in the local use section of\nthe parameter table (and is "
             "undefined on the international table.\n%s",
             p, kReport);
    }
  }
  // a centre's own table covers every parameter; what it leaves out is undefined
  const grib1_parm_row_st *row = nullptr;
  // The order matters: a local table wins even for numbers below 128, then the international table
  // serves 1 to 127, and the NCEP rows take what remains.
  if (local) {
    for (size_t i = 0; i < local->count; i++)
      if (local->rows[i].num == p) row = &local->rows[i].row;
  } else if (p < 128 && p > 0) {
    row = &wmo_table2[p];
  } else if (ncep_opn) {
    for (const auto &r : ncep_opn_local)
      if (r.num == p) row = &r.row;
  }
  if (row) {
    *name = row->name;
    *comment = row->comment;
    *unit = row->unit;
    *convert = row->convert;
    return;
  }
  // Static because the caller keeps the pointer after return. A name is built on first use; the
  // longest, "var255", fits the 8 bytes with its terminator.
  static char varNames[256][8];
  if (!varNames[p][0]) snprintf(varNames[p], sizeof varNames[p], "var%d", p);
  *name = varNames[p];
  *comment = "undefined";
  *unit = "-";
  *convert = 0;
}

// Replaces both strings, so on entry they must be null or heap memory owned by the caller, who
// also frees the new ones.
void GRIB1_Table3LookUp(const grib_pds1_st *pdsMeta, char **shortLevelName, char **longLevelName) {
  free(*shortLevelName);
  *shortLevelName = nullptr;
  free(*longLevelName);
  *longLevelName = nullptr;
  const grib1_surface_row_st *s = nullptr;
  for (const auto &r : GRIB1Surface_rows)
    if (r.code == pdsMeta->level_type) s = &r;
  char var[16];
  const char *name = var, *comment = "undefined", *unit = "-";
  int two = 0;
  if (s) {
    name = s->name;
    comment = s->comment;
    unit = s->unit;
    two = s->two_part;
  } else {
    // A level type without a row still gets a name, with codes below 128 called reserved and the
    // others undefined.
    snprintf(var, sizeof var, "var%d", pdsMeta->level_type);
    comment = pdsMeta->level_type < 128 ? "reserved" : "undefined";
  }
  if (two) {
    // Layer levels pack two bounds into the 16 bits, the top in the high octet: 2590 is 10 * 256 +
    // 30 and prints as 10-30.
    int top = (pdsMeta->level_val >> 8) & 0xFF, bot = pdsMeta->level_val & 0xFF;
    mallocSprintf(shortLevelName, "%d-%d-%s", top, bot, name);
    mallocSprintf(longLevelName, "%d-%d[%s] %s (%s)", top, bot, unit, name, comment);
  } else {
    mallocSprintf(shortLevelName, "%d-%s", (int)pdsMeta->level_val, name);
    mallocSprintf(longLevelName, "%d[%s] %s (%s)", (int)pdsMeta->level_val, unit, name, comment);
  }
}

// Reads the PDS of the message whose header was just read into a heap buffer (message octets
// 0-7 are not in it); 0 or GRIB_E_FAIL.
static int readPDS(FILE *fp, uint32_t gribLen, uint8_t **pds, const char *who) {
  // The length comes first because it sizes the buffer; these three octets are then copied in
  // front, so that the offsets match those of a whole section.
  uint8_t len3[3];
  if (fread(len3, 1, 3, fp) != 3) {
    errSprintf("Ran out of file.\n");
    return GRIB_E_FAIL;
  }
  uint32_t sectLen = GRIB_U24(len3);
  // The 8 octets of the message header count towards gribLen. The minimum of 28 also keeps sectLen
  // - 3 from wrapping.
  if (sectLen < 28 || (uint64_t)sectLen + 8 > gribLen) {
    errSprintf("Ran out of data in PDS (%s)\n", who);
    return GRIB_E_FAIL;
  }
  *pds = (uint8_t *)malloc(sectLen);
  if (!*pds) {
    errSprintf("Out of memory for the PDS\n");
    return GRIB_E_FAIL;
  }
  memcpy(*pds, len3, 3);
  if (fread(*pds + 3, 1, sectLen - 3, fp) != sectLen - 3) {
    // Freed and nulled here, so the caller has nothing to release after a failure.
    free(*pds);
    *pds = nullptr;
    errSprintf("Ran out of file.\n");
    return GRIB_E_FAIL;
  }
  return 0;
}

// Reads the PDS at the file position and decodes it into p with the centre and sub-centre.
// 0, or GRIB_E_FAIL with the error text naming who.
static int readSect1(FILE *fp, uint32_t gribLen, const char *who, grib_pds1_st *p, uint16_t *center,
                     uint16_t *subcenter) {
  uint8_t *pds = nullptr;
  if (readPDS(fp, gribLen, &pds, who)) return GRIB_E_FAIL;
  memset(p, 0, sizeof *p);
  // The message header has already been consumed, so the section starts at offset 8 for the length
  // check, although the buffer starts with the section.
  uint32_t curLoc = 8;
  char f_gds, f_bms;
  uint8_t gridID;
  int16_t dsf;
  int r = ReadGrib1Sect1(pds, gribLen, &curLoc, p, &f_gds, &gridID, &f_bms, &dsf, center, subcenter);
  free(pds);
  if (r) {
    preErrSprintf("Inside %s\n", who);
    return GRIB_E_FAIL;
  }
  return 0;
}

// Expects the file just behind the 8-octet message header and leaves it behind the product
// section; the caller must seek to reach the next message. inv is untouched on failure.
int GRIB1_Inventory(FILE *fp, uint32_t gribLen, grib_inventory_st *inv) {
  grib_pds1_st p;
  uint16_t center, subcenter;
  if (readSect1(fp, gribLen, "GRIB1_Inventory", &p, &center, &subcenter)) return GRIB_E_FAIL;
  inv->ref_time = p.ref_time;
  inv->valid_time = p.valid_time;
  inv->fore_sec = p.valid_time - p.ref_time;
  const char *name, *comment, *unit;
  int convert;
  GRIB1_Table2LookUp(&p, &name, &comment, &unit, &convert, center, subcenter);
  // The strings of a previous entry are released, so these pointers must be null or heap memory
  // before the first call.
  free(inv->element);
  free(inv->unit_name);
  free(inv->comment);
  mallocSprintf(&inv->element, "%s", name);
  mallocSprintf(&inv->unit_name, "[%s]", unit);
  mallocSprintf(&inv->comment, "%s [%s]", comment, unit);
  GRIB1_Table3LookUp(&p, &inv->level_short, &inv->level_long);
  return 0;
}

// Has the same file position contract as GRIB1_Inventory, but skips the table look-ups.
int GRIB1_RefTime(FILE *fp, uint32_t gribLen, double *refTime) {
  grib_pds1_st p;
  uint16_t center, subcenter;
  if (readSect1(fp, gribLen, "GRIB1_RefTime", &p, &center, &subcenter)) return GRIB_E_FAIL;
  *refTime = p.ref_time;
  return 0;
}

// Recognizes grid extensions that are present in length but filled with 0 or 255, which readGDS
// treats as absent.
static bool allBytes(const uint8_t *p, size_t n, uint8_t v) {
  for (size_t i = 0; i < n; i++)
    if (p[i] != v) return false;
  return true;
}

// GDS at g (sectLen octets, checked to lie in the message). 0 or GRIB_E_REC_GDS with the error text.
static int readGDS(const uint8_t *g, uint32_t sectLen, grib_gds_st *gds) {
  // The shortest grid section accepted; it covers the fields up to the scanning mode that the
  // projections below read in common.
  if (sectLen < 32) {
    errSprintf("Ran out of data in GDS (GRIB 1 Section 2)\n");
    return GRIB_E_REC_GDS;
  }
  // Values below 7 pass like 255; the check refuses larger ones.
  if (g[4] != 255 && g[4] >= 7) {
    errSprintf("GRIB1 GDS: Expect PV = 255 != %d\n", g[4]);
    return GRIB_E_REC_GDS;
  }
  int type = g[5];
  // Zeroing first means that fields a projection does not set read as 0, including lat_lon_kind
  // for a plain grid.
  memset(gds, 0, sizeof *gds);
  gds->nx = GRIB_U16(g + 6);
  gds->ny = GRIB_U16(g + 8);
  gds->num_pts = (uint32_t)((uint64_t)gds->nx * gds->ny > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint64_t)gds->nx * gds->ny);
  // Angles are stored in thousandths of a degree.
  gds->lat1 = gribSigned3(g + 10) * 0.001;
  gds->lon1 = gribSigned3(g + 13) * 0.001;
  gds->res_flag = g[16];
  // This bit selects an oblate earth; without it a sphere is used. Radii are in km, and
  // ReadGrib1Record may still replace them.
  if (g[16] & 0x40) {
    gds->is_sphere = 0;
    gds->maj_earth = 6378.160;
    gds->min_earth = 6356.775;
  } else {
    gds->is_sphere = 1;
    gds->maj_earth = gds->min_earth = 6367.47;
  }
  switch (type) {
    case 0:
    case 10:
      // 32 octets are a plain grid; 42 add one block of pole and stretching data, and 52 add a
      // rotation block before it.
      if (sectLen != 32 && sectLen != 42 && sectLen != 52) {
        errSprintf("For LatLon GDS, should have 32 or 42 or 52 bytes of data\n");
        return GRIB_E_REC_GDS;
      }
      gds->proj_type = 0;
      gds->lat2 = gribSigned3(g + 17) * 0.001;
      gds->lon2 = gribSigned3(g + 20) * 0.001;
      gds->dx = GRIB_U16(g + 23) * 0.001;
      gds->dy = GRIB_U16(g + 25) * 0.001;
      gds->scan = g[27];
      // The rotation block takes the first ten extra octets, which moves the pole and stretching
      // data to offset 42, whereas the 42-octet form has them at 32.
      if (sectLen == 52 && !allBytes(g + 32, 20, 255) && !allBytes(g + 32, 20, 0)) {
        gds->lat_lon_kind = 2;
        gds->south_lat = gribSigned3(g + 32) * 0.001;
        gds->south_lon = gribSigned3(g + 35) * 0.001;
        gds->angle_rotate = fval_360(g + 38);
        gds->pole_lat = gribSigned3(g + 42) * 0.001;
        gds->pole_lon = gribSigned3(g + 45) * 0.001;
        gds->stretch_factor = fval_360(g + 48);
      } else if (sectLen == 42 && !allBytes(g + 32, 10, 255) && !allBytes(g + 32, 10, 0)) {
        gds->lat_lon_kind = 1;
        gds->pole_lat = gribSigned3(g + 32) * 0.001;
        gds->pole_lon = gribSigned3(g + 35) * 0.001;
        gds->stretch_factor = fval_360(g + 38);
      }
      break;
    case 1:
      if (sectLen != 42) {
        errSprintf("For Mercator GDS, should have 42 bytes of data\n");
        return GRIB_E_REC_GDS;
      }
      gds->proj_type = 10;
      gds->lat2 = gribSigned3(g + 17) * 0.001;
      gds->lon2 = gribSigned3(g + 20) * 0.001;
      gds->mesh_lat = gribSigned3(g + 23) * 0.001;
      gds->scan = g[27];
      // Grid lengths here, and in the Lambert and polar cases, are whole numbers kept unscaled,
      // unlike the angular steps of a latitude/longitude grid.
      gds->dx = gribSigned3(g + 28);
      gds->dy = gribSigned3(g + 31);
      break;
    case 3:
      if (sectLen != 42) {
        errSprintf("For Lambert GDS, should have 42 bytes of data\n");
        return GRIB_E_REC_GDS;
      }
      gds->proj_type = 30;
      gds->orient_lon = gribSigned3(g + 17) * 0.001;
      gds->dx = gribSigned3(g + 20);
      gds->dy = gribSigned3(g + 23);
      gds->center = g[26];
      gds->scan = g[27];
      // The first of the two secant latitudes also serves as the latitude at which the grid length
      // holds.
      gds->scale_lat1 = gds->mesh_lat = gribSigned3(g + 28) * 0.001;
      gds->scale_lat2 = gribSigned3(g + 31) * 0.001;
      gds->south_lat = gribSigned3(g + 34) * 0.001;
      gds->south_lon = gribSigned3(g + 37) * 0.001;
      break;
    case 5:
      if (sectLen != 32) {
        errSprintf("For Polar GDS, should have 32 bytes of data\n");
        return GRIB_E_REC_GDS;
      }
      gds->proj_type = 20;
      gds->orient_lon = gribSigned3(g + 17) * 0.001;
      gds->dx = gribSigned3(g + 20);
      gds->dy = gribSigned3(g + 23);
      gds->center = g[26];
      gds->scan = g[27];
      // This grid type stores no such latitude: 60 is fixed by the format. The pole comes from the
      // top bit of the projection centre flag.
      gds->mesh_lat = 60;
      gds->scale_lat1 = gds->scale_lat2 = (gds->center & 0x80) ? -90 : 90;
      break;
    default:
      errSprintf("Grid projection number is %d\n", type);
      errSprintf("Don't know how to handle this grid projection.\n");
      return GRIB_E_REC_GDS;
  }
  return 0;
}

// Needs the file just behind the first 8 octets, which the caller passes in sect0. *Grib_Data is a
// reusable heap buffer with capacity *grib_DataLen; it may be reallocated, and both are updated.
// meta's strings are replaced, so they must be null or heap memory on entry.
int ReadGrib1Record(FILE *fp, int8_t f_unit, double **Grib_Data, uint32_t *grib_DataLen, grib_meta_st *meta,
                    grib_sections_st *IS, const uint32_t sect0[4], uint32_t gribLen, double majEarth,
                    double minEarth) {
  // Also keeps gribLen - 8 below from wrapping.
  if (gribLen < 8) {
    errSprintf("Ran out of file\n");
    return GRIB_E_REC_READ;
  }
  // two words of zeros behind the message let the values be read a whole 64-bit word at a time
  size_t words = ((size_t)gribLen + 3) / 4;
  if (IS_GrowPacked(IS, words + 2)) {
    errSprintf("Out of memory for a message of %ld bytes\n", (long)gribLen);
    return GRIB_E_REC_READ;
  }
  uint8_t *c = (uint8_t *)IS->packed;
  // Clears the last message word as well as the two spare ones, since a message may end inside a
  // word: 101 octets take 26 words, so octets 100 to 111 are zeroed. It must come before the
  // copies, which fill part of that range.
  memset(c + words * 4 - 4, 0, 12);
  memcpy(c, sect0, 8);
  if (fread(c + 8, 1, gribLen - 8, fp) != gribLen - 8) {
    errSprintf("Ran out of file\n");
    return GRIB_E_REC_READ;
  }
  uint32_t curLoc = 8;
  char f_gds, f_bms;
  uint8_t gridID;
  int16_t DSF;
  meta->grib_version = 1;
  if (ReadGrib1Sect1(c + 8, gribLen, &curLoc, &meta->pds1, &f_gds, &gridID, &f_bms, &DSF, &meta->center,
                     &meta->subcenter) != 0) {
    preErrSprintf("Inside ReadGrib1Record\n");
    return GRIB_E_REC_READ;
  }
  if (!f_gds) {
    errSprintf("Don't know how to handle a gridID lookup yet.\n");
    return GRIB_E_REC_GDS;
  }
  // The three length octets must lie in the message before they can be read; the same two-step
  // test guards the bitmap and data sections.
  if ((uint64_t)curLoc + 3 > gribLen || (uint64_t)curLoc + GRIB_U24(c + curLoc) > gribLen) {
    errSprintf("Ran out of data in GDS (GRIB 1 Section 2)\n");
    preErrSprintf("Inside ReadGrib1Record\n");
    return GRIB_E_REC_GDS;
  }
  uint32_t gdsLen = GRIB_U24(c + curLoc);
  if (readGDS(c + curLoc, gdsLen, &meta->gds)) {
    preErrSprintf("Inside ReadGrib1Record\n");
    return GRIB_E_REC_GDS;
  }
  curLoc += gdsLen;
  grib_gds_st *gds = &meta->gds;
  if (gds->is_sphere && meta->center == 7) gds->maj_earth = gds->min_earth = 6371.2;  // NCEP's sphere
  uint64_t numPts64 = (uint64_t)gds->nx * gds->ny;
  // Checked before memory is sized from the dimensions. The 64-bit product cannot overflow.
  if (numPts64 == 0 || numPts64 > GRIB_MAX_POINTS) {
    errSprintf("Grid of %lu points (%ld x %ld) is empty or larger than %ld points\n", (unsigned long)numPts64,
               (long)gds->nx, (long)gds->ny, (long)GRIB_MAX_POINTS);
    preErrSprintf("Inside ReadGrib1Record\n");
    return GRIB_E_REC_GDS;
  }
  uint32_t numPts = (uint32_t)numPts64;
  // The caller's radii in km override those of the message, but only within 6300 to 6400; passing
  // 0 keeps the message's earth. A major radius alone makes a sphere.
  if (majEarth > 6300 && majEarth < 6400) {
    if (minEarth > 6300 && minEarth < 6400) {
      gds->maj_earth = majEarth;
      gds->min_earth = minEarth;
      gds->is_sphere = majEarth == minEarth ? 1 : 0;
    } else {
      gds->is_sphere = 1;
      gds->maj_earth = gds->min_earth = majEarth;
    }
  }
  // Bitmap.
  const uint8_t *bms = nullptr;
  if (f_bms) {
    if ((uint64_t)curLoc + 6 > gribLen || (uint64_t)curLoc + GRIB_U24(c + curLoc) > gribLen) {
      errSprintf("Ran out of data in BMS (GRIB 1 Section 3)\n");
      preErrSprintf("Inside ReadGrib1Record\n");
      return GRIB_E_REC_BMS;
    }
    uint32_t bmsLen = GRIB_U24(c + curLoc);
    uint64_t avail = (uint64_t)bmsLen * 8 - 48;
    // Bitmap bits plus padding must match the section exactly: 100 points with 4 unused bits need
    // 13 octets, so a length of 19. The test for less than 6 comes first because avail has wrapped
    // in that case.
    if (bmsLen < 6 || (uint64_t)numPts + c[curLoc + 3] != avail) {
      errSprintf("NxNy + # of unused bits %ld != # of available bits %ld\n", (long)(numPts + c[curLoc + 3]),
                 (long)(bmsLen < 6 ? 0 : avail));
      preErrSprintf("Inside ReadGrib1Record\n");
      return GRIB_E_REC_BMS;
    }
    // A nonzero number refers to a bitmap that is not in the message, so the values could not be
    // placed.
    if (GRIB_U16(c + curLoc + 4) != 0) {
      errSprintf("Don't handle predefined bitmaps yet.\n");
      preErrSprintf("Inside ReadGrib1Record\n");
      return GRIB_E_REC_BMS;
    }
    bms = c + curLoc + 6;
    curLoc += bmsLen;
  }
  // Element.
  const char *name, *comment, *unit;
  int convert;
  GRIB1_Table2LookUp(&meta->pds1, &name, &comment, &unit, &convert, meta->center, meta->subcenter);
  free(meta->element);
  free(meta->unit_name);
  free(meta->comment);
  mallocSprintf(&meta->element, "%s", name);
  mallocSprintf(&meta->unit_name, "[%s]", unit);
  mallocSprintf(&meta->comment, "%s [%s]", comment, unit);
  meta->convert = convert;
  double unitM = 1, unitB = 0;
  char *newUnit = nullptr;
  // On success newUnit replaces the table's unit and its ownership passes to meta; otherwise the
  // factors 1 and 0 set above are the starting values and the table's unit text stays.
  if (ComputeUnit(convert, meta->unit_name, f_unit, &unitM, &unitB, &newUnit) == 0) {
    free(meta->unit_name);
    meta->unit_name = newUnit;
  } else {
    free(newUnit);
  }
  // BDS.
  if ((uint64_t)curLoc + 11 > gribLen || (uint64_t)curLoc + GRIB_U24(c + curLoc) > gribLen ||
      GRIB_U24(c + curLoc) < 11) {
    errSprintf("Ran out of data in BDS (GRIB 1 Section 4)\n");
    preErrSprintf("Inside ReadGrib1Record\n");
    return GRIB_E_REC_BDS;
  }
  const uint8_t *bds = c + curLoc;
  uint32_t bdsLen = GRIB_U24(bds);
  uint8_t flag = bds[3];
  if (flag & 0x80) {
    errSprintf("Don't know how to handle Spherical Harmonics yet.\n");
    preErrSprintf("Inside ReadGrib1Record\n");
    return GRIB_E_REC_BDS;
  }
  if (flag & 0x40) {
    errSprintf("Don't know how to handle Complex GRIB1 packing yet.\n");
    preErrSprintf("Inside ReadGrib1Record\n");
    return GRIB_E_REC_BDS;
  }
  int bits = bds[10];
  // rawAt takes a value from one 64-bit word after a shift of up to 7 bits and returns 32 bits,
  // which sets this limit.
  if (bits > 32) {
    errSprintf("The number of bits per number is larger than 32?\n");
    preErrSprintf("Inside ReadGrib1Record\n");
    return GRIB_E_REC_BDS;
  }
  int unusedBits = flag & 0x0F;
  meta->grid_attrib.field_type = flag & 0x20;
  meta->grid_attrib.pack_type = 0;
  int16_t ESF = (int16_t)gribSigned2(bds + 4);
  double refVal = fval_360(bds + 6);
  uint64_t numPacked = numPts;
  // With a bitmap, values are packed just for the points marked present, so their number is the
  // count of set bits.
  if (bms) {
    numPacked = 0;
    for (uint32_t i = 0; i < numPts / 8; i++) numPacked += (uint64_t)__builtin_popcount(bms[i]);
    // Counts just the leading bits that belong to points: with 3 points left the mask is 0xFF00 >>
    // 3, whose low octet is E0 (hex).
    if (numPts % 8) numPacked += (uint64_t)__builtin_popcount(bms[numPts / 8] & (0xFF00 >> (numPts % 8)));
  }
  uint64_t availBits = (uint64_t)(bdsLen - 11) * 8;
  // A wrong padding count is merely reported; the next test refuses the message when there are too
  // few bits for the values.
  if (!bms && numPacked * bits + unusedBits != (uint64_t)bdsLen * 8 - 88) {
    printf("numPts * (numBits in a Group) + # of unused bits %ld != # of available bits %ld\n",
           (long)(numPacked * bits + unusedBits), (long)((uint64_t)bdsLen * 8 - 88));
  }
  if (numPacked * (uint64_t)bits > availBits) {
    errSprintf("Data section holds %ld bits, %ld values of %d bits need more\n", (long)availBits, (long)numPacked,
               bits);
    preErrSprintf("Inside ReadGrib1Record\n");
    return GRIB_E_REC_BDS;
  }
  meta->grid_attrib.ref_val = (float)refVal;
  meta->grid_attrib.esf = ESF;
  meta->grid_attrib.dsf = DSF;
  // The buffer grows but does not shrink, so *grib_DataLen is its capacity and may exceed the
  // points of this grid. If realloc fails, the caller's old buffer remains valid.
  if (*grib_DataLen < numPts) {
    double *g = (double *)realloc(*Grib_Data, (size_t)numPts * sizeof(double));
    if (!g) {
      errSprintf("Out of memory for a grid of %ld points\n", (long)numPts);
      return GRIB_E_REC_BDS;
    }
    *Grib_Data = g;
    *grib_DataLen = numPts;
  }
  double *grid = *Grib_Data;
  double pow10D = pow(10.0, DSF), pow2E = pow(2.0, ESF);
  // A factor of -10 is a signal, not a multiplier: the packed value is then a base-10 logarithm
  // and is raised to its power.
  auto conv = [&](double y) { return unitM == -10 ? pow(10.0, y) : unitM * y + unitB; };
  // A constant field (no bits per value) holds its value as the reference value, as ecCodes
  // writes and reads it: no further decimal scaling.
  double minVal = conv(bits == 0 ? refVal : refVal / pow10D), maxVal = minVal;
  const uint8_t *src = bds + 11;
  int32_t numMiss = 0;
  uint8_t scan = gds->scan;
  // the points in runs along the scanning direction: point i0 + k of a run goes to grid index
  // p0 + k * step (scanning modes 64 and 80 store in message order)
  const bool direct = (scan & 0xE0) == 0x40;
  // The 0x20 bit means that consecutive values run along a column, so a run is ny points long
  // instead of nx.
  const bool byCol = !direct && (scan & 0x20);
  const uint64_t nx = gds->nx, runLen = byCol ? gds->ny : nx, runs = runLen ? numPts / runLen : 0;
  auto pos = [&](uint64_t i) -> int64_t {
    if (direct) return (int64_t)i;
    int32_t x, y;
    ScanIndex2XY((int32_t)i, &x, &y, scan, (int32_t)gds->nx, (int32_t)gds->ny);
    // ScanIndex2XY counts x and y from 1, while the grid is stored row by row from index 0.
    return (int64_t)(x - 1) + (int64_t)(y - 1) * (int64_t)nx;
  };
  // value X of `bits` bits at bit b of the packed values: the eight bytes from its first byte
  // hold it whole (bits <= 32), and the message buffer has eight bytes to spare
  auto rawAt = [&](uint64_t b) -> uint32_t {
    uint64_t w;
    memcpy(&w, src + (b >> 3), 8);
    w = __builtin_bswap64(w);
    // Shifts the value to the top of the word and then down: 12-bit values at bit 12 start in
    // octet 1 at bit 4, so left 4, right 52. With no bits per value the shift would be 64, hence
    // callers test bits first.
    return (uint32_t)((w << (b & 7)) >> (64 - bits));
  };
  const bool tenPow = unitM == -10;
  auto value = [&](uint32_t X) { return conv((refVal + X * pow2E) / pow10D); };
  // scale factors beyond the range of a double give no value; the values lie between those of the
  // smallest and the largest packed number
  const uint32_t maxX = bits >= 32 ? 0xFFFFFFFFu : (uint32_t)((1ull << bits) - 1);
  if (!isfinite(minVal) || (bits > 0 && (!isfinite(value(0)) || !isfinite(value(maxX))))) {
    errSprintf("Data section value out of range (scale factors %d, %d)\n", ESF, DSF);
    preErrSprintf("Inside ReadGrib1Record\n");
    return GRIB_E_REC_BDS;
  }
  uint64_t bit = 0;
  // Both start at the reference value, so they stay finite for a grid with no point present and
  // include that value even if no point holds it.
  double lo = minVal, hi = maxVal;
  for (uint64_t r = 0; r < runs; r++) {
    const uint64_t i0 = r * runLen;
    // Start and step are worked out per run from its first two points, so runs may go in opposite
    // directions. Points within a run must be evenly spaced.
    const int64_t p0 = pos(i0), step = runLen > 1 ? pos(i0 + 1) - p0 : 0;
    double *o = grid + p0;
    if (!bms && bits > 0 && step == 1 && !tenPow) {
      // a whole row of values into consecutive doubles; whole octets need no shifts and vectorise
      double *__restrict w = o;
      const double m = unitM, b = unitB;
      // The row's first value must start on an octet; other widths and positions go through rawAt.
      if (bits == 16 && !(bit & 7)) {
        const uint8_t *__restrict q = src + (bit >> 3);
        for (uint64_t k = 0; k < runLen; k++) {
          const uint32_t X = ((uint32_t)q[2 * k] << 8) | q[2 * k + 1];
          w[k] = m * ((refVal + X * pow2E) / pow10D) + b;
        }
      } else if (bits == 8 && !(bit & 7)) {
        const uint8_t *__restrict q = src + (bit >> 3);
        for (uint64_t k = 0; k < runLen; k++) w[k] = m * ((refVal + (uint32_t)q[k] * pow2E) / pow10D) + b;
      } else {
        for (uint64_t k = 0; k < runLen; k++) w[k] = m * ((refVal + rawAt(bit + k * bits) * pow2E) / pow10D) + b;
      }
      bit += runLen * bits;
      GridExtremes(w, runLen, &lo, &hi);  // no value is a negative zero: the order cannot show
      continue;
    }
    for (uint64_t k = 0; k < runLen; k++) {
      const uint64_t i = i0 + k;
      double *at = o + (int64_t)k * step;
      // The bitmap follows message order, most significant bit first, so it is indexed by i and
      // not by grid position. A missing point takes no bits from the data, so bit stays where it
      // is.
      if (bms && !(bms[i >> 3] & (0x80 >> (i & 7)))) {
        *at = 9.999e20;
        numMiss++;
        continue;
      }
      if (bits == 0) {
        *at = minVal;
        continue;
      }
      const double v = value(rawAt(bit));
      bit += bits;
      if (v > hi) hi = v;
      if (v < lo) lo = v;
      *at = v;
    }
  }
  minVal = lo;
  maxVal = hi;
  meta->grid_attrib.has_min_max = 1;
  meta->grid_attrib.min_val = minVal;
  meta->grid_attrib.max_val = maxVal;
  meta->grid_attrib.num_miss = numMiss;
  if (!bms) {
    meta->grid_attrib.f_miss = 0;
    meta->grid_attrib.miss_pri = 0;
  } else {
    meta->grid_attrib.f_miss = 1;
    double miss = 9.999e20;
    // 9999 is chosen when the values lie wholly below or wholly above it, so it cannot be mistaken
    // for data. Values from 0 to 20000 would keep 9.999e20.
    if (maxVal < 9999 || minVal > 9999)
      miss = 9999;
    else if (maxVal >= 9.999e20 && minVal <= 9.999e20 && maxVal + 1 != 0)
      miss = maxVal + 1;
    if (miss != 9.999e20) {
      // A second pass, because the choice depends on extremes known only after unpacking. The
      // exact comparison works because the same constant was stored as the marker.
      for (uint32_t i = 0; i < numPts; i++)
        if (grid[i] == 9.999e20) grid[i] = miss;
    }
    meta->grid_attrib.miss_pri = miss;
  }
  GRIB1_Table3LookUp(&meta->pds1, &meta->level_short, &meta->level_long);
  // Texts are in UTC. Clock_Print may write 20 characters and a terminator, so the fields need 21
  // bytes.
  Clock_Print(meta->ref_time_text, 20, "%Y%m%d%H%M", meta->pds1.ref_time, 0);
  Clock_Print(meta->valid_time_text, 20, "%Y%m%d%H%M", meta->pds1.valid_time, 0);
  meta->delta_sec = (int32_t)(meta->pds1.valid_time - meta->pds1.ref_time);
  curLoc += bdsLen;
  // A message that stops right after the data is accepted with a warning, as its values are
  // complete.
  if (curLoc == gribLen) {
    printf("Warning: either gribLen did not account for section 5, or section 5 is missing\n");
    return 0;
  }
  if ((uint64_t)curLoc + 4 > gribLen) {
    errSprintf("Ran out of bytes looking for the end of the message.\n");
    return GRIB_E_REC_END;
  }
  // By now the grid and meta are filled in, so GRIB_E_REC_END is returned with decoded content in
  // place.
  if (memcmp(c + curLoc, "7777", 4) != 0) {
    errSprintf("Did not find the end of the message.\n");
    return GRIB_E_REC_END;
  }
  return 0;
}
