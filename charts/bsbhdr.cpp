// BSB/KAP header reader: cell names and checks, header records, the georeference fit, palettes and scale flags.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include "base/log.h"
#include "base/misc.h"
#include "base/navmath.h"
#include "base/rc.h"
#include "charts/bsb.h"
#include "charts/celltype.h"
#include "base/conf.h"
#include "symbols/palette.h"

// Turns the text at the front of a chart file into the fields of a bsb_chart_st, then derives its
// pixel fit and display colours. BSBLoadHeaders cuts the text out, BSBParseHeaders splits it into
// records and BSBProcessHeaders stores their values in the chart, which the remaining steps share
// and change in place. auxBSBCheckHeaders judges those values, and auxBSBCheckMeridian must set
// its flag before BSBCalcEnv reads it to choose one or two parts. On the colour side,
// BSBMakeNightPalette has to run before BSBSetRows, which picks a palette and makes its entries
// opaque.
static const char *auxName(const bsb_chart_st *chart) { return chart && chart->name ? chart->name : ""; }

// ---- Cell-level operations ----

int BSBCellPath2Name(const char *path, const char **sep, char *name, int size) {
  static const char *const suffixes[] = {".kap", ".cap", nullptr};
  return CellPathSplit(path, suffixes, sep, name, size);
}

// Returns 0 only when the file exists and its modification time equals the stored file_time; a
// differing time gives RC_CHANGED. CELL_FILE_MISSING is kept in step with what stat finds.
int BSBCellVerify(const char *path, area_info_st *cell) {
  if (!path || !cell) return RC_BAD_ARGUMENT;
  struct stat st;
  if (stat(path, &st) != 0) {
    cell->flags |= CELL_FILE_MISSING;
    return RC_NOT_FOUND;
  }
  // A converted cell needs both files on disk, so a missing source or a missing conversion marks
  // it missing. The time compared below is still that of the source.
  if (cell->flags & CELL_CONVERTED) {
    struct stat cst;
    if (!cell->conv_path || stat(cell->conv_path, &cst) != 0) {
      cell->flags |= CELL_FILE_MISSING;
      return RC_NOT_FOUND;
    }
  }
  cell->flags &= ~CELL_FILE_MISSING;
  return (uint64_t)st.st_mtime == cell->file_time ? 0 : RC_CHANGED;
}

int BSBCellGetScaleFlags(area_info_st *cell) {
  if (!cell || !cell->grid) return 0;
  return CellScaleFlagsOf(CELL_SCALE_RASTER, cell->scale, cell->grid->scale, CellInfoLatFactor(cell));
}

// ---- Header text and records ----

int BSBLoadHeaders(area_info_st *cell, const uint8_t *data, size_t length, char **header,
                   size_t *header_length, int load_flags) {
  (void)load_flags;
  if (!cell || !cell->bsb || !data || !header || !header_length) return RC_BAD_ARGUMENT;
  // The byte 0x1a ends the header text. Searching within length keeps the scan inside the buffer,
  // which need not be null-terminated.
  const uint8_t *end = (const uint8_t *)memchr(data, 0x1a, length);
  if (!end) return RC_MALFORMED;
  size_t n = (size_t)(end - data);
  // At least 10 bytes must follow the 0x1a byte. With length 100 and the byte at offset 90, only 9
  // remain and the data is refused.
  if (length - n - 1 < 10) return RC_MALFORMED;
  if (n > BSB_MAX_HEADER) return RC_TOO_LARGE;
  // The copy gets a terminator so that the parser can treat it as a string. The caller owns it;
  // the output arguments are written only on success.
  char *text = (char *)malloc(n + 1);
  if (!text) return RC_NO_MEMORY;
  memcpy(text, data, n);
  text[n] = 0;
  *header = text;
  *header_length = n;
  return 0;
}

static int auxIsBlank(char c) { return c == ' ' || c == '\t'; }

// Grows the null-terminated list to room for at least need entries plus the terminator,
// doubling. 0, or RC_NO_MEMORY out of memory (the list is left as it was).
static int auxGrowList(char ***list, int *cap, int need) {
  // One doubling is enough because the caller asks for one more entry at a time. At capacity 32,
  // need 30 still fits, while need 31 grows the list to 64.
  if (need + 1 < *cap) return 0;
  int grown_cap = *cap * 2;
  char **grown = (char **)realloc(*list, sizeof(char *) * (size_t)grown_cap);
  if (!grown) return RC_NO_MEMORY;
  for (int i = *cap; i < grown_cap; i++) grown[i] = nullptr;
  *list = grown;
  *cap = grown_cap;
  return 0;
}

// Builds a null-terminated list of separately allocated records, which the caller frees. A line
// that starts with a blank continues the record before it. Out of memory gives null with a count
// of 0, never a partial list.
char **BSBParseHeaders(const char *header, int *count) {
  if (count) *count = 0;
  if (!header) return nullptr;
  int cap = 32, n = 0;
  char **list = (char **)calloc((size_t)cap, sizeof(char *));
  if (!list) return nullptr;
  // Length and room of the last record, so joining a continuation never rescans it.
  size_t last_len = 0, last_room = 0;
  const char *cursor = header;
  char line[128];
  while (cursor) {
    int len = misc_strgets(&cursor, line, (int)sizeof line);
    if (len <= 0) break;
    while (len > 0 && (auxIsBlank(line[len - 1]) || line[len - 1] == '\r' || line[len - 1] == '\n')) line[--len] = 0;
    int cont = auxIsBlank(line[0]);
    // Until the first real record is found, short lines and continuations are dropped. This also
    // guarantees that list[n - 1] exists in the joining branch.
    if (n == 0 && (len <= 3 || cont)) continue;
    if (!cont) {
      if (auxGrowList(&list, &cap, n + 1) != 0) {
        misc_freestrlist(list);
        return nullptr;
      }
      list[n] = misc_strdup(line);
      if (!list[n]) {
        misc_freestrlist(list);
        return nullptr;
      }
      last_len = (size_t)len;
      last_room = last_len + 1;
      n++;
      // The terminator is restored after each record so that misc_freestrlist can release the list
      // at any point of failure.
      list[n] = nullptr;
    } else {
      const char *rest = line;
      while (auxIsBlank(*rest)) rest++;
      size_t add = (size_t)(len - (rest - line));
      char *rec = list[n - 1];
      // The 2 covers the separator and the terminator. Joining "PR=MERC" (7) to "KNP/SC=5000" (11)
      // needs 20 bytes but has room for 12, so 40 are allocated and the record becomes 19
      // characters long. Doubling keeps many continuations from each causing a reallocation.
      if (last_len + add + 2 > last_room) {
        size_t room = (last_len + add + 2) * 2;
        char *grown = (char *)realloc(rec, room);
        if (!grown) {
          misc_freestrlist(list);
          return nullptr;
        }
        rec = list[n - 1] = grown;
        last_room = room;
      }
      // CRR records are joined as running text with a space; others get a comma, so that key and
      // number scans see a field boundary.
      rec[last_len] = strncmp(rec, "CRR", 3) == 0 ? ' ' : ',';
      memcpy(rec + last_len + 1, rest, add + 1);
      last_len += add + 1;
    }
  }
  if (count) *count = n;
  return list;
}

// The value after the first "XX=" of the record up to a comma, CR or LF: at most 63
// characters into out (64 bytes). Returns the value's full length, -1 when the key is absent.
static int auxFindValue(const char *record, const char *key, char *out) {
  // A key shorter than two characters leaves a null in the pattern and is refused on the next
  // line, before strstr could match a shorter string.
  char pat[4] = {key[0], key[0] ? key[1] : '\0', '=', '\0'};
  if (!pat[0] || !pat[1]) return -1;
  const char *p = strstr(record, pat);
  if (!p) return -1;
  p += 3;
  size_t len = strcspn(p, ",\r\n");
  if (out) {
    size_t c = len < 63 ? len : 63;
    memcpy(out, p, c);
    out[c] = 0;
  }
  return (int)len;
}

// Unlike the direct uses of auxFindValue, this treats a present but empty value as not found. The
// value buffer needs 64 bytes; length reports the full length, which can exceed the 63 characters
// copied. Neither output is touched on failure.
int BSBGetVal(const char *record, const char *key, char *value, int *length) {
  if (!record || !key) return RC_BAD_ARGUMENT;
  char buf[64];
  int len = auxFindValue(record, key, buf);
  if (len <= 0) return RC_NOT_FOUND;
  if (value) memcpy(value, buf, strlen(buf) + 1);
  if (length) *length = len;
  return 0;
}

// Reads up to n numbers after the first comma, so the number ahead of it is skipped.
// "WPX/2,1.5,,3" gives 1.5, 0, 3: an empty field counts as zero, and coefficients not supplied
// stay zero.
int BSBGetPoly(const char *record, double *coefficients, int n) {
  if (!record || !coefficients || n < 0) return RC_BAD_ARGUMENT;
  for (int i = 0; i < n; i++) coefficients[i] = 0;
  const char *p = strchr(record, ',');
  if (!p) return RC_MALFORMED;
  p++;
  for (int i = 0; i < n && *p; i++) {
    size_t len = strcspn(p, ",");
    // The field buffer holds 63 characters and a terminator. Coefficients read before an overlong
    // field remain stored.
    if (len > 63) return RC_MALFORMED;
    char field[64];
    memcpy(field, p, len);
    field[len] = 0;
    coefficients[i] = strtod(field, nullptr);
    p += len;
    if (*p != ',') break;
    p++;
  }
  return 0;
}

// Replaces *slot by a copy of the value (null when out of memory: RC_NO_MEMORY).
static int auxSetText(char **slot, const char *value) {
  // Copying before freeing leaves the old text in place when memory runs out.
  char *copy = misc_strdup(value);
  if (!copy) return RC_NO_MEMORY;
  free(*slot);
  *slot = copy;
  return 0;
}

// Stores an outline corner under its 1-based number, so records may come in any order and a
// repeated number overwrites. Numbers out of range are ignored without an error. The count is the
// highest number seen, and skipped corners read as zero.
static int auxPlyPoint(bsb_chart_st *c, int n, double lat, double lon) {
  if (n < 1 || n > BSB_MAX_PLY_POINTS) return 0;
  if (n > c->ply_cap) {
    int cap = n + 9;
    gt_xy_st *pts = (gt_xy_st *)realloc(c->ply.points, sizeof(gt_xy_st) * (size_t)cap);
    if (!pts) return RC_NO_MEMORY;
    memset(pts + c->ply_cap, 0, sizeof(gt_xy_st) * (size_t)(cap - c->ply_cap));
    c->ply.points = pts;
    c->ply_cap = cap;
  }
  c->ply.points[n - 1].x = lon;
  c->ply.points[n - 1].y = lat;
  if (n > c->ply.count) c->ply.count = n;
  return 0;
}

// Stores a colour as 0x00RRGGBB under its 0-based index: 255,128,0 becomes 0x00FF8000. The top
// byte stays clear until BSBSetRows sets it. An index out of range is ignored, and count is the
// highest index plus one.
static int auxPalEntry(bsb_palette_st *slot, int n, int r, int g, int b) {
  if (n < 0 || n > BSB_MAX_PAL_INDEX) return 0;
  if (n >= slot->capacity) {
    int cap = n + 10;
    uint32_t *e = (uint32_t *)realloc(slot->entries, sizeof(uint32_t) * (size_t)cap);
    if (!e) return RC_NO_MEMORY;
    memset(e + slot->capacity, 0, sizeof(uint32_t) * (size_t)(cap - slot->capacity));
    slot->entries = e;
    slot->capacity = cap;
  }
  slot->entries[n] = ((uint32_t)(r & 0xff) << 16) | ((uint32_t)(g & 0xff) << 8) | (uint32_t)(b & 0xff);
  if (n + 1 > slot->count) slot->count = n + 1;
  return 0;
}

// Appends in record order; the number inside the REF record plays no part. Capacity starts at 16
// and doubles.
static int auxAddRef(bsb_chart_st *c, double lon, double lat, double x, double y) {
  if (c->ref_count >= c->ref_cap) {
    int cap = c->ref_cap ? c->ref_cap * 2 : 16;
    img_ref_st *r = (img_ref_st *)realloc(c->refs, sizeof(img_ref_st) * (size_t)cap);
    if (!r) return RC_NO_MEMORY;
    c->refs = r;
    c->ref_cap = cap;
  }
  c->refs[c->ref_count++] = {lon, lat, x, y};
  return 0;
}

// Tries each record against the known forms and lets unknown ones pass. Running out of memory or
// an unreadable RA value stops it at once, with the fields stored so far left in the chart.
int BSBProcessHeaders(area_info_st *cell, char **records, int count, int load_flags) {
  if (!cell || !cell->bsb || !records) return RC_MALFORMED;
  bsb_chart_st *c = cell->bsb;
  // The order matters: tag s fills c->pal[s], so it must agree with the BSB_PAL_ indexes used by
  // the palette functions.
  static const char *const pal_tags[4] = {"RGB/%d,%d,%d,%d", "DAY/%d,%d,%d,%d", "DSK/%d,%d,%d,%d",
                                          "NGT/%d,%d,%d,%d"};
  int result = 0;
  for (int i = 0; i < count && records[i]; i++) {
    const char *r = records[i];
    if (strlen(r) <= 3) continue;
    int n, a, b, d, e;
    double x, y;
    char value[64];
    if (sscanf(r, "PLY/%d,%lf,%lf", &n, &x, &y) == 3 && auxPlyPoint(c, n, x, y) != 0) return RC_NO_MEMORY;
    for (int s = 0; s < 4; s++)
      if (sscanf(r, pal_tags[s], &n, &a, &b, &d) == 4 && auxPalEntry(&c->pal[s], n, a, b, d) != 0) return RC_NO_MEMORY;
    // The record gives pixel x and y, then latitude and longitude, whereas auxAddRef takes
    // longitude first; hence y before x in the call.
    if (sscanf(r, "REF/%d,%d,%d,%lf,%lf", &n, &a, &b, &x, &y) == 5 && auxAddRef(c, y, x, a, b) != 0) return RC_NO_MEMORY;
    if (strncmp(r, "BSB/", 4) == 0) {
      if ((load_flags & BSB_LOAD_ADD) && auxFindValue(r, "NA", value) >= 0 && auxSetText(&cell->title, value) != 0)
        return RC_NO_MEMORY;
      const char *ra = strstr(r, "RA=");
      if (ra) {
        // The four-number form must be tried first, since it also matches the two-number pattern.
        // "RA=0,0,4000,3000" and "RA=4000,3000" both give 4000 by 3000.
        if (sscanf(ra, "RA=%d,%d,%d,%d", &n, &a, &b, &d) == 4) {
          c->width = b;
          c->height = d;
        } else if (sscanf(ra, "RA=%d,%d", &n, &a) == 2) {
          c->width = n;
          c->height = a;
        } else {
          return RC_MALFORMED;
        }
      }
    }
    if (strncmp(r, "KNP/", 4) == 0) {
      const char *p;
      if ((p = strstr(r, "SK=")) && sscanf(p, "SK=%lf", &x) == 1) c->skew = x;
      // Only the first four letters count, in either case. A record without PR leaves the flag
      // clear, so the chart is handled as Mercator.
      if (auxFindValue(r, "PR", value) >= 0 && strncasecmp(value, "MERC", 4) != 0) c->flags |= BSB_NOT_MERCATOR;
      if ((p = strstr(r, "SC=")) && sscanf(p, "SC=%d", &e) == 1) c->scale = e;
      if (auxFindValue(r, "UN", value) >= 0 && auxSetText(&c->units, value) != 0) return RC_NO_MEMORY;
      if (auxFindValue(r, "SD", value) >= 0 && auxSetText(&c->datum, value) != 0) return RC_NO_MEMORY;
    }
    if (sscanf(r, "CPH/%lf", &x) == 1) c->phase = x;
    if (sscanf(r, "DTM/%lf,%lf", &x, &y) == 2) {
      // The datum shift comes in seconds of arc and is kept in degrees: 36 becomes 0.01.
      c->dtm_lat = x / 3600;
      c->dtm_lon = y / 3600;
    }
    if (sscanf(r, "IFM/%d", &n) == 1) c->depth = n;
    if (sscanf(r, "VER/%d", &n) == 1) c->version = n;
    // The flag decides whether BSBMakeNightPalette adjusts a night palette that the chart brought
    // along.
    if ((strncmp(r, "CRR/", 4) == 0 && strcasestr(r, "NOAA")) || (strncmp(r, "ADN0", 4) == 0 && strstr(r, "USCG")))
      c->noaa = 1;
    if (strncmp(r, "WPX/", 4) == 0 || strncmp(r, "WPY/", 4) == 0) {
      result = BSBGetPoly(r, r[2] == 'X' ? c->wpx : c->wpy, 10);
      if (result == 0) c->flags |= BSB_HAS_POLY;
    }
  }
  return result;
}

// Rejects a chart that later steps could not use. The result tells damaged data (RC_MALFORMED)
// from an oversized image (RC_TOO_LARGE) and from an image without a scale (RC_NOTHING).
int auxBSBCheckHeaders(bsb_chart_st *c) {
  if (!c) return RC_BAD_ARGUMENT;
  const char *name = auxName(c);
  if (c->version < 0 || c->version > 5 || c->depth < 1 || c->depth > 7 || c->width <= 0 || c->height <= 0) {
    rc_log_output(RC_LOG_WARNING | RC_LOG_SRC_CHARTS, "BSB %s: invalid descriptor data\n", name);
    return RC_MALFORMED;
  }
  // Nothing is allocated for a size before this check.
  if (c->width > BSB_MAX_SIDE || c->height > BSB_MAX_SIDE ||
      (long long)c->width * c->height > BSB_MAX_PIXELS) {
    rc_log_output(RC_LOG_WARNING | RC_LOG_SRC_CHARTS, "BSB %s: chart too large (%d x %d)\n", name, c->width,
                  c->height);
    return RC_TOO_LARGE;
  }
  if (c->scale == 0) {
    rc_log_output(RC_LOG_WARNING | RC_LOG_SRC_CHARTS, "BSB %s: invalid scale (not a chart)\n", name);
    return RC_NOTHING;
  }
  if (c->pal[BSB_PAL_RGB].count == 0) {
    rc_log_output(RC_LOG_WARNING | RC_LOG_SRC_CHARTS, "BSB %s: missing palette\n", name);
    return RC_MALFORMED;
  }
  return 0;
}

// A phase of 180 settles the matter; a phase of 0 is checked against the longitudes of
// neighbouring outline points. Any other phase leaves the flag as it was.
int auxBSBCheckMeridian(bsb_chart_st *c) {
  if (!c) return RC_BAD_ARGUMENT;
  if (c->phase == 180) {
    c->flags |= BSB_CROSSES_180;
  } else if (c->phase == 0 && c->ply.count >= 2) {
    for (int i = 0; i + 1 < c->ply.count; i++)
      if (LLWantDL(nullptr, c->ply.points[i].x, c->ply.points[i + 1].x) == 1) {
        c->flags |= BSB_CROSSES_180;
        break;
      }
  }
  return 0;
}

// ---- Georeference ----

static double auxMercY(double lat) {
  double s = sin(lat * NAV_DEG2RAD);
  return 0.5 * log((1 + s) / (1 - s));
}

// A usable reference point: every value finite and, after the datum shift, a latitude strictly
// between the poles.
static int auxRefUsable(const img_ref_st *r, double dlat) {
  return isfinite(r->lon) && isfinite(r->lat) && isfinite(r->px) && isfinite(r->py) && fabs(r->lat + dlat) < 90;
}

// 1 when the points spread in two dimensions: the smaller principal variance is not negligible
// beside the larger one (so a line, or one repeated point, gives 0).
static int auxSpread2D(const gt_xy_st *p, int n) {
  double mx = 0, my = 0;
  for (int i = 0; i < n; i++) {
    mx += p[i].x;
    my += p[i].y;
  }
  mx /= n;
  my /= n;
  double sxx = 0, syy = 0, sxy = 0;
  for (int i = 0; i < n; i++) {
    double dx = p[i].x - mx, dy = p[i].y - my;
    sxx += dx * dx;
    syy += dy * dy;
    sxy += dx * dy;
  }
  // These are the principal values of the 2 by 2 scatter matrix. Points (0,0), (1,0), (0,1) give 1
  // and 1/3 and pass; (0,0), (1,1), (2,2) give 4 and 0 and fail.
  double half = 0.5 * (sxx + syy);
  double disc = sqrt(0.25 * (sxx - syy) * (sxx - syy) + sxy * sxy);
  double lmax = half + disc;
  // The negated test also catches NaN, which is what an empty set produces through the division by
  // n.
  if (!(lmax > 0) || !isfinite(lmax)) return 0;
  // Dividing the determinant by the larger value avoids subtracting two nearly equal numbers when
  // the points almost form a line.
  double lmin = (sxx * syy - sxy * sxy) / lmax;
  return lmin > 1e-10 * lmax;
}

// Copies ring with longitudes moved by shift (those of the given sign only) and clips it to the
// box into out. A clip that leaves nothing gives an empty part.
static int auxPartPoly(const gt_line_st *ply, gt_line_st *out, int positive, double shift, const gt_envelope_st *box) {
  gt_line_st copy;
  memset(&copy, 0, sizeof copy);
  if (ply->count <= 0) return 0;
  copy.points = (gt_xy_st *)malloc(sizeof(gt_xy_st) * (size_t)ply->count);
  if (!copy.points) return RC_NO_MEMORY;
  copy.count = ply->count;
  for (int i = 0; i < ply->count; i++) {
    copy.points[i] = ply->points[i];
    if (positive ? copy.points[i].x > 0 : copy.points[i].x < 0) copy.points[i].x += shift;
  }
  int rc = GTClipRing2Box(&copy, out, box);
  free(copy.points);
  return rc == RC_NOT_FOUND ? 0 : rc;
}

// Shifts outline and reference points by the datum offset, builds the part outlines in Mercator
// radians and solves the fits both ways. The shift is added in place, so a second call on the same
// data would add it again. RC_REPROJECT comes back with the fits already stored; it means a chart
// not marked Mercator strays too far from them.
int BSBCalcEnv(bsb_chart_st *c) {
  if (!c) return RC_BAD_ARGUMENT;
  const char *name = auxName(c);
  int usable = 0;
  // The stored latitudes are not shifted yet, so the offset is passed in. Later passes pass 0
  // because the shift has been applied by then.
  for (int i = 0; i < c->ref_count; i++) usable += auxRefUsable(&c->refs[i], c->dtm_lat);
  if (usable < 3) return RC_BAD_ARGUMENT;
  c->parts = (c->flags & BSB_CROSSES_180) ? 2 : 1;

  for (int i = 0; i < c->ply.count; i++) {
    gt_xy_st *p = &c->ply.points[i];
    p->x += c->dtm_lon;
    p->y += c->dtm_lat;
    // Stopping at 89 degrees keeps the Mercator ordinate finite, at about 4.74.
    if (p->y < -89) p->y = -89;
    if (p->y > 89) p->y = 89;
  }

  for (int k = 0; k < 2; k++) {
    GTLineFree(&c->part_poly[k]);
    c->part_box[k] = {0, 0, 0, 0};
  }
  int rc = 0;
  if (c->parts == 1) {
    if (c->ply.count > 0) {
      // This shallow copy shares its points with c->ply, so it must not be freed.
      gt_line_st src = c->ply;
      src.values = nullptr;
      rc = GTLineCopy(&c->part_poly[0], &src);
    }
  } else {
    gt_envelope_st west = {-180, -89, 0, 89}, east = {0, -89, 180, 89};
    rc = auxPartPoly(&c->ply, &c->part_poly[0], 1, -360, &west);
    if (rc == 0) rc = auxPartPoly(&c->ply, &c->part_poly[1], 0, 360, &east);
  }
  if (rc != 0) return rc;

  for (int k = 0; k < c->parts; k++) {
    gt_line_st *pp = &c->part_poly[k];
    for (int i = 0; i < pp->count; i++) {
      pp->points[i].x *= NAV_DEG2RAD;
      pp->points[i].y = auxMercY(pp->points[i].y);
      EnvelopeMergePoint(&c->part_box[k], pp->points[i].x, pp->points[i].y);
    }
    pp->envelope = c->part_box[k];
  }

  for (int i = 0; i < c->ref_count; i++) {
    c->refs[i].lon += c->dtm_lon;
    c->refs[i].lat += c->dtm_lat;
  }

  // One block serves both arrays, with pix as its second half, so freeing merc releases both.
  gt_xy_st *merc = (gt_xy_st *)malloc(sizeof(gt_xy_st) * (size_t)usable * 2);
  if (!merc) return RC_NO_MEMORY;
  gt_xy_st *pix = merc + usable;
  for (int k = 0; k < c->parts; k++) {
    int n = 0;
    for (int i = 0; i < c->ref_count; i++) {
      const img_ref_st *r = &c->refs[i];
      if (!auxRefUsable(r, 0)) continue;
      double lon = r->lon;
      // Points move by the same 360 degrees as the outline of their part but are not clipped, so
      // both fits rest on every usable point.
      if (c->parts == 2 && k == 0 && lon > 0) lon -= 360;
      if (c->parts == 2 && k == 1 && lon < 0) lon += 360;
      merc[n] = {lon * NAV_DEG2RAD, auxMercY(r->lat)};
      pix[n] = {r->px, r->py};
      n++;
    }
    // Both point sets must spread in two dimensions, because each is the source of one of the two
    // fits.
    if (!auxSpread2D(merc, n) || !auxSpread2D(pix, n) || TransSolve(&c->merc2pix[k], merc, pix, n) != 0 ||
        TransSolve(&c->pix2merc[k], pix, merc, n) != 0) {
      rc_log_output(RC_LOG_DEBUG, "BSB %s: reference points do not span the chart\n", name);
      free(merc);
      return RC_MALFORMED;
    }
    // Without an outline, or when clipping left none, the box comes from the image corners sent
    // through the fresh fit. With two parts, the corners are held within 180 degrees either way.
    if (EnvelopeIsEmpty(&c->part_box[k])) {
      gt_xy_st corners[4] = {{0, 0}, {(double)c->width, 0}, {(double)c->width, (double)c->height}, {0, (double)c->height}};
      for (int j = 0; j < 4; j++) {
        TransApplyPoint(&c->pix2merc[k], &corners[j]);
        if (c->parts == 2) corners[j].x = corners[j].x < -M_PI ? -M_PI : (corners[j].x > M_PI ? M_PI : corners[j].x);
        EnvelopeMergePoint(&c->part_box[k], corners[j].x, corners[j].y);
      }
    }
  }

  if (!(c->flags & BSB_NOT_MERCATOR)) {
    free(merc);
    return 0;
  }
  int side = c->width < c->height ? c->width : c->height;
  // The division is between integers: a shorter side of 3500 allows 3 pixels, 6000 or more allows
  // 5, and 800 gives 0, which is raised to 1.
  double allowed = side > 5999 ? 5 : side / 1000;
  if (allowed < 1) allowed = 1;
  rc_log_output(RC_LOG_DEBUG, "BSB %s: allowable offset %.1f\n", name, allowed);
  double mx = 0, my = 0;
  int off = 0, n = 0;
  for (int i = 0; i < c->ref_count; i++) {
    const img_ref_st *r = &c->refs[i];
    if (!auxRefUsable(r, 0)) continue;
    n++;
    gt_xy_st p = {r->lon * NAV_DEG2RAD, auxMercY(r->lat)};
    TransApplyPoint(&c->merc2pix[0], &p);
    double dx = fabs(p.x - r->px), dy = fabs(p.y - r->py);
    if (dx > mx) mx = dx;
    if (dy > my) my = dy;
    // A single point off by more than twice the allowance is enough to refuse the fit; smaller
    // excesses are only counted.
    if (dx > 2 * allowed || dy > 2 * allowed) {
      rc_log_output(RC_LOG_DEBUG, "BSB %s: exceeded offset, max %.1f:%.1f\n", name, mx, my);
      free(merc);
      return RC_REPROJECT;
    }
    if (dx > allowed || dy > allowed) off++;
  }
  free(merc);
  // Up to one point in 20 may exceed the allowance, rounded down: 45 points tolerate 2, and fewer
  // than 20 tolerate none.
  if (off > n / 20) {
    rc_log_output(RC_LOG_DEBUG, "BSB %s: offset (%d / %d), max %.1f:%.1f\n", name, off, n, mx, my);
    return RC_REPROJECT;
  }
  rc_log_output(RC_LOG_DEBUG, "BSB %s: within tolerance, max %.1f:%.1f\n", name, mx, my);
  return 0;
}

// ---- Palettes ----

int BSBResizePalettes(bsb_chart_st *c, int largest) {
  if (!c) return RC_BAD_ARGUMENT;
  if (largest < 0) return 0;
  for (int s = 0; s < 4; s++) {
    bsb_palette_st *slot = &c->pal[s];
    if (slot->count <= 0 || slot->capacity > largest) continue;
    uint32_t *e = (uint32_t *)realloc(slot->entries, sizeof(uint32_t) * (size_t)(largest + 1));
    if (!e) return RC_NO_MEMORY;
    memset(e + slot->capacity, 0, sizeof(uint32_t) * (size_t)(largest + 1 - slot->capacity));
    slot->entries = e;
    slot->capacity = largest + 1;
  }
  return 0;
}

static void auxToHSL(uint32_t e, hsl_st *h) {
  rgb_st rgb = {0, ((e >> 16) & 0xff) / 255.0f, ((e >> 8) & 0xff) / 255.0f, (e & 0xff) / 255.0f, 1};
  PalRGB2hsl(&rgb, h);
}

// Rebuilds a packed colour, taking the top byte from alpha_of. Channels are rounded and held to
// 0..255, since adjusted values may leave that range.
static uint32_t auxFromHSL(const hsl_st *h, uint32_t alpha_of) {
  rgb_st rgb = {0, 0, 0, 0, 1};
  PalHSL2rgb(h, &rgb);
  auto ch = [](float v) -> uint32_t {
    long c = lround(255.0 * v);
    return (uint32_t)(c < 0 ? 0 : (c > 255 ? 255 : c));
  };
  return (alpha_of & 0xff000000u) | (ch(rgb.r) << 16) | (ch(rgb.g) << 8) | ch(rgb.b);
}

// Night colour of a derived (inverted) entry.
static void auxNightDerived(hsl_st *c) {
  double h = c->h, s = c->s, v = c->v;
  // Nearly white colours skip the hue change, as their hue carries little meaning.
  if (!(s < 0.1 && v > 0.8)) {
    if (h < 20 || h > 310) {
      double x = h > 20 ? (h - 310) / 2 : (20 - h) / 2;
      if (s < 0.6) {
        h = x + 120;
        v *= 0.6;
      } else {
        h = x + 240;
      }
    } else if (h > 0 && h < 60) {
      h = (h - 30) * 0.3 + 240;
    } else if (h > 280 && h < 320) {
      h = (h - 300) * 0.5 + 120;
    } else if (h > 80 && h < 170) {
      h = (h - 130) * 0.5 + 300;
    } else if (h > 170 && h < 210) {
      h = h - 170 + 340;
      if (h > 360) h = 360;
    } else if (h > 210 && h < 280) {
      if (v > 0.8) {
        h = (h - 240) * 0.5 + 60;
      } else {
        h = (h - 240) * 0.5 + 45;
        v *= 0.5;
      }
    }
  }
  // Tested after the first stage, which may have dimmed v. A white RGB entry inverts to black and
  // so ends here as a dark blue.
  if (v < 0.05) {
    h = 220;
    s = 0.9;
    v = 0.2;
  } else if (h > 220 && h < 260) {
    h -= 35;
    v = fmin(v * 2, 0.8);
    s = fmin(s * 0.9, 1);
  } else if (h > 110 && h < 150) {
    v = fmin(v * 1.2, 1);
    s = fmin(s * 1.7, 1);
  } else if (h > 290 && h < 310) {
    v *= 0.9;
    s = fmin(s * 1.5, 1);
  } else {
    // The factor runs from 1.5 at full saturation to 5 for grey, capped at 0.8, so greys brighten
    // the most.
    v = fmin(v * ((1 - s) * 3.5 + 1.5), 0.8);
    s *= 0.8;
  }
  c->h = (float)h;
  c->s = (float)s;
  c->v = (float)v;
}

// Adjustment of a night entry read from a NOAA chart.
static void auxNightNoaa(hsl_st *c) {
  double h = c->h, s = c->s, v = c->v;
  if (h > 20 && h < 40) {
    // as read
  } else if (h > 290 && h < 310) {
    v = fmin(v * 2, 1);
  } else if (h > 100 && h < 160) {
    v = fmin(v * 4, 1);
  } else if (h > 220 && h < 260) {
    h -= 30;
    v = fmin(v * 2.8, 1);
    s *= 0.6;
  } else if (v < 0.05) {
    h = 220;
    s = 0.9;
    v = 0.2;
  } else {
    v = fmin(v * ((1 - s) * 3.5 + 1.5), 0.7);
    s *= 0.8;
  }
  c->h = (float)h;
  c->s = (float)s;
  c->v = (float)v;
}

// Derives a night palette from the RGB one when the chart has none, or adjusts the existing one
// for a NOAA chart; other night palettes stay as read. It works in place and a derived palette
// then counts as present, so run it once per load.
int BSBMakeNightPalette(bsb_chart_st *c) {
  if (!c) return RC_BAD_ARGUMENT;
  bsb_palette_st *ngt = &c->pal[BSB_PAL_NGT];
  const bsb_palette_st *rgb = &c->pal[BSB_PAL_RGB];
  if (ngt->count == 0) {
    if (rgb->capacity <= 0) return 0;
    uint32_t *e = (uint32_t *)calloc((size_t)rgb->capacity, sizeof(uint32_t));
    if (!e) return RC_NO_MEMORY;
    free(ngt->entries);
    ngt->entries = e;
    // Taking the RGB capacity, not just its count, carries over room added by BSBResizePalettes.
    ngt->capacity = rgb->capacity;
    ngt->count = rgb->count;
    for (int i = 0; i < ngt->count && i < ngt->capacity; i++) {
      // Inverts the three colour channels only: 0x00FF8000 becomes 0x00007FFF.
      uint32_t inv = (rgb->entries[i] ^ 0x00ffffffu) & 0x00ffffffu;
      hsl_st h;
      auxToHSL(inv, &h);
      auxNightDerived(&h);
      e[i] = auxFromHSL(&h, 0);
    }
  } else if (c->noaa == 1) {
    for (int i = 0; i < ngt->count && i < ngt->capacity; i++) {
      hsl_st h;
      auxToHSL(ngt->entries[i], &h);
      auxNightNoaa(&h);
      ngt->entries[i] = auxFromHSL(&h, ngt->entries[i]);
    }
  }
  return 0;
}

// Index 1 selects night, 2 selects RGB and anything else selects day; a missing night or day
// palette falls back to RGB. A null conf counts as index 0.
int BSBSetRows(bsb_chart_st *c, conf_st *conf, int force) {
  if (!c) return RC_BAD_ARGUMENT;
  int p = conf ? conf->palette_index : 0;
  // An unchanged index skips the work, so pass force after entries were rebuilt; otherwise their
  // top byte would stay clear.
  if (!force && c->pal_mode == p) return 0;
  int sel;
  if (p == 1)
    sel = c->pal[BSB_PAL_NGT].count > 0 ? BSB_PAL_NGT : BSB_PAL_RGB;
  else if (p == 2)
    sel = BSB_PAL_RGB;
  else
    sel = c->pal[BSB_PAL_DAY].count > 0 ? BSB_PAL_DAY : BSB_PAL_RGB;
  bsb_palette_st *slot = &c->pal[sel];
  for (int i = 0; i < slot->count && i < slot->capacity; i++) slot->entries[i] |= 0xff000000u;
  c->pal_sel = sel;
  c->pal_mode = p;
  return 0;
}
