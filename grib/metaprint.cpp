// Meta data printer: "label | sub-label | value" lines collected in one
// process-wide text.
#include "grib/metaprint.h"

#include <math.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "grib/clock.h"
#include "grib/myerror.h"

namespace {

// Row type for the center table. It is declared ahead of the include because centerLookup walks
// CenterNames as rows of this type.
struct grib_center_row_st {
  uint16_t code;
  const char *name;
};
#include "grib/centers.inc"

// Guards printBuffer. Print holds it for one call, which keeps each line whole but does not keep a
// sequence of lines together: calls from two threads can interleave.
pthread_mutex_t printLock = PTHREAD_MUTEX_INITIALIZER;
// Heap block ending in NUL, or null while nothing is collected. It belongs to this module until
// Print kind 11 hands it out.
char *printBuffer = nullptr;  // the collected lines

// Formats the line into its own heap string first, then grows the shared text by exactly that
// length. It takes no lock, so the caller must already hold printLock. If an allocation fails, the
// new line is dropped and the text collected so far stays intact.
void printAppend(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  char *line = nullptr;
  // The pointer is unspecified after a failed vasprintf, so it is reset before the null test
  // below.
  if (vasprintf(&line, fmt, ap) < 0) line = nullptr;
  va_end(ap);
  if (!line) return;
  // With 5 characters held and 3 to add, the block becomes 9 bytes, and the copy of add + 1 bytes
  // brings the terminating NUL along.
  size_t old = printBuffer ? strlen(printBuffer) : 0, add = strlen(line);
  char *grown = (char *)realloc(printBuffer, old + add + 1);
  if (grown) {
    memcpy(grown + old, line, add + 1);
    printBuffer = grown;
  }
  free(line);
}

// Passing null to %s is undefined, so missing strings become empty ones.
const char *orNone(const char *s) { return s ? s : ""; }

}  // namespace

int freqCompare(const void *a, const void *b) {
  double x = *(const double *)a, y = *(const double *)b;
  return x < y ? -1 : (x > y ? 1 : 0);
}

// Builds a table of distinct rounded values with their counts: round a copy of the grid, sort it,
// then measure runs of equal values. The input grid is not changed.
int64_t FreqPrint(char **ans, const double *grid, uint32_t gridLen, int32_t Nx, int32_t Ny, int decimal,
                  const char *title) {
  int64_t n = (int64_t)Nx * Ny;
  // The product is formed in 64 bits so that large dimensions do not overflow. Rejected sizes give
  // a nonzero result: 10 by 10 with gridLen 50 returns 100, and -1 by 0 returns -1 because the
  // product itself is 0.
  if (Nx < 0 || Ny < 0 || n > gridLen) return n < 0 ? n : (n ? n : -1);
  if (decimal < 0) decimal = 0;
  // The upper limit also bounds the row text: the largest double needs 309 digits before the
  // point, so with 17 decimals and the count it still fits in line.
  if (decimal > 17) decimal = 17;
  double unit = pow(10.0, decimal);
  std::vector<double> v;
  v.reserve((size_t)n);
  // Rounds to the nearest step, with halves going up. With decimal 1, 2.26 becomes 22.6, then 23,
  // then 2.3; with decimal 0, -2.5 becomes -2.
  for (int64_t i = 0; i < n; i++) v.push_back(floor(grid[i] * unit + 0.5) / unit);
  qsort(v.data(), v.size(), sizeof(double), freqCompare);
  if (reallocSprintf(ans, "%s | count\n", orNone(title)) < 0) return GRIB_E_NO_MEMORY;
  // Sorting has made equal values adjacent, so i marks the start of a run and j its end. For 1, 1,
  // 3 the counts are 2 and 1. An element equals itself, so j moves at least one step and the loop
  // ends.
  for (size_t i = 0; i < v.size();) {
    size_t j = i;
    while (j < v.size() && freqCompare(&v[j], &v[i]) == 0) j++;
    char line[400];
    snprintf(line, sizeof line, "%.*f | %ld\n", decimal, v[i], (long)(j - i));
    reallocSprintf(ans, "%s", line);
    i = j;
  }
  return 0;
}

// The kind decides which variable arguments are read and in which order, so callers must pass
// exactly long, double or const char * as that case expects; hence the (long) casts at the call
// sites. Returns null except for kind 11.
char *Print(const char *label, const char *subLabel, int kind, ...) {
  va_list ap;
  va_start(ap, kind);
  pthread_mutex_lock(&printLock);
  char *out = nullptr;
  const char *l = orNone(label), *s = orNone(subLabel);
  switch (kind) {
    case 0: {
      long v = va_arg(ap, long);
      printAppend("%s | %s | %ld\n", l, s, v);
      break;
    }
    case 1: {
      long v = va_arg(ap, long);
      const char *t = va_arg(ap, const char *);
      printAppend("%s | %s | %ld (%s)\n", l, s, v, orNone(t));
      break;
    }
    case 2: {
      long v = va_arg(ap, long);
      const char *t = va_arg(ap, const char *);
      const char *u = va_arg(ap, const char *);
      printAppend("%s | %s | %ld (%s [%s])\n", l, s, v, orNone(t), orNone(u));
      break;
    }
    case 3: {
      const char *t = va_arg(ap, const char *);
      printAppend("%s | %s | %s\n", l, s, orNone(t));
      break;
    }
    case 4:
    case 6:
    case 8: {
      double v = va_arg(ap, double);
      // The kinds differ only in notation: 4 is fixed, 6 is exponential and 8 is the shorter
      // general form. Kinds 5, 7 and 9 repeat this with a trailing text in parentheses.
      printAppend(kind == 4 ? "%s | %s | %f\n" : kind == 6 ? "%s | %s | %e\n" : "%s | %s | %g\n", l, s, v);
      break;
    }
    case 5:
    case 7:
    case 9: {
      double v = va_arg(ap, double);
      const char *t = va_arg(ap, const char *);
      printAppend(kind == 5   ? "%s | %s | %f (%s)\n"
                  : kind == 7 ? "%s | %s | %e (%s)\n"
                              : "%s | %s | %g (%s)\n",
                  l, s, v, orNone(t));
      break;
    }
    case 10: {
      const char *t = va_arg(ap, const char *);
      const char *u = va_arg(ap, const char *);
      printAppend("%s | %s | %s (%s)\n", l, s, orNone(t), orNone(u));
      break;
    }
    case 11:
      // Ownership moves to the caller, who must free the result. It is null if no line was
      // collected.
      out = printBuffer;
      // Without this reset the next append would realloc a block the caller now owns.
      printBuffer = nullptr;
      break;
    default:
      // No variable arguments are read here because their types are unknown; the error becomes a
      // line of the collected text.
      printAppend("ERROR: Invalid Print option '%d'\n", kind);
  }
  pthread_mutex_unlock(&printLock);
  va_end(ap);
  return out;
}

// Linear search where the first match wins. Null means the code is not listed, and callers then
// print the bare number.
const char *centerLookup(uint16_t center) {
  for (const grib_center_row_st &r : CenterNames)
    if (r.code == center) return r.name;
  return nullptr;
}

// The projection is checked before the first Print, so a failing call adds no lines. The version
// affects only the section label.
int PrintGDS(const grib_gds_st *gds, int version) {
  const char *sec = version == 2 ? "Section 3" : "GDS";
  const char *name;
  switch (gds->proj_type) {
    case 0:
      name = "latitude/longitude";
      break;
    case 10:
      name = "Mercator";
      break;
    case 20:
      name = "Polar Stereographic";
      break;
    case 30:
      name = "Lambert Conformal";
      break;
    case 40:
      name = "Gaussian latitude/longitude";
      break;
    default:
      errSprintf("Un-supported Map Projection %ld\n", (long)gds->proj_type);
      return GRIB_E_FAIL;
  }
  Print(sec, "Number of Points", 0, (long)gds->num_pts);
  Print(sec, "Projection Type", 1, (long)gds->proj_type, name);
  Print(sec, "Shape of Earth", 3, gds->is_sphere ? "sphere" : "oblate spheroid");
  Print(sec, "Radius", 5, gds->maj_earth, "km");
  if (!gds->is_sphere) Print(sec, "Minor axis", 5, gds->min_earth, "km");
  Print(sec, "Nx (Number of points on parallel)", 0, (long)gds->nx);
  Print(sec, "Ny (Number of points on meridian)", 0, (long)gds->ny);
  Print(sec, "Lat1", 4, gds->lat1);
  Print(sec, "Lon1", 4, gds->lon1);
  // Only these three projections report a second corner; 20 and 30 print an orientation longitude
  // instead.
  if (gds->proj_type == 0 || gds->proj_type == 10 || gds->proj_type == 40) {
    Print(sec, "Lat2", 4, gds->lat2);
    Print(sec, "Lon2", 4, gds->lon2);
  }
  if (gds->proj_type == 10) Print(sec, "Latitude at which projection is tangent", 4, gds->mesh_lat);
  if (gds->proj_type == 20 || gds->proj_type == 30) {
    Print(sec, "Orientation longitude", 4, gds->orient_lon);
    Print(sec, "Latitude at which grid lengths are specified", 4, gds->mesh_lat);
  }
  if (gds->proj_type == 30) {
    Print(sec, "Tangent Latitude 1", 4, gds->scale_lat1);
    Print(sec, "Tangent Latitude 2", 4, gds->scale_lat2);
  }
  // Grid spacing is angular for the two latitude/longitude grids and in metres for the others,
  // Mercator included.
  bool degrees = gds->proj_type == 0 || gds->proj_type == 40;
  Print(sec, "Dx", 5, gds->dx, degrees ? "degrees" : "m");
  Print(sec, "Dy", 5, gds->dy, degrees ? "degrees" : "m");
  Print(sec, "Resolution and Component flags", 0, (long)gds->res_flag);
  Print(sec, "Input GRIB scanning mode", 0, (long)gds->scan);
  return 0;
}

// Drains the whole shared text, so lines collected by earlier Print calls come out too, even when
// the projection was rejected. The caller frees the result.
int MetaPrintGDS(const grib_gds_st *gds, int version, char **ans) {
  int rc = PrintGDS(gds, version);
  if (rc) preErrSprintf("Print error Section 3\n");
  *ans = Print(nullptr, nullptr, 11);
  return rc ? -1 : 0;
}

// Collects edition-specific lines first, then the product, grid and data sections common to all
// editions, and finally drains the text into ans. On failure ans stays null.
int MetaPrint(const grib_meta_st *meta, char **ans) {
  *ans = nullptr;
  int version = meta->grib_version;
  // A date such as 01/02/2024 03:04:05 takes 19 characters plus the NUL.
  char ref[25];
  if (version == 2) {
    const grib_pds2_st *p = &meta->pds2;
    Print("Section 0", "Indicator of GRIB edition", 0, 2L);
    Print("Section 0", "Discipline", 0, (long)p->discipline);
    const char *c = centerLookup(meta->center);
    if (c)
      Print("Section 1", "Originating center", 1, (long)meta->center, c);
    else
      Print("Section 1", "Originating center", 0, (long)meta->center);
    Print("Section 1", "Originating sub-center", 0, (long)meta->subcenter);
    Print("Section 1", "GRIB Master Tables Version", 0, (long)p->master_version);
    Print("Section 1", "GRIB Local Tables Version", 0, (long)p->local_version);
    Print("Section 1", "Significance of reference time", 0, (long)p->sig_time);
    Clock_Print(ref, sizeof ref, "%m/%d/%Y %H:%M:%S", p->ref_time, 0);
    Print("Section 1", "Reference Time", 3, ref);
    Print("Section 1", "Operational Status", 0, (long)p->oper_status);
    Print("Section 1", "Type of Data", 0, (long)p->data_type);
    const grib_sect4_st *s4 = &p->sect4;
    Print("Section 4", "Product Definition Template Number", 0, (long)s4->templat);
    Print("Section 4", "Category Description", 0, (long)s4->cat);
    Print("Section 4", "Category Sub-Description", 0, (long)s4->subcat);
    Print("Section 4", "Generation process", 0, (long)s4->gen_process);
    // Dividing by 3600.0 keeps fractions, so 5400 seconds prints as 1.500000, and supplies the
    // double that kind 5 reads.
    Print("Section 4", "Forecast Time", 5, s4->fore_sec / 3600.0, "hours");
    Print("Section 4", "Type of first fixed surface", 0, (long)s4->fst_surf_type);
    Print("Section 4", "Value of first fixed surface", 4, s4->fst_surf_value);
  } else if (version == 1) {
    const grib_pds1_st *p = &meta->pds1;
    Print("PDS", "Indicator of GRIB edition", 0, 1L);
    const char *c = centerLookup(meta->center);
    if (c)
      Print("PDS", "Originating center", 1, (long)meta->center, c);
    else
      Print("PDS", "Originating center", 0, (long)meta->center);
    Print("PDS", "Originating sub-center", 0, (long)meta->subcenter);
    Print("PDS", "GRIB table version", 0, (long)p->table_version);
    Print("PDS", "Generation process", 0, (long)p->process_id);
    Print("PDS", "Grid identification", 0, (long)p->grid_id);
    Print("PDS", "Indicator of Parameter", 0, (long)p->cat);
    Print("PDS", "Level type", 0, (long)p->level_type);
    Print("PDS", "Level value", 0, (long)p->level_val);
    Clock_Print(ref, sizeof ref, "%m/%d/%Y %H:%M:%S", p->ref_time, 0);
    Print("PDS", "Reference Time", 3, ref);
    Print("PDS", "Time range indicator", 0, (long)p->time_range);
  } else if (version == -1) {
    const tdlp_pds_st *p = &meta->pds_tdlp;
    Clock_Print(ref, sizeof ref, "%m/%d/%Y %H:%M:%S", p->ref_time, 0);
    Print("PDS-TDLP", "Reference Time", 3, ref);
    Print("PDS-TDLP", "Plain Language", 3, p->Descriptor);
    Print("PDS-TDLP", "ID1", 0, (long)p->ID1);
    Print("PDS-TDLP", "ID2", 0, (long)p->ID2);
    Print("PDS-TDLP", "ID3", 0, (long)p->ID3);
    Print("PDS-TDLP", "ID4", 0, (long)p->ID4);
    Print("PDS-TDLP", "Projection", 5, p->project / 3600.0, "hours");
  } else {
    errSprintf("Unknown GRIB edition %d\n", version);
    // Draining and freeing keeps leftover lines from leading the next caller's text.
    free(Print(nullptr, nullptr, 11));
    return GRIB_E_FAIL;
  }
  Print("Product", "Element", 10, orNone(meta->element), orNone(meta->comment));
  Print("Product", "Unit", 3, orNone(meta->unit_name));
  Print("Product", "Level", 10, orNone(meta->level_short), orNone(meta->level_long));
  Print("Product", "Reference Time", 3, meta->ref_time_text);
  Print("Product", "Valid Time", 3, meta->valid_time_text);
  Print("Product", "Projection (seconds)", 0, (long)meta->delta_sec);
  if (PrintGDS(&meta->gds, version) != 0) {
    preErrSprintf("Print error Section 3\n");
    // The edition and product lines are already collected by now, so they are thrown away here.
    free(Print(nullptr, nullptr, 11));
    return GRIB_E_FAIL;
  }
  const grib_attrib_st *a = &meta->grid_attrib;
  const char *sec = version == 2 ? "Section 5" : "BDS";
  Print(sec, "Data Representation Template Number", 0, (long)a->pack_type);
  Print(sec, "Reference value (R)", 8, (double)a->ref_val);
  Print(sec, "Binary Scale Factor (E)", 0, (long)a->esf);
  Print(sec, "Decimal Scale Factor (D)", 0, (long)a->dsf);
  Print(sec, "Original field type", 0, (long)a->field_type);
  Print(sec, "Missing value management", 0, (long)a->f_miss);
  // A value of 1 prints just the primary missing value, 2 prints both, and 0 prints neither.
  if (a->f_miss) Print(sec, "Primary missing value", 8, a->miss_pri);
  if (a->f_miss == 2) Print(sec, "Secondary missing value", 8, a->miss_sec);
  Print("Info", "Number of missing points", 0, (long)a->num_miss);
  // The extremes are printed only when the flag marks them as present.
  if (a->has_min_max) {
    Print("Info", "Minimum value", 8, a->min_val);
    Print("Info", "Maximum value", 8, a->max_val);
  }
  *ans = Print(nullptr, nullptr, 11);
  return 0;
}
