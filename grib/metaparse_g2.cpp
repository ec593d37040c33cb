// GRIB2 field meta data from the section arrays, and the grid of values from unpacked data.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include "grib/clock.h"
#include "grib/hazard.h"
#include "grib/meta.h"
#include "grib/metaname.h"
#include "grib/myerror.h"
#include "grib/scan.h"
#include "grib/weather.h"

namespace {

// Turns the unpacked section arrays of a GRIB2 message into a meta data record, and its unpacked
// data into a grid of converted values. MetaParse runs the section readers in a fixed order:
// section 1 gives the reference time that section 4 adds to, sections 0, 1 and 4 give the element
// name, and that name decides how section 2 is read, which is why section 2 comes last. ParseGrid
// is a separate step that relies on the packing attributes section 5 left in the record and
// completes them with extremes and missing counts. Failures return a code, mostly with a text
// queued through errSprintf.
const int32_t GRIB2MISSING_s4 = -2147483647;

// Date checks of reference and interval times; 0, or GRIB_E_FAIL with the error text.
int checkTime(double *ans, int year, int month, int day, int hour, int minute, int second) {
  if (year < 1900 || year > 2100) {
    errSprintf("ParseTime:: year %d is invalid\n", year);
    return GRIB_E_FAIL;
  }
  // Wider limits than ParseTime: minute 60 and second 61 pass here.
  if (month > 12 || day < 1 || day > 31 || hour > 24 || minute > 60 || second > 61) {
    errSprintf("ParseTime:: Problems with %d/%d %d:%d:%d\n", month, day, hour, minute, second);
    return GRIB_E_FAIL;
  }
  Clock_ScanDate(ans, year, month, day);
  *ans += hour * 3600.0 + minute * 60.0 + second;
  return 0;
}

// Octet n (1-based) of a section array.
#define O(is, n) ((is)[(n)-1])

// The length stored in the message must equal the grib_len the caller passes, so a message cut at
// the wrong place is refused before any other section is read.
int parseSect0(grib_meta_st *meta, const int32_t *is0, int32_t ns0, int32_t grib_len) {
  if (ns0 < 9) return GRIB_E_META_SHORT;
  if (is0[0] != 1196575042 || is0[7] != 2 || is0[8] != grib_len) {
    errSprintf("ERROR IS0 has unexpected values: %ld %ld %ld\n", (long)is0[0], (long)is0[7], (long)is0[8]);
    errSprintf("Should be %ld %d %ld\n", 1196575042L, 2, (long)grib_len);
    return GRIB_E_META_BAD;
  }
  meta->pds2.discipline = (uint8_t)is0[6];
  return 0;
}

int parseSect1(grib_meta_st *meta, const int32_t *is1, int32_t ns1) {
  if (ns1 < 21) return GRIB_E_META_SHORT;
  if (O(is1, 5) != 1) {
    errSprintf("ERROR IS1 not labeled correctly. %ld\n", (long)O(is1, 5));
    return GRIB_E_META_BAD;
  }
  // A number of several octets sits in the slot of its first octet. The centre at 6 takes two
  // octets, so the next field is at 8 and slot 7 is not read.
  meta->center = (uint16_t)O(is1, 6);
  meta->subcenter = (uint16_t)O(is1, 8);
  meta->pds2.master_version = (uint8_t)O(is1, 10);
  meta->pds2.local_version = (uint8_t)O(is1, 11);
  // master tables are cumulative: every version from 1 up reads; any local version reads, a
  // local parameter without a table keeps its unknown name
  if (meta->pds2.master_version == 0) {
    printf("Warning: Master table version == 0, was experimental\nI don't have a copy, and don't know where to "
           "get one\nUse meta data at your own risk.\n");
  } else if (meta->pds2.master_version == 255) {
    errSprintf("Master table version is missing (255)...\n");
    return GRIB_E_META_BAD;
  }
  meta->pds2.sig_time = (uint8_t)O(is1, 12);
  // Section 4 measures the forecast offset, and calendar units such as months, from this time, so
  // it has to be set before parseSect4 runs.
  if (checkTime(&meta->pds2.ref_time, O(is1, 13), O(is1, 15), O(is1, 16), O(is1, 17), O(is1, 18), O(is1, 19)) !=
      0) {
    preErrSprintf("Error in call to ParseTime from ParseSect1 (GRIB2)");
    return GRIB_E_META_BAD;
  }
  meta->pds2.oper_status = (uint8_t)O(is1, 20);
  meta->pds2.data_type = (uint8_t)O(is1, 21);
  return 0;
}

// All 32 bits set, read as sign and magnitude, give -2147483647; that is how a missing four-octet
// value shows up in the arrays.
bool missing4(int32_t v) { return v == GRIB2MISSING_s4; }

// Earth radius or axis from a scale octet and a value; false when either is missing.
bool scaled(int32_t scale, int32_t value, double *out) {
  // A missing scale octet is 255 when read unsigned and -127 when read as sign and magnitude, so
  // both are tested. *out stays unset when the result is false.
  if (missing4(value) || scale == 255 || scale == -127) return false;
  *out = value / pow(10.0, scale);
  return true;
}

// Fills the grid definition in stages: earth shape, grid size, the fields of one projection
// template, then the grid increments. Each length check comes before the slots it covers are read.
// A failure can leave the definition partly filled.
int parseSect3(grib_meta_st *meta, const int32_t *is3, int32_t ns3) {
  grib_gds_st *g = &meta->gds;
  if (ns3 < 14) return GRIB_E_META_SHORT;
  if (O(is3, 5) != 3) {
    errSprintf("ERROR IS3 not labeled correctly. %ld\n", (long)O(is3, 5));
    return GRIB_E_META_BAD;
  }
  if (O(is3, 6) != 0) {
    errSprintf("Can not handle 'Source of Grid Definition' = %ld\n", (long)O(is3, 6));
    errSprintf("Can only handle grids defined in Code table 3.1\n");
    return GRIB_E_META_GRID;
  }
  g->num_pts = (uint32_t)O(is3, 7);
  if (O(is3, 11) != 0 || O(is3, 12) != 0) {
    errSprintf("Un-supported Map Projection.\n  All Supported projections have 0 bytes following the template.\n");
    return GRIB_E_META_GRID;
  }
  int templat = O(is3, 13);
  g->proj_type = (uint8_t)templat;
  // Nx and Ny, in slots 31 and 35, are the last fields shared by the templates read here; the
  // second one ends at octet 38.
  if (ns3 < 38) return GRIB_E_META_SHORT;
  switch (O(is3, 15)) {
    case 0: g->is_sphere = 1; g->maj_earth = g->min_earth = 6367.47; break;
    case 1: {
      double r;
      if (!scaled(O(is3, 16), O(is3, 17), &r)) {
        errSprintf("Missing info on radius of Earth.\n");
        return GRIB_E_META_BAD;
      }
      // The record keeps kilometres, but the message may hold metres or kilometres. 6371229
      // becomes 6371.229 at once; 6371.229 becomes about 6.37, falls below 6.4 and is multiplied
      // back.
      r /= 1000;
      if (r < 6.4) r *= 1000;
      g->is_sphere = 1;
      g->maj_earth = g->min_earth = r;
      break;
    }
    case 2: g->is_sphere = 0; g->maj_earth = 6378.160; g->min_earth = 6356.775; break;
    case 3:
    case 7: {
      double a, b;
      if (!scaled(O(is3, 21), O(is3, 22), &a)) {
        errSprintf("Missing info on major axis of Earth.\n");
        return GRIB_E_META_BAD;
      }
      if (!scaled(O(is3, 26), O(is3, 27), &b)) {
        errSprintf("Missing info on minor axis of Earth.\n");
        return GRIB_E_META_BAD;
      }
      // Shape 3 states its axes in kilometres and shape 7 in metres, yet either unit is accepted
      // for both. Under shape 3, 6378137 exceeds 6400 and is divided to 6378.137; under shape 7,
      // 6378.137 is divided to about 6.378 and then restored.
      if (O(is3, 15) == 3) {
        if (a > 6400) a /= 1000;
        if (b > 6400) b /= 1000;
      } else {
        a /= 1000;
        b /= 1000;
        if (a < 6.4) a *= 1000;
        if (b < 6.4) b *= 1000;
      }
      g->is_sphere = 0;
      g->maj_earth = a;
      g->min_earth = b;
      break;
    }
    case 4: g->is_sphere = 0; g->maj_earth = 6378.137; g->min_earth = 6356.752314; break;
    case 5: g->is_sphere = 0; g->maj_earth = 6378.137; g->min_earth = 6356.7523; break;
    case 6: g->is_sphere = 1; g->maj_earth = g->min_earth = 6371.229; break;
    case 8: g->is_sphere = 1; g->maj_earth = g->min_earth = 6371.2; break;
    default: errSprintf("Undefined shape of earth? %ld\n", (long)O(is3, 15)); return GRIB_E_META_BAD;
  }
  // Both axes must lie within 6300 to 6400 km. The test is written as a negated range so that a
  // NaN fails it too.
  if (!(g->maj_earth >= 6300 && g->maj_earth <= 6400 && g->min_earth >= 6300 && g->min_earth <= 6400)) {
    errSprintf("Bad shape of earth? %f %f\n", g->maj_earth, g->min_earth);
    return GRIB_E_META_BAD;
  }
  g->nx = (uint32_t)O(is3, 31);
  g->ny = (uint32_t)O(is3, 35);
  // 64 bits: a 32-bit product of two large sizes can wrap to the point count
  if ((uint64_t)g->nx * g->ny != g->num_pts) {
    errSprintf("Nx * Ny != number of points?\n");
    return GRIB_E_META_BAD;
  }
  // Not every template sets these fields, so they are cleared to keep values of an earlier message
  // out of the record.
  g->center = 0;
  g->lat2 = g->lon2 = g->scale_lat1 = g->scale_lat2 = g->south_lat = g->south_lon = 0;
  auto anyMissing = [&](std::initializer_list<int> octs) {
    for (int o : octs)
      if (missing4(O(is3, o))) return true;
    return false;
  };
  const double u6 = 1e-6;
  switch (templat) {
    case 0:
    case 40: {
      if (ns3 < 72) return GRIB_E_META_SHORT;
      if (anyMissing({47, 51, 56, 60, 64, 68})) {
        errSprintf("Lat/Lon grid is not defined completely.\n");
        return GRIB_E_META_BAD;
      }
      double unit;
      // Angles count in millionths of a degree unless the message gives its own basic angle and
      // subdivision. With 1 and 1000 the unit is 0.001, so a stored latitude of 45000 means 45
      // degrees. A zero subdivision is refused because it would be the divisor.
      if (O(is3, 39) == 0) {
        unit = u6;
      } else {
        if (O(is3, 43) == 0) {
          errSprintf("subdivision of 0? Could not determine unit for latlon grid\n");
          return GRIB_E_META_BAD;
        }
        unit = (double)O(is3, 39) / O(is3, 43);
      }
      g->lat1 = O(is3, 47) * unit;
      g->lon1 = (uint32_t)O(is3, 51) * unit;
      g->res_flag = (uint8_t)O(is3, 55);
      g->lat2 = O(is3, 56) * unit;
      g->lon2 = (uint32_t)O(is3, 60) * unit;
      g->dx = (uint32_t)O(is3, 64) * unit;
      // For template 40 slot 68 holds the number of parallels between pole and equator instead of
      // an increment, so the mean spacing is derived: 80 parallels give 90 / 80 = 1.125 degrees.
      // Zero is refused before the division.
      if (templat == 40) {
        if (O(is3, 68) == 0) {
          errSprintf("Lat/Lon grid is not defined completely.\n");
          return GRIB_E_META_BAD;
        }
        g->dy = 90.0 / O(is3, 68);
      } else {
        g->dy = (uint32_t)O(is3, 68) * unit;
      }
      g->scan = (uint8_t)O(is3, 72);
      g->mesh_lat = g->orient_lon = 0;
      break;
    }
    case 10:
      if (ns3 < 72) return GRIB_E_META_SHORT;
      // The increments in slots 65 and 69 are not in this list. They are tested further down, in
      // the cases where one of them has to stand in for the other.
      if (anyMissing({39, 43, 48, 52, 56, 61})) {
        errSprintf("Mercator grid is not defined completely.\n");
        return GRIB_E_META_BAD;
      }
      g->lat1 = O(is3, 39) * u6;
      g->lon1 = (uint32_t)O(is3, 43) * u6;
      g->res_flag = (uint8_t)O(is3, 47);
      g->mesh_lat = O(is3, 48) * u6;
      g->lat2 = O(is3, 52) * u6;
      g->lon2 = (uint32_t)O(is3, 56) * u6;
      g->scan = (uint8_t)O(is3, 60);
      g->orient_lon = (uint32_t)O(is3, 61) * u6;
      // Projected increments are stored in thousandths of a metre, so 2500000 becomes 2500 metres.
      g->dx = (uint32_t)O(is3, 65) / 1000.0;
      g->dy = (uint32_t)O(is3, 69) / 1000.0;
      break;
    case 20:
    case 30:
      // Both projections share the slots up to 65. Lambert adds its two secant latitudes and the
      // southern pole, whose longitude at 78 ends at octet 81.
      if (ns3 < (templat == 20 ? 65 : 81)) return GRIB_E_META_SHORT;
      if (templat == 20 ? anyMissing({39, 43, 48, 52}) : anyMissing({39, 43, 48, 52, 66, 70, 74, 78})) {
        errSprintf(templat == 20 ? "Polar Stereographic grid is not defined completely.\n"
                                 : "Lambert Conformal grid is not defined completely.\n");
        return GRIB_E_META_BAD;
      }
      g->lat1 = O(is3, 39) * u6;
      g->lon1 = (uint32_t)O(is3, 43) * u6;
      g->res_flag = (uint8_t)O(is3, 47);
      g->mesh_lat = O(is3, 48) * u6;
      g->orient_lon = (uint32_t)O(is3, 52) * u6;
      g->dx = (uint32_t)O(is3, 56) / 1000.0;
      g->dy = (uint32_t)O(is3, 60) / 1000.0;
      g->center = (uint8_t)O(is3, 64);
      g->scan = (uint8_t)O(is3, 65);
      if (templat == 20) {
        // Bit 0x80 of the centre flag puts the south pole on the projection plane. Polar
        // stereographic has no secant latitudes of its own, so both are set to that pole.
        g->scale_lat1 = g->scale_lat2 = (g->center & 0x80) ? -90 : 90;
        if (g->center & 0x40) {
          errSprintf("Note (4) specifies no 'bi-polar stereograhic projections'.\n");
          return GRIB_E_META_BAD;
        }
      } else {
        g->scale_lat1 = O(is3, 66) * u6;
        g->scale_lat2 = O(is3, 70) * u6;
        g->south_lat = O(is3, 74) * u6;
        g->south_lon = (uint32_t)O(is3, 78) * u6;
      }
      break;
    default: errSprintf("Un-supported Map Projection. %ld\n", (long)templat); return GRIB_E_META_GRID;
  }
  if (templat == 0 || templat == 40 || templat == 10) {
    // Bits 0x20 and 0x10 say whether the x and the y increment are given. If just one is, it
    // serves for both directions: 0x10 copies dy into dx, 0x20 copies dx into dy. With both bits
    // or neither, the two values stay as read.
    if ((g->res_flag & 0x30) == 0x10) {
      if (templat == 10 && missing4(O(is3, 69))) {
        errSprintf("Mercator grid is not defined completely.\n");
        return GRIB_E_META_BAD;
      }
      g->dx = g->dy;
    } else if ((g->res_flag & 0x30) == 0x20) {
      if (templat == 10 && missing4(O(is3, 65))) {
        errSprintf("Mercator grid is not defined completely.\n");
        return GRIB_E_META_BAD;
      }
      g->dy = g->dx;
    }
  }
  // Tested last, when the whole grid definition is already filled in. The separate code lets a
  // caller tell an ellipsoid from a damaged section, and MetaParse adds no prefix to its text.
  if (!g->is_sphere) {
    errSprintf("Driver Filter: Can only handle spheres.\n");
    return GRIB_E_META_SPHERE;
  }
  return 0;
}

// Reads type, scale and value from slots at, at + 1 and at + 2. If any of them is missing, the
// scale becomes -127 and the value 0, and MetaParse recognises an absent surface by that scale.
// The type is kept as read. A value of 850 with scale -2 gives 850 / 0.01 = 85000.
void surface(const int32_t *is4, int at, uint8_t *type, int8_t *scale, double *value) {
  *type = (uint8_t)O(is4, at);
  int32_t sc = O(is4, at + 1), v = O(is4, at + 2);
  if (missing4(v) || *type == 255 || sc == -127) {
    *scale = -127;
    *value = 0;
  } else {
    *scale = (int8_t)sc;
    *value = v / pow(10.0, sc);
  }
}

// Reads the fields common to the supported templates first, then uses the template number to find
// the ensemble, probability, percentile and interval parts. Template 30 has its own layout and
// returns early. Needs ref_time from parseSect1.
int parseSect4(grib_meta_st *meta, const int32_t *is4, int32_t ns4) {
  grib_sect4_st *s = &meta->pds2.sect4;
  if (ns4 < 9) return GRIB_E_META_SHORT;
  if (O(is4, 5) != 4) {
    errSprintf("ERROR IS4 not labeled correctly. %ld\n", (long)O(is4, 5));
    return GRIB_E_META_BAD;
  }
  if (O(is4, 6) != 0) {
    errSprintf("Un-supported template.\n  All Supported template have 0 coordinate vertical values after "
               "template.");
    return GRIB_E_META_TEMPLATE;
  }
  int t = O(is4, 8);
  if (t != 0 && t != 1 && t != 2 && t != 5 && t != 6 && t != 8 && t != 9 && t != 10 && t != 11 && t != 12 &&
      t != 30) {
    errSprintf("Un-supported Template. %ld\n", (long)t);
    return GRIB_E_META_TEMPLATE;
  }
  s->templat = (uint16_t)t;
  if (ns4 < 34) return GRIB_E_META_SHORT;
  s->cat = (uint8_t)O(is4, 10);
  s->subcat = (uint8_t)O(is4, 11);
  s->gen_process = (uint8_t)O(is4, 12);
  s->type_ensemble = s->perturb_num = s->number_fcsts = s->derived_fcst = 0;
  // The starting value, which template 30 keeps. The other templates replace it with reference
  // time plus offset, and those with a time interval replace it again with the end of the
  // interval.
  s->valid_time = meta->pds2.ref_time;
  if (t == 30) {
    s->gen_id = (uint8_t)O(is4, 13);
    int nb = O(is4, 14);
    // Each band takes 10 octets from octet 15 on, so two bands need 34. This has to hold before
    // the loop reads them.
    if (ns4 < 14 + 10 * nb) return GRIB_E_META_SHORT;
    // The record may still own the bands of an earlier message. Pointer and count are cleared
    // before the allocation, so that a failure leaves an empty list that MetaFree can handle.
    free(s->bands);
    s->bands = nullptr;
    s->num_bands = 0;
    if (nb > 0) {
      s->bands = (grib_band_st *)calloc((size_t)nb, sizeof(grib_band_st));
      if (!s->bands) {
        printf("Ran out of memory.\n");
        return GRIB_E_META_PACKING;
      }
    }
    s->num_bands = (uint8_t)nb;
    for (int k = 0; k < nb; k++) {
      int at = 15 + 10 * k;
      s->bands[k].series = (uint16_t)O(is4, at);
      s->bands[k].number = (uint16_t)O(is4, at + 2);
      s->bands[k].inst_type = (uint8_t)O(is4, at + 4);
      s->bands[k].cent_wave_scale = (uint8_t)O(is4, at + 5);
      s->bands[k].cent_wave_num = O(is4, at + 6);
    }
    // This template has no level, so both surfaces get the same marks that surface() gives to
    // missing ones.
    s->fst_surf_type = s->snd_surf_type = 255;
    s->fst_surf_scale = s->snd_surf_scale = -127;
    s->fst_surf_value = s->snd_surf_value = 0;
    return 0;
  }
  s->bg_gen_id = (uint8_t)O(is4, 13);
  s->gen_id = (uint8_t)O(is4, 14);
  // 65535 hours or 255 minutes mark the cutoff as absent. Otherwise it is kept in seconds: 3 hours
  // 30 minutes give 12600.
  if (O(is4, 15) == 65535 || O(is4, 17) == 255) {
    s->has_cutoff = 0;
    s->cutoff = 0;
  } else {
    s->has_cutoff = 1;
    s->cutoff = O(is4, 17) * 60 + O(is4, 15) * 3600;
  }
  if (missing4(O(is4, 19))) {
    errSprintf("Missing 'forecast' time?\n");
    return GRIB_E_META_TIME;
  }
  // The reference time is passed along because a month or a year has no fixed number of seconds.
  if (ParseSect4Time2sec(meta->pds2.ref_time, O(is4, 19), O(is4, 18), &s->fore_sec) != 0) {
    errSprintf("Unable to convert this TimeUnit: %ld\n", (long)O(is4, 18));
    return GRIB_E_META_TIME;
  }
  s->valid_time = meta->pds2.ref_time + trunc(s->fore_sec);
  // Each surface takes six octets (type, scale, four of value), so the first starts at 23, the
  // second at 29, and the template's own fields at 35.
  surface(is4, 23, &s->fst_surf_type, &s->fst_surf_scale, &s->fst_surf_value);
  surface(is4, 29, &s->snd_surf_type, &s->snd_surf_scale, &s->snd_surf_value);
  // The two limits are kept as factor and value, and MetaParse combines them. Both parts go
  // through the sign readers, so either way of writing a negative number is accepted.
  auto prob = [&](int at) {
    s->fore_prob_num = (uint8_t)O(is4, at);
    s->num_fore_probs = (uint8_t)O(is4, at + 1);
    s->prob_type = (uint8_t)O(is4, at + 2);
    s->lower_limit.factor = sbit_2Comp_oneByte((int8_t)O(is4, at + 3));
    s->lower_limit.value = sbit_2Comp_fourByte(O(is4, at + 4));
    s->upper_limit.factor = sbit_2Comp_oneByte((int8_t)O(is4, at + 8));
    s->upper_limit.value = sbit_2Comp_fourByte(O(is4, at + 9));
  };
  // `endAt` is the slot where the end time of the interval starts, 0 for templates without one,
  // and `need` is the least length. With an interval, need is endAt + 11: seven octets of time,
  // one of interval count and four of missing count. Template 8 thus needs 35 + 11 = 46.
  int endAt = 0, need = 34;
  const char *where = nullptr;
  switch (t) {
    case 1:
      need = 37;
      break;
    case 2: need = 36; break;
    case 5: need = 47; break;
    case 6: need = 35; break;
    case 8: endAt = 35; need = 46; where = "35-41 of Template 4.8"; break;
    case 9: endAt = 48; need = 59; where = "48-54 of Template 4.9"; break;
    case 10: endAt = 36; need = 47; where = "35-41 of Template 4.10"; break;
    case 11: endAt = 38; need = 49; where = "38-44 of Template 4.11"; break;
    case 12: endAt = 37; need = 48; where = "37-43 of Template 4.12"; break;
    default: break;
  }
  // Checked before the template's own slots are read. The interval list is checked separately once
  // its count is known.
  if (ns4 < need) return GRIB_E_META_SHORT;
  if (t == 1 || t == 11) {
    s->type_ensemble = (uint8_t)O(is4, 35);
    s->perturb_num = (uint8_t)O(is4, 36);
    s->number_fcsts = (uint8_t)O(is4, 37);
  }
  if (t == 2 || t == 12) {
    s->derived_fcst = (uint8_t)O(is4, 35);
    s->number_fcsts = (uint8_t)O(is4, 36);
  }
  if (t == 5 || t == 9) prob(35);
  if (t == 6 || t == 10) s->percentile = (int8_t)O(is4, 35);
  if (endAt) {
    int nAt = endAt + 7;
    // Read before the end time is checked, because the count decides whether a bad end time can be
    // tolerated.
    int n = O(is4, nAt);
    double end;
    if (checkTime(&end, O(is4, endAt), O(is4, endAt + 2), O(is4, endAt + 3), O(is4, endAt + 4), O(is4, endAt + 5),
                  O(is4, endAt + 6)) == 0) {
      s->valid_time = end;
    } else {
      // Takes over the text that checkTime queued; both branches below have to free it.
      char *msg = errSprintf(nullptr);
      // With a single interval a bad end time is only a warning, and the valid time falls back to
      // reference time plus forecast offset. With any other count it ends the parse.
      if (n == 1) {
        printf("Warning: in call to ParseTime from ParseSect4\n%s", msg ? msg : "");
        s->valid_time = meta->pds2.ref_time + trunc(s->fore_sec);
        printf("Most likely they didn't complete bytes %s\n", where);
        free(msg);
      } else {
        errSprintf("ERROR: in call to ParseTime from ParseSect4\n%s", msg ? msg : "");
        errSprintf("Most likely they didn't complete bytes %s\n", where);
        free(msg);
        return GRIB_E_META_SHORT;
      }
    }
    if (ns4 < nAt + 5 + 12 * n) return GRIB_E_META_SHORT;
    // Drops the intervals of an earlier message first and clears the count, so the record stays
    // consistent if the allocation fails.
    free(s->intervals);
    s->intervals = nullptr;
    s->num_interval = 0;
    if (n > 0) {
      s->intervals = (grib_interval_st *)calloc((size_t)n, sizeof(grib_interval_st));
      if (!s->intervals) {
        printf("Ran out of memory.\n");
        return GRIB_E_META_PACKING;
      }
    }
    s->num_interval = (uint8_t)n;
    s->num_missing = O(is4, nAt + 1);
    for (int k = 0; k < n; k++) {
      // Intervals take 12 octets each after the count and the missing count. For template 8 nAt is
      // 42, so they start at 47, 59 and so on.
      int at = nAt + 5 + 12 * k;
      grib_interval_st *iv = &s->intervals[k];
      iv->process_id = (uint8_t)O(is4, at);
      iv->incr_type = (uint8_t)O(is4, at + 1);
      iv->time_range_unit = (uint8_t)O(is4, at + 2);
      iv->len_time = O(is4, at + 3);
      iv->incr_unit = (uint8_t)O(is4, at + 7);
      iv->time_incr = O(is4, at + 8);
    }
  }
  return 0;
}

int parseSect5(grib_meta_st *meta, const int32_t *is5, int32_t ns5, float xmissp, float xmisss) {
  grib_attrib_st *a = &meta->grid_attrib;
  if (ns5 < 22) return GRIB_E_META_SHORT;
  if (O(is5, 5) != 5) {
    errSprintf("ERROR IS5 not labeled correctly. %ld\n", (long)O(is5, 5));
    return GRIB_E_META_BAD;
  }
  int t = O(is5, 10);
  if (t != 0 && t != 2 && t != 3 && t != 40 && t != 41 && t != 50 && t != 51 && t != 40000 && t != 40010) {
    errSprintf("Un-supported Packing? %ld\n", (long)t);
    return GRIB_E_META_PACKING;
  }
  a->pack_type = t;
  // The extremes are not known until ParseGrid has seen the values, so the flag is cleared here.
  a->has_min_max = 0;
  a->miss_pri = xmissp;
  a->miss_sec = xmisss;
  // These packing types are accepted without a field type or missing value management. Returning
  // here keeps the slots below from being read as if they had their usual meaning.
  if (t == 50 || t == 51) {
    a->field_type = 0;
    a->f_miss = 0;
    return 0;
  }
  if (O(is5, 21) != 0 && O(is5, 21) != 1) {
    errSprintf("Invalid field type. %ld\n", (long)O(is5, 21));
    return GRIB_E_META_BAD;
  }
  // word 11 holds the reference value's integer part; the record keeps it as the unpacker made it
  a->ref_val = (float)O(is5, 12);
  a->esf = (int16_t)O(is5, 16);
  a->dsf = (int16_t)O(is5, 18);
  a->field_type = (uint8_t)O(is5, 21);
  // Packing types 2 and 3 carry their missing value management in octet 23: 0 none, 1 a primary
  // marker, 2 a primary and a secondary one. ParseGrid depends on this value. For the other types
  // it starts at 0, and ParseGrid may raise it to 1 when there is a bitmap.
  if (t == 2 || t == 3) {
    if (ns5 < 23) return GRIB_E_META_SHORT;
    if (O(is5, 23) > 2 || O(is5, 23) < 0) {
      errSprintf("Invalid missing management type, f_miss = %ld\n", (long)O(is5, 23));
      return GRIB_E_META_BAD;
    }
    a->f_miss = (uint8_t)O(is5, 23);
  } else {
    a->f_miss = 0;
  }
  return 0;
}

// Texts of integer groups (count, skipped word, one character a word) into the table.
int gatherTexts(grib_sect2_st *s2, const int32_t *idat, int32_t nidat) {
  // No data at all is a valid empty table, not an error.
  if (nidat < 1) return 0;
  // Besides the first group with its two leading words, at least one further word must be there,
  // the next count or the closing zero. A first group of 5 characters thus needs 8 words.
  if (idat[0] < 0 || (int64_t)nidat <= (int64_t)idat[0] + 2) {
    errSprintf("ERROR: Ran out of idat data\n");
    return GRIB_E_META_SHORT;
  }
  // The buffer lives across groups, because a text ends at a zero character and not at a group
  // boundary.
  char *buf = nullptr;
  size_t blen = 0, bcap = 0;
  // Stores the buffered text as the next entry. The grown array goes into the record at once, and
  // count rises only when the text is in place, so MetaSect2Free can clean up after a failure at
  // either step. max_len includes the terminating zero.
  auto addText = [&]() -> int {
    char **ns = (char **)realloc(s2->strings, (size_t)(s2->count + 1) * sizeof(char *));
    if (!ns) return GRIB_E_NO_MEMORY;
    s2->strings = ns;
    char *t = (char *)malloc(blen + 1);
    if (!t) return GRIB_E_NO_MEMORY;
    // `buf` is still null if the first text is empty, and memcpy must not be given a null pointer.
    memcpy(t, buf ? buf : "", blen);
    t[blen] = '\0';
    s2->strings[s2->count++] = t;
    if ((int32_t)blen + 1 > s2->max_len) s2->max_len = (int32_t)blen + 1;
    blen = 0;
    return 0;
  };
  int32_t at = 0;
  bool open = false;
  while (at < nidat) {
    int32_t n = idat[at];
    if (n == 0) break;
    // A negative count, or one that runs past the array, fails. Texts gathered so far stay in the
    // record, which owns them.
    if (n < 0 || (int64_t)at + 2 + n > nidat) {
      free(buf);
      errSprintf("ERROR: Ran out of idat data\n");
      return GRIB_E_META_SHORT;
    }
    for (int32_t k = 0; k < n; k++) {
      char c = (char)(idat[at + 2 + k] & 0xFF);
      // Each zero character closes an entry, even an empty one: "abc" followed by two zeros gives
      // "abc" and "". Dropping empty entries would shift the later ones, while grid values refer
      // to entries by position.
      if (c == '\0') {
        if (addText() != 0) {
          free(buf);
          return GRIB_E_META_PACKING;
        }
        open = false;
      } else {
        // Capacity doubles from 64 and keeps one spare byte.
        if (blen + 1 >= bcap) {
          size_t nc = bcap ? bcap * 2 : 64;
          char *nb = (char *)realloc(buf, nc);
          if (!nb) {
            free(buf);
            return GRIB_E_META_PACKING;
          }
          buf = nb;
          bcap = nc;
        }
        buf[blen++] = c;
        open = true;
      }
    }
    at += 2 + n;
  }
  // The last text may lack its zero character; `open` tells that such a remainder is waiting.
  if (open && addText() != 0) {
    free(buf);
    return GRIB_E_META_PACKING;
  }
  free(buf);
  return 0;
}

// Groups of numbers (count, skipped value, values) appended to `values`.
int gatherNumbers(grib_sect2_st *s2, const float *rdat, int32_t nrdat, const int32_t *idat, int32_t nidat) {
  // On failure the record keeps its old block and count, so the values stored so far remain valid
  // and owned.
  auto append = [&](double v) -> bool {
    double *nv = (double *)realloc(s2->values, (size_t)(s2->count + 1) * sizeof(double));
    if (!nv) return false;
    s2->values = nv;
    s2->values[s2->count++] = v;
    return true;
  };
  // Written as a negated comparison so that a NaN count is refused as well.
  if (nrdat < 1 || !(rdat[0] >= 0) || (double)nrdat <= (double)rdat[0] + 2) {
    errSprintf("ERROR: Ran out of rdat data\n");
    return GRIB_E_META_SHORT;
  }
  int32_t at = 0;
  // Counts are floats here. A zero count ends the list, and so does, without an error, a later
  // group that would run past the end.
  while (at < nrdat && rdat[at] > 0 && (double)at + 2 + rdat[at] <= nrdat) {
    int32_t n = (int32_t)rdat[at];
    for (int32_t k = 0; k < n; k++)
      if (!append(rdat[at + 2 + k])) return GRIB_E_META_PACKING;
    at += 2 + n;
  }
  // The integer groups are optional. If present, their values follow the float values in the same
  // list, so the list does not show where one kind ends and the other begins.
  if (nidat < 1 || idat[0] < 1) return 0;
  if ((int64_t)nidat <= (int64_t)idat[0] + 2) {
    errSprintf("ERROR: Ran out of idat data\n");
    return GRIB_E_META_SHORT;
  }
  at = 0;
  while (at < nidat && idat[at] > 0 && (int64_t)at + 2 + idat[at] <= nidat) {
    int32_t n = idat[at];
    for (int32_t k = 0; k < n; k++)
      if (!append(idat[at + 2 + k])) return GRIB_E_META_PACKING;
    at += 2 + n;
  }
  return 0;
}

// Chooses one of three readings by the element name: weather texts, hazard texts or plain numbers.
// It therefore has to run after ParseElemName has set the name. Weather and hazard grids hold
// indexes into this table, so for them its absence is an error, while other elements simply return
// 0.
int parseSect2(grib_meta_st *meta, float *rdat, int32_t nrdat, int32_t *idat, int32_t nidat, int simpVer,
               int simpWWA) {
  const char *el = meta->element ? meta->element : "";
  bool wx = strcmp(el, "Wx") == 0, wwa = strcmp(el, "WWA") == 0;
  if (!meta->pds2.has_sect2) {
    if (wx) {
      errSprintf("Weather grid does not have look up table?");
      return GRIB_E_META_TABLE;
    }
    if (wwa) {
      errSprintf("Hazard grid does not have look up table?");
      return GRIB_E_META_TABLE;
    }
    return 0;
  }
  // Releases the table of an earlier message while sect2_kind still describes it; the kind is
  // overwritten below.
  MetaSect2Free(meta);
  grib_sect2_st *s2 = &meta->pds2.sect2;
  if (wx || wwa) {
    const char *what = wx ? "Parse error Section 2 : Weather Data\n" : "Parse error Section 2 : Hazard Data\n";
    if (nrdat < 1) return GRIB_E_META_SHORT;
    if (rdat[0] != 0) {
      errSprintf("ERROR: Expected rdat to be empty when dealing with section 2 Weather data\n");
      preErrSprintf(what);
      return GRIB_E_META_BAD;
    }
    // Set before `parsed` is allocated, because MetaSect2Free needs the kind to release the
    // entries.
    s2->sect2_kind = wx ? 1 : 3;
    int r = gatherTexts(s2, idat, nidat);
    if (r != 0) {
      preErrSprintf(what);
      return r;
    }
    if (s2->count > 0) {
      s2->valid = (uint8_t *)calloc((size_t)s2->count, 1);
      // Zeroed memory, so that no entry holds a stray pointer before it is parsed.
      s2->parsed = calloc((size_t)s2->count, wx ? sizeof(ugly_string_st) : sizeof(hazard_string_st));
      if (!s2->valid || !s2->parsed) return GRIB_E_META_PACKING;
    }
    for (int k = 0; k < 5; k++) s2->max_eng[k] = 0;
    for (int32_t i = 0; i < s2->count; i++) {
      char **eng;
      if (wx) {
        ugly_string_st *u = &((ugly_string_st *)s2->parsed)[i];
        // A weather text that cannot be parsed marks its entry invalid but does not fail the
        // message. Hazard entries are marked valid whatever their parser returns.
        s2->valid[i] = ParseUglyString(u, s2->strings[i], simpVer) == 0 ? 1 : 0;
        eng = u->english;
      } else {
        hazard_string_st *h = &((hazard_string_st *)s2->parsed)[i];
        ParseHazardString(h, s2->strings[i], simpWWA);
        s2->valid[i] = 1;
        eng = h->english;
      }
      // Keeps the longest length of each of the five English phrases over the whole table, without
      // the terminating zero. A null phrase counts as 0.
      for (int k = 0; k < 5; k++) {
        int32_t l = eng[k] ? (int32_t)strlen(eng[k]) : 0;
        if (l > s2->max_eng[k]) s2->max_eng[k] = l;
      }
    }
    return 0;
  }
  s2->sect2_kind = 2;
  int r = gatherNumbers(s2, rdat, nrdat, idat, nidat);
  if (r != 0) {
    preErrSprintf("Parse error Section 2 : Unknown Data type\n");
    return GRIB_E_META_SHORT;
  }
  return 0;
}

}  // namespace

// Stops at the first section that fails and returns its code, leaving what earlier sections stored
// in the record; the caller still has to release it with MetaFree. The record must have been
// through MetaInit, since old texts and arrays are freed before new ones are written.
int MetaParse(grib_meta_st *meta, int32_t *is0, int32_t ns0, int32_t *is1, int32_t ns1, int32_t *is2,
              int32_t ns2, float *rdat, int32_t nrdat, int32_t *idat, int32_t nidat, int32_t *is3, int32_t ns3,
              int32_t *is4, int32_t ns4, int32_t *is5, int32_t ns5, int32_t grib_len, float xmissp, float xmisss,
              int simpVer, int simpWWA) {
  int r = parseSect0(meta, is0, ns0, grib_len);
  if (r != 0) {
    preErrSprintf("Parse error Section 0\n");
    return r;
  }
  if ((r = parseSect1(meta, is1, ns1)) != 0) return r;
  // The group count is read from the seventh slot below, so the array needs that size even for a
  // message without section 2.
  if (ns2 < 7) {
    errSprintf("ns2 was too small in MetaParse\n");
    return GRIB_E_META_SHORT;
  }
  meta->pds2.has_sect2 = is2[0] != 0;
  meta->pds2.sect2_groups = meta->pds2.has_sect2 ? is2[6] : 0;
  if ((r = parseSect3(meta, is3, ns3)) != 0) {
    if (r != GRIB_E_META_SPHERE) preErrSprintf("Parse error Section 3\n");
    return r;
  }
  if ((r = parseSect4(meta, is4, ns4)) != 0) {
    preErrSprintf("Parse error Section 4\n");
    return r;
  }
  if ((r = parseSect5(meta, is5, ns5, xmissp, xmisss)) != 0) {
    preErrSprintf("Parse error Section 5\n");
    return r;
  }
  // names
  grib_sect4_st *s4 = &meta->pds2.sect4;
  // Texts from an earlier message are released here because ParseElemName writes new pointers over
  // the old ones.
  free(meta->element);
  free(meta->comment);
  free(meta->unit_name);
  meta->element = meta->comment = meta->unit_name = nullptr;
  double lower = 0, upper = 0;
  uint8_t probType = 0;
  // Just these two templates fill the limits; the others pass zeros. A value of 273 with factor 1
  // becomes 27.3.
  if (s4->templat == 5 || s4->templat == 9) {
    lower = s4->lower_limit.value * pow(10.0, -s4->lower_limit.factor);
    upper = s4->upper_limit.value * pow(10.0, -s4->upper_limit.factor);
    probType = s4->prob_type;
  }
  int64_t lenTime = 0;  // wide: damaged units must not overflow
  uint8_t unit = 1, incrType = 255;
  if (s4->num_interval > 0) {
    const grib_interval_st *iv = &s4->intervals[0];
    lenTime = iv->len_time == GRIB2MISSING_s4 ? 0 : iv->len_time;
    incrType = iv->incr_type;
    // Brings the interval length to hours (1), months (3) or years (4). Two days become 48 hours,
    // three decades 30 years, and 90 minutes become 1 hour because the division drops the
    // remainder. Only the first interval is used for the name.
    switch (iv->time_range_unit) {
      case 0: lenTime /= 60; unit = 1; break;
      case 1: unit = 1; break;
      case 2: lenTime *= 24; unit = 1; break;
      case 3: unit = 3; break;
      case 4: unit = 4; break;
      case 5: lenTime *= 10; unit = 4; break;
      case 6: lenTime *= 30; unit = 4; break;
      case 7: lenTime *= 100; unit = 4; break;
      case 10: lenTime *= 3; unit = 1; break;
      case 11: lenTime *= 6; unit = 1; break;
      case 12: lenTime *= 12; unit = 1; break;
      case 13: lenTime /= 3600; unit = 1; break;
      case 255: {
        // Without a unit the length follows from the times: an interval ending 12 hours after the
        // reference time with an offset of 6 hours lasts 6 hours. The bound on the next line keeps
        // the conversion to an integer defined and turns a NaN into 0.
        double h = (s4->valid_time - s4->fore_sec - meta->pds2.ref_time) / 3600;
        lenTime = fabs(h) < 2147483647.0 ? (int64_t)h : 0;
        unit = 255;
        break;
      }
      default:
        printf("Can't handle this timeRangeUnit\n");
        lenTime = 0;
        break;
    }
    // ParseElemName takes 32 bits, so a length that does not fit is passed as 0 instead of being
    // cut.
    if (lenTime > INT32_MAX || lenTime < INT32_MIN) lenTime = 0;
  }
  bool surfaces = !(s4->templat == 20 || s4->templat == 30 || s4->templat == 254 || s4->templat >= 1000);
  uint8_t f_fst = 0, f_snd = 0;
  double fst = 0, snd = 0;
  if (surfaces) {
    f_fst = 1;
    // A missing first surface still counts as present, with value 0, so a level name is always
    // built for these templates. The second one is passed on only if both its type and its scale
    // are there.
    fst = (s4->fst_surf_type == 255 || s4->fst_surf_scale == -127) ? 0 : s4->fst_surf_value;
    if (s4->snd_surf_type != 255 && s4->snd_surf_scale != -127) {
      f_snd = 1;
      snd = s4->snd_surf_value;
    }
  }
  int convert = 0;
  ParseElemName(meta->center, meta->subcenter, meta->pds2.discipline, s4->templat, s4->cat, s4->subcat, (int32_t)lenTime,
                unit, incrType, s4->gen_id, probType, lower, upper, &meta->element, &meta->comment,
                &meta->unit_name, &convert, s4->percentile, s4->gen_process, f_fst, fst, f_snd, snd);
  meta->convert = convert;
  if (f_fst) {
    ParseLevelName(meta->center, meta->subcenter, s4->fst_surf_type, fst, (int8_t)f_snd, snd, &meta->level_short,
                   &meta->level_long);
  } else {
    // ParseLevelName frees the old level texts itself; this branch writes new ones directly and
    // has to do it here.
    free(meta->level_short);
    free(meta->level_long);
    mallocSprintf(&meta->level_short, "0 undefined");
    mallocSprintf(&meta->level_long, "0.000[-] undefined ()");
  }
  return parseSect2(meta, rdat, nrdat, idat, nidat, simpVer, simpWWA);
}

// Walks a message's points in runs along its scanning direction: points i0 .. i0+len-1 go to grid
// positions p0, p0+step, ... (positions row by row from the south-west corner, as ScanIndex2XY
// gives them).
template <class F>
void scanRows(uint64_t Nx, uint64_t Ny, int scan, F run) {
  // Bit 0x20 means that neighbouring points follow each other along a column, so a run is a column
  // of Ny points instead of a row of Nx.
  const bool byCol = scan & 0x20;
  const uint64_t runs = byCol ? Nx : Ny, len = byCol ? Ny : Nx;
  if (!len) return;
  auto pos = [&](uint64_t i) {
    int32_t x, y;
    // The x and y it returns count from 1, hence the subtractions in the position.
    ScanIndex2XY((int32_t)i, &x, &y, (uint8_t)scan, (int32_t)Nx, (int32_t)Ny);
    return (int64_t)(y - 1) * (int64_t)Nx + (x - 1);
  };
  for (uint64_t r = 0; r < runs; r++) {
    const uint64_t i0 = r * len;
    // Two lookups serve a whole run, since the step is constant along it. The start is looked up
    // anew for every run, so scans that reverse direction between rows work too. On a grid of 4 by
    // 3, scan 0 starts at position 8 with step 1, and scan 0x60 starts at 0 with step 4.
    const int64_t p0 = pos(i0);
    run(i0, (uint64_t)p0, len > 1 ? pos(i0 + 1) - p0 : 0, len);
  }
}

// Converts the unpacked words to the caller's unit and places them row by row from the south-west
// corner. It then moves missing markers that collide with data, applies the bitmap and stores
// extremes and missing count in `attrib`. unitM and unitB are the multiplier and offset, with
// unitM -10 as a special case.
void ParseGrid(grib_attrib_st *attrib, double **Grib_Data, uint32_t *grib_DataLen, uint32_t Nx, uint32_t Ny,
               int scan, const int32_t *iain, int32_t ibitmap, const int32_t *ib, double unitM, double unitB,
               uint8_t f_txtType, uint32_t txt_dataLen, uint8_t *txt_f_valid, uint8_t f_subGrid, int startX,
               int startY, int stopX, int stopY) {
  (void)f_subGrid;
  // Only with scan 64 does message order equal grid order, which the subgrid branch relies on to
  // index points directly. For other scans the requested window is replaced by the whole grid.
  if (scan != 64) startX = 1, startY = 1, stopX = (int)Nx, stopY = (int)Ny;
  uint64_t outW = (uint64_t)(stopX - startX + 1), outH = (uint64_t)(stopY - startY + 1);
  uint64_t outN = outW * outH;
  // The buffer only grows. *grib_DataLen is therefore its capacity in values and can exceed the
  // number of points written.
  if (*grib_DataLen < outN) {
    double *g = (double *)realloc(*Grib_Data, (size_t)outN * sizeof(double));
    if (!g) return;  // the caller's sizes already bound the grid; keep the old one
    *Grib_Data = g;
    *grib_DataLen = (uint32_t)outN;
  }
  double *out = *Grib_Data;
  const uint8_t fm = attrib->f_miss;
  const double pri = attrib->miss_pri, sec = attrib->miss_sec;
  const bool asInt = attrib->field_type == 1;
  auto raw = [&](uint64_t i) -> double {
    // The array carries either integers or the bits of floats, depending on the field type. memcpy
    // reads the bits without converting the number.
    if (asInt) return iain[i];
    float f;
    memcpy(&f, &iain[i], 4);
    return f;
  };
  int32_t numMiss = 0;
  bool haveMM = false;
  double mn = 0, mx = 0;
  auto value = [&](double v, double *store) {
    // Markers are compared with the raw value, before any unit conversion. They are stored
    // unchanged and kept out of the extremes.
    if ((fm == 1 && v == pri) || (fm == 2 && (v == pri || v == sec))) {
      *store = v;
      numMiss++;
      return;
    }
    // The multiplier -10 marks data stored as base 10 logarithms, so 2 becomes 100 and unitB is
    // not used.
    double c = unitM == -10 ? pow(10.0, v) : v * unitM + unitB;
    if (f_txtType && txt_f_valid) {
      // For table fields the value is an index into txt_f_valid. An index beyond the table leaves
      // the table alone, and the value is stored as it is.
      double w = trunc(c);
      if (w >= 0 && w < (double)txt_dataLen) {
        uint32_t k = (uint32_t)w;
        // Entries start as 0 (invalid) or 1 (valid). With missing management, a point on an
        // invalid entry becomes missing and a valid entry is marked 2, in use. Without it there is
        // no marker to write, so the point keeps its index and the invalid entry is marked 3,
        // invalid but in use.
        if (fm == 1 || fm == 2) {
          if (txt_f_valid[k] == 0) {
            *store = pri;
            numMiss++;
            return;
          }
          txt_f_valid[k] = 2;
        } else {
          if (txt_f_valid[k] == 0)
            txt_f_valid[k] = 3;
          else if (txt_f_valid[k] == 1)
            txt_f_valid[k] = 2;
        }
      }
    }
    *store = c;
    if (!haveMM) {
      mn = mx = c;
      haveMM = true;
    } else {
      if (c < mn) mn = c;
      if (c > mx) mx = c;
    }
  };
  if (!f_txtType && !fm && unitM != -10 && startX == 1 && startY == 1 && (uint32_t)stopX == Nx &&
      (uint32_t)stopY == Ny && outN > 0) {
    // the whole grid without missing values or tables: one tight pass a scanned row
    const float *fv = (const float *)(const void *)iain;
    // Starting from opposite infinities lets the first value set both extremes without a flag
    // inside the loop.
    double lo = INFINITY, hi = -INFINITY;
    scanRows(Nx, Ny, scan, [&](uint64_t i0, uint64_t p0, int64_t step, uint64_t len) {
      double *o = out + p0;
      // Reversed rows and column scans are not contiguous in the output and take the plain loop,
      // with a signed step.
      if (step != 1) {
        for (uint64_t k = 0; k < len; k++) {
          double c = (asInt ? (double)iain[i0 + k] : (double)fv[i0 + k]) * unitM + unitB;
          o[(int64_t)k * step] = c;
          lo = c < lo ? c : lo;
          hi = c > hi ? c : hi;
        }
        return;
      }
      // consecutive: convert in one loop that vectorises, then the extremes in four lanes
      double *__restrict w = o;
      // Local copies, so that storing through `w` cannot be taken to change the captured
      // multiplier and offset.
      const double m = unitM, b = unitB;
      if (asInt) {
        const int32_t *__restrict src = iain + i0;
        for (uint64_t k = 0; k < len; k++) w[k] = (double)src[k] * m + b;
      } else {
        const float *__restrict src = fv + i0;
        for (uint64_t k = 0; k < len; k++) w[k] = (double)src[k] * m + b;
      }
      GridExtremes(w, len, &lo, &hi);
    });
    haveMM = true;
    mn = lo;
    mx = hi;
  } else if (scan == 64) {
    uint64_t o = 0;
    for (int y = startY; y <= stopY; y++) {
      for (int x = startX; x <= stopX; x++, o++) {
        // A window may reach beyond the grid. Such points get the primary marker and are counted
        // if the field has one, otherwise 9999.
        if (x < 1 || y < 1 || (uint32_t)x > Nx || (uint32_t)y > Ny) {
          if (fm == 1 || fm == 2) {
            out[o] = pri;
            numMiss++;
          } else {
            out[o] = 9999;
          }
          continue;
        }
        value(raw((uint64_t)(y - 1) * Nx + (uint64_t)(x - 1)), &out[o]);
      }
    }
  } else {
    scanRows(Nx, Ny, scan, [&](uint64_t i0, uint64_t p0, int64_t step, uint64_t len) {
      for (uint64_t k = 0; k < len; k++) value(raw(i0 + k), &out[p0 + (int64_t)k * step]);
    });
  }
  attrib->has_min_max = haveMM ? 1 : 0;
  attrib->min_val = mn;
  attrib->max_val = mx;
  // missing markers inside the data range move above it
  if (haveMM && (fm == 1 || fm == 2)) {
    // With data from 0 to 10000 and a primary marker of 9999, the marker becomes 10001. A
    // colliding secondary marker becomes 10002, so two moved markers stay distinct.
    double newPri = pri, newSec = sec;
    if (mn <= pri && pri <= mx) newPri = mx + 1;
    if (fm == 2 && mn <= sec && sec <= mx) newSec = mx + 2;
    if (newPri != pri || newSec != sec) {
      // Tests the raw value, not the stored one: a real value may convert to the same number as
      // the old marker and must not be changed.
      auto fix = [&](double v, double *store) {
        if (v == pri && newPri != pri)
          *store = newPri;
        else if (fm == 2 && v == sec && newSec != sec)
          *store = newSec;
      };
      if (scan == 64) {
        uint64_t o = 0;
        for (int y = startY; y <= stopY; y++)
          for (int x = startX; x <= stopX; x++, o++)
            if (x >= 1 && y >= 1 && (uint32_t)x <= Nx && (uint32_t)y <= Ny)
              fix(raw((uint64_t)(y - 1) * Nx + (uint64_t)(x - 1)), &out[o]);
            else
              out[o] = newPri;
      } else {
        scanRows(Nx, Ny, scan, [&](uint64_t i0, uint64_t p0, int64_t step, uint64_t len) {
          for (uint64_t k = 0; k < len; k++) fix(raw(i0 + k), &out[p0 + (int64_t)k * step]);
        });
      }
      // Updated after the rewrite, so that the bitmap step below and the caller see the markers
      // now in the grid.
      attrib->miss_pri = newPri;
      attrib->miss_sec = newSec;
    }
  }
  if (ibitmap && ib) {
    attrib->has_min_max = 0;
    // Fields without their own markers get 9999 at every point whose bitmap flag is not 1. The
    // counts start again here because the points are all visited a second time, and the extremes
    // now cover just the points present.
    if (fm == 0) {
      numMiss = 0;
      bool first = true;
      uint64_t o = 0;
      for (int y = startY; y <= stopY; y++) {
        for (int x = startX; x <= stopX; x++, o++) {
          bool in = x >= 1 && y >= 1 && (uint32_t)x <= Nx && (uint32_t)y <= Ny;
          // The bitmap is indexed by grid position, row by row from the south-west corner. `in` is
          // tested first, which keeps the index inside the array.
          if (!in || ib[(uint64_t)(y - 1) * Nx + (uint64_t)(x - 1)] != 1) {
            out[o] = 9999;
            numMiss++;
          } else if (first) {
            mn = mx = out[o];
            first = false;
          } else {
            if (out[o] < mn) mn = out[o];
            if (out[o] > mx) mx = out[o];
          }
        }
      }
      // From here on the field has a primary marker, although its packing had none. If no point is
      // present, both extremes are set to the marker as well.
      attrib->f_miss = 1;
      attrib->miss_pri = 9999;
      if (first) mn = mx = 9999;
      attrib->min_val = mn;
      attrib->max_val = mx;
    } else {
      // over the points present, not the missing value; points the bitmap leaves out are missing
      bool first = true;
      numMiss = 0;
      uint64_t o = 0;
      for (int y = startY; y <= stopY; y++) {
        for (int x = startX; x <= stopX; x++, o++) {
          bool in = x >= 1 && y >= 1 && (uint32_t)x <= Nx && (uint32_t)y <= Ny;
          double v = out[o];
          if (!in || ib[(uint64_t)(y - 1) * Nx + (uint64_t)(x - 1)] != 1) {
            // Uses the marker in the record, which may have moved above the data, and not the
            // original `pri`.
            out[o] = attrib->miss_pri;
            numMiss++;
            continue;
          }
          if (v == attrib->miss_pri || (fm == 2 && v == attrib->miss_sec)) {
            numMiss++;
            continue;
          }
          if (first) {
            mn = mx = v;
            first = false;
          } else {
            if (v < mn) mn = v;
            if (v > mx) mx = v;
          }
        }
      }
      // With no point present, the extremes take the primary marker instead of keeping numbers
      // from the first pass.
      if (first) mn = mx = attrib->miss_pri;
      attrib->min_val = mn;
      attrib->max_val = mx;
    }
    attrib->has_min_max = 1;
  }
  attrib->num_miss = numMiss;
}
