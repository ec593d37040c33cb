// The rules of the image windows without a window: image list texts and sorting, reference point editing, area limits, and the mosaic download's messages, progress and installation.
#include "uirules/imgrules.h"

#include <ctype.h>
#include <limits.h>
#include <math.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "base/misc.h"
#include "base/sort.h"
#include "base/units.h"
#include "charts/cellmgr.h"
#include "charts/mosaic.h"

namespace {

const char kDegree[] = "\xc2\xb0";

// Cuts a long text to size and turns a null text into an empty one, so callers can pass optional
// fields such as an image's note directly.
void put(char *buffer, size_t size, const char *text) {
  if (!buffer || size < 1) return;
  snprintf(buffer, size, "%s", text ? text : "");
}

// ---- Sorting: each comparison looks both images up by their database index ----

img_info_st *imageAt(void *db, const void *p) { return CellMgrGetImage((cell_mgr_st *)db, *(const int32_t *)p); }

// Reduces a difference to -1, 0 or 1. Returning it as an int would cut 0.4 degrees to 0 and make
// two different edges compare equal.
int sign(double d) { return d < 0 ? -1 : (d > 0 ? 1 : 0); }

int cmpName(const img_info_st *a, const img_info_st *b) {
  return sign(misc_strcasecmp0(a->file_name, b->file_name));
}
// Position sorts by the south edge, and cmpLong by the west edge, which are the first values shown
// in those columns.
int cmpLat(const img_info_st *a, const img_info_st *b) { return sign(a->box.miny - b->box.miny); }
int cmpLong(const img_info_st *a, const img_info_st *b) { return sign(a->box.minx - b->box.minx); }
int cmpScale(const img_info_st *a, const img_info_st *b) { return a->scale < b->scale ? -1 : (a->scale > b->scale); }
// A missing note compares as an empty text, so such images group with the empty notes.
int cmpDesc(const img_info_st *a, const img_info_st *b) {
  return sign(strcasecmp(a->note ? a->note : "", b->note ? b->note : ""));
}

// An image that no longer exists sorts first, so that a comparison never reads a gap.
template <int (*K)(const img_info_st *, const img_info_st *)>
int ascending(const void *a, const void *b, void *db) {
  img_info_st *x = imageAt(db, a), *y = imageAt(db, b);
  // With only x missing this gives -1, with only y missing 1, and with both missing 0, which keeps
  // the order consistent for the sort.
  if (!x || !y) return (x != nullptr) - (y != nullptr);
  return K(x, y);
}
// Reverses by swapping the arguments rather than negating the result; missing images therefore
// come last in this direction.
template <int (*K)(const img_info_st *, const img_info_st *)>
int descending(const void *a, const void *b, void *db) {
  return ascending<K>(b, a, db);
}

// Indexed by column, then by direction (0 ascending, 1 descending). The rows must stay in the
// order of IMG_COL_NAME to IMG_COL_NOTE.
const misc_cmp_fn kSorters[5][2] = {
    {ascending<cmpName>, descending<cmpName>},   {ascending<cmpLat>, descending<cmpLat>},
    {ascending<cmpLong>, descending<cmpLong>},   {ascending<cmpScale>, descending<cmpScale>},
    {ascending<cmpDesc>, descending<cmpDesc>},
};

// "nan", "inf" and "infinity" (any case, an optional sign and blanks before) are no numbers a
// sailor types, but strtod-style readers take them.
bool notFinite(const char *text) {
  const char *p = text;
  while (*p == ' ' || *p == '\t') p++;
  if (*p == '+' || *p == '-') p++;
  // Only the first three letters are compared, which covers "infinity" and also refuses any other
  // word with such a start.
  return strncasecmp(p, "nan", 3) == 0 || strncasecmp(p, "inf", 3) == 0;
}

}  // namespace

const char *ImgListText(cell_mgr_st *db, int style, int index, int column, char *buffer, size_t size) {
  if (!buffer || size < 1) return buffer;
  // Emptied before the lookup, so a bad index, a gap or an unknown column all leave a valid empty
  // text.
  buffer[0] = 0;
  img_info_st *img = db ? CellMgrGetImage(db, index) : nullptr;
  if (!img) return buffer;
  char a[18], b[18];
  switch (column) {
    case IMG_COL_NAME: {
      char name[64];
      // A leading blank is put before the name, and the local array limits the name itself to 62
      // bytes.
      snprintf(name, sizeof name, " %s", img->file_name ? img->file_name : "");
      put(buffer, size, name);
      break;
    }
    case IMG_COL_LAT:
    case IMG_COL_LON: {
      bool lat = column == IMG_COL_LAT;
      double lo = lat ? img->box.miny : img->box.minx, hi = lat ? img->box.maxy : img->box.maxx;
      // The two formatters share one signature, so a single branch serves both columns once the
      // edges are picked.
      int (*fmt)(char *, size_t, int, const char *, int, double) = lat ? Lat2String : Long2String;
      // A nonzero result means the text was not made; that half is then left empty and the
      // separator still shows.
      if (fmt(a, sizeof a, style, kDegree, 0, lo)) a[0] = 0;
      if (fmt(b, sizeof b, style, kDegree, 0, hi)) b[0] = 0;
      snprintf(buffer, size, "%s - %s", a, b);
      break;
    }
    case IMG_COL_SCALE: snprintf(buffer, size, "1:%d", (int)img->scale); break;
    case IMG_COL_NOTE: put(buffer, size, img->note); break;
    case IMG_COL_TYPE:
      put(buffer, size, img->type == IMG_TYPE_PNG ? "PNG" : (img->type == IMG_TYPE_JPEG ? "JPEG" : ""));
      break;
    case IMG_COL_STATUS:
      // A missing file takes precedence: the current image shows "Missing", not "On", when its
      // file is gone.
      put(buffer, size, (img->flags & IMG_FILE_MISSING) ? "Missing" : (db->current_image == img ? "On" : ""));
      break;
    default: break;
  }
  return buffer;
}

// A click on the remembered column flips the direction, and a click on another starts ascending:
// from {1, 0}, clicking 1 gives {1, 1}, then clicking 3 gives {3, 0}. A reload changes nothing in
// the state; it reuses the remembered column, or the given one while none is remembered.
bool ImgSortStep(img_sort_st *sort, int column, bool keep, int *use) {
  if (!sort) return false;
  int c = column;
  if (keep) {
    if (sort->column != -1) c = sort->column;
  } else if (column == sort->column) {
    sort->desc = !sort->desc;
  } else {
    sort->desc = 0;
    sort->column = column;
  }
  if (use) *use = c;
  return c >= IMG_COL_NAME && c <= IMG_COL_NOTE;
}

int ImgSortRows(cell_mgr_st *db, int32_t *rows, int count, int column, int desc) {
  // The column is checked here because it indexes kSorters, which has no rows for type and status.
  // Null rows are accepted when there is nothing to sort.
  if (!db || (!rows && count > 0) || column < 0 || column > IMG_COL_NOTE) return -1;
  if (count <= 0) return 0;
  // Only the indexes in rows move; the database passes through as context so the comparisons can
  // look up the images.
  misc_quicksort(rows, (size_t)count, sizeof *rows, kSorters[column][desc ? 1 : 0], db);
  return 0;
}

int ImgReadCoord(const char *text, bool lat, double *value) {
  if (!text || !value) return -1;
  // Must come before the digit test: "nan" holds no digit and would otherwise be accepted as 0.
  if (notFinite(text)) return -1;
  bool digit = false;
  for (const char *p = text; *p; p++)
    if (isdigit((unsigned char)*p)) digit = true;
  if (!digit) {
    *value = 0;
    return 0;
  }
  // Parsed into a local so that a refused text cannot disturb the caller's value.
  double v;
  if ((lat ? String2Lat(text, &v, nullptr) : String2Long(text, &v, nullptr)) != 0 || !isfinite(v)) return -1;
  *value = v;
  return 0;
}

int ImgReadPixel(const char *text) {
  if (!text) return 0;
  const char *p = text;
  while (isspace((unsigned char)*p)) p++;
  bool neg = false;
  // Notes whether the sign is a minus and steps over it in the same expression.
  if (*p == '+' || *p == '-') neg = *p++ == '-';
  long long v = 0;
  for (; isdigit((unsigned char)*p); p++) {
    v = v * 10 + (*p - '0');
    // Capped at every digit so that a long run of digits cannot overflow. The cap is one above
    // INT_MAX because -2147483648 needs that magnitude; a positive value is brought down to
    // 2147483647 below.
    if (v > (long long)INT_MAX + 1) v = (long long)INT_MAX + 1;
  }
  if (neg) v = -v;
  if (v > INT_MAX) v = INT_MAX;
  if (v < INT_MIN) v = INT_MIN;
  return (int)v;
}

// When appending, point must not lie inside list->refs, since realloc may move the array before
// the point is read.
int ImgRefPut(img_ref_list_st *list, int index, const img_ref_st *point) {
  if (!list || !point || list->count < 0) return -1;
  if (index < 0 || index >= list->count) {
    img_ref_st *grown = (img_ref_st *)realloc(list->refs, ((size_t)list->count + 1) * sizeof *grown);
    // The old array is still valid after a failed realloc, and list->refs has not been touched
    // yet.
    if (!grown) return -9;
    list->refs = grown;
    index = list->count++;
  }
  list->refs[index] = *point;
  return index;
}

int ImgRefRemove(img_ref_list_st *list, int index) {
  if (!list) return -1;
  if (index < 0 || index >= list->count) return -12;
  // Moves the points behind the gap down by one: with 5 points and index 1, three are moved; for
  // the last index the size is 0. Later points get a new index, which ImgRefText shows as their
  // id.
  memmove(list->refs + index, list->refs + index + 1, (size_t)(list->count - index - 1) * sizeof *list->refs);
  list->count--;
  return 0;
}

int ImgRefOkAnswer(const img_ref_list_st *list, bool modified) {
  if (!list || list->count < 3) return -1;
  return modified ? 1 : 0;
}

const char *ImgRefText(const img_ref_list_st *list, int style, int index, int column, char *buffer, size_t size) {
  if (!buffer || size < 1) return buffer;
  buffer[0] = 0;
  if (!list || index < 0 || index >= list->count) return buffer;
  const img_ref_st *p = &list->refs[index];
  char coord[42];
  switch (column) {
    case 0: snprintf(buffer, size, "%d", index); break;
    case 1:
    case 2: {
      double v = column == 1 ? p->px : p->py;
      // Converting a double outside the int range is undefined, so such values show as 0; NaN
      // fails both comparisons and does the same.
      snprintf(buffer, size, "%d", (v > INT_MIN && v < INT_MAX) ? (int)v : 0);
      break;
    }
    case 3:
      if (Lat2String(coord, sizeof coord, style, kDegree, 2, p->lat)) coord[0] = 0;
      put(buffer, size, coord);
      break;
    case 4:
      if (Long2String(coord, sizeof coord, style, kDegree, 2, p->lon)) coord[0] = 0;
      put(buffer, size, coord);
      break;
    default: break;
  }
  return buffer;
}

// Overwrites list->refs without freeing it, so an array already held must be released first. The
// list is emptied before the allocation, so it is consistent and empty when memory runs out or the
// image has no points.
int ImgRefCopy(const img_info_st *image, img_ref_list_st *list) {
  if (!image || !list) return -1;
  list->refs = nullptr;
  list->count = 0;
  if (image->ref_count <= 0 || !image->refs) return 0;
  list->refs = (img_ref_st *)malloc((size_t)image->ref_count * sizeof *list->refs);
  if (!list->refs) return -9;
  memcpy(list->refs, image->refs, (size_t)image->ref_count * sizeof *list->refs);
  list->count = image->ref_count;
  return 0;
}

void ImgAreaRead(gt_envelope_st *area, const char *lat_min, const char *lat_max, const char *lon_min,
                 const char *lon_max) {
  if (!area) return;
  double v;
  // Null keeps an edge, but an empty text does not: it has no digit, reads as 0 and moves the edge
  // to 0.
  if (lat_min && ImgReadCoord(lat_min, true, &v) == 0) area->miny = v;
  if (lat_max && ImgReadCoord(lat_max, true, &v) == 0) area->maxy = v;
  if (lon_min && ImgReadCoord(lon_min, false, &v) == 0) area->minx = v;
  if (lon_max && ImgReadCoord(lon_max, false, &v) == 0) area->maxx = v;
  // Runs after all four edges are read, because a typed limit may pass the edge that stayed: minx
  // typed as 30 with maxx still 20 ends as 20 to 30. Equal edges are exchanged without effect.
  if (!(area->maxx > area->minx)) {
    v = area->minx;
    area->minx = area->maxx;
    area->maxx = v;
  }
  if (!(area->miny < area->maxy)) {
    v = area->miny;
    area->miny = area->maxy;
    area->maxy = v;
  }
}

void ImgAreaTexts(const gt_envelope_st *area, int style, char texts[4][64]) {
  if (!texts) return;
  // The text order is that of ImgAreaRead's parameters, so texts shown from here can be read back
  // in the same sequence. A formatter that fails leaves its own text empty.
  for (int i = 0; i < 4; i++) texts[i][0] = 0;
  if (!area) return;
  if (Lat2String(texts[0], 64, style, kDegree, 0, area->miny)) texts[0][0] = 0;
  if (Lat2String(texts[1], 64, style, kDegree, 0, area->maxy)) texts[1][0] = 0;
  if (Long2String(texts[2], 64, style, kDegree, 0, area->minx)) texts[2][0] = 0;
  if (Long2String(texts[3], 64, style, kDegree, 0, area->maxx)) texts[3][0] = 0;
}

// The corners may come in any order, so a selection can be dragged in each direction: (10, 50) and
// (4, 55) give x 4 to 10 and y 50 to 55.
void ImgAreaFromCorners(gt_envelope_st *area, const gt_xy_st *a, const gt_xy_st *b) {
  if (!area || !a || !b) return;
  area->minx = a->x < b->x ? a->x : b->x;
  area->maxx = a->x < b->x ? b->x : a->x;
  area->miny = a->y < b->y ? a->y : b->y;
  area->maxy = a->y < b->y ? b->y : a->y;
}

// The messages are string constants and must not be freed. Codes without a case of their own get
// the general text.
const char *ImgDownloadMessage(int rc) {
  switch (rc) {
    case 0:
    case -99: return nullptr;
    case -40: return "Unable to resolve download host.";
    case -19: return "Network error while downloading image data.";
    case -18: return "Unable to save image data.";
    case -14: return "Unable to connect to download host.";
    case -10: return "Maximum image size exceeded - select smaller area or zoom out.";
    default: return "Download of Image data failed.";
  }
}

bool ImgDownloadProgress(int stage, int total, int done, int *value, char *message, size_t size) {
  // Multiplied as long long because done * 100 passes the int range from about 21.5 million on. 3
  // of 8 gives 37; an unknown total gives 0.
  int percent = total > 0 ? (int)((long long)done * 100 / total) : 0;
  if (stage >= 1 && stage <= 4) {
    if (message && size) {
      if (total > 0) snprintf(message, size, "Downloading %d/%d", done, total);
      else put(message, size, "Downloading");
    }
  } else if (stage == 5) {
    put(message, size, "Saving");
  } else if (stage == 6) {
    // Completion always reports 101, one more than the 100 that a fully counted download reaches.
    percent = 101;
    put(message, size, "Download Complete");
  } else {
    // Leaves before value or message is written, so the dialog keeps what it shows.
    return false;
  }
  // The dialog's range is 0 to 101; a done count beyond the total must not push it past that.
  if (percent < 0) percent = 0;
  if (percent > 101) percent = 101;
  if (value) *value = percent;
  return true;
}

int ImgMosaicInstall(cell_mgr_st *db, gmap_req_st *req, const gt_envelope_st *area, int *index) {
  if (!db || !req || !area) return -1;
  int slot = -1;
  // On failure the function returns before any flag or the current image is changed.
  int rc = GMapAddImage(db, req, area, &slot);
  if (rc) return rc;
  // Flags are changed only under list_lock. It is released before the lookup and taken again for
  // the image's own flags, so CellMgrGetImage and CellMgrSetCurrentImage are both called without
  // this function holding it.
  pthread_mutex_lock(&db->list_lock);
  db->flags |= CELLMGR_IMAGES_CHANGED;
  pthread_mutex_unlock(&db->list_lock);
  img_info_st *img = CellMgrGetImage(db, slot);
  // The image has been added by now, so a lookup that finds nothing skips the flags and the
  // selection but still returns 0 with the slot.
  if (img) {
    pthread_mutex_lock(&db->list_lock);
    img->flags |= IMG_CLIP_OUTLINE | IMG_FILE_OWNED;
    pthread_mutex_unlock(&db->list_lock);
    CellMgrSetCurrentImage(db, slot);
  }
  if (index) *index = slot;
  return 0;
}
