// Image charts: JPEG and PNG pictures placed by reference points, their Mercator georeference, scale test and tile drawing.
#ifndef NAUTIVA_CHARTS_IMGCHART_H
#define NAUTIVA_CHARTS_IMGCHART_H

#include <cairo.h>
#include <stdint.h>

#include "base/geom.h"
#include "charts/grid.h"
#include "charts/records.h"

struct conf_st;

// A list of reference points; the array is malloc'ed and belongs to whoever holds the list.
struct img_ref_list_st {
  img_ref_st *refs;
  int32_t count;
};

// Reads the reference points from the XML file beside the picture (the picture's path with the
// file name's extension replaced by ".xml"; ".xml" appended when the name has none): the "refp"
// children of the first top-level "ref" element, else the "refp" elements at the top level, each
// with the attributes x, y (pixels; a fractional part is dropped) and lon, lat (degrees).
// Replaces the list's contents. The outline must be given and is left as it is. 0 with at least
// three points; RC_BAD_ARGUMENT for a null argument; RC_FILE when the file cannot be opened; RC_MALFORMED when it is not
// XML, holds fewer than three "refp", or a "refp" lacks an attribute, has a value that is not a
// plain decimal number, or a latitude outside -90..90 or a longitude outside -180..180; RC_NO_MEMORY out
// of memory. On failure the list is empty (array freed, count 0).
int ImgLoadRefs(const char *path, img_ref_list_st *list, gt_line_st *outline);

// Reads the picture header: on failure sets IMG_FILE_MISSING and returns misc_imgstat's code;
// otherwise clears the flag, refreshes type, width and height and returns 0. RC_BAD_ARGUMENT for null.
int ImgVerify(const char *path, img_info_st *image);

// Describes the picture at path: size and type from its header, copies of path and its file
// name, the reference points from the reference file when the image has none (RC_MALFORMED when none can
// be had), and the georeference (ImgCalcEnv). With describe_only, or when the fit fails, returns
// the fit's result. Otherwise decodes the picture into surface and pixels (replacing a loaded
// one); RC_MALFORMED for an unknown type, a picture that cannot be decoded or whose decoded size differs
// from the header's. RC_BAD_ARGUMENT for null; misc_imgstat's code when the header cannot be read; RC_NO_MEMORY out of
// memory.
int ImgLoad(const char *path, img_info_st *image, int describe_only);

// Fits pix2merc and merc2pix to the reference points and derives merc_box, box, rotation,
// outline_box and the nominal scale. 0; RC_BAD_ARGUMENT for null or fewer than 3 points; RC_MALFORMED when the points
// do not determine a transform or the picture has no size.
int ImgCalcEnv(img_info_st *image);

// Scale flags for the image's grid: 0x8000 far too detailed for the view, 0x0001 out of its
// scale band. 0 for a null image or one without grid. Caches lat_factor.
int ImgGetScaleFlags(img_info_st *image);

// Destroys the current picture, clears epoch and adopts surface when it is an ARGB32 (or RGB24)
// image surface of exactly width x height pixels with rows of width * 4 bytes; the image then
// owns it. RC_MALFORMED when it does not fit: the image is left without a picture and the caller keeps
// the surface. RC_BAD_ARGUMENT for a null argument (nothing changed).
int ImgSetSurface(img_info_st *image, cairo_surface_t *surface);

// Destroys the picture and clears pixels and epoch; the description stays. 0; RC_BAD_ARGUMENT for null.
int ImgInfoFreeData(img_info_st *image);

// Frees path, file_name, note, the picture, the reference points and the points of outline and
// view_poly, and zero-fills the record. 0; RC_BAD_ARGUMENT for null.
int ImgInfoFree(img_info_st *image);

// Takes the outline into the grid plane as view_poly (its point array made once with the
// outline's size). 0, also when there is no outline; RC_BAD_ARGUMENT for a null argument; RC_NO_MEMORY out of memory.
int ImgGridTransform(img_info_st *image, grid_st *grid, conf_st *conf);

// Draws the picture onto the tile, clipped to view_poly when IMG_CLIP_OUTLINE is set, shrunk
// first when it is more detailed than the view. Stores the scale flags. 0, also when nothing is
// drawn (out of scale, off the tile); RC_BAD_ARGUMENT when the tile has no surface or the image has no
// settings, grid or pixels; RC_NO_MEMORY out of memory.
int ImgTileDraw(tile_st *tile, img_info_st *image);

#endif
