// Re-projection onto Mercator through the world-to-pixel polynomials, and the KAP writer with its checked write-aside-and-rename.
#include "charts/kapwrite.h"

#include <errno.h>
#include <locale.h>
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/files.h"
#include "base/navmath.h"
#include "base/rc.h"
#include "base/trans.h"
#include "base/conf.h"

// 1 when a chart name can name the converted copy: two characters at least (they name its
// folder), no path separator, no "..".
static int auxNameOk(const char *name) {
  // The null test comes first because strlen and the searches after it need a real string.
  // BSBReproject and BSBConvertedPath share this check, so a name accepted for the conversion is
  // not refused later when its path is built.
  return name && strlen(name) >= 2 && !strchr(name, '/') && !strchr(name, '\\') && !strstr(name, "..");
}

// ---- Re-projection ----

// c0 + c1 x + c2 y + c3 x^2 + c4 x y + c5 y^2 + c6 x^3 + c7 x^2 y + c8 x y^2 + c9 y^3, with
// the powers of y given.
static double auxPoly(const double *c, double x, double y, double y2, double y3) {
  // Only the powers of x are worked out here, since x changes with each pixel while y stays the
  // same along an output row.
  double x2 = x * x;
  return c[0] + c[1] * x + c[2] * y + c[3] * x2 + c[4] * x * y + c[5] * y2 + c[6] * x2 * x +
         c[7] * x2 * y + c[8] * x * y2 + c[9] * y3;
}

// Integer pixel of a polynomial value: cut towards zero and limited to 0 .. limit - 1.
static int auxPixel(double v, int limit) {
  // The limits are applied before the cast because converting a double outside the int range is
  // undefined. With a limit of 100, 99.7 gives 99, 250.0 gives 99 and -3.2 gives 0, so positions
  // beyond the chart repeat its edge pixels.
  v = fmin(fmax(v, 0.0), (double)(limit - 1));  // NaN goes to 0
  return (int)v;
}

// A null text is a success that leaves a null target, so an absent text stays absent in the copy.
static int auxCopyText(char **target, const char *text) {
  *target = nullptr;
  if (!text) return 0;
  *target = strdup(text);
  return *target ? 0 : RC_NO_MEMORY;
}

// The target is emptied first, so a failed allocation leaves no stale pointer or count for the
// clean-up to meet.
static int auxCopyPalette(bsb_palette_st *target, const bsb_palette_st *source) {
  *target = {};
  if (!source->entries || source->capacity <= 0) return 0;
  target->entries = (uint32_t *)malloc((size_t)source->capacity * sizeof(uint32_t));
  if (!target->entries) return RC_NO_MEMORY;
  // The whole capacity is copied, not just count entries, so the copy's capacity field describes
  // its array correctly.
  memcpy(target->entries, source->entries, (size_t)source->capacity * sizeof(uint32_t));
  target->count = source->count;
  target->capacity = source->capacity;
  return 0;
}

// Calls the status callback for a converting step; its answer.
static int auxStatus(cell_status_fn fn, cell_status_st *status, int total2, int done2) {
  // Without a callback the answer is 0, which both loops take as "carry on".
  if (!fn) return 0;
  status->total2 = total2;
  status->done2 = done2;
  return fn(CELL_STATUS_CONVERT, status);
}

// Works backwards from the result: the rows are unpacked to one byte a pixel, each output pixel is
// turned into a longitude and latitude, and the polynomials say which source pixel lies there, so
// the output has no holes. The result is then packed into runs again. A non-zero answer from the
// callback ends the work and becomes the return value.
int BSBReproject(bsb_chart_st *source, bsb_chart_st **out, cell_status_fn status_fn,
                 cell_status_st *status) {
  if (!source || !out || (status_fn && !status) || !auxNameOk(source->name)) return RC_BAD_ARGUMENT;
  if (!(source->flags & BSB_HAS_POLY) || source->parts > 1 || (source->flags & BSB_CROSSES_180))
    return RC_MALFORMED;
  const int w = source->width, h = source->height;
  if (w <= 0 || h <= 0 || !source->rows || source->rows_loaded < h) return RC_BAD_ARGUMENT;
  // The product is taken in 64 bits so that large sides cannot overflow an int. A chart of 16384 x
  // 8192 has exactly 2^27 pixels and is still accepted.
  if ((long long)w * h > BSB_MAX_REPROJECT_PIXELS) return RC_TOO_LARGE;

  // Everything the clean-up releases is declared and set to null before the first jump to fail, so
  // that label can be reached from any step.
  int rc = 0;
  uint8_t *src = nullptr, *dst = nullptr;
  double *lon = nullptr;
  bsb_chart_st *conv = nullptr;
  trans_st p2m;

  // 1. Source pixels, one byte each.
  size_t npix = (size_t)w * (size_t)h;
  // Two separate buffers are needed: an output pixel may come from any source row, and writing in
  // place would destroy pixels still to be read.
  src = (uint8_t *)malloc(npix);
  dst = (uint8_t *)malloc(npix);
  lon = (double *)malloc((size_t)w * sizeof *lon);
  if (!src || !dst || !lon) {
    rc = RC_NO_MEMORY;
    goto fail;
  }
  for (int i = 0; i < h; i++) {
    if (BSBFetchRowIDX(i, 0, w - 1, src + (size_t)i * w, source)) {
      rc = RC_BAD_ARGUMENT;
      goto fail;
    }
  }

  {
    // 2. Box of the polygon in the Mercator plane; 3. the corner fit.
    gt_envelope_st box = {0, 0, 0, 0};
    // Mercator x is the longitude in radians and y is atanh(sin(latitude)); latitude 45 degrees
    // gives about 0.8814.
    for (int k = 0; k < source->ply.count; k++)
      EnvelopeMergePoint(&box, source->ply.points[k].x * NAV_DEG2RAD,
                         atanh(sin(source->ply.points[k].y * NAV_DEG2RAD)));
    // The two arrays pair up by index: bottom left, top left, top right, bottom right. Pixel row 0
    // is the top, so it goes with maxy. The reference points further down rely on the same
    // pairing.
    const gt_xy_st pix[4] = {{0, (double)(h - 1)}, {0, 0}, {(double)(w - 1), 0}, {(double)(w - 1), (double)(h - 1)}};
    const gt_xy_st merc[4] = {{box.minx, box.miny}, {box.minx, box.maxy}, {box.maxx, box.maxy}, {box.maxx, box.miny}};
    // A polygon without extent would give a transform that maps everything to one point.
    if (!(box.maxx > box.minx && box.maxy > box.miny)) {
      // The negated comparison also catches NaN bounds, and the all-zero box that remains when the
      // polygon has no points.
      rc = RC_MALFORMED;
      goto fail;
    }
    // The corners belong to a box parallel to both axes, so longitude depends on the column alone
    // and latitude on the row alone. That is why the loops below use only a, c, e and f, and why
    // one longitude table serves all rows.
    rc = TransSolve(&p2m, pix, merc, 4);
    if (rc) goto fail;

    // 4. and 5. Each output pixel takes the source pixel its position falls on.
    for (int j = 0; j < w; j++) lon[j] = (p2m.a * j + p2m.c) * NAV_RAD2DEG;
    for (int i = 0; i < h; i++) {
      // The first half of the progress runs from 0 to h - 1, the packing below from h on. For a
      // height of 1000 the reports are 0, 300, 600, 900, then 1000, 1100 and so on up to 1900, out
      // of 2000.
      if (i % 300 == 0 && (rc = auxStatus(status_fn, status, 2 * h, i)) != 0) goto fail;
      // asin(tanh(y)) undoes atanh(sin(latitude)), so 0.8814 comes back as about 45 degrees.
      double lat = asin(tanh(p2m.e * i + p2m.f)) * NAV_RAD2DEG;
      double lat2 = lat * lat, lat3 = lat2 * lat;
      uint8_t *row = dst + (size_t)i * w;
      for (int j = 0; j < w; j++) {
        // The polynomials take degrees, longitude as x and latitude as y; u is the source column
        // and v the source row.
        int u = auxPixel(auxPoly(source->wpx, lon[j], lat, lat2, lat3), w);
        int v = auxPixel(auxPoly(source->wpy, lon[j], lat, lat2, lat3), h);
        row[j] = src[(size_t)v * w + u];
      }
    }
    // Released before packing to lower the peak memory use, and set to null because the failure
    // path frees it again.
    free(src);
    src = nullptr;

    // The converted record.
    conv = (bsb_chart_st *)calloc(1, sizeof *conv);
    if (!conv) {
      rc = RC_NO_MEMORY;
      goto fail;
    }
    // The record starts zeroed, so what is not copied here, such as skew, phase and the datum
    // shifts, stays 0 and is written as 0 by BSBCellSave.
    conv->width = w;
    conv->height = h;
    conv->depth = source->depth;
    conv->version = source->version;
    conv->scale = source->scale;
    conv->noaa = source->noaa;
    // The name pointer is shared with the source, unlike units and datum, which are duplicated.
    // The source's name must therefore stay valid for as long as the converted chart is used.
    conv->name = source->name;
    conv->parts = 1;
    if ((rc = auxCopyText(&conv->units, source->units)) || (rc = auxCopyText(&conv->datum, source->datum)))
      goto fail;
    for (int s = 0; s < 4; s++)
      if ((rc = auxCopyPalette(&conv->pal[s], &source->pal[s]))) goto fail;
    if (source->ply.count > 0) {
      if ((rc = GTLineCopy(&conv->ply, &source->ply))) goto fail;
      conv->ply_cap = conv->ply.count;
    }

    // 7. The four corners as reference points.
    conv->refs = (img_ref_st *)calloc(4, sizeof(img_ref_st));
    if (!conv->refs) {
      rc = RC_NO_MEMORY;
      goto fail;
    }
    // The corners go back to degrees, each beside its own pixel position. For a chart of 1000 x
    // 800 the pixels are (0,799), (0,0), (999,0) and (999,799).
    for (int k = 0; k < 4; k++)
      conv->refs[k] = {merc[k].x * NAV_RAD2DEG, asin(tanh(merc[k].y)) * NAV_RAD2DEG, pix[k].x, pix[k].y};
    conv->ref_count = 4;
    conv->ref_cap = 4;

    // 8. Rows packed into runs.
    conv->rows = (bsb_rgbrl_st **)calloc((size_t)h, sizeof *conv->rows);
    conv->row_runs = (int32_t *)calloc((size_t)h, sizeof *conv->row_runs);
    if (!conv->rows || !conv->row_runs) {
      rc = RC_NO_MEMORY;
      goto fail;
    }
    for (int i = 0; i < h; i++) {
      if (i % 100 == 0 && (rc = auxStatus(status_fn, status, 2 * h, h + i)) != 0) goto fail;
      int count = 0;
      if ((rc = BSBPackRow(dst + (size_t)i * w, &conv->rows[i], &count, conv))) goto fail;
      conv->row_runs[i] = count;
      // Raised only once the row is packed, so a stop halfway leaves a record that does not claim
      // rows it lacks.
      conv->rows_loaded = i + 1;
    }
  }

  free(dst);
  free(lon);
  *out = conv;
  return 0;

fail:
  // Buffers not yet allocated, or already released, are null here, and free ignores those.
  free(src);
  free(dst);
  free(lon);
  if (conv) {
    BSBFree(conv);
    free(conv);
  }
  return rc;
}

// ---- Writer ----

// A growing byte string.
struct kap_buf_st {
  // Starts zeroed and is released by freeing data; len counts the bytes in use, cap those
  // allocated.
  uint8_t *data;
  size_t len, cap;
};

static int auxBufPut(kap_buf_st *b, const void *bytes, size_t n) {
  if (b->len + n > b->cap) {
    // Doubling keeps the number of reallocations small. With 4000 bytes held in 4096 and 5000 more
    // to add, the capacity goes to 8192 and then to 16384.
    size_t cap = b->cap ? b->cap : 4096;
    while (cap < b->len + n) cap *= 2;
    // The result is held apart because a failed realloc keeps the old block, which the caller must
    // still free through data.
    uint8_t *grown = (uint8_t *)realloc(b->data, cap);
    if (!grown) return RC_NO_MEMORY;
    b->data = grown;
    b->cap = cap;
  }
  memcpy(b->data + b->len, bytes, n);
  b->len += n;
  return 0;
}

static int auxBufByte(kap_buf_st *b, uint8_t v) { return auxBufPut(b, &v, 1); }

static int auxBufPrintf(kap_buf_st *b, const char *format, ...) __attribute__((format(printf, 2, 3)));
static int auxBufPrintf(kap_buf_st *b, const char *format, ...) {
  char small[256];
  va_list ap;
  va_start(ap, format);
  int n = vsnprintf(small, sizeof small, format, ap);
  va_end(ap);
  if (n < 0) return RC_NO_MEMORY;
  // vsnprintf returns the full length without the terminator, so 255 characters fit and 256 do
  // not.
  if ((size_t)n < sizeof small) return auxBufPut(b, small, (size_t)n);
  char *big = (char *)malloc((size_t)n + 1);
  if (!big) return RC_NO_MEMORY;
  // The argument list was used up by the first pass and has to be started again for the second.
  va_start(ap, format);
  vsnprintf(big, (size_t)n + 1, format, ap);
  va_end(ap);
  int rc = auxBufPut(b, big, (size_t)n);
  free(big);
  return rc;
}

// Header text of the chart, numbers written with '.' whatever the numeric locale.
static int auxBuildHeader(kap_buf_st *b, const bsb_chart_st *chart) {
  static const char *const tags[4] = {"RGB", "DAY", "DSK", "NGT"};
  int rc = auxBufPrintf(b, "CRR/This cell is reprojected by Nautiva %s\r\n", chart->noaa == 1 ? "NOAA" : "");
  if (!rc) rc = auxBufPrintf(b, "    ( %s ) Do not redistribute\r\n", BSB_MAKER_ADDRESS);
  if (!rc) rc = auxBufPrintf(b, "VER/%d.0\r\n", chart->version);
  if (!rc) rc = auxBufPrintf(b, "BSB/NA=%s,RA=%d,%d\r\n", chart->name ? chart->name : "", chart->width, chart->height);
  if (!rc)
    rc = auxBufPrintf(b, "KNP/SK=%lf,PR=MERC,SC=%d,UN=%s,SD=%s\r\n", chart->skew, chart->scale,
                      chart->units ? chart->units : "", chart->datum ? chart->datum : "");
  // Latitude is written before longitude, and the numbering starts at 1. The polygon lines below
  // do the same with y before x.
  for (int k = 0; !rc && k < chart->ref_count; k++)
    rc = auxBufPrintf(b, "REF/%d,%ld,%ld,%.10lf,%.10lf\r\n", k + 1, lround(chart->refs[k].px),
                      lround(chart->refs[k].py), chart->refs[k].lat, chart->refs[k].lon);
  for (int k = 0; !rc && k < chart->ply.count; k++)
    rc = auxBufPrintf(b, "PLY/%d,%.10lf,%.10lf\r\n", k + 1, chart->ply.points[k].y, chart->ply.points[k].x);
  if (!rc) rc = auxBufPrintf(b, "DTM/%.10lf,%.10lf\r\n", chart->dtm_lat * 3600, chart->dtm_lon * 3600);
  if (!rc) rc = auxBufPrintf(b, "CPH/%.10lf\r\n", chart->phase);
  if (!rc) rc = auxBufPrintf(b, "IFM/%d\r\n", chart->depth);
  for (int s = 0; !rc && s < 4; s++) {
    const bsb_palette_st *p = &chart->pal[s];
    for (int n = 1; !rc && p->entries && n < p->count && n < p->capacity; n++) {
      // Red is in bits 16 to 23, green in 8 to 15 and blue in 0 to 7, so 0xFF8000 is written as
      // 255,128,0.
      uint32_t v = p->entries[n];
      rc = auxBufPrintf(b, "%s/%d,%u,%u,%u\r\n", tags[s], n, (v >> 16) & 255u, (v >> 8) & 255u, v & 255u);
    }
  }
  return rc;
}

// Appends row i packed: the row number (i + 1) in 7-bit groups, most significant first, then
// each run as its first byte and (length - 1) in 7-bit groups, most significant first, then a
// closing 0.
static int auxPackRowBytes(kap_buf_st *b, const bsb_chart_st *chart, int i) {
  // Eight bytes are ample, as a 32-bit number splits into at most five groups of 7 bits.
  uint8_t tmp[8];
  int n = 0;
  uint32_t number = (uint32_t)i + 1;
  do {
    tmp[n++] = number & 0x7f;
    number >>= 7;
  } while (number);
  // The groups were collected lowest first, so they are written in reverse, with the high bit set
  // on all but the last. Row index 299 is number 300 = 2 x 128 + 44 and becomes 0x82 0x2C.
  for (int k = n - 1; k >= 0; k--)
    if (auxBufByte(b, (uint8_t)(tmp[k] | (k ? 0x80 : 0)))) return RC_NO_MEMORY;
  // Places the colour index at the top of the low 7 bits. BSBCellSave admits only depths 1 to 7,
  // which keeps the shift between 0 and 6.
  const int shift = 7 - chart->depth;
  int count = 0;
  const bsb_rgbrl_st *runs = BSBRowRuns(chart, i, &count);
  if (!runs) return RC_NO_MEMORY;
  for (int r = 0; r < count; r++) {
    uint32_t len = runs[r].run & BSB_RUN_MASK;
    uint8_t first = (uint8_t)((runs[r].index << shift) & 0x7f);
    if (len <= 1) {
      if (auxBufByte(b, first)) return RC_NO_MEMORY;
      continue;
    }
    // The bits below the index in the first byte stay 0 and the whole length goes into the bytes
    // after it. At depth 4, index 5 with a run of 200 has first = 0x28 and rest 199 = 1 x 128 +
    // 71, giving 0xA8 0x81 0x47.
    uint32_t rest = len - 1;
    n = 0;
    do {
      tmp[n++] = rest & 0x7f;
      rest >>= 7;
    } while (rest);
    if (auxBufByte(b, (uint8_t)(first | 0x80))) return RC_NO_MEMORY;
    for (int k = n - 1; k >= 0; k--)
      if (auxBufByte(b, (uint8_t)(tmp[k] | (k ? 0x80 : 0)))) return RC_NO_MEMORY;
  }
  return auxBufByte(b, 0);
}

// Written byte by byte, so the order in the file is the same on any machine.
static void auxBE32(uint8_t *p, uint32_t v) {
  p[0] = (uint8_t)(v >> 24);
  p[1] = (uint8_t)(v >> 16);
  p[2] = (uint8_t)(v >> 8);
  p[3] = (uint8_t)v;
}

// Writes all of data; 0 or RC_FILE.
static int auxWriteAll(FILE *f, const void *data, size_t n) {
  return n == 0 || fwrite(data, 1, n, f) == n ? 0 : RC_FILE;
}

// Header and rows are built in memory before the file is opened, because the index needs absolute
// offsets that depend on the header's length and on each packed row.
int BSBCellSave(bsb_chart_st *chart, const char *path) {
  if (!chart || !path) return RC_BAD_ARGUMENT;
  const int h = chart->height;
  if (chart->width <= 0 || h <= 0 || chart->depth < 1 || chart->depth > 7 || !chart->rows ||
      !chart->row_runs || chart->rows_loaded < h)
    return RC_BAD_ARGUMENT;

  kap_buf_st head = {}, rows = {};
  uint32_t *row_len = nullptr;
  uint8_t *index = nullptr;
  int rc = 0;

  // Header, numbers in the C locale for this thread.
  locale_t c_locale = newlocale(LC_NUMERIC_MASK, "C", (locale_t)0);
  if (!c_locale) return RC_NO_MEMORY;
  locale_t old_locale = uselocale(c_locale);
  rc = auxBuildHeader(&head, chart);
  // Restored before rc is looked at, so a failed header does not leave the thread in the other
  // locale, and before the freeing, since a locale in use must not be freed.
  uselocale(old_locale);
  freelocale(c_locale);
  if (rc) goto done;

  // Rows, and the index of their offsets.
  row_len = (uint32_t *)malloc((size_t)h * sizeof *row_len);
  index = (uint8_t *)malloc((size_t)h * 4 + 4);
  if (!row_len || !index) {
    rc = RC_NO_MEMORY;
    goto done;
  }
  for (int i = 0; i < h; i++) {
    size_t before = rows.len;
    if ((rc = auxPackRowBytes(&rows, chart, i))) goto done;
    row_len[i] = (uint32_t)(rows.len - before);
  }
  {
    // Rows follow the depth byte; the index follows the rows, and the last 4 bytes give the
    // index's offset: the layout every KAP reader expects.
    uint64_t rows_at = (uint64_t)head.len + 3;
    uint64_t index_at = rows_at + rows.len;
    // With a header of 500 bytes and two rows of 40 and 60, the rows start at 503 and 543, the
    // index at 603, and the file is 603 + 8 + 4 = 615 bytes long.
    uint64_t total = index_at + 4ull * h + 4;
    // The file stores offsets in 32 bits. The sums are 64-bit, so an oversized chart is noticed
    // before the casts below could cut them.
    if (total > 0xffffffffull) {
      rc = RC_TOO_LARGE;
      goto done;
    }
    uint64_t offset = rows_at;
    for (int i = 0; i < h; i++) {
      auxBE32(index + 4 * (size_t)i, (uint32_t)offset);
      offset += row_len[i];
    }
    auxBE32(index + 4 * (size_t)h, (uint32_t)index_at);
    const uint8_t sep[3] = {0x1a, 0x00, (uint8_t)chart->depth};

    // Written aside, its size checked, then renamed over the final name.
    misc_aside_st aside;
    if (misc_aside_open(&aside, path) != 0) {
      rc = RC_FILE;
      goto done;
    }
    rc = auxWriteAll(aside.f, head.data, head.len);
    if (!rc) rc = auxWriteAll(aside.f, sep, 3);
    if (!rc) rc = auxWriteAll(aside.f, rows.data, rows.len);
    if (!rc) rc = auxWriteAll(aside.f, index, 4 * (size_t)h + 4);
    // Flushing brings out errors of buffered writes while the rename can still be withheld.
    if (!rc && fflush(aside.f) != 0) rc = RC_FILE;
    if (!rc && (uint64_t)ftello(aside.f) != total) rc = RC_FILE;
    int closed = misc_aside_close(&aside, path, rc == 0);
    // An earlier write error takes precedence over the result of closing.
    if (!rc) rc = closed;
  }

done:
  // Success and failure both end here, as the buffers are needed by neither.
  free(head.data);
  free(rows.data);
  free(row_len);
  free(index);
  return rc;
}

// ---- Where the converted copy goes ----

int BSBConvertedPath(const conf_st *conf, const char *name, char **path) {
  if (!conf || !name || !path) return RC_BAD_ARGUMENT;
  if (!auxNameOk(name)) return RC_BAD_ARGUMENT;
  size_t n = strlen(name);
  if (!conf->chart_dir || !conf->chart_dir[0]) return RC_FILE;
  size_t dlen = strlen(conf->chart_dir);
  // Room for the slash, the two characters and the terminator.
  char *folder = (char *)malloc(dlen + 4);
  if (!folder) return RC_NO_MEMORY;
  snprintf(folder, dlen + 4, "%s/%c%c", conf->chart_dir, name[0], name[1]);
  if (misc_isdir(folder) != 0) {
    // Another thread or process may create the folder between the test and mkdir, so EEXIST counts
    // as success if a folder is there now. Only this one level is made; chart_dir itself must
    // exist.
    if (mkdir(folder, 0755) != 0 && !(errno == EEXIST && misc_isdir(folder) == 0)) {
      free(folder);
      return RC_FILE;
    }
  }
  // The first dlen + 4 covers the folder and a slash, the last 5 covers ".kap" and the terminator.
  // For "/charts" and "AB12" this is 7 + 4 + 4 + 5 = 20, just enough for "/charts/AB/AB12.kap".
  size_t len = dlen + 4 + n + 5;
  char *out = (char *)malloc(len);
  if (!out) {
    free(folder);
    return RC_NO_MEMORY;
  }
  snprintf(out, len, "%s/%s.kap", folder, name);
  free(folder);
  *path = out;
  return 0;
}
