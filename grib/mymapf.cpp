// Grid definitions checked and turned into projections; grid <-> latitude/longitude; sub-grids.
#include "grib/mymapf.h"

#include <math.h>

#include <cmath>
#include <string.h>

#include "grib/myerror.h"

// Checks grid definitions, turns them into map parameters and converts between grid positions and
// latitude/longitude in both directions. GDSValid is meant to come first, since the set-up divides
// by dx, and computeSubGrid follows that order: check, set up, convert the box corners, then clip.
// Plain latitude/longitude grids (projection type 0) are interpolated linearly here, while the
// other types go through the cmapf routines. Positions are 1-based, and failures add their reason
// to the pending error text.
int GDSValid(const grib_gds_st *gds) {
  // Multiplied in 64 bits, because 65536 × 65536 would wrap to 0 in 32 bits.
  if ((uint64_t)gds->num_pts != (uint64_t)gds->nx * gds->ny) {
    errSprintf("ERROR: numPts != Nx * Ny? (%ld != %ld * %ld)", (long)gds->num_pts, (long)gds->nx, (long)gds->ny);
    return GRIB_E_FAIL;
  }
  if (gds->proj_type != 0 && gds->proj_type != 10 && gds->proj_type != 20 && gds->proj_type != 30) {
    errSprintf("Projection code can not handle this projection yet. \nSee section 3 template type %d\n",
               (int)gds->proj_type);
    return GRIB_E_FAIL;
  }
  // Written as a negated comparison so that NaN is refused as well.
  if (!(gds->dx > 0) || !(gds->dy > 0)) {
    errSprintf("Projection code requires Dx (%f) > 0 and Dy (%f) > 0", gds->dx, gds->dy);
    return GRIB_E_FAIL;
  }
  return 0;
}

static double into360(double v) {
  v = fmod(v, 360);
  // fmod keeps the sign of its argument: -30 stays -30 and becomes 330 here.
  if (v < 0) v += 360;
  return v;
}

int SetMapParamGDS(map_param_st *map, const grib_gds_st *gds) {
  memset(map, 0, sizeof *map);
  if (gds->proj_type == 0) {
    map->is_latlon = 1;
    double w = gds->lon1, e = gds->lon2;
    // With these two scan values the first longitude is the eastern end, so the ends change
    // places.
    if (gds->scan == 128 || gds->scan == 192) {
      w = gds->lon2;
      e = gds->lon1;
    }
    w = into360(w);
    e = into360(e);
    // Keeps west below east across the zero meridian: 350 to 10 becomes -10 to 10. Equal ends, as
    // in 0 to 360, become a full turn from -360 to 0.
    if (w >= e) w -= 360;
    map->lon_w = w;
    map->lon_e = e;
    map->lat_s = fmin(gds->lat1, gds->lat2);
    map->lat_n = fmax(gds->lat1, gds->lat2);
    map->nx = gds->nx;
    map->ny = gds->ny;
    map->dx = gds->dx;
    map->dy = gds->dy;
    map->ratio = 1;
    return 0;
  }
  map->is_latlon = 0;
  if (gds->is_sphere || gds->maj_earth == gds->min_earth)
    mkGeoid(&map->proj, 0, gds->maj_earth, 0);
  else
    mkGeoid(&map->proj, 2, gds->maj_earth, gds->min_earth);
  double reflon;
  if (gds->proj_type == 10) {
    // Finds the middle meridian of the grid going east from lon1. For 230 to 300, lon2 becomes
    // -60, the mean is 85, and adding 180 gives 265, halfway between the two; the loops below turn
    // it into -95.
    double lon2 = gds->lon1 < gds->lon2 ? gds->lon2 - 360 : gds->lon2;
    reflon = (gds->lon1 + lon2) / 2 + 180;
  } else {
    reflon = gds->orient_lon;
  }
  while (reflon > 180) reflon -= 360;
  while (reflon < -180) reflon += 360;
  double tanlat;
  if (gds->proj_type == 20)
    tanlat = gds->scale_lat1;
  else
    tanlat = eqvlat(&map->proj, gds->scale_lat1, gds->scale_lat2);
  int r = stlmbr(&map->proj, tanlat, reflon);
  if (r) return r;
  // Ties position (1, 1) to the first grid point, which is why positions count from 1.
  r = stcm1p(&map->proj, 1, 1, gds->lat1, gds->lon1, gds->mesh_lat, reflon, gds->dx / 1000.0, 0);
  // The projection is given one grid length, taken from dx, so rows are scaled by this ratio. With
  // dx 2000 and dy 1000 it is 0.5, and row 3 becomes (3 - 1) * 0.5 + 1 = 2 in projection units.
  map->ratio = gds->dy / gds->dx;
  return r;
}

void myCxy2ll(const map_param_st *map, double x, double y, double *lat, double *lon) {
  if (map->is_latlon) {
    // Column 1 is the western edge and, below, row 1 the southern one, whatever the scan order. A
    // single column or row is handled apart to avoid dividing by zero.
    double lo = map->nx == 1 ? map->lon_w : map->lon_w + (map->lon_e - map->lon_w) * (x - 1) / (map->nx - 1);
    while (lo > 180) lo -= 360;
    while (lo < -180) lo += 360;
    double la = map->ny == 1 ? map->lat_s : map->lat_s + (map->lat_n - map->lat_s) * (y - 1) / (map->ny - 1);
    if (la > 90) la = 90;
    if (la < -90) la = -90;
    *lat = la;
    *lon = lo;
    return;
  }
  cxy2ll(&map->proj, x, (y - 1) * map->ratio + 1, lat, lon);
}

void myCll2xy(const map_param_st *map, double lat, double lon, double *x, double *y) {
  // The loops bring lon into the turn that ends at lon_e. For a grid from -10 to 10 with 21
  // columns, 350 becomes -10, which is column 1.
  if (map->is_latlon) {
    while (lon > map->lon_e) lon -= 360;
    while (lon <= map->lon_e - 360) lon += 360;
    double dl = map->lon_e - map->lon_w, dp = map->lat_n - map->lat_s;
    *x = dl != 0 ? (map->nx - 1) / dl * (lon - map->lon_w) + 1 : 1;
    *y = dp != 0 ? (map->ny - 1) / dp * (lat - map->lat_s) + 1 : 1;
    return;
  }
  cll2xy(&map->proj, lat, lon, x, y);
  *y = (*y - 1) / map->ratio + 1;
}

int computeSubGrid(double lwlf[2], int *x1, int *y1, double uprt[2], int *x2, int *y2, const grib_gds_st *gds,
                   grib_gds_st *newGds) {
  if (GDSValid(gds)) {
    // Goes in front of the reason that GDSValid has already stored.
    preErrSprintf("ERROR: gds was not Valid.\n");
    return GRIB_E_FAIL;
  }
  if (lwlf[0] > uprt[0]) {
    double t = lwlf[0];
    lwlf[0] = uprt[0];
    uprt[0] = t;
  }
  if (lwlf[1] > uprt[1]) {
    double t = lwlf[1];
    lwlf[1] = uprt[1];
    uprt[1] = t;
  }
  map_param_st map;
  SetMapParamGDS(&map, gds);
  double x, y;
  myCll2xy(&map, lwlf[0], lwlf[1], &x, &y);
  // Tested before rounding, since a position that is not finite cannot be converted to a column or
  // row number.
  if (!std::isfinite(x) || !std::isfinite(y)) {
    errSprintf("ERROR: subgrid is not at least one cell wide/high\n");
    return GRIB_E_FAIL;
  }
  // The low corner is rounded down and the high corner up, so the cells cover the whole box:
  // columns 3.4 to 6.2 become 3 to 7.
  double fx1 = floor(x), fy1 = floor(y);
  myCll2xy(&map, uprt[0], uprt[1], &x, &y);
  if (!std::isfinite(x) || !std::isfinite(y)) {
    errSprintf("ERROR: subgrid is not at least one cell wide/high\n");
    return GRIB_E_FAIL;
  }
  double fx2 = ceil(x), fy2 = ceil(y);
  // a range reaching outside the grid is clipped to it
  fx1 = fmax(fx1, 1);
  fy1 = fmax(fy1, 1);
  fx2 = fmin(fx2, (double)gds->nx);
  fy2 = fmin(fy2, (double)gds->ny);
  // Also catches a box entirely outside the grid: with 10 columns, a range of 12 to 15 is clipped
  // to 12 to 10.
  if (!(fx2 > fx1) || !(fy2 > fy1)) {
    errSprintf("ERROR: subgrid is not at least one cell wide/high\n");
    return GRIB_E_FAIL;
  }
  *x1 = (int)fx1;
  *y1 = (int)fy1;
  *x2 = (int)fx2;
  *y2 = (int)fy2;
  *newGds = *gds;
  // Both ends are included, so columns 3 to 7 make 5.
  newGds->nx = (uint32_t)(*x2 - *x1 + 1);
  newGds->ny = (uint32_t)(*y2 - *y1 + 1);
  newGds->num_pts = newGds->nx * newGds->ny;
  myCxy2ll(&map, *x1, *y1, &newGds->lat1, &newGds->lon1);
  if (gds->proj_type == 0) myCxy2ll(&map, *x2, *y2, &newGds->lat2, &newGds->lon2);
  return 0;
}

// Works in longitudes from 0 to 360, where 180 is an ordinary point and the segment has no jump.
// From (170, lat 10) to (-170, lat 20) the second longitude becomes 190 and the result is 10 + 10
// * 10 / 20 = 15. Whether the segment really reaches 180 is not tested.
int DateLineLat(double lon1, double lat1, double lon2, double lat2, double *lat) {
  lon1 = into360(lon1);
  lon2 = into360(lon2);
  if (lon1 == lon2) {
    *lat = lat1;
    return 1;
  }
  if (lon1 == 180) {
    *lat = lat1;
    return 0;
  }
  if (lon2 == 180) {
    *lat = lat2;
    return 0;
  }
  *lat = lat1 + (lat2 - lat1) * (180 - lon1) / (lon2 - lon1);
  return 0;
}
