// Colour bands and isobars of a time step: levels, rows inside the latitude limit, date-line passes, bordered band grids.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "base/conf.h"
#include "base/rc.h"
#include "weather/gribmgr.h"

static const double wtempLevels[] = {0, 3, 6, 9, 12, 15, 18, 21, 24, 27, 30, 33, 36};
static const double rainLevels[] = {1, 4, 16, 35, 100};
static const double waveLevels[] = {0.609607, 1.219215, 1.828822, 2.43843, 3.048037, 3.657644,
                                    4.267252, 4.876859, 5.486467, 6.096074, 6.705682, 7.315289};

// A band grid point without a value: far below every level, so a band stops at the last point
// that has one and a cell with a missing corner is left out of it.
#define BAND_MISSING (-1e9)

// Rows r0 .. r1 - 1: the first run of rows inside the latitude limit.
static void lat_rows(const grib_item_st *item, int *r0, int *r1) {
  const double limit = item->conf ? item->conf->lat_limit : 85.0;
  *r0 = *r1 = 0;
  bool in = false;
  for (int r = 0; r < item->ny; r++) {
    const double lat = asin(tanh(item->points[(size_t)r * item->nx].merc_y)) * 180.0 / M_PI;
    const bool inside = fabs(lat) <= limit;
    if (!in && inside) in = true, *r0 = r;
    if (in && !inside) {
      *r1 = r;
      return;
    }
  }
  *r1 = in ? item->ny : 0;
}

// Places the points of lines traced in grid index space through the grid's geometry.
static void place_projected(const grib_item_st *item, cr_contour_st *res, double dx, double dy) {
  const double limit = item->conf ? item->conf->lat_limit : 85.0;
  for (int k = 0; k < res->count; k++)
    for (cr_line_st *l = res->levels[k].lines.first; l; l = l->next) {
      double prev = 0;
      bool first = true;
      for (cr_point_st *p = l->points.pts, *end = p + l->points.count; p < end; p++) {
        double lat, lon;
        myCxy2ll(&item->map, p->x + dx, p->y + dy, &lat, &lon);
        if (lat > limit) lat = limit;
        if (lat < -limit) lat = -limit;
        double x = lon * M_PI / 180.0;
        if (!first) {  // keep a line continuous across the date line
          while (x - prev > M_PI) x -= 2 * M_PI;
          while (prev - x > M_PI) x += 2 * M_PI;
        }
        first = false;
        prev = x;
        p->x = x;
        const double s = sin(lat * M_PI / 180.0);
        p->y = 0.5 * log((1 + s) / (1 - s));
      }
      memset(&l->envelope, 0, sizeof l->envelope);
      crLineEnvelope(l);
    }
  crSortEnv(res);
}

static void reset(cr_contour_st *res, double tol) {
  crFree(res);
  memset(res, 0, sizeof *res);
  res->tolerance = tol;
}

typedef float grib_point_st::*field_t;

// Contours one quantity: isobars (bordered false, NaN where missing) or a band (bordered with
// border, BAND_MISSING where missing).
static int contour(grib_item_st *item, cr_contour_st *res, double tol, field_t field, int bit, const double *levels,
                   int nlevels, bool bordered, double border) {
  auxGribDataChanged();
  reset(res, tol);
  int r0, r1;
  lat_rows(item, &r0, &r1);
  if (item->projected) r0 = 0, r1 = item->ny;
  const int n = r1 - r0;
  if (n < 2 || item->nx < 2) return RC_OK;
  struct pass_st {
    int c0, w;
    double shift;
    bool round;  // columns c0, c0 + 1, ... modulo nx, each x at least one turn past the last
  } passes[2];
  int np = 0;
  // A grid round the globe: one pass over every column in the order of longitude from the first
  // one past the date line, closed by that column again one turn on. Two passes would leave the
  // cell between the last column and the first without contours.
  if (GribItemGlobal(item)) passes[np++] = {item->wrap_col, item->nx + 1, 0, true};
  else if (item->wrap_col == 0 || item->projected) passes[np++] = {0, item->nx, 0, false};
  else {
    passes[np++] = {0, item->wrap_col, 0, false};
    passes[np++] = {item->wrap_col - 1, item->nx - item->wrap_col + 1, -2 * M_PI, false};
  }
  const double missing = bordered ? BAND_MISSING : NAN;
  try {
    // One grid for all passes, as large as the widest: the second pass writes memory already in use.
    const int e = bordered ? 1 : 0, H = n + 2 * e;
    int wmax = 0;
    for (int pi = 0; pi < np; pi++) wmax = std::max(wmax, passes[pi].w);
    std::unique_ptr<double[]> vals(new double[(size_t)(wmax + 2 * e) * H]);  // every value is written below
    for (int pi = 0; pi < np; pi++) {
      const int c0 = passes[pi].c0, w = passes[pi].w;
      if (w < 2) continue;
      const int W = w + 2 * e;
      double *v = vals.get();
      std::vector<double> x((size_t)W), y((size_t)H);
      if (bordered) {
        for (int i = 0; i < W; i++) v[i] = v[(size_t)(H - 1) * W + i] = border;
        for (int j = 1; j < H - 1; j++) v[(size_t)j * W] = v[(size_t)j * W + W - 1] = border;
      }
      const bool round = passes[pi].round;
      auto col = [&](int i) { return round ? (c0 + i) % item->nx : c0 + i; };
      for (int i = 0; i < w; i++) {
        double xi;
        if (item->projected) xi = c0 + i;
        else xi = item->points[col(i)].lon + (i == 0 ? passes[pi].shift : 0);
        if (round && i > 0)
          while (xi <= x[i + e - 1]) xi += 2 * M_PI;
        x[i + e] = xi;
      }
      for (int j = 0; j < n; j++) y[j + e] = item->projected ? r0 + j : item->points[(size_t)(r0 + j) * item->nx].merc_y;
      for (int j = 0; j < n; j++) {
        const grib_point_st *p = &item->points[(size_t)(r0 + j) * item->nx];
        double *row = v + (size_t)(j + e) * W + e;
        for (int i = 0; i < w; i++) {
          const grib_point_st &q = p[col(i)];
          row[i] = (q.missing & bit) ? missing : (double)(q.*field);
        }
      }
      if (bordered) {
        x[0] = x[1] - (x[2] - x[1]);
        x[w + 1] = x[w] + (x[2] - x[1]);
        y[0] = y[1] - (y[2] - y[1]);
        y[n + 1] = y[n] + (y[2] - y[1]);
      }
      // The mesh must grow with the index (a grid stored north first runs the other way).
      bool ok = true;
      for (int i = 1; i < W; i++) ok = ok && x[i] > x[i - 1];
      bool down = H > 1 && y[1] < y[0];
      if (down) {
        for (int j = 0; j < H / 2; j++) {
          std::swap(y[j], y[H - 1 - j]);
          for (int i = 0; i < W; i++) std::swap(v[(size_t)j * W + i], v[(size_t)(H - 1 - j) * W + i]);
        }
      }
      for (int j = 1; j < H; j++) ok = ok && y[j] > y[j - 1];
      if (!ok) continue;
      crContour(v, W, H, x.data(), y.data(), nlevels, levels, res);
    }
  } catch (...) {
    reset(res, tol);
    return RC_NO_MEMORY;
  }
  if (item->projected) place_projected(item, res, 1.0, 1.0);
  return RC_OK;
}

int GribItemIsobars(grib_item_st *item, int step) {
  if (!item || step < 1 || step > 4 || !(item->content & GRIB_PRESSURE) || !item->points) return RC_BAD_ARGUMENT;
  double levels[67];
  const int n = 66 / step + 1;
  for (int k = 0; k < n; k++) levels[k] = 968 + k * step;
  return contour(item, &item->isobars, 1e-8, &grib_point_st::pressure, GRIB_PRESSURE, levels, n, false, 0);
}

int GribItemWtemp(grib_item_st *item) {
  if (!item || !(item->content & GRIB_WATER_TEMP) || !item->points) return RC_BAD_ARGUMENT;
  return contour(item, &item->wtemp, 1e-9, &grib_point_st::water_temp, GRIB_WATER_TEMP, wtempLevels, 13, true, -1000);
}

int GribItemRain(grib_item_st *item) {
  if (!item || !(item->content & GRIB_RAIN) || !item->points) return RC_BAD_ARGUMENT;
  return contour(item, &item->rain, 1e-8, &grib_point_st::rain, GRIB_RAIN, rainLevels, 5, true, -100);
}

int GribItemWaves(grib_item_st *item) {
  if (!item || !(item->content & GRIB_WAVE_HT) || !item->points) return RC_BAD_ARGUMENT;
  return contour(item, &item->waves, 1e-8, &grib_point_st::wave_ht, GRIB_WAVE_HT, waveLevels, 12, true, -100);
}
