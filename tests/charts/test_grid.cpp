// Tests of the view grid: scale derivation, earth <-> Mercator <-> grid conversions, distances, tiles and surfaces.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include "base/navmath.h"
#include "charts/grid.h"

namespace {

grid_st MakeGrid(int32_t scale, double ref_lat, double rotation, int32_t dpi = 110, int32_t tw = 256,
                 int32_t th = 200) {
  grid_st g;
  memset(&g, 0, sizeof g);
  g.tile_w = tw;
  g.tile_h = th;
  g.dpi = dpi;
  g.scale = scale;
  g.ref_lat = ref_lat;
  g.rotation = rotation;
  EXPECT_EQ(0, S57GridScale(&g));
  return g;
}

TEST(Grid, ScaleDerivationAtTheEquator) {
  grid_st g = MakeGrid(100000, 0, 0);
  EXPECT_NEAR(80.2047, g.px_per_nm, 5e-5);
  EXPECT_NEAR(0.043307, g.px_per_m, 5e-7);
  EXPECT_DOUBLE_EQ(1.0, g.ref_factor);
  EXPECT_NEAR(g.px_per_nm * 3437.7468, g.px_per_rad, 1e-6 * g.px_per_rad);
  EXPECT_EQ(0.0, g.rotation_rad);
  // Plain scaling at rotation 0.
  EXPECT_EQ(g.px_per_rad, g.trans.a);
  EXPECT_EQ(0.0, g.trans.b);
  EXPECT_EQ(0.0, g.trans.d);
  EXPECT_EQ(g.px_per_rad, g.trans.e);
}

TEST(Grid, MinuteOfArcAtTheEquatorIsOneNauticalMile) {
  // On the equator a minute of latitude and of longitude both span px_per_nm pixels.
  for (int32_t scale : {5000, 100000, 3000000}) {
    grid_st g = MakeGrid(scale, 0, 0);
    double x0, y0, x1, y1;
    ASSERT_EQ(0, S57GridCoord2Grid(&g, 0, &x0, &y0, 0, -0.5 / 60));
    ASSERT_EQ(0, S57GridCoord2Grid(&g, 0, &x1, &y1, 1.0 / 60, 0.5 / 60));
    EXPECT_NEAR(g.px_per_nm, x1 - x0, 1e-9 * g.px_per_nm);
    EXPECT_NEAR(g.px_per_nm, y1 - y0, 1e-6 * g.px_per_nm);
  }
}

TEST(Grid, MercatorOrdinateMatchesLogTan) {
  for (double lat : {-85.0, -60.0, -1e-3, 0.0, 12.5, 45.0, 80.0, 89.0}) {
    double phi = lat * M_PI / 180;
    double y = S57GridLat2Merc(lat);
    EXPECT_NEAR(log(tan(M_PI / 4 + phi / 2)), y, 1e-12) << lat;
    double e2 = exp(2 * y);
    EXPECT_NEAR(asin((e2 - 1) / (e2 + 1)) * 180 / M_PI, S57GridMerc2Lat(y), 1e-9) << lat;
  }
  EXPECT_TRUE(isinf(S57GridLat2Merc(90)) && S57GridLat2Merc(90) > 0);
  EXPECT_TRUE(isinf(S57GridLat2Merc(-90)) && S57GridLat2Merc(-90) < 0);
}

TEST(Grid, RotationZeroIsExactScaling) {
  grid_st g = MakeGrid(25000, 30, 0);
  const double pts[][2] = {{0, 0}, {1.1, -0.3}, {-3.0, 1.4}, {M_PI, 0.2}};
  for (const auto &p : pts) {
    double gx, gy;
    ASSERT_EQ(0, S57GridCoord2Grid(&g, 1, &gx, &gy, p[0], p[1]));
    EXPECT_EQ(g.px_per_rad * p[0], gx);
    EXPECT_EQ(g.px_per_rad * p[1], gy);
  }
  tile_st t;
  memset(&t, 0, sizeof t);
  ASSERT_EQ(0, S57GridTileComp(&g, &t, -3, 7));
  EXPECT_DOUBLE_EQ(t.x0 / g.px_per_rad, t.env.minx);
  EXPECT_DOUBLE_EQ(t.y0 / g.px_per_rad, t.env.miny);
  EXPECT_DOUBLE_EQ(t.x1 / g.px_per_rad, t.env.maxx);
  EXPECT_DOUBLE_EQ(t.y1 / g.px_per_rad, t.env.maxy);
}

TEST(Grid, RotationTurnsTheMercatorPlane) {
  // gx = p (cos r X - sin r Y), gy = p (sin r X + cos r Y): at 90 degrees X goes to +gy, Y to -gx.
  grid_st g = MakeGrid(50000, 30, 90);
  double gx, gy;
  ASSERT_EQ(0, S57GridCoord2Grid(&g, 1, &gx, &gy, 0.01, 0));
  EXPECT_NEAR(0, gx, 1e-9);
  EXPECT_NEAR(g.px_per_rad * 0.01, gy, 1e-6);
  ASSERT_EQ(0, S57GridCoord2Grid(&g, 1, &gx, &gy, 0, 0.01));
  EXPECT_NEAR(-g.px_per_rad * 0.01, gx, 1e-6);
  EXPECT_NEAR(0, gy, 1e-9);
  // Any rotation keeps the distance from the origin.
  for (double rot : {13.0, 127.5, 245.0, 359.0}) {
    grid_st h = MakeGrid(50000, 30, rot);
    ASSERT_EQ(0, S57GridCoord2Grid(&h, 1, &gx, &gy, 0.03, -0.04));
    EXPECT_NEAR(h.px_per_rad * 0.05, hypot(gx, gy), 1e-9 * h.px_per_rad) << rot;
  }
}

TEST(Grid, StoredAndBuiltTransformsAgreeWithCoord2Grid) {
  for (double rot : {0.0, 33.0, 180.0, 301.25}) {
    grid_st g = MakeGrid(12000, 48, rot);
    trans_st t;
    ASSERT_EQ(0, S57Grid2Transform(&g, &t));
    EXPECT_EQ(0, memcmp(&t, &g.trans, sizeof t)) << rot;
    // Scaling by p with TransRotate(-r), as the base transforms build it.
    trans_st r;
    ASSERT_EQ(0, TransScale(&r, g.px_per_rad, g.px_per_rad));
    ASSERT_EQ(0, TransMulRotate(&r, -g.rotation_rad));
    gt_xy_st p = {0.2, 0.9}, q = p;
    TransApplyPoint(&t, &p);
    TransApplyPoint(&r, &q);
    double gx, gy;
    ASSERT_EQ(0, S57GridCoord2Grid(&g, 1, &gx, &gy, 0.2, 0.9));
    EXPECT_NEAR(q.x, p.x, 1e-9 * fabs(q.x) + 1e-9);
    EXPECT_NEAR(q.y, p.y, 1e-9 * fabs(q.y) + 1e-9);
    EXPECT_EQ(p.x, gx);
    EXPECT_EQ(p.y, gy);
  }
}

TEST(Grid, RoundTripsAtManyScalesLatitudesAndRotations) {
  const int32_t scales[] = {500, 20000, 100000, 1000000, 20000000, 200000000};
  const double ref_lats[] = {-60, 0, 30, 52.5, 80};
  const double rotations[] = {0, 1, 45, 90, 179.5, 180, 270, 359};
  const double positions[][2] = {{0, 0},       {-180, -85}, {180, 85},     {12.345, 54.321},
                                 {-70.5, -33}, {179.99, 0}, {-0.001, 60.5}, {150, -84.9}};
  for (int32_t scale : scales)
    for (double ref : ref_lats)
      for (double rot : rotations) {
        grid_st g = MakeGrid(scale, ref, rot);
        for (const auto &p : positions) {
          double gx, gy, lon, lat;
          ASSERT_EQ(0, S57GridCoord2Grid(&g, 0, &gx, &gy, p[0], p[1]));
          ASSERT_EQ(0, S57GridBackCoord(&g, 0, &lon, &lat, gx, gy));
          EXPECT_NEAR(p[0], lon, 1e-9) << scale << " " << ref << " " << rot;
          EXPECT_NEAR(p[1], lat, 1e-9) << scale << " " << ref << " " << rot;
          // Mercator flag: the same point given as X, Y.
          double mx = p[0] * M_PI / 180, my = S57GridLat2Merc(p[1]);
          double hx, hy, x, y;
          ASSERT_EQ(0, S57GridCoord2Grid(&g, 1, &hx, &hy, mx, my));
          EXPECT_NEAR(gx, hx, 1e-12 * fabs(gx) + 1e-12);
          EXPECT_NEAR(gy, hy, 1e-12 * fabs(gy) + 1e-12);
          ASSERT_EQ(0, S57GridBackCoord(&g, 7, &x, &y, hx, hy));
          EXPECT_NEAR(mx, x, 1e-12);
          EXPECT_NEAR(my, y, 1e-12);
        }
      }
}

TEST(Grid, BackCoordDoesNotWrapLongitude) {
  grid_st g = MakeGrid(100000, 0, 0);
  double gx, gy, lon, lat;
  ASSERT_EQ(0, S57GridCoord2Grid(&g, 0, &gx, &gy, 179, 10));
  ASSERT_EQ(0, S57GridBackCoord(&g, 0, &lon, &lat, gx + 2 * g.px_per_rad * 2 * M_PI / 180, gy));
  EXPECT_NEAR(183, lon, 1e-9);
}

TEST(Grid, DistancesStretchAwayFromTheEquator) {
  grid_st g = MakeGrid(100000, 0, 0);
  double dots, m;
  ASSERT_EQ(0, S57GridDistance2Dots(&g, 0, &dots, 0, 1852));
  EXPECT_DOUBLE_EQ(1852 * g.px_per_m, dots);
  ASSERT_EQ(0, S57GridDistance2Dots(&g, 0, &dots, 60, 1000));
  EXPECT_NEAR(2.0, dots / (1000 * g.px_per_m), 0.01);
  EXPECT_NEAR(1 / lat2Scale(60), dots / (1000 * g.px_per_m), 1e-12);
  ASSERT_EQ(0, S57GridDots2Distance(&g, 0, &m, 60, dots));
  EXPECT_NEAR(1000, m, 1e-9);
  // The Mercator flag reads the latitude as an ordinate.
  double dots_y;
  ASSERT_EQ(0, S57GridDistance2Dots(&g, 1, &dots_y, S57GridLat2Merc(60), 1000));
  EXPECT_NEAR(dots, dots_y, 1e-9 * dots);
  ASSERT_EQ(0, S57GridDots2Distance(&g, 1, &m, S57GridLat2Merc(60), dots_y));
  EXPECT_NEAR(1000, m, 1e-9);

  // At the reference latitude the distance is metres x px_per_m whatever that latitude is.
  grid_st h = MakeGrid(40000, 30, 20);
  ASSERT_EQ(0, S57GridDistance2Dots(&h, 0, &dots, 30, 500));
  EXPECT_NEAR(500 * h.px_per_m, dots, 1e-12);
}

TEST(Grid, DistanceOnTheGridMatchesTheMercatorStretch) {
  // A short east-west distance at latitude lat: its pixels from Coord2Grid equal Distance2Dots of
  // the spherical length times the ellipsoid's ratio of factors.
  grid_st g = MakeGrid(20000, 30, 0);
  for (double lat : {0.0, 30.0, 55.0, -70.0}) {
    double x0, y0, x1, y1;
    ASSERT_EQ(0, S57GridCoord2Grid(&g, 0, &x0, &y0, 10, lat));
    ASSERT_EQ(0, S57GridCoord2Grid(&g, 0, &x1, &y1, 10 + 1.0 / 60, lat));
    // One minute of longitude = 1852 m x lat2Scale(lat) on the ellipsoid's parallel.
    double dots;
    ASSERT_EQ(0, S57GridDistance2Dots(&g, 0, &dots, lat, 1852 * lat2Scale(lat)));
    EXPECT_NEAR(x1 - x0, dots, 1e-9 * dots) << lat;
  }
}

TEST(Grid, TileFindFloorsNegativeCoordinates) {
  grid_st g = MakeGrid(100000, 0, 0, 110, 300, 200);
  const struct {
    double gx, gy;
    int32_t col, row;
  } cases[] = {{0, 0, 0, 0},        {299.999, 199.999, 0, 0}, {300, 200, 1, 1},
               {-0.001, -0.001, -1, -1}, {-300, -200, -1, -1}, {-300.5, 1000, -2, 5}};
  for (const auto &c : cases) {
    int32_t col = 99, row = 99;
    ASSERT_EQ(0, S57GridTileFind(&g, &col, &row, c.gx, c.gy));
    EXPECT_EQ(c.col, col) << c.gx;
    EXPECT_EQ(c.row, row) << c.gy;
  }
}

TEST(Grid, TileCompFillsBoxAndRotatedEnvelope) {
  grid_st g = MakeGrid(50000, 30, 30, 110, 400, 250);
  tile_st t;
  memset(&t, 0, sizeof t);
  t.scale = 777;  // not the grid's business
  ASSERT_EQ(0, S57GridTileComp(&g, &t, -2, 3));
  EXPECT_EQ(400, t.width);
  EXPECT_EQ(250, t.height);
  EXPECT_EQ(-2, t.col);
  EXPECT_EQ(3, t.row);
  EXPECT_EQ(-800, t.x0);
  EXPECT_EQ(750, t.y0);
  EXPECT_EQ(-400, t.x1);
  EXPECT_EQ(1000, t.y1);
  EXPECT_EQ(777, t.scale);
  // The envelope is the smallest box holding the four corners taken back to Mercator.
  const double corners[4][2] = {{t.x0, t.y0}, {t.x0, t.y1}, {t.x1, t.y1}, {t.x1, t.y0}};
  double minx = INFINITY, miny = INFINITY, maxx = -INFINITY, maxy = -INFINITY;
  for (const auto &c : corners) {
    double x, y;
    ASSERT_EQ(0, S57GridBackCoord(&g, 1, &x, &y, c[0], c[1]));
    minx = fmin(minx, x), miny = fmin(miny, y), maxx = fmax(maxx, x), maxy = fmax(maxy, y);
  }
  EXPECT_DOUBLE_EQ(minx, t.env.minx);
  EXPECT_DOUBLE_EQ(miny, t.env.miny);
  EXPECT_DOUBLE_EQ(maxx, t.env.maxx);
  EXPECT_DOUBLE_EQ(maxy, t.env.maxy);
  // Rotated, the envelope is larger than the box.
  double w = (t.env.maxx - t.env.minx) * g.px_per_rad, h = (t.env.maxy - t.env.miny) * g.px_per_rad;
  double c = cos(g.rotation_rad), s = sin(g.rotation_rad);
  EXPECT_NEAR(400 * c + 250 * s, w, 1e-6);
  EXPECT_NEAR(400 * s + 250 * c, h, 1e-6);

  gt_envelope_st box = {t.x0, t.y0, t.x1, t.y1}, env;
  ASSERT_EQ(0, GTGridBackWorkEnv(&g, &box, &env));
  EXPECT_EQ(0, memcmp(&env, &t.env, sizeof env));
}

TEST(Grid, TileAtTheOriginHoldsOriginInItsEnvelope) {
  // A box touching (0, 0): the envelope must still span the whole box.
  grid_st g = MakeGrid(100000, 0, 0, 110, 100, 100);
  tile_st t;
  memset(&t, 0, sizeof t);
  ASSERT_EQ(0, S57GridTileComp(&g, &t, 0, 0));
  EXPECT_EQ(0.0, t.env.minx);
  EXPECT_EQ(0.0, t.env.miny);
  EXPECT_DOUBLE_EQ(100 / g.px_per_rad, t.env.maxx);
  EXPECT_DOUBLE_EQ(100 / g.px_per_rad, t.env.maxy);
}

TEST(Grid, FitSurfaceMapsGridPointsToTilePixels) {
  grid_st g = MakeGrid(100000, 0, 0, 110, 64, 48);
  tile_st t;
  memset(&t, 0, sizeof t);
  ASSERT_EQ(0, S57GridTileComp(&g, &t, 5, -2));
  t.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, t.width, t.height);
  ASSERT_EQ(0, S57TileFitSurface(&t));
  // Paint the grid pixel whose lower-left corner is (x0 + 10, y1 - 7 - 1): it is tile pixel (10, 7).
  cairo_t *cr = cairo_create(t.surface);
  double gx = t.x0 + 10, gy = t.y1 - 7;
  cairo_rectangle(cr, gx, -gy, 1, 1);
  cairo_set_source_rgb(cr, 1, 0, 0);
  cairo_fill(cr);
  cairo_destroy(cr);
  cairo_surface_flush(t.surface);
  const unsigned char *data = cairo_image_surface_get_data(t.surface);
  int stride = cairo_image_surface_get_stride(t.surface);
  int painted = 0;
  for (int y = 0; y < t.height; y++)
    for (int x = 0; x < t.width; x++) {
      uint32_t v;
      memcpy(&v, data + y * stride + x * 4, 4);
      if (v) {
        painted++;
        EXPECT_EQ(10, x);
        EXPECT_EQ(7, y);
        EXPECT_EQ(0xffff0000u, v);
      }
    }
  EXPECT_EQ(1, painted);
  cairo_surface_destroy(t.surface);
}

TEST(Grid, NullArgumentsLeaveOutputsUntouched) {
  grid_st g = MakeGrid(100000, 0, 0);
  double a = 42, b = 43;
  int32_t c = 44, r = 45;
  trans_st t = {1, 2, 3, 4, 5, 6};
  tile_st tile;
  memset(&tile, 0, sizeof tile);
  gt_envelope_st box = {0, 0, 10, 10}, env = {7, 7, 7, 7};
  EXPECT_EQ(-1, S57GridScale(nullptr));
  EXPECT_EQ(-1, S57Grid2Transform(nullptr, &t));
  EXPECT_EQ(-1, S57Grid2Transform(&g, nullptr));
  EXPECT_EQ(-1, S57GridCoord2Grid(nullptr, 0, &a, &b, 1, 1));
  EXPECT_EQ(-1, S57GridCoord2Grid(&g, 0, nullptr, &b, 1, 1));
  EXPECT_EQ(-1, S57GridCoord2Grid(&g, 0, &a, nullptr, 1, 1));
  EXPECT_EQ(-1, S57GridBackCoord(nullptr, 0, &a, &b, 1, 1));
  EXPECT_EQ(-1, S57GridBackCoord(&g, 0, &a, nullptr, 1, 1));
  EXPECT_EQ(-1, S57GridDistance2Dots(nullptr, 0, &a, 0, 1));
  EXPECT_EQ(-1, S57GridDistance2Dots(&g, 0, nullptr, 0, 1));
  EXPECT_EQ(-1, S57GridDots2Distance(nullptr, 0, &a, 0, 1));
  EXPECT_EQ(-1, S57GridDots2Distance(&g, 0, nullptr, 0, 1));
  EXPECT_EQ(-1, S57GridTileFind(nullptr, &c, &r, 1, 1));
  EXPECT_EQ(-1, S57GridTileFind(&g, nullptr, &r, 1, 1));
  EXPECT_EQ(-1, S57GridTileFind(&g, &c, nullptr, 1, 1));
  EXPECT_EQ(-1, S57GridTileComp(nullptr, &tile, 1, 1));
  EXPECT_EQ(-1, S57GridTileComp(&g, nullptr, 1, 1));
  EXPECT_EQ(-1, S57GridBackTileEnv(nullptr, &tile));
  EXPECT_EQ(-1, S57GridBackTileEnv(&g, nullptr));
  EXPECT_EQ(-1, GTGridBackWorkEnv(nullptr, &box, &env));
  EXPECT_EQ(-1, GTGridBackWorkEnv(&g, nullptr, &env));
  EXPECT_EQ(-1, GTGridBackWorkEnv(&g, &box, nullptr));
  EXPECT_EQ(-1, S57TileFitSurface(nullptr));
  EXPECT_EQ(-1, S57TileFitSurface(&tile));  // no surface
  EXPECT_EQ(42, a);
  EXPECT_EQ(43, b);
  EXPECT_EQ(44, c);
  EXPECT_EQ(45, r);
  EXPECT_EQ(1, t.a);
  EXPECT_EQ(6, t.f);
  EXPECT_EQ(7, env.minx);
  EXPECT_EQ(0, tile.width);
}

TEST(Grid, ZeroScaleIsRefused) {
  // A cleared grid has no scale yet: deriving from it would give infinite pixel sizes.
  grid_st g;
  memset(&g, 0, sizeof g);
  g.dpi = 110;
  EXPECT_EQ(-1, S57GridScale(&g));
  EXPECT_EQ(0.0, g.px_per_rad);
  g.scale = -5;
  EXPECT_EQ(-1, S57GridScale(&g));
  int32_t c, r;
  EXPECT_EQ(-1, S57GridTileFind(&g, &c, &r, 1, 1));  // tile size 0
}

TEST(Grid, PolesGiveInfiniteOrdinates) {
  grid_st g = MakeGrid(100000, 0, 0);
  double gx, gy;
  ASSERT_EQ(0, S57GridCoord2Grid(&g, 0, &gx, &gy, 10, 90));
  EXPECT_TRUE(isinf(gy) && gy > 0);
  ASSERT_EQ(0, S57GridCoord2Grid(&g, 0, &gx, &gy, 10, -90));
  EXPECT_TRUE(isinf(gy) && gy < 0);
}

}  // namespace

// One turn of longitude: a point 360 degrees round lands one turn away at every rotation; the
// turns that bring a box onto a clip box, and the nearest copy of a point.
TEST(Grid, TurnsAcrossTheDateLine) {
  for (double rot : {0.0, 30.0, 90.0, 200.0}) {
    SCOPED_TRACE(rot);
    grid_st g = MakeGrid(2000000, 0, rot);
    double dx, dy, ax, ay, bx, by;
    ASSERT_EQ(0, S57GridTurn(&g, &dx, &dy));
    S57GridCoord2Grid(&g, 0, &ax, &ay, 179.5, 10);
    S57GridCoord2Grid(&g, 0, &bx, &by, 179.5 - 360, 10);
    EXPECT_NEAR(ax, bx + dx, 1e-6);
    EXPECT_NEAR(ay, by + dy, 1e-6);
    // A view around -179.5 meets a point at 179.9 E one turn back, and only there.
    double cx, cy;
    S57GridCoord2Grid(&g, 0, &cx, &cy, -179.5, 10);
    gt_envelope_st clip = {cx - 400, cy - 300, cx + 400, cy + 300}, pt;
    double px, py;
    S57GridCoord2Grid(&g, 0, &px, &py, 179.9, 10);
    pt = {px, py, px, py};
    int k0, k1;
    ASSERT_EQ(0, S57GridTurns(&g, &pt, &clip, &k0, &k1));
    EXPECT_EQ(-1, k0);
    EXPECT_EQ(-1, k1);
    EXPECT_EQ(-1, S57GridNearestTurn(&g, px, py, cx, cy));
    EXPECT_EQ(0, S57GridNearestTurn(&g, cx, cy, cx, cy));
    // A point far from the view on neither copy: no turn.
    S57GridCoord2Grid(&g, 0, &px, &py, 0, 10);
    pt = {px, py, px, py};
    S57GridTurns(&g, &pt, &clip, &k0, &k1);
    EXPECT_GT(k0, k1);
  }
  // A view wider than the world (1:200,000,000) meets a box several turns round, within the cap.
  grid_st w = MakeGrid(200000000, 0, 0);
  double dx, dy;
  S57GridTurn(&w, &dx, &dy);
  ASSERT_LT(dx, 1000);
  gt_envelope_st box = {0, 0, 1, 1}, wide = {-2000, -10, 2000, 10};
  int k0, k1;
  S57GridTurns(&w, &box, &wide, &k0, &k1);
  EXPECT_EQ(k0, (int)ceil(-2001 / dx));
  EXPECT_EQ(k1, (int)floor(2000 / dx));
  EXPECT_GE(k1 - k0, 2);
  gt_envelope_st bad = {NAN, 0, 1, 1};
  EXPECT_EQ(-1, S57GridTurns(&w, &bad, &wide, &k0, &k1));
  EXPECT_GT(k0, k1);
  EXPECT_EQ(-1, S57GridTurns(nullptr, &box, &wide, &k0, &k1));
}

TEST(Grid, WrapLongitude) {
  const struct {
    double in, want;
  } cases[] = {{0, 0}, {180, 180}, {-180, -180}, {180.5, -179.5}, {-180.5, 179.5}, {540, 180}, {-539, -179}, {359.75, -0.25}};
  for (const auto &c : cases) EXPECT_DOUBLE_EQ(c.want, S57GridWrapLon(c.in)) << c.in;
  EXPECT_TRUE(isnan(S57GridWrapLon(NAN)));
}
