// JPEG and PNG pictures as cairo ARGB32 image surfaces, and picture size and kind from the header.
#ifndef NAUTIVA_CHARTS_PICTURE_H
#define NAUTIVA_CHARTS_PICTURE_H

#include <cairo.h>
#include <stdint.h>
#include <stdio.h>

#define IMG_KIND_PNG 1
#define IMG_KIND_JPEG 2

// Size and kind of a picture file, read from its header.
struct img_stat_st {
  int32_t width;
  int32_t height;
  int32_t kind;  // IMG_KIND_PNG or IMG_KIND_JPEG
};

// Largest JPEG decoded: cairo's largest image side, and a pixel count whose surface (4 bytes a
// pixel) and progressive coefficient buffers stay within a few hundred megabytes.
#define IMG_JPEG_MAX_SIDE 32767
#define IMG_JPEG_MAX_PIXELS (1LL << 27)

// Decodes a colour JPEG file into a new opaque ARGB32 surface (pixels blue, green, red, 255).
// Null when the file cannot be opened, is damaged or truncated, is not three-component colour
// (greyscale, CMYK), has a zero size, declares a size beyond the caps above (refused from the
// header, before any decoding) or memory runs out. The caller destroys the surface.
cairo_surface_t *cairo_image_surface_create_from_jpeg(const char *path);

// The same for JPEG bytes in memory (length at least 1); the bytes stay the caller's.
cairo_surface_t *cairo_image_surface_create_from_jpeg_data(const void *data, long length);

// The decoder behind both: exactly one of path and data must be given (and a length of at least
// 1 with data), else null without opening anything.
cairo_surface_t *cairo_image_surface_create_from_jpeg_int(const char *path, const void *data,
                                                          long length);

// Decodes PNG bytes in memory with cairo's PNG reader; reads never go past length. Null for
// null data or a length of 0 or less. Bytes that are not a complete PNG give cairo's error
// surface (status not CAIRO_STATUS_SUCCESS, no pixel data): check the status. The caller
// destroys the surface in every case.
cairo_surface_t *cairo_image_surface_create_from_png_data(const void *data, long length);

// Writes an ARGB32 or RGB24 image surface as PNG to out at zlib's default level, each row
// filtered by its left neighbour (faster than trying every filter, and as small for charts): 8-bit
// RGB when every pixel is opaque (RGB24 always), else RGBA with the colours taken back from
// cairo's premultiplied form. The file stays open and is not flushed. 0; RC_BAD_ARGUMENT null argument or no
// image surface of those formats; RC_NO_MEMORY out of memory; RC_FILE a write failed.
int PictureWritePng(cairo_surface_t *image, FILE *out);

// Reads width, height and kind from a picture file's header without decoding it. Returns 0 with
// *out filled; RC_BAD_ARGUMENT for a null argument; RC_FILE when the file cannot be opened or read; RC_NOT_FOUND when it
// starts with neither the JPEG nor the PNG signature; RC_MALFORMED when it is shorter than 2 bytes, the
// header is damaged or ends early, or a dimension is zero or out of range.
int misc_imgstat(const char *path, img_stat_st *out);

// The same for a picture in memory (the bytes stay the caller's), the JPEG header read by the
// decoder's own header reader: 0 with *out filled; RC_BAD_ARGUMENT for a null argument or a negative length;
// RC_NOT_FOUND for neither signature; RC_MALFORMED for a damaged, short or zero-sized header.
int misc_imgstat_data(const void *data, long length, img_stat_st *out);

#endif
