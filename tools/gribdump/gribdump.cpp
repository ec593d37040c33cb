// nv-gribdump [--inventory|--values] FILE: one JSON object per inventory entry (or the decoded
// summary, or the point values) of a GRIB1, GRIB2 or TDLPACK file. Exit 0 all decoded, 1 some
// entry failed, 2 no message found.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/rc.h"
#include "grib/clock.h"
#include "grib/degrib2.h"
#include "grib/griberr.h"
#include "grib/meta.h"
#include "grib/mymapf.h"
#include "grib/myerror.h"

namespace {

// Takes an inventory of the file first, then walks the complete entries in order, printing the
// keys alone or decoding the field and handing it to the summary or value printer. One section
// store and one grid buffer serve the whole walk, so consecutive fields of a GRIB2 message can be
// decoded from a single read. A field that fails gets an error object in place of its result, and
// the walk goes on. Library output is sent to standard error while the library runs, because
// standard output carries the results.
void jsonStr(const char *s) {
  putchar('"');
  for (const unsigned char *p = (const unsigned char *)(s ? s : ""); *p; p++) {
    if (*p == '"' || *p == '\\')
      printf("\\%c", *p);
    else if (*p < 0x20 || *p >= 0x80)
      printf("\\u%04x", *p);
    else
      putchar(*p);
  }
  putchar('"');
}

void isoTime(char *buf, double t) { Clock_Print(buf, 24, "%Y-%m-%dT%H:%M:%SZ", t, 0); }

// Leaves the JSON object open: the caller either closes it at once or adds more keys first. step_h
// is in hours and may be fractional, 5400 s giving 1.5.
void printInvKeys(const grib_inventory_st *e) {
  char ref[24], val[24];
  isoTime(ref, e->ref_time);
  isoTime(val, e->valid_time);
  printf("{\"msg\": %d, \"field\": %d, \"edition\": %d, \"offset\": %ld, \"element\": ", e->msg_num, e->subg_num,
         e->grib_version, (long)e->offset);
  jsonStr(e->element);
  printf(", \"unit\": ");
  jsonStr(e->unit_name);
  printf(", \"level\": ");
  jsonStr(e->level_short);
  printf(", \"ref_time\": \"%s\", \"valid_time\": \"%s\", \"step_h\": %.9g", ref, val, e->fore_sec / 3600.0);
}

const char *projName(int t) {
  switch (t) {
    case 0: return "latlon";
    case 10: return "mercator";
    case 20: return "polar";
    case 30: return "lambert";
    default: return "other";
  }
}

// f_miss tells how many marker values the field uses: none, the primary one, or both. The test is
// exact equality, so it must run on the grid values as decoded, before any scaling or rounding.
bool isMissing(const grib_attrib_st *a, double v) {
  if (a->f_miss == 1) return v == a->miss_pri;
  if (a->f_miss == 2) return v == a->miss_pri || v == a->miss_sec;
  return false;
}

void printFailure(const grib_inventory_st *e, int rc) {
  char *msg = errSprintf(nullptr);
  char line[512] = "";
  if (msg) {
    // The JSON error takes just the first line of the message, while standard error gets all of
    // it. A first line of 600 characters is cut to 511, leaving room for the terminator.
    size_t n = strcspn(msg, "\n");
    if (n >= sizeof line) n = sizeof line - 1;
    memcpy(line, msg, n);
    line[n] = '\0';
  }
  if (msg) fprintf(stderr, "nv-gribdump: message %d field %d: %s", e->msg_num, e->subg_num, msg);
  free(msg);
  printf("{\"msg\": %d, \"field\": %d, \"rc\": %d, \"error\": ", e->msg_num, e->subg_num, rc);
  jsonStr(line);
  printf("}\n");
}

// The values of one decoded field, a line per grid point from the first row on.
void printValues(const grib_inventory_st *e, grib_meta_st *meta, const double *grid) {
  const grib_gds_st *g = &meta->gds;
  const grib_attrib_st *a = &meta->grid_attrib;
  map_param_st map;
  SetMapParamGDS(&map, g);
  printf("# msg %d field %d\n", e->msg_num, e->subg_num);
  for (uint32_t y = 1; y <= g->ny; y++) {
    for (uint32_t x = 1; x <= g->nx; x++) {
      // The grid is stored row by row from index 0, while the map functions count points from 1.
      // With nx 10, the point x 3, y 2 is value 12.
      double lat, lon, v = grid[(y - 1) * g->nx + (x - 1)];
      myCxy2ll(&map, x, y, &lat, &lon);
      if (isMissing(a, v))
        printf("%.4f %.4f missing\n", lat, lon);
      else
        printf("%.4f %.4f %.9g\n", lat, lon, v);
    }
  }
}

// The inventory keys of one decoded field with its product, grid, packing and value range.
void printSummary(const grib_inventory_st *e, const grib_meta_st *meta, const double *grid) {
  const grib_gds_st *g = &meta->gds;
  uint32_t pts = g->nx * g->ny;
  const grib_attrib_st *a = &meta->grid_attrib;
  long missing = 0, count = 0;
  double mn = 0, mx = 0, sum = 0;
  for (uint32_t k = 0; k < pts; k++) {
    double v = grid[k];
    if (isMissing(a, v)) {
      missing++;
      continue;
    }
    // The first value present seeds both extremes; starting from 0 would give a pressure field a
    // minimum of 0.
    if (!count) mn = mx = v;
    if (v < mn) mn = v;
    if (v > mx) mx = v;
    sum += v;
    count++;
  }
  printInvKeys(e);
  if (meta->grib_version == 2) {
    printf(", \"discipline\": %d, \"category\": %d, \"number\": %d", meta->pds2.discipline, meta->pds2.sect4.cat,
           meta->pds2.sect4.subcat);
    printf(", \"level_type\": %d, \"level_value\": %.9g", meta->pds2.sect4.fst_surf_type,
           meta->pds2.sect4.fst_surf_value);
  } else if (meta->grib_version == 1) {
    printf(", \"discipline\": null, \"category\": null, \"number\": %d", meta->pds1.cat);
    printf(", \"level_type\": %d, \"level_value\": %d", meta->pds1.level_type, (int)meta->pds1.level_val);
  } else {
    // The keys are still written, as null, so that the object has the same shape for each edition.
    printf(", \"discipline\": null, \"category\": null, \"number\": null, \"level_type\": null, \"level_value\": null");
  }
  printf(", \"grid\": {\"proj\": \"%s\", \"nx\": %u, \"ny\": %u, \"scan\": %d}", projName(g->proj_type), g->nx,
         g->ny, meta->grib_version == 1 ? g->scan : g->scan);
  printf(", \"packing\": %d, \"points\": %u, \"missing\": %ld", meta->grib_version == 2 ? a->pack_type : 0, pts,
         missing);
  // With no value present the extremes mean nothing and the mean would divide by zero, so null is
  // printed.
  if (count)
    printf(", \"min\": %.9g, \"max\": %.9g, \"mean\": %.9g", mn, mx, sum / count);
  else
    printf(", \"min\": null, \"max\": null, \"mean\": null");
  printf(", \"rc\": 0}\n");
}

}  // namespace

int main(int argc, char **argv) {
  int mode = 0;  // 0 decode, 1 inventory, 2 values
  const char *path = nullptr;
  for (int i = 1; i < argc; i++) {
    if (!strcmp(argv[i], "--inventory"))
      mode = 1;
    else if (!strcmp(argv[i], "--values"))
      mode = 2;
    else
      path = argv[i];
  }
  if (!path) {
    fprintf(stderr, "usage: nv-gribdump [--inventory|--values] FILE\n");
    return 2;
  }
  grib_inventory_st *inv = nullptr;
  uint32_t n = 0;
  int msgNum = 0;
  // the inventory's own warnings go to standard error, keeping standard output JSON
  fflush(stdout);
  FILE *saved = stdout;
  stdout = stderr;
  int r = GRIB2Inventory(path, &inv, &n, 0, &msgNum);
  stdout = saved;
  // after a failure the entry being filled is incomplete; the entries before it stay
  uint32_t complete = r < 0 && n > 0 ? n - 1 : n;
  if (r < 0) {
    char *msg = errSprintf(nullptr);
    fprintf(stderr, "nv-gribdump: inventory stopped with %d: %s", r, msg ? msg : "\n");
    free(msg);
  }
  // After a failure with n 3, complete is 2; with n 1 it is 0 and nothing can be shown. The
  // clean-up still runs over all n entries, since the incomplete one may own strings too.
  if (complete == 0) {
    for (uint32_t i = 0; i < n; i++) GRIB2InventoryFree(&inv[i]);
    free(inv);
    printf("%d\n", r < 0 ? r : RC_NOT_FOUND);
    return 2;
  }
  // A broken inventory already settles the exit status at 1, even if the entries before the break
  // all decode.
  int status = r < 0 ? 1 : 0;
  FILE *fp = mode == 1 ? nullptr : fopen(path, "rb");
  if (mode != 1 && !fp) {
    fprintf(stderr, "nv-gribdump: cannot open %s\n", path);
    for (uint32_t i = 0; i < n; i++) GRIB2InventoryFree(&inv[i]);
    free(inv);
    return 2;
  }
  double *grid = nullptr;
  uint32_t gridLen = 0;
  grib_sections_st is;
  // Set up once, outside the loop, because it carries a message's sections from one field to the
  // next.
  IS_Init(&is);
  int heldMsg = -1, heldNext = 0;
  for (uint32_t i = 0; i < complete; i++) {
    const grib_inventory_st *e = &inv[i];
    if (mode == 1) {
      printInvKeys(e);
      printf("}\n");
      continue;
    }
    // the next field of the message still held is decoded without reading the message again
    bool held = e->msg_num == heldMsg && e->subg_num == heldNext;
    int cur = 0;
    // A held message skips the search and leaves the file position alone. When the search fails
    // the held state is dropped, so the next entry must search for its own message.
    if (!held && FindGRIBMsg(fp, e->msg_num, e->offset, &cur) != 0) {
      printFailure(e, GRIB_E_FAIL);
      status = 1;
      heldMsg = -1;
      continue;
    }
    grib_meta_st meta;
    memset(&meta, 0, sizeof meta);
    MetaInit(&meta);
    int32_t endMsg = held ? 0 : 1;
    double lw[2] = {-100, 0}, ur[2] = {-100, 0};
    saved = stdout;
    fflush(stdout);
    stdout = stderr;
    int rc = ReadGrib2Record(fp, 0, &grid, &gridLen, &meta, &is, e->subg_num, 0, 0, 4, 1, &endMsg, lw, ur);
    stdout = saved;
    heldMsg = -1;
    // The message stays held if fields remain in it (endMsg 0), even when this field failed to
    // unpack or its metadata could not be read. After field 0 of message 2, heldNext is 1, so an
    // entry for message 2, field 1 goes straight on. Other failures, and other editions, leave
    // heldMsg at -1 and force a fresh search.
    if ((rc == 0 || rc == GRIB_E_REC_UNPACK || rc == GRIB_E_REC_META) && endMsg == 0 && meta.grib_version == 2) {
      heldMsg = e->msg_num;
      heldNext = e->subg_num + 1;
    }
    if (rc != 0) {
      printFailure(e, rc);
      MetaFree(&meta);
      status = 1;
      continue;
    }
    if (mode == 2) printValues(e, &meta, grid);
    else printSummary(e, &meta, grid);
    MetaFree(&meta);
  }
  IS_Free(&is);
  free(grid);
  if (fp) fclose(fp);
  for (uint32_t i = 0; i < n; i++) GRIB2InventoryFree(&inv[i]);
  free(inv);
  return status;
}
