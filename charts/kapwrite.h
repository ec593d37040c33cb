// Re-projection of raster charts onto a Mercator grid through their polynomials, and the KAP writer of converted charts.
#ifndef NAUTIVA_CHARTS_KAPWRITE_H
#define NAUTIVA_CHARTS_KAPWRITE_H

#include "charts/bsb.h"
#include "charts/records.h"

struct conf_st;

// The maker's address written into the header of every converted chart.
#ifndef BSB_MAKER_ADDRESS
#define BSB_MAKER_ADDRESS "https://nautiva.example/"
#endif

// Largest chart re-projected: it holds the source and the result as one byte a pixel, and
// its time grows with the pixel count, not with the file's size. Larger ones are refused
// with RC_TOO_LARGE before anything is decoded.
#define BSB_MAX_REPROJECT_PIXELS (1LL << 27)

// Re-projects a chart whose rows are all decoded onto a north-up Mercator grid of the same size
// through its "WPX/" and "WPY/" polynomials (nearest source pixel), into a new chart record with
// four corner reference points, a copy of the polygon, the palettes as read and packed rows.
// The status callback, when given, is called with CELL_STATUS_CONVERT every 300 rows of the
// resampling and every 100 rows of the packing (total2 = 2 x height). 0 with *out set (release
// with BSBFree and free); RC_BAD_ARGUMENT for a missing source or out, a callback without status record, a
// source without all its rows, or a name that cannot name the copy (see BSBConvertedPath);
// RC_MALFORMED when the source has no polynomial, two parts or a polygon without extent; RC_TOO_LARGE for a
// chart of more than BSB_MAX_REPROJECT_PIXELS pixels; RC_NO_MEMORY out of memory; the fit's code when it fails; the callback's non-zero answer.
// Nothing is handed over on failure.
int BSBReproject(bsb_chart_st *source, bsb_chart_st **out, cell_status_fn status_fn,
                 cell_status_st *status);

// Writes the chart as a KAP file at path: into path + ".tmp" first, every write checked and the
// size compared, then renamed over path. 0; RC_BAD_ARGUMENT for a null chart or path, or a chart without
// all its rows or with a depth outside 1..7; RC_NO_MEMORY out of memory; RC_FILE when the file cannot be
// created, written or renamed: then no temporary file is left and an earlier file at path is
// untouched.
int BSBCellSave(bsb_chart_st *chart, const char *path);

// The converted copy's path for a chart name: "<chart_dir>/<first two characters>/<name>.kap"
// of the settings' converted-chart folder, the sub-folder made with mode 0755 when absent.
// *path is a new heap text (caller frees). RC_BAD_ARGUMENT for a null argument, or a name shorter than two
// characters or holding '/', '\\' or ".."; RC_FILE when the settings have no converted-chart folder
// or the sub-folder cannot be made; RC_NO_MEMORY out of memory.
int BSBConvertedPath(const conf_st *conf, const char *name, char **path);

#endif
