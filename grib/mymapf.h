// Grid geometry: grid positions to and from latitude/longitude for the supported grid kinds.
#ifndef NAUTIVA_GRIB_MYMAPF_H
#define NAUTIVA_GRIB_MYMAPF_H

#include <stdint.h>

#include "grib/cmapf.h"
#include "grib/meta.h"

struct map_param_st {
  maparam proj;
  int is_latlon;
  double lat_s, lat_n, lon_w, lon_e;
  double nx, ny, dx, dy;
  double ratio;
};

// 0 when the grid definition can be handled, else GRIB_E_FAIL with the error text.
int GDSValid(const grib_gds_st *gds);
// Projection parameters of a grid definition; 0, or the projection set-up's error (1, 2).
int SetMapParamGDS(map_param_st *map, const grib_gds_st *gds);
// Latitude/longitude of grid position (x, y), 1-based, fractions allowed.
void myCxy2ll(const map_param_st *map, double x, double y, double *lat, double *lon);
// Grid position of a latitude/longitude.
void myCll2xy(const map_param_st *map, double lat, double lon, double *x, double *y);
// Column and row range and grid definition of the part inside the box (corners {lat, lon}, sorted
// in place); the range is clipped to the grid. 0 or GRIB_E_FAIL with the error
// text.
int computeSubGrid(double lwlf[2], int *x1, int *y1, double uprt[2], int *x2, int *y2, const grib_gds_st *gds,
                   grib_gds_st *newGds);
// Latitude at which the segment crosses longitude 180; 0, or 1 when both longitudes are equal.
int DateLineLat(double lon1, double lat1, double lon2, double lat2, double *lat);

#endif
