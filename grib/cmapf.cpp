// Conformal cone projection family: earth model, set-up and grid <-> latitude/longitude.
#include "grib/cmapf.h"

#include <math.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

// Projects latitude/longitude onto a conformal cone and back, and turns vectors between compass
// and grid directions. Work passes through a maparam filled in order: mkGeoid or useGeoid sets the
// earth, stlmbr the cone, stcm1p the grid's anchor, spacing and rotation. Positions go from
// latitude to a Mercator ordinate (cl2ymr), to normalized xi/eta (cnllxy), then to grid x/y
// (cll2xy); cxy2ll undoes these steps. A gamma of 0 is the Mercator case and 1 or -1 the polar
// one, so formulas that divide by gamma switch to series near 0.
static const double RADPDEG = M_PI / 180.0, DEGPRAD = 180.0 / M_PI;
// Mercator ordinate that stands for a pole, where the true value is infinite; cnllxy and cgszll
// treat ordinates at or beyond it as the pole.
static const double kPsiMax = 37.53450866846468;

// Invalid input returns 1 before a field is written, so the former earth stays in place.
int mkGeoid(maparam *s, int type, double a, double b) {
  switch (type) {
    case 0:
      if (a <= 0 || b < 0 || b >= 1) return 1;
      s->eq_radius = a;
      s->pol_radius = (1 - b) * a;
      s->eccen = sqrt((2 - b) * b);
      break;
    case 1:
      if (a <= 0 || b < 0 || b >= 1) return 1;
      s->eq_radius = a;
      s->pol_radius = a * sqrt(1 - b * b);
      s->eccen = b;
      break;
    case 2:
      if (a <= 0 || b <= 0 || b > a) return 1;
      s->eq_radius = a;
      s->pol_radius = b;
      s->eccen = sqrt(1 - (b * b) / (a * a));
      break;
    case 3:
      if (a <= 0 || b < 0 || b >= 1) return 1;
      s->pol_radius = a;
      s->eq_radius = a / sqrt(1 - b * b);
      s->eccen = b;
      break;
    // Checks the stored radii and eccentricity against each other and returns without touching
    // gamma, so the set-up calls can use it after a cone is set.
    case 4: {
      double r = s->pol_radius / s->eq_radius;
      if (s->pol_radius > 0 && s->pol_radius <= s->eq_radius && s->eccen >= 0 && s->eccen < 1 &&
          fabs(1 - r * r - s->eccen * s->eccen) <= 1e-9)
        return 0;
      return 1;
    }
    default: return 1;
  }
  // Marks the cone as not set: a gamma is a sine, so 10 is impossible and makes stcm1p return 2
  // until stlmbr has run again.
  s->gamma = 10;
  return 0;
}

// Kinds and lengths feed mkGeoid directly, in km. _GeoidCount must equal the number of rows: with
// fewer rows the rest would have null names, which the loops here would use.
static const geoid_st GData[_GeoidCount] = {
    {"WGS84", 0, 6378.137, 1.0 / 298.257223563},
    {"Clarke1866", 2, 6378.2064, 6356.5838},
    {"GRS80", 0, 6378.137, 1.0 / 298.257222101},
    {"WGS72", 0, 6378.135, 1.0 / 298.26},
    {"WGS66", 0, 6378.145, 1.0 / 298.25},
    {"WGS60", 0, 6378.165, 1.0 / 298.3},
    {"Clarke1880", 0, 6378.249145, 1.0 / 293.465},
    {"Everest", 0, 6377.276345, 1.0 / 300.8017},
    {"International", 0, 6378.388, 1.0 / 297.0},
    {"Australian", 0, 6378.160, 1.0 / 298.25},
    {"Airy", 2, 6377.563396, 6356.256909},
    {"Hayford", 0, 6378.388, 1.0 / 297.0},
    {"IUGG1967", 0, 6378.160, 1.0 / 298.247167427},
    {"SphereGRIB", 0, 6367.47, 0.0},
    {"SphereGRIB2", 0, 6371.229, 0.0},
};

// The name matches in either case. A match goes through mkGeoid and so discards a cone set
// earlier; an unknown name leaves s unchanged.
int useGeoid(maparam *s, const char *name) {
  for (const auto &g : GData)
    if (!strcasecmp(g.name, name)) return mkGeoid(s, g.type, g.a, g.b);
  return 1;
}

// Wraps x into the range from the lower bound up to, but not including, the upper; the bounds may
// come in either order. With -180 and 180, 190 gives fmod 10 and so -170, while -190 gives fmod
// -10 and so 170.
double cperiodic(double x, double st_hi, double st_lo) {
  double lo = fmin(st_hi, st_lo), hi = fmax(st_hi, st_lo);
  double r = fmod(x - lo, hi - lo);
  return r < 0 ? hi + r : lo + r;
}

// Computes log(1 + a*b) / a. For a small product it uses a series in c / (2 + c) that has no
// division by a, so a = 0 yields b; this carries the Mercator case through cnxyll.
double log1pabovera(double a, double b) {
  double c = a * b;
  if (c <= -1) return -708.3964185322641;
  if (fabs(c) < 0.01) {
    double u = c / (2 + c);
    u *= u;
    return (2 * b / (2 + c)) * (1 + u / 3 + u * u / 5 + u * u * u / 7 + u * u * u * u / 9);
  }
  return log(1 + c) / a;
}

// The two forms are equal in exact arithmetic; choosing by the sign of the sine avoids subtracting
// nearly equal numbers close to a pole. At 90 degrees the computed cosine is about 6e-17, not 0,
// so the ordinate comes out near 38, beyond kPsiMax.
double cl2ymr(const maparam *s, double lat) {
  double sl = sin(lat * RADPDEG), cl = cos(lat * RADPDEG);
  if (cl == 0) return sl > 0 ? kPsiMax : -kPsiMax;
  double e = s->eccen;
  double t = (e / 2) * log((1 - e * sl) / (1 + e * sl));
  if (sl > 0) return t + log((1 + sl) / fabs(cl));
  return t - log((1 - sl) / fabs(cl));
}

// Inverts cl2ymr by fixed-point iteration on the sine, as the ellipsoid term depends on the sine
// sought. With eccentricity 0 the first value is already exact.
static void cmr2sc(const maparam *s, double ymerc, double *sine, double *cosine) {
  double e = s->eccen;
  double sk = tanh(ymerc), prev = sk;
  for (int i = 0; i < 4; i++) {
    // Keeps the argument of the last step, so that sine and cosine come from the same number and
    // their squares still add up to 1.
    prev = sk;
    sk = tanh(ymerc + e * atanh(e * sk));
  }
  *sine = sk;
  *cosine = 1 / cosh(ymerc + e * atanh(e * prev));
}

double cymr2l(const maparam *s, double ymerc) {
  double sn, cs;
  cmr2sc(s, ymerc, &sn, &cs);
  return atan2(sn, cs) * DEGPRAD;
}

// Radius of the parallel at this latitude as a fraction of the equatorial radius: 1 at the
// equator, falling towards 0 at the poles.
double ymrcInvScale(const maparam *s, double lat) {
  double sl = sin(lat * RADPDEG), cl = cos(lat * RADPDEG);
  return cl / sqrt(1 - s->eccen * s->eccen * sl * sl);
}

// The sine of the result is the gamma that gives both latitudes the same scale. On a sphere, 30
// and 60 degrees give log(0.5 / 0.866) / (0.549 - 1.317) = 0.716, a latitude of about 45.7.
double eqvlat(maparam *s, double lat1, double lat2) {
  if (mkGeoid(s, 4, 0, 0)) return 999;
  double s1 = sin(lat1 * RADPDEG), s2 = sin(lat2 * RADPDEG);
  double shi = s1, slo = s2, lathi = lat1, latlo = lat2;
  if (s2 > s1) {
    shi = s2;
    slo = s1;
    lathi = lat2;
    latlo = lat1;
  }
  if (shi == slo) return asin(shi) * DEGPRAD;
  // Opposite latitudes give Mercator. This test precedes the pole tests so that 90 with -90 yields
  // 0.
  if (shi == -slo) return 0;
  if (shi >= 1) return 90;
  if (slo <= -1) return -90;
  double pshi = cl2ymr(s, lathi), pslo = cl2ymr(s, latlo);
  // Latitudes too close for their ordinates to differ would divide by zero below; the middle
  // ordinate is used instead.
  if (pshi <= pslo) return cymr2l(s, (pshi + pslo) / 2);
  double g = log(ymrcInvScale(s, lathi) / ymrcInvScale(s, latlo)) / (pslo - pshi);
  return atan2(g, sqrt(1 - g * g)) * DEGPRAD;
}

// Result is in units of the equatorial radius with eta along the reference meridian. The longitude
// difference is wrapped first, which puts the map's cut opposite ref_lon.
void cnllxy(const maparam *s, double lat, double lon, double *xi, double *eta) {
  double lam = cperiodic(lon - s->ref_lon, -180, 180) * RADPDEG;
  double gam = s->gamma, g = gam * lam, A, B;
  if (fabs(g) > 0.01) {
    A = (1 - cos(g)) / (gam * gam);
    B = sin(g) / gam;
  } else {
    // Series of the same two expressions, finite at gamma 0, where they become half the squared
    // angle and the angle itself.
    double q = g * g;
    A = (lam * lam / 2) * (1 - q / 12 * (1 - q / 30 * (1 - q / 56)));
    B = lam * (1 - q / 6 * (1 - q / 20 * (1 - q / 42)));
  }
  double psi = cl2ymr(s, lat), h = psi * gam, l;
  if (fabs(h) > 0.01) {
    l = (1 - exp(-h)) / gam;
    // At the cone's apex this makes 1 - l * gam vanish, so xi is 0 and eta is 1 / gam at whatever
    // longitude.
    if ((gam > 0 && psi >= kPsiMax) || (gam < 0 && psi <= -kPsiMax)) l = 1 / gam;
  } else {
    l = psi * (1 - h / 2 * (1 - h / 3 * (1 - h / 4)));
  }
  *eta = (1 - l * gam) * gam * A + l;
  *xi = B * (1 - l * gam);
}

void cnxyll(const maparam *s, double xi, double eta, double *lat, double *lon) {
  double gam = s->gamma;
  // 1 - gam * c is the squared distance from the apex and equals exp(-2 * gam * psi), which is why
  // half of log1pabovera(-gam, c) gives the ordinate back.
  double c = 2 * eta - (xi * xi + eta * eta) * gam;
  // At the apex the longitude is undefined; by convention it becomes 180 at the north pole and 0
  // at the south pole.
  if (gam * c >= 0.9999999999999) {
    *lat = gam > 0 ? 90 : -90;
    *lon = *lat + 90;
    return;
  }
  *lat = cymr2l(s, log1pabovera(-gam, c) / 2);
  double p = 1 - eta * gam, q = gam * xi, ang;
  // The arctangent series leaves out the division by gam and so also serves gamma 0, where the
  // angle is just xi.
  if (0.01 * p > fabs(q)) {
    double u = (q / p) * (q / p);
    ang = (xi / p) * (1 - u / 3 + u * u / 5 - u * u * u / 7);
  } else {
    ang = atan2(q, p) / gam;
  }
  *lon = s->ref_lon + ang * DEGPRAD;
}

// Rotates first, then scales by grid cells per earth radius and adds the origin; cxy2ll must undo
// these in reverse order.
void cll2xy(const maparam *s, double lat, double lon, double *x, double *y) {
  double xi, eta;
  cnllxy(s, lat, lon, &xi, &eta);
  double k = s->eq_radius / s->grid_size_eq;
  *x = s->x0 + (s->crotate * xi + s->srotate * eta) * k;
  *y = s->y0 + (s->crotate * eta - s->srotate * xi) * k;
}

void cxy2ll(const maparam *s, double x, double y, double *lat, double *lon) {
  double k = s->grid_size_eq / s->eq_radius;
  double X = (x - s->x0) * k, Y = (y - s->y0) * k;
  // The rotation matrix of cll2xy transposed, which is its inverse.
  double xi = X * s->crotate - Y * s->srotate, eta = Y * s->crotate + X * s->srotate;
  cnxyll(s, xi, eta, lat, lon);
  *lon = cperiodic(*lon, -180, 180);
}

// Length of a grid cell at the latitude, in the unit of grid_size_eq. The longitude has no effect,
// as the scale is constant along a parallel.
double cgszll(const maparam *s, double lat, double lon) {
  (void)lon;
  double psi = cl2ymr(s, lat), gam = s->gamma, e = s->eccen;
  if (psi > -kPsiMax && psi < kPsiMax) return s->grid_size_eq * exp(gam * psi) * ymrcInvScale(s, lat);
  // At a pole the general product would be infinity times zero. The limit is 0 unless the cone is
  // the polar one for that same pole, whose finite value is computed below.
  double sl = sin(lat * RADPDEG), g, f;
  if (sl > 0) {
    if (gam <= 0.9999999999999) return 0;
    g = 1 + sl;
    f = 1 + gam;
  } else {
    if (gam >= -0.9999999999999) return 0;
    g = 1 - sl;
    f = 1 - gam;
  }
  return s->grid_size_eq * exp((f * log(g) + e * gam * log((1 - e * sl) / (1 + e * sl))) / 2) /
         sqrt(1 - e * e * sl * sl);
}

// Needs a valid earth and clears the anchor of an earlier stcm1p. One grid unit becomes one
// equatorial radius, so cll2xy equals cnllxy until the grid is anchored.
int stlmbr(maparam *s, double reflat, double reflon) {
  if (mkGeoid(s, 4, 0, 0)) return 1;
  s->gamma = sin(reflat * RADPDEG);
  s->ref_lon = reflon;
  s->x0 = s->y0 = 0;
  s->crotate = 1;
  s->srotate = 0;
  s->grid_size_eq = s->eq_radius;
  double xi, eta;
  // Pole measures at latitudes 89 and -89, the limits nearPole compares with. On the reference
  // meridian xi is 0, so its term drops out.
  cnllxy(s, 89, reflon, &xi, &eta);
  s->np_warn = 2 * eta - s->gamma * eta * eta;
  cnllxy(s, -89, reflon, &xi, &eta);
  s->sp_warn = 2 * eta - s->gamma * eta * eta;
  return 0;
}

int stcm1p(maparam *s, double x1, double y1, double xlat1, double xlong1, double xlatg, double xlongg,
           double gridsz, double orient) {
  double t = fmod(xlongg - s->ref_lon + 180, 360);
  if (mkGeoid(s, 4, 0, 0)) return 1;
  if (fabs(s->gamma) > 1) return 2;
  // Signed longitude difference from the reference meridian within -180 to 180: a difference of
  // 270 gives t = 90 and d = -90.
  double d = t >= 0 ? t - 180 : t + 180;
  s->x0 = s->y0 = 0;
  // With a unit size cgszll returns the bare scale at xlatg, so the division below makes a cell
  // there measure gridsz.
  s->grid_size_eq = 1;
  double rot = (orient - s->gamma * d) * RADPDEG;
  s->crotate = cos(rot);
  s->srotate = -sin(rot);
  s->grid_size_eq = gridsz / cgszll(s, xlatg, s->ref_lon);
  double x, y;
  // The origin is still zero here, so the anchor's computed position shows how far the origin must
  // move to put it at x1, y1.
  cll2xy(s, xlat1, xlong1, &x, &y);
  s->x0 += x1 - x;
  s->y0 += y1 - y;
  return 0;
}

void lsGeoid(void) {
  printf("Known Geoids:\n");
  for (const auto &g : GData) printf("%s\n", g.name);
}

// The result points to the static table and must not be freed.
const geoid_st *infoGeoids(int *count) {
  *count = _GeoidCount;
  return GData;
}

double ymrcInvScaleT(const maparam *s, double sinlat, double coslat) {
  return coslat / sqrt(1 - s->eccen * s->eccen * sinlat * sinlat);
}

// Turns compass (east, north) components into grid components for the local angle (degrees)
// between the cone's meridian and the grid; back with `inverse`.
static void rotateVector(const maparam *s, double angle, bool inverse, double u, double v, double *gu, double *gv) {
  // grid rotation theta (crotate = cos, srotate = -sin) less the meridian angle
  double ca = cos(angle * RADPDEG), sa = sin(angle * RADPDEG);
  // Cosine and sine of grid rotation minus meridian angle, by the subtraction formulas; the
  // inverse turns by the opposite angle. Components are passed by value, so outputs may overwrite
  // the caller's inputs.
  double cphi = s->crotate * ca - s->srotate * sa, sphi = -s->srotate * ca - s->crotate * sa;
  if (inverse) sphi = -sphi;
  *gu = u * cphi - v * sphi;
  *gv = u * sphi + v * cphi;
}

static double meridianAngle(const maparam *s, double lon) { return -s->gamma * cperiodic(lon - s->ref_lon, -180, 180); }

// Winds at the poles follow the pole's convention: the angle then depends on the longitude given.
static double windAngle(const maparam *s, double lat, double lon) {
  // On a polar cone the longitude cancels out: with gamma 1 the angle is lon - (lon - ref_lon) -
  // 180 = ref_lon - 180, up to whole turns, so one wind direction holds across the cap.
  double a = meridianAngle(s, lon);
  if (lat > 89) return lon + a - 180;
  if (lat < -89) return a - lon;
  return a;
}

void cc2gll(const maparam *s, double lat, double lon, double ue, double vn, double *ug, double *vg) {
  (void)lat;
  rotateVector(s, meridianAngle(s, lon), false, ue, vn, ug, vg);
}

void cg2cll(const maparam *s, double lat, double lon, double ug, double vg, double *ue, double *vn) {
  (void)lat;
  rotateVector(s, meridianAngle(s, lon), true, ug, vg, ue, vn);
}

void cw2gll(const maparam *s, double lat, double lon, double ue, double vn, double *ug, double *vg) {
  rotateVector(s, windAngle(s, lat, lon), false, ue, vn, ug, vg);
}

void cg2wll(const maparam *s, double lat, double lon, double ug, double vg, double *ue, double *vn) {
  rotateVector(s, windAngle(s, lat, lon), true, ug, vg, ue, vn);
}

// The normalized position of a grid point and the meridian angle there; false at the apex.
static bool gridAngle(const maparam *s, double x, double y, double *xi, double *eta, double *angle) {
  double k = s->grid_size_eq / s->eq_radius;
  double X = (x - s->x0) * k, Y = (y - s->y0) * k;
  *xi = X * s->crotate - Y * s->srotate;
  *eta = Y * s->crotate + X * s->srotate;
  // Both terms are 0 at the apex, where no meridian direction exists. Elsewhere atan2(q, p) is
  // gamma times the longitude difference, so the angle agrees with meridianAngle without computing
  // a latitude.
  double q = s->gamma * *xi, p = 1 - s->gamma * *eta;
  if (sqrt(q * q + p * p) < 1e-6) return false;
  *angle = -atan2(q, p) * DEGPRAD;
  return true;
}

void cc2gxy(const maparam *s, double x, double y, double ue, double vn, double *ug, double *vg) {
  double xi, eta, angle;
  if (gridAngle(s, x, y, &xi, &eta, &angle)) return rotateVector(s, angle, false, ue, vn, ug, vg);
  double lat, lon;
  cxy2ll(s, x, y, &lat, &lon);
  cc2gll(s, lat, lon, ue, vn, ug, vg);
}

void cg2cxy(const maparam *s, double x, double y, double ug, double vg, double *ue, double *vn) {
  double xi, eta, angle;
  if (gridAngle(s, x, y, &xi, &eta, &angle)) return rotateVector(s, angle, true, ug, vg, ue, vn);
  double lat, lon;
  cxy2ll(s, x, y, &lat, &lon);
  cg2cll(s, lat, lon, ug, vg, ue, vn);
}

// The pole measure 2 eta - gamma (xi^2 + eta^2) grows with the latitude.
static bool nearPole(const maparam *s, double xi, double eta) {
  double c = 2 * eta - s->gamma * (xi * xi + eta * eta);
  // The limits come from stlmbr, so the cone must be set before the wind forms by x/y are used.
  return c > s->np_warn || c < s->sp_warn;
}

void cw2gxy(const maparam *s, double x, double y, double ue, double vn, double *ug, double *vg) {
  double xi, eta, angle;
  // Near a pole the ll form is needed, because windAngle applies the pole's convention from
  // latitude and longitude.
  if (gridAngle(s, x, y, &xi, &eta, &angle) && !nearPole(s, xi, eta))
    return rotateVector(s, angle, false, ue, vn, ug, vg);
  double lat, lon;
  cxy2ll(s, x, y, &lat, &lon);
  cw2gll(s, lat, lon, ue, vn, ug, vg);
}

void cg2wxy(const maparam *s, double x, double y, double ug, double vg, double *ue, double *vn) {
  double xi, eta, angle;
  if (gridAngle(s, x, y, &xi, &eta, &angle) && !nearPole(s, xi, eta))
    return rotateVector(s, angle, true, ug, vg, ue, vn);
  double lat, lon;
  cxy2ll(s, x, y, &lat, &lon);
  cg2wll(s, lat, lon, ug, vg, ue, vn);
}
