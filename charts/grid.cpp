// View grid: scale derivation and the conversions between degrees, the Mercator plane and grid pixels.
#include "charts/grid.h"

#include <math.h>

#include "base/navmath.h"
#include "base/rc.h"

// Inches in a nautical mile of 1852 m.
#define GRID_INCH_PER_NM 72913.3857524

// Every conversion here goes through the same two matrices: degrees become Mercator radians, which
// a uniform scale and a rotation turn into grid pixels, and the inverse matrix leads back.
// S57GridScale must run first and again after each change of dpi, scale, ref_lat or rotation,
// because the other functions build their matrix from the px_per_rad and rotation_rad it stored.
// The tile functions add pixel boxes and Mercator envelopes on top, and the turn functions work
// out by how many whole 360 degree shifts a box or point must move to be seen.
double S57GridLat2Merc(double lat) { return atanh(sin(lat * NAV_DEG2RAD)); }

// tanh keeps the argument of asin within -1..1, so any Y that is a number gives a latitude within
// -90..90; an infinite Y gives a pole.
double S57GridMerc2Lat(double y) { return asin(tanh(y)) * NAV_RAD2DEG; }

// Mercator -> grid: uniform scaling by p combined with a rotation by -r; the plain scaling at r 0.
static void auxGridForward(trans_st *t, double p, double r) {
  if (r == 0) {
    *t = {p, 0, 0, 0, p, 0};
    return;
  }
  double c = cos(r), s = sin(r);
  *t = {p * c, -p * s, 0, p * s, p * c, 0};
}

// Grid -> Mercator: scaling by 1/p combined with a rotation by +r.
static void auxGridBack(trans_st *t, double p, double r) {
  // p must not be 0, so the grid has to be scaled before anything is taken back. The matrix below
  // is the transposed rotation divided by p, the exact inverse of auxGridForward.
  double q = 1 / p;
  if (r == 0) {
    *t = {q, 0, 0, 0, q, 0};
    return;
  }
  double c = cos(r), s = sin(r);
  *t = {q * c, q * s, 0, -q * s, q * c, 0};
}

int S57GridScale(grid_st *grid) {
  if (!grid || grid->scale <= 0) return RC_BAD_ARGUMENT;
  // At 96 dpi and 1:50000 this is 96 * 72913.39 / 50000, about 140 pixels per nautical mile.
  grid->px_per_nm = grid->dpi * GRID_INCH_PER_NM / grid->scale;
  grid->px_per_m = grid->px_per_nm / 1852;
  grid->ref_factor = lat2Scale(grid->ref_lat);
  // A radian has NAV_RAD2DEG degrees of 60 nautical miles each; ref_factor corrects for the
  // stretching of the Mercator plane, so that the chart scale holds at ref_lat.
  grid->px_per_rad = grid->px_per_nm * 60 * NAV_RAD2DEG * grid->ref_factor;
  grid->rotation_rad = grid->rotation * NAV_DEG2RAD;
  auxGridForward(&grid->trans, grid->px_per_rad, grid->rotation_rad);
  return 0;
}

int S57Grid2Transform(const grid_st *grid, trans_st *out) {
  if (!grid || !out) return RC_BAD_ARGUMENT;
  // Built from px_per_rad and rotation_rad, not copied from grid->trans.
  auxGridForward(out, grid->px_per_rad, grid->rotation_rad);
  return 0;
}

int S57GridCoord2Grid(const grid_st *grid, int flag, double *gx, double *gy, double a, double b) {
  if (!grid || !gx || !gy) return RC_BAD_ARGUMENT;
  double x = a, y = b;
  if (flag == 0) {
    x = a * NAV_DEG2RAD;
    y = S57GridLat2Merc(b);
  }
  trans_st t;
  auxGridForward(&t, grid->px_per_rad, grid->rotation_rad);
  *gx = t.a * x + t.b * y;
  *gy = t.d * x + t.e * y;
  return 0;
}

int S57GridBackCoord(const grid_st *grid, int flag, double *a, double *b, double gx, double gy) {
  if (!grid || !a || !b) return RC_BAD_ARGUMENT;
  trans_st t;
  auxGridBack(&t, grid->px_per_rad, grid->rotation_rad);
  double x = t.a * gx + t.b * gy;
  double y = t.d * gx + t.e * gy;
  if (flag == 0) {
    x *= NAV_RAD2DEG;
    y = S57GridMerc2Lat(y);
  }
  *a = x;
  *b = y;
  return 0;
}

// Pixels per metre at latitude lat (degrees, or Mercator Y when flag is not 0).
static double auxGridDotsPerMetre(const grid_st *grid, int flag, double lat) {
  double phi = flag ? S57GridMerc2Lat(lat) : lat;
  // At the reference latitude the two factors cancel and px_per_m remains.
  return grid->px_per_m * grid->ref_factor / lat2Scale(phi);
}

int S57GridDistance2Dots(const grid_st *grid, int flag, double *dots, double lat, double metres) {
  if (!grid || !dots) return RC_BAD_ARGUMENT;
  *dots = metres * auxGridDotsPerMetre(grid, flag, lat);
  return 0;
}

int S57GridDots2Distance(const grid_st *grid, int flag, double *metres, double lat, double dots) {
  if (!grid || !metres) return RC_BAD_ARGUMENT;
  *metres = dots / auxGridDotsPerMetre(grid, flag, lat);
  return 0;
}

int S57GridTileFind(const grid_st *grid, int32_t *col, int32_t *row, double gx, double gy) {
  // A size of 0 would divide by zero below. The floor matters for negative points: with 256 pixel
  // tiles gx -1 belongs to column -1, where a bare cast would give 0.
  if (!grid || !col || !row || grid->tile_w <= 0 || grid->tile_h <= 0) return RC_BAD_ARGUMENT;
  *col = (int32_t)floor(gx / grid->tile_w);
  *row = (int32_t)floor(gy / grid->tile_h);
  return 0;
}

int S57GridTileComp(const grid_st *grid, tile_st *tile, int32_t col, int32_t row) {
  if (!grid || !tile) return RC_BAD_ARGUMENT;
  tile->width = grid->tile_w;
  tile->height = grid->tile_h;
  tile->col = col;
  tile->row = row;
  // The cast comes before the product, which could overflow in 32 bits: column 20000000 of 256
  // pixel tiles starts at 5120000000.
  tile->x0 = (double)col * grid->tile_w;
  tile->y0 = (double)row * grid->tile_h;
  tile->x1 = tile->x0 + grid->tile_w;
  tile->y1 = tile->y0 + grid->tile_h;
  // Must come last, as the envelope is computed from the pixel box just set.
  return S57GridBackTileEnv(grid, tile);
}

// Mercator envelope of the four corners of a pixel box.
static void auxGridBackEnv(const grid_st *grid, double x0, double y0, double x1, double y1,
                           gt_envelope_st *out) {
  trans_st t;
  auxGridBack(&t, grid->px_per_rad, grid->rotation_rad);
  // All four corners are needed: under rotation the extremes of X and Y can come from any of them.
  const double corners[4][2] = {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
  gt_envelope_st env = {0, 0, 0, 0};
  for (const auto &c : corners)
    EnvelopeMergePoint(&env, t.a * c[0] + t.b * c[1], t.d * c[0] + t.e * c[1]);
  *out = env;
}

int S57GridBackTileEnv(const grid_st *grid, tile_st *tile) {
  if (!grid || !tile) return RC_BAD_ARGUMENT;
  auxGridBackEnv(grid, tile->x0, tile->y0, tile->x1, tile->y1, &tile->env);
  return 0;
}

int GTGridBackWorkEnv(const grid_st *grid, const gt_envelope_st *box, gt_envelope_st *out) {
  if (!grid || !box || !out) return RC_BAD_ARGUMENT;
  auxGridBackEnv(grid, box->minx, box->miny, box->maxx, box->maxy, out);
  return 0;
}

int S57TileFitSurface(tile_st *tile) {
  if (!tile || !tile->surface) return RC_BAD_ARGUMENT;
  // Cairo adds the offset to user coordinates. With x0 256 and y1 512 the grid point (300, 500),
  // painted at (300, -500), lands on pixel (44, 12).
  cairo_surface_set_device_offset(tile->surface, -tile->x0, tile->y1);
  return 0;
}

int S57GridTurn(const grid_st *grid, double *dx, double *dy) {
  if (!grid || !dx || !dy) return RC_BAD_ARGUMENT;
  trans_st t;
  // A turn is the Mercator vector (2 pi, 0), so only the first matrix column counts; without
  // rotation dy is 0.
  auxGridForward(&t, grid->px_per_rad, grid->rotation_rad);
  *dx = 2 * M_PI * t.a;
  *dy = 2 * M_PI * t.d;
  return 0;
}

// Narrows [lo, hi] to the k with b0 + k t <= c1 and b1 + k t >= c0 (one axis).
static void auxTurnRange(double b0, double b1, double c0, double c1, double t, double *lo, double *hi) {
  // A shift that does not move along this axis cannot change the overlap: either every k passes or
  // the range becomes the empty 1..0, which later narrowing cannot reopen.
  if (fabs(t) < 1e-9) {
    if (b0 > c1 || b1 < c0) *lo = 1, *hi = 0;
    return;
  }
  // Both conditions solved for k. Box 0..10, clip 95..120 and t 100 give 0.85..1.2, so only k 1
  // fits. A negative t reverses the bounds, hence the swap.
  double a = (c0 - b1) / t, b = (c1 - b0) / t;
  if (a > b) {
    double s = a;
    a = b;
    b = s;
  }
  if (a > *lo) *lo = a;
  if (b < *hi) *hi = b;
}

int S57GridTurns(const grid_st *grid, const gt_envelope_st *box, const gt_envelope_st *clip, int *k0, int *k1) {
  if (!grid || !box || !clip || !k0 || !k1) return RC_BAD_ARGUMENT;
  *k0 = 1;
  *k1 = 0;
  // The empty range is already stored, so a caller that ignores the error still loops zero times.
  if (!isfinite(box->minx) || !isfinite(box->miny) || !isfinite(box->maxx) || !isfinite(box->maxy) ||
      !isfinite(clip->minx) || !isfinite(clip->miny) || !isfinite(clip->maxx) || !isfinite(clip->maxy))
    return RC_BAD_ARGUMENT;
  if (box->minx > box->maxx || box->miny > box->maxy) return 0;
  double dx, dy;
  S57GridTurn(grid, &dx, &dy);
  double lo = -GRID_TURNS_MAX, hi = GRID_TURNS_MAX;
  // Without a usable step only the unshifted box is considered.
  if (!isfinite(dx) || !isfinite(dy) || (dx == 0 && dy == 0)) lo = hi = 0;
  auxTurnRange(box->minx, box->maxx, clip->minx, clip->maxx, dx, &lo, &hi);
  auxTurnRange(box->miny, box->maxy, clip->miny, clip->maxy, dy, &lo, &hi);
  // Below, 1e-9 of slack keeps a whole turn that rounding pushed just outside. A range holding no
  // integer, such as 0.3..0.7, becomes 1..0 and is empty too.
  if (lo > hi) return 0;
  *k0 = (int)ceil(lo - 1e-9);
  *k1 = (int)floor(hi + 1e-9);
  return 0;
}

int S57GridNearestTurn(const grid_st *grid, double gx, double gy, double cx, double cy) {
  double dx, dy;
  if (S57GridTurn(grid, &dx, &dy) != 0) return 0;
  double l2 = dx * dx + dy * dy;
  // Written as !(l2 > 0) so that a NaN is caught as well as a zero step.
  if (!(l2 > 0) || !isfinite(l2) || !isfinite(gx) || !isfinite(gy) || !isfinite(cx) || !isfinite(cy)) return 0;
  // Projects the way to the target onto the turn vector and rounds. With a turn of (1000, 0), gx
  // 100 and cx 1900 the quotient is 1.8, so k is 2.
  double k = floor(((cx - gx) * dx + (cy - gy) * dy) / l2 + 0.5);
  if (k > GRID_TURNS_MAX) k = GRID_TURNS_MAX;
  if (k < -GRID_TURNS_MAX) k = -GRID_TURNS_MAX;
  return (int)k;
}

double S57GridWrapLon(double lon) {
  if (!isfinite(lon) || (lon >= -180.0 && lon <= 180.0)) return lon;
  // 190 gives 190 - 360 = -170, and -190 gives 170.
  double w = lon - 360.0 * floor((lon + 180.0) / 360.0);
  // 540 comes out as -180 but is returned as 180, keeping the eastern sign; -540 stays -180.
  return w == -180.0 && lon > 0 ? 180.0 : w;
}
