// The rules of the image windows without a window: image list texts and sorting, reference point editing, area limits, and the mosaic download's messages, progress and installation.
#ifndef NAUTIVA_UIRULES_IMGRULES_H
#define NAUTIVA_UIRULES_IMGRULES_H

#include <stddef.h>
#include <stdint.h>

#include "base/geom.h"
#include "charts/imgchart.h"
#include "charts/records.h"

struct cell_mgr_st;
struct gmap_req_st;

// ---- Image list ----

#define IMG_COL_NAME 0
#define IMG_COL_LAT 1
#define IMG_COL_LON 2
#define IMG_COL_SCALE 3
#define IMG_COL_NOTE 4
#define IMG_COL_TYPE 5
#define IMG_COL_STATUS 6
#define IMG_COLUMNS 7

// The text of one cell of the image list for the image at database index (coordinates in the
// coordinate style 1-4); an empty text for a bad index, a gap or a column outside 0-6. Returns
// buffer (never null for a buffer of size >= 1).
const char *ImgListText(cell_mgr_st *db, int style, int index, int column, char *buffer, size_t size);

// The remembered sort of the list: column (-1 none) and direction (0 ascending, 1 descending).
struct img_sort_st {
  int32_t column;
  int32_t desc;
};

// One sort request (a header click with keep false, a reload with keep true) applied to the
// remembered state; *use is the column to sort by. True when the rows are to be sorted (only
// columns 0 to 4 sort; the state is updated all the same).
bool ImgSortStep(img_sort_st *sort, int column, bool keep, int *use);

// Sorts count database indexes in rows by the column (0-4) and direction (not stable). 0; -1 for a
// null argument or another column.
int ImgSortRows(cell_mgr_st *db, int32_t *rows, int count, int column, int desc);

// ---- Reference point editor ----

// Reads a typed latitude (lat true) or longitude: 0 and *value, or -1 when refused (out of range,
// not finite, "nan" or "inf"; *value untouched). A text without any digit reads as 0.
int ImgReadCoord(const char *text, bool lat, double *value);

// Reads a typed pixel: the leading decimal integer with an optional sign ("12.9" is 12), 0 for a
// text without one; clamped to the int range.
int ImgReadPixel(const char *text);

// Stores the point at index, or appends it when index is outside the list (the array grows by
// one). The index used, or -9 when the array cannot grow (list unchanged), -1 for null.
int ImgRefPut(img_ref_list_st *list, int index, const img_ref_st *point);

// Removes the point at index, closing the gap (the array is not shrunk). 0; -12 for an index
// outside the list; -1 for null.
int ImgRefRemove(img_ref_list_st *list, int index);

// How "OK" ends the editor: 1 with the OK id (three or more points, changed), 0 with the cancel
// id (three or more, unchanged), -1 stays open with the three-point message; -1 also without list.
int ImgRefOkAnswer(const img_ref_list_st *list, bool modified);

// The text of one column (0 "Id", 1 "X", 2 "Y", 3 "Latitude", 4 "Longitude") of point index;
// empty for a bad index or column. Returns buffer.
const char *ImgRefText(const img_ref_list_st *list, int style, int index, int column, char *buffer, size_t size);

// A copy of the image's reference points into list (its array malloc'ed; the caller frees it).
// 0; -9 out of memory; -1 for null.
int ImgRefCopy(const img_info_st *image, img_ref_list_st *list);

// ---- Area limits ----

// Reads the four typed limits into area: each accepted text (ImgReadCoord) replaces its edge, a
// refused one leaves it; then east <= west and south >= north are exchanged. Null texts leave
// their edges.
void ImgAreaRead(gt_envelope_st *area, const char *lat_min, const char *lat_max, const char *lon_min,
                 const char *lon_max);

// The four limit texts of an area in the coordinate style: [0] south, [1] north, [2] west,
// [3] east, each at most 63 bytes.
void ImgAreaTexts(const gt_envelope_st *area, int style, char texts[4][64]);

// The box of two selection corners (x longitude, y latitude). Nothing for a null argument.
void ImgAreaFromCorners(gt_envelope_st *area, const gt_xy_st *a, const gt_xy_st *b);

// ---- Mosaic download ----

// The message of a mosaic download result; null for 0 and -99 (no message).
const char *ImgDownloadMessage(int rc);

// The progress dialog's update for a download stage: true with *value (0-101) and the message
// (at most size bytes), false when the stage does not touch the dialog.
bool ImgDownloadProgress(int stage, int total, int done, int *value, char *message, size_t size);

// Installs a made mosaic as an image chart clipped to the requested area: owned file and clip
// outline flags, the image index changed bit, the current image. The picture moves to the
// record on success. 0 with *index; the database's code otherwise (nothing added, the request
// keeps its picture); -1 for a null argument.
int ImgMosaicInstall(cell_mgr_st *db, gmap_req_st *req, const gt_envelope_st *area, int *index);

#endif
