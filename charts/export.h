// Export of the chart view as a PNG picture or a PDF document, with a latitude and longitude graticule.
#ifndef NAUTIVA_CHARTS_EXPORT_H
#define NAUTIVA_CHARTS_EXPORT_H

#include "charts/view.h"

#define VIEW_EXPORT_PNG 0        // PNG picture
#define VIEW_EXPORT_PDF 1        // PDF drawn as vector graphics
#define VIEW_EXPORT_PDF_IMAGE 2  // PDF holding the drawing as one picture

// Draws the visible area again in one piece at the view's size (charts, graticule and the
// information overlays; no scale bar, rose or selection) and writes it to path as kind. The
// view's surface and frame stay as they were. 0 when written; RC_BAD_ARGUMENT for a null view or path, a
// view that is not ready or a kind outside 0 to 2; RC_NO_MEMORY when a surface, pattern or context cannot
// be created; RC_FILE when the file cannot be written. The file is written aside and renamed: a
// failed export leaves an earlier file at path as it was and no partial file.
int S57ViewDrawPDF(view_st *view, const char *path, int kind);

// Draws what S57ViewDrawPDF exports into a new ARGB32 image surface of the view's size; *out :=
// the surface (the caller destroys it), null on failure. 0; RC_BAD_ARGUMENT for null arguments or a view that
// is not ready; RC_NO_MEMORY when the surface or context cannot be had.
int S57ViewDrawImage(view_st *view, cairo_surface_t **out);

// Draws the graticule with its labels through the view's drawing context. 0; RC_BAD_ARGUMENT without view,
// drawing context, grid or settings.
int ViewDrawGrid(view_st *view);

// The graticule step in degrees for a target spacing: the first step of the table larger than
// the target, else the largest (also for a target that is not a number).
double ViewGridStep(double target);

#endif
