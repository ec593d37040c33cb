// Image charts: reference file, Mercator georeference, scale flags, outline transform and tile drawing of placed pictures.
#include "charts/imgchart.h"

#include <locale.h>
#include <math.h>
#include <mxml.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/files.h"
#include "base/navmath.h"
#include "base/rc.h"
#include "base/trans.h"
#include "base/xml.h"
#include "charts/bsb.h"
#include "charts/celltype.h"
#include "charts/picture.h"
#include "charts/resample.h"
#include "base/conf.h"

// ---- Reference file ----

// The reference file of a picture: the file name's extension replaced by ".xml". A dot in a
// folder name is not an extension.
static char *auxImgRefPath(const char *path) {
  const char *name = misc_fname(path);
  const char *dot = strrchr(name ? name : path, '.');
  size_t keep = dot ? (size_t)(dot - path) : strlen(path);
  // Five bytes hold ".xml" and its terminator: "a/b.png" keeps 3 characters and needs 8 bytes. The
  // caller frees the result.
  char *out = (char *)malloc(keep + 5);
  if (!out) return nullptr;
  memcpy(out, path, keep);
  memcpy(out + keep, ".xml", 5);
  return out;
}

// A plain decimal number (digits, sign, point, exponent; blanks around it), read without regard
// to the numeric locale. 0 with *out finite; RC_MALFORMED for anything else.
static int auxImgParseNum(const char *text, double *out) {
  // Created once and kept for the run. Under a locale with a decimal comma, plain strtod would
  // stop at the point of "12.5".
  static locale_t c_locale = newlocale(LC_NUMERIC_MASK, "C", (locale_t)0);
  if (!text || !c_locale) return RC_MALFORMED;
  // strtod also accepts hexadecimal, "inf" and "nan"; this character check refuses them
  // beforehand.
  for (const char *p = text; *p; p++)
    if (!strchr("0123456789+-.eE \t\r\n", *p)) return RC_MALFORMED;
  char *end = nullptr;
  double v = strtod_l(text, &end, c_locale);
  if (end == text) return RC_MALFORMED;
  while (*end == ' ' || *end == '\t' || *end == '\r' || *end == '\n') end++;
  // Refuses leftovers such as the second number in "12 5", and values like 1e999 that overflow to
  // infinity.
  if (*end || !isfinite(v)) return RC_MALFORMED;
  *out = v;
  return 0;
}

// Reads one "refp" element into *ref. 0, or RC_MALFORMED for a missing or bad attribute.
static int auxImgReadRefp(mxml_node_t *node, img_ref_st *ref) {
  const char *sx = mxmlElementGetAttr(node, "x");
  const char *sy = mxmlElementGetAttr(node, "y");
  const char *slon = mxmlElementGetAttr(node, "lon");
  const char *slat = mxmlElementGetAttr(node, "lat");
  if (!sx || !sy || !slon || !slat) return RC_MALFORMED;
  double x, y, lon, lat;
  if (auxImgParseNum(sx, &x) || auxImgParseNum(sy, &y) || auxImgParseNum(slon, &lon) ||
      auxImgParseNum(slat, &lat))
    return RC_MALFORMED;
  // Pixel positions are integers; the fraction is dropped.
  if (fabs(x) >= 2147483648.0 || fabs(y) >= 2147483648.0) return RC_MALFORMED;
  if (!(lat >= -90 && lat <= 90 && lon >= -180 && lon <= 180)) return RC_MALFORMED;
  // *ref is written only once all four attributes have passed. The casts below cut toward zero, so
  // 12.9 becomes 12.
  ref->lon = lon;
  ref->lat = lat;
  ref->px = (double)(int32_t)x;
  ref->py = (double)(int32_t)y;
  return 0;
}

// refs must be null or come from malloc. Pointer and count are reset together, so the list can be
// filled or cleared again.
static void auxImgListClear(img_ref_list_st *list) {
  free(list->refs);
  list->refs = nullptr;
  list->count = 0;
}

// Replaces the list with the points of the picture's reference file, in document order. After any
// failure past the argument check the list is empty, never half filled; on success it has at least
// three points and the caller owns refs.
int ImgLoadRefs(const char *path, img_ref_list_st *list, gt_line_st *outline) {
  if (!path || !list || !outline) return RC_BAD_ARGUMENT;
  auxImgListClear(list);
  char *ref_path = auxImgRefPath(path);
  if (!ref_path) return RC_NO_MEMORY;
  FILE *f = fopen(ref_path, "rb");
  free(ref_path);
  if (!f) return RC_FILE;
  mxml_node_t *top = mxmlLoadFileWhole(f, MXML_OPAQUE_CALLBACK);
  fclose(f);
  if (!top) return RC_MALFORMED;

  mxml_node_t *root = top;
  // The "ref" element may be the top node itself or one of its children, for instance below an XML
  // declaration. If neither matches, root stays at top and its own children are searched for
  // "refp".
  if (mxmlGetType(top) != MXML_ELEMENT || strcmp(mxmlGetElement(top), "ref") != 0) {
    for (mxml_node_t *n = mxmlGetFirstChild(top); n; n = mxmlGetNextSibling(n)) {
      if (mxmlGetType(n) == MXML_ELEMENT && strcmp(mxmlGetElement(n), "ref") == 0) {
        root = n;
        break;
      }
    }
  }

  int rc = 0;
  int32_t cap = 0;
  for (mxml_node_t *n = mxmlGetFirstChild(root); n; n = mxmlGetNextSibling(n)) {
    if (mxmlGetType(n) != MXML_ELEMENT || strcmp(mxmlGetElement(n), "refp") != 0) continue;
    img_ref_st ref;
    rc = auxImgReadRefp(n, &ref);
    // One bad point rejects the whole file, as a fit without it could place the picture
    // differently.
    if (rc) break;
    if (list->count == cap) {
      int32_t ncap = cap ? cap * 2 : 8;
      // The result goes into a separate pointer because a failed realloc leaves the old block
      // allocated; list->refs still holds it for the cleanup below. Capacity grows 8, 16, 32 and
      // so on.
      img_ref_st *grown = (img_ref_st *)realloc(list->refs, (size_t)ncap * sizeof *grown);
      if (!grown) {
        rc = RC_NO_MEMORY;
        break;
      }
      list->refs = grown;
      cap = ncap;
    }
    list->refs[list->count++] = ref;
  }
  // The points hold plain numbers and nothing that refers to the tree. Deleting top also frees
  // root.
  mxmlDelete(top);
  // The fit needs three points; fewer cannot place the picture.
  if (rc == 0 && list->count < 3) rc = RC_MALFORMED;
  if (rc) auxImgListClear(list);
  return rc;
}

// ---- Description and picture ----

int ImgVerify(const char *path, img_info_st *image) {
  if (!path || !image) return RC_BAD_ARGUMENT;
  img_stat_st st;
  int rc = misc_imgstat(path, &st);
  if (rc) {
    // Any failure to read the picture's header sets the flag; type and size keep their former
    // values.
    image->flags |= IMG_FILE_MISSING;
    return rc;
  }
  image->flags &= ~IMG_FILE_MISSING;
  image->type = st.kind;
  image->width = st.width;
  image->height = st.height;
  return 0;
}

// Destroys the picture and clears pixels and epoch.
static void auxImgDropSurface(img_info_st *image) {
  // pixels points into the surface's own memory, so the two must be cleared together.
  if (image->surface) cairo_surface_destroy(image->surface);
  image->surface = nullptr;
  image->pixels = nullptr;
  image->epoch = 0;
}

// 1 when surface holds usable pixels of exactly width x height in rows of width * 4 bytes.
static int auxImgSurfaceFits(const img_info_st *image, cairo_surface_t *surface) {
  // The status is checked first, because Cairo reports a failed creation through an error surface,
  // not a null pointer.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return 0;
  if (cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE) return 0;
  cairo_format_t fmt = cairo_image_surface_get_format(surface);
  // Both formats use 32 bits per pixel, which the row copies in ImgTileDraw rely on.
  if (fmt != CAIRO_FORMAT_ARGB32 && fmt != CAIRO_FORMAT_RGB24) return 0;
  // Cairo requires a flush before its pixel memory is accessed directly.
  cairo_surface_flush(surface);
  if (!cairo_image_surface_get_data(surface)) return 0;
  return cairo_image_surface_get_width(surface) == image->width &&
         cairo_image_surface_get_height(surface) == image->height &&
         cairo_image_surface_get_stride(surface) == image->width * 4;
}

// Takes ownership of surface only on success; after an error the caller must still destroy it. The
// former picture is dropped before the check, so a refused surface leaves the image without
// pixels.
int ImgSetSurface(img_info_st *image, cairo_surface_t *surface) {
  if (!image || !surface) return RC_BAD_ARGUMENT;
  auxImgDropSurface(image);
  if (!auxImgSurfaceFits(image, surface)) return RC_MALFORMED;
  image->surface = surface;
  image->pixels = cairo_image_surface_get_data(surface);
  return 0;
}

// Works in stages: header, names, reference points, georeference, pixels. Width and height must be
// set first, since both ImgCalcEnv and the surface check use them. A later failure leaves the
// results of the earlier stages in place. With describe_only set, the pixels are not decoded.
int ImgLoad(const char *path, img_info_st *image, int describe_only) {
  if (!path || !image) return RC_BAD_ARGUMENT;
  img_stat_st st;
  int rc = misc_imgstat(path, &st);
  if (rc) return rc;
  image->width = st.width;
  image->height = st.height;
  image->type = st.kind;
  // path may be image->path itself: copy before freeing.
  char *path_copy = strdup(path);
  char *name_copy = misc_filename(path);
  if (!path_copy || !name_copy) {
    free(path_copy);
    free(name_copy);
    return RC_NO_MEMORY;
  }
  free(image->path);
  free(image->file_name);
  image->path = path_copy;
  image->file_name = name_copy;

  // Points already present are kept, so loading the pixels again after ImgInfoFreeData does not
  // read the reference file again.
  if (image->ref_count <= 0) {
    // The list takes over image->refs, which ImgLoadRefs frees. Both fields must therefore be
    // copied back even after an error, or the image would keep a dangling pointer.
    img_ref_list_st list = {image->refs, 0};
    rc = ImgLoadRefs(image->path, &list, &image->outline);
    image->refs = list.refs;
    image->ref_count = list.count;
    // Running out of memory is reported as such; other causes, including a reference file that
    // cannot be opened, end as RC_MALFORMED because no points were obtained.
    if (rc == RC_NO_MEMORY) return RC_NO_MEMORY;
    if (image->ref_count <= 0) return RC_MALFORMED;
  }

  rc = ImgCalcEnv(image);
  if (describe_only || rc) return rc;

  cairo_surface_t *surface = nullptr;
  if (image->type == IMG_TYPE_JPEG)
    surface = cairo_image_surface_create_from_jpeg(image->path);
  else if (image->type == IMG_TYPE_PNG)
    surface = cairo_image_surface_create_from_png(image->path);
  else
    return RC_MALFORMED;
  if (!surface) return RC_MALFORMED;
  // Also catches a file that could not be decoded, as Cairo then hands back an error surface.
  rc = ImgSetSurface(image, surface);
  if (rc) {
    cairo_surface_destroy(surface);
    return RC_MALFORMED;
  }
  return 0;
}

// ---- Georeference ----

int ImgCalcEnv(img_info_st *image) {
  // Fits the picture to the Mercator plane from its reference points, then derives its boxes,
  // rotation and nominal scale. Width and height must already be set.
  if (!image || image->ref_count < 3 || !image->refs) return RC_BAD_ARGUMENT;
  int n = image->ref_count;
  // One block serves both arrays: the first n entries are Mercator points, the next n pixel
  // points. Freeing merc releases both.
  gt_xy_st *merc = (gt_xy_st *)malloc((size_t)n * 2 * sizeof *merc);
  if (!merc) return RC_NO_MEMORY;
  gt_xy_st *pix = merc + n;
  for (int i = 0; i < n; i++) {
    merc[i].x = image->refs[i].lon * NAV_DEG2RAD;
    merc[i].y = S57GridLat2Merc(image->refs[i].lat);
    pix[i].x = image->refs[i].px;
    pix[i].y = image->refs[i].py;
  }
  trans_st m2p, p2m;
  int rc = TransSolve(&m2p, merc, pix, n);
  // The way back is fitted from the same points with the roles exchanged, not by inverting the
  // first transform.
  if (rc == 0) rc = TransSolve(&p2m, pix, merc, n);
  free(merc);
  // The stored transforms change only when both fits succeeded.
  if (rc) return RC_MALFORMED;
  image->merc2pix = m2p;
  image->pix2merc = p2m;

  const double w = image->width, h = image->height;
  // All four picture corners are taken, since a turned picture can have its extremes at any of
  // them.
  const gt_xy_st corners[4] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
  gt_envelope_st mbox = {0, 0, 0, 0};
  for (gt_xy_st c : corners) {
    TransApplyPoint(&p2m, &c);
    if (EnvelopeMergeXY(&mbox, &c)) return RC_MALFORMED;
  }
  image->merc_box = mbox;
  image->box.minx = mbox.minx * NAV_RAD2DEG;
  image->box.maxx = mbox.maxx * NAV_RAD2DEG;
  // Y needs the inverse Mercator formula while X is merely radians. The formula rises steadily, so
  // minimum and maximum keep their places.
  image->box.miny = S57GridMerc2Lat(mbox.miny);
  image->box.maxy = S57GridMerc2Lat(mbox.maxy);

  double angle = atan2(p2m.b, p2m.a) * NAV_RAD2DEG;
  // A tilt that rounds to 0 degrees, such as 0.4, leaves rotation as it was; 0.6 is stored
  // unrounded.
  if (lround(angle) % 360 != 0) image->rotation = angle;

  for (int i = 0; i < image->outline.count; i++)
    EnvelopeMergeXY(&image->outline_box, &image->outline.points[i]);

  // Nominal scale, two or three significant digits.
  double k = fabs(8e8 / (h / (image->box.maxy - image->box.miny)));
  // A height of 0 gives infinity and a latitude span of 0 gives 0; both are refused here. A
  // picture of 4000 pixels over half a degree has 8000 pixels per degree, so k is 100000.
  if (!isfinite(k) || k <= 0) return RC_MALFORMED;
  // The logarithm is rounded, not cut, hence two or three digits: 123456 uses steps of 1000 and
  // gives 123000, while 456789 uses steps of 10000 and gives 460000.
  double m = pow(10.0, (double)lround(log10(k)) - 2);
  double scale = round(k / m) * m;
  // Capped because converting a larger double to int32_t is undefined.
  image->scale = scale < 2147483647.0 ? (int32_t)scale : 2147483647;
  return 0;
}

int ImgGetScaleFlags(img_info_st *image) {
  if (!image || !image->grid) return 0;
  return CellScaleFlagsOf(CELL_SCALE_IMAGE, image->scale, image->grid->scale, ImgInfoLatFactor(image));
}

// ---- Records ----

int ImgInfoFreeData(img_info_st *image) {
  if (!image) return RC_BAD_ARGUMENT;
  // Only the pixels go; names, reference points and georeference stay, so the picture can be
  // loaded again.
  auxImgDropSurface(image);
  return 0;
}

int ImgInfoFree(img_info_st *image) {
  if (!image) return RC_BAD_ARGUMENT;
  auxImgDropSurface(image);
  free(image->path);
  free(image->file_name);
  free(image->note);
  free(image->refs);
  GTLineFree(&image->outline);
  GTLineFree(&image->view_poly);
  // Clearing removes the freed pointers. The struct itself is not freed, and grid and conf are
  // only forgotten.
  memset(image, 0, sizeof *image);
  return 0;
}

// ---- Grid and drawing ----

int ImgGridTransform(img_info_st *image, grid_st *grid, conf_st *conf) {
  // Turns the outline from degrees into grid pixels for the clipping in ImgTileDraw, so it has to
  // run again whenever the grid's scale or rotation changes.
  if (!image || !grid || !conf) return RC_BAD_ARGUMENT;
  int n = image->outline.count;
  if (n <= 0 || !image->outline.points) return 0;
  // The point buffer is reused while the number of points stays the same.
  if (!image->view_poly.points || image->view_poly.count != n) {
    // Allocated before the old ring is freed, so a failure leaves view_poly intact.
    gt_xy_st *pts = (gt_xy_st *)malloc((size_t)n * sizeof *pts);
    if (!pts) return RC_NO_MEMORY;
    GTLineFree(&image->view_poly);
    image->view_poly.points = pts;
    image->view_poly.count = n;
  }
  trans_st t;
  S57Grid2Transform(grid, &t);
  for (int i = 0; i < n; i++) {
    gt_xy_st p = {image->outline.points[i].x * NAV_DEG2RAD, S57GridLat2Merc(image->outline.points[i].y)};
    TransApplyPoint(&t, &p);
    image->view_poly.points[i] = p;
  }
  // Has to follow the loop, as the envelope depends on the new points.
  GTLineSetEnvelope(&image->view_poly);
  return 0;
}

// Remainder of an angle in whole degrees divided by 360, keeping its sign.
static long auxImgDegRem(double deg) { return lround(deg) % 360; }

// Paints the part of the picture under one tile: cuts out the pixel window the tile needs, shrinks
// it when the picture is finer than the view, and fills the clip ring with it through a pattern
// matrix. A picture that is hidden or does not touch the tile returns 0 with nothing painted.
int ImgTileDraw(tile_st *tile, img_info_st *image) {
  if (!tile || !image || !tile->surface) return RC_BAD_ARGUMENT;
  grid_st *grid = image->grid;
  if (!image->conf || !grid || !image->pixels) return RC_BAD_ARGUMENT;

  // Refreshed on each tile, so a change of the grid's scale takes effect without a separate call.
  image->scale_flags = ImgGetScaleFlags(image);
  // Either of the two mask bits, in the scale flags or in the display flags, suppresses the
  // picture.
  if ((image->scale_flags | (int)image->conf->display_flags) & 0x8001) return 0;
  if (!EnvelopeIntersects(&tile->env, &image->merc_box)) return 0;

  // Clip ring in the grid plane.
  gt_envelope_st pbox = {tile->x0 - 10, tile->y0 - 10, tile->x1 + 10, tile->y1 + 10};
  gt_line_st ring = {};
  // This ring runs 10 pixels outside the tile, so its antialiased edges never show.
  gt_xy_st box_pts[4] = {{pbox.minx, pbox.miny}, {pbox.maxx, pbox.miny}, {pbox.maxx, pbox.maxy},
                         {pbox.minx, pbox.maxy}};
  // Tells whether ring owns clipped points or merely borrows box_pts from the stack, which must
  // not be freed.
  int own_ring = 0;
  if ((image->flags & IMG_CLIP_OUTLINE) && image->view_poly.count > 0) {
    int rc = GTClipRing2Box(&image->view_poly, &ring, &pbox);
    if (rc == RC_NOT_FOUND) return 0;
    if (rc) return rc;
    own_ring = 1;
    // Fewer than three points enclose no area.
    if (ring.count < 3) {
      GTLineFree(&ring);
      return 0;
    }
  } else {
    ring.points = box_pts;
    ring.count = 4;
  }
  int result = 0;

  // Pixel window of the enlarged tile box.
  gt_envelope_st env = tile->env;
  // For an unrotated 256 pixel tile this adds 1.28 pixels left and right and 2.56 above and below,
  // so the window reaches slightly past the tile's edges.
  double ex = (env.maxx - env.minx) / 200, ey = (env.maxy - env.miny) / 100;
  env.minx -= ex;
  env.maxx += ex;
  env.miny -= ey;
  env.maxy += ey;
  const trans_st *m2p = &image->merc2pix;
  double px0 = INFINITY, py0 = INFINITY, px1 = -INFINITY, py1 = -INFINITY;
  const gt_xy_st corners[4] = {{env.minx, env.miny}, {env.maxx, env.miny}, {env.maxx, env.maxy},
                               {env.minx, env.maxy}};
  for (gt_xy_st c : corners) {
    TransApplyPoint(m2p, &c);
    px0 = fmin(px0, c.x);
    px1 = fmax(px1, c.x);
    py0 = fmin(py0, c.y);
    py1 = fmax(py1, c.y);
  }
  // Rounded outward, then limited to the picture; the end is exclusive. A span of -3.2..120.4 in a
  // picture 100 pixels wide becomes 0..100.
  long wx0 = (long)fmax(0, floor(px0)), wy0 = (long)fmax(0, floor(py0));
  long wx1 = (long)fmin(image->width, ceil(px1)), wy1 = (long)fmin(image->height, ceil(py1));
  if (!(wx1 > wx0 && wy1 > wy0)) {
    if (own_ring) GTLineFree(&ring);
    return 0;
  }
  int ww = (int)(wx1 - wx0), wh = (int)(wy1 - wy0);

  // Picture pixels per view pixel along the picture's own axes.
  double g = grid->px_per_rad;
  // Picture pixels per Mercator radian divided by grid pixels per radian. A value of 2 means two
  // picture pixels fall on one view pixel.
  double sx = hypot(m2p->a, m2p->b) / g, sy = hypot(m2p->d, m2p->e) / g;
  // Enlargement and shrinking below 5 percent are left to the pattern matrix; only stronger
  // shrinking is done beforehand.
  if (sx < 1.05) sx = 1;
  if (sy < 1.05) sy = 1;
  int shrunk = sx > 1 || sy > 1;
  int iw = ww, ih = wh;
  if (shrunk) {
    // A window 600 pixels wide at sx 2 becomes 300; a very thin one still keeps one pixel.
    iw = (int)lround(ww / sx);
    ih = (int)lround(wh / sy);
    if (iw < 1) iw = 1;
    if (ih < 1) ih = 1;
  }

  cairo_surface_t *img = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, iw, ih);
  uint32_t *work = nullptr;
  // The copies below write rows of exactly iw * 4 bytes, so another stride cannot be used. From
  // here on every exit goes through done.
  if (cairo_surface_status(img) != CAIRO_STATUS_SUCCESS || cairo_image_surface_get_stride(img) != iw * 4) {
    result = RC_NO_MEMORY;
    goto done;
  }
  cairo_surface_flush(img);
  {
    // The inner blocks keep these variables out of scope at done, since C++ forbids a goto past
    // initialised variables.
    unsigned char *dst = cairo_image_surface_get_data(img);
    const unsigned char *src = image->pixels;
    size_t src_stride = (size_t)image->width * 4;
    if (shrunk) {
      // The scaler takes a window without gaps between rows, so it is first copied out of the
      // wider picture.
      work = (uint32_t *)malloc((size_t)ww * wh * 4);
      if (!work) {
        result = RC_NO_MEMORY;
        goto done;
      }
      for (int r = 0; r < wh; r++)
        memcpy(work + (size_t)r * ww, src + (size_t)(wy0 + r) * src_stride + (size_t)wx0 * 4, (size_t)ww * 4);
      // The exact factors are passed, not iw / ww: 101 pixels at sx 2 give 51 pixels but still a
      // factor of 0.5, the same one the matrix below uses.
      int rc = bscale_bl(work, wh, ww, (uint32_t *)dst, ih, iw, 1 / sx, 1 / sy);
      if (rc) {
        result = rc;
        goto done;
      }
    } else {
      // Without shrinking iw equals ww, so the rows fit one to one.
      for (int r = 0; r < wh; r++)
        memcpy(dst + (size_t)r * iw * 4, src + (size_t)(wy0 + r) * src_stride + (size_t)wx0 * 4, (size_t)ww * 4);
    }
  }
  // Cairo must be told that the pixels were changed behind its back.
  cairo_surface_mark_dirty(img);
  S57TileFitSurface(tile);

  {
    // Tile user space (gx, -gy) -> grid -> Mercator -> picture pixel -> image pixel.
    cairo_matrix_t m, step;
    cairo_matrix_init_identity(&m);
    // Cairo applies a newly added step before those already in the matrix. A point is thus first
    // scaled, with y flipped back to northward, and then rotated, which matches auxGridBack.
    if (grid->rotation_rad != 0) cairo_matrix_rotate(&m, -grid->rotation_rad);
    cairo_matrix_scale(&m, 1 / g, -1 / g);
    // cairo_matrix_init takes its values column by column, hence the order a, d, b, e, c, f. In
    // cairo_matrix_multiply the first operand acts first.
    cairo_matrix_init(&step, m2p->a, m2p->d, m2p->b, m2p->e, m2p->c, m2p->f);
    cairo_matrix_multiply(&m, &m, &step);
    cairo_matrix_init_scale(&step, 1 / sx, 1 / sy);
    cairo_matrix_multiply(&m, &m, &step);
    // The window's origin is also measured in shrunk pixels. With wx0 200 and sx 2, picture pixel
    // 300 becomes 150 and then 50 in img.
    cairo_matrix_init_translate(&step, -wx0 / sx, -wy0 / sy);
    cairo_matrix_multiply(&m, &m, &step);

    cairo_pattern_t *pat = cairo_pattern_create_for_surface(img);
    cairo_pattern_set_matrix(pat, &m);
    // Compared in whole degrees, so 44.6 and 45.3 count as the same direction.
    int aligned = auxImgDegRem(grid->rotation) == auxImgDegRem(image->rotation);
    // The raster charts' rule: bilinear near scale 1 without rotation, where the sharp kernel
    // looks the same at many times the cost.
    trans_st t = {m.xx, m.xy, m.x0, m.yx, m.yy, m.y0};
    cairo_pattern_set_filter(pat, (cairo_filter_t)BSBPatternFilter(&t, shrunk && aligned));

    cairo_t *cr = cairo_create(tile->surface);
    cairo_new_path(cr);
    // y is negated because tile user space is (gx, -gy), as the device offset expects.
    cairo_move_to(cr, ring.points[0].x, -ring.points[0].y);
    for (int i = 1; i < ring.count; i++) cairo_line_to(cr, ring.points[i].x, -ring.points[i].y);
    cairo_close_path(cr);
    cairo_set_source(cr, pat);
    cairo_fill(cr);
    if (cairo_status(cr) == CAIRO_STATUS_NO_MEMORY) result = RC_NO_MEMORY;
    cairo_destroy(cr);
    cairo_pattern_destroy(pat);
  }

// Shared by success and failure: work is null unless the window was shrunk, and Cairo also accepts
// an error surface for destruction.
done:
  free(work);
  cairo_surface_destroy(img);
  if (own_ring) GTLineFree(&ring);
  return result;
}
